// The floating-point RGB to YUV matrix of the SSE2 kernels, on four samples in 32-bit lanes, read once a call from
// the stage's scalar block (pxc_rgb_to_yuv_params_t, the in-place line kernels) or its vector block
// (pxc_rgb_to_yuv_vec_flt_t, the cells' kernels). It gives the portable kernel's results lane for lane
// (maths/matrix_params.cpp), so a line may be split anywhere between it and that kernel. Shared by the in-place
// line kernels and the single-pass cell kernels; internal linkage keeps each instance to its file.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "colour/kernels/x86/sse2_lanes.h"
#include "colour/maths/matrix_params.h"

namespace quorvane::colour {
namespace {  // NOLINT(google-build-namespaces): internal linkage is the point

// Y, Cr and Cb of the same lanes.
struct yuv_lanes {
    __m128i y, cr, cb;
};

// Floating point: luma in single precision, the chroma differences and weights in single precision and their
// offset, rounding and clamp in double precision, in the portable kernel's order, so each lane rounds as the
// scalar code does. A NaN gives the lower limit, as there. `Wide` adds the block's chroma offset in single
// precision, as the portable kernel does for samples above 8 bits; 8-bit samples take 128.5 in double precision.
template <bool Wide>
class float_rgb_to_yuv {
  public:
    using block = pxc_rgb_to_yuv_vec_flt_t;

    // Once a call, and out of line, so that every kernel does not carry its own copy.
    [[gnu::noinline]] explicit float_rgb_to_yuv(const pxc_rgb_to_yuv_params_t& p)
        : weight_{_mm_set1_ps(p.coef[0]), _mm_set1_ps(p.coef[1]), _mm_set1_ps(p.coef[2]), _mm_set1_ps(p.coef[3]),
                  _mm_set1_ps(p.coef[4])},
          luma_lo_(_mm_set1_ps(static_cast<float>(p.min))),
          luma_hi_(_mm_set1_ps(static_cast<float>(p.luma_max))),
          chroma_offset_(_mm_set1_ps(static_cast<float>(p.chroma_offset))),
          chroma_round_(_mm_set1_pd(Wide ? 0.5 : 128.5)),
          chroma_lo_(_mm_set1_pd(p.min)),
          chroma_hi_(_mm_set1_pd(p.chroma_max)) {}

    [[gnu::noinline]] explicit float_rgb_to_yuv(const pxc_rgb_to_yuv_vec_flt_t& v)
        : weight_{_mm_load_ps(v.luma_weight[0]), _mm_load_ps(v.luma_weight[1]), _mm_load_ps(v.luma_weight[2]),
                  _mm_load_ps(v.cb_scale), _mm_load_ps(v.cr_scale)},
          chroma_offset_(_mm_cvtepi32_ps(load_field(v.chroma_offset))),
          chroma_round_(_mm_set1_pd(Wide ? 0.5 : 128.5)) {
        // The limits' codes from their lanes: every 32-bit lane holds the code in its low byte or half.
        const __m128i mask = _mm_set1_epi32(Wide ? 0xFFFF : 0xFF);
        const __m128i lower = _mm_and_si128(load_field(v.min), mask);
        const __m128i luma_upper = _mm_sub_epi32(mask, _mm_and_si128(load_field(v.luma_gap), mask));
        const __m128i chroma_upper = _mm_sub_epi32(mask, _mm_and_si128(load_field(v.chroma_gap), mask));
        luma_lo_ = _mm_cvtepi32_ps(lower);
        luma_hi_ = _mm_cvtepi32_ps(luma_upper);
        chroma_lo_ = _mm_cvtepi32_pd(lower);
        chroma_hi_ = _mm_cvtepi32_pd(chroma_upper);
    }

    // Four samples each of R, G and B, as 32-bit lanes, to Y, Cr and Cb, each limited, as 32-bit lanes.
    yuv_lanes convert(__m128i r, __m128i g, __m128i b) const {
        const __m128 rf = _mm_cvtepi32_ps(r), gf = _mm_cvtepi32_ps(g), bf = _mm_cvtepi32_ps(b);
        const __m128 y =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(gf, weight_[1]), _mm_mul_ps(rf, weight_[0])), _mm_mul_ps(bf, weight_[2]));
        return {finish_single(_mm_add_ps(y, _mm_set1_ps(0.5f)), luma_lo_, luma_hi_),
                chroma(_mm_sub_ps(rf, y), weight_[4]), chroma(_mm_sub_ps(bf, y), weight_[3])};
    }

  private:
    // v < lo ? lo : min(v, hi), NaN to lo, truncated: the portable clamp in either precision.
    static __m128i finish_single(__m128 v, __m128 lo, __m128 hi) {
        const __m128 capped = _mm_min_ps(hi, v);
        const __m128 use_lo = _mm_or_ps(_mm_cmpgt_ps(lo, v), _mm_cmpunord_ps(capped, capped));
        return _mm_cvttps_epi32(_mm_or_ps(_mm_and_ps(use_lo, lo), _mm_andnot_ps(use_lo, capped)));
    }

    static __m128i finish_double(__m128d v, __m128d lo, __m128d hi) {
        const __m128d capped = _mm_min_pd(hi, v);
        const __m128d use_lo = _mm_or_pd(_mm_cmpgt_pd(lo, v), _mm_cmpunord_pd(capped, capped));
        return _mm_cvttpd_epi32(_mm_or_pd(_mm_and_pd(use_lo, lo), _mm_andnot_pd(use_lo, capped)));
    }

    __m128i chroma(__m128 difference, __m128 scale) const {
        __m128 v = _mm_mul_ps(difference, scale);
        if constexpr (Wide) {
            v = _mm_add_ps(v, chroma_offset_);
        }
        const __m128d low = _mm_add_pd(_mm_cvtps_pd(v), chroma_round_);
        const __m128d high = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), chroma_round_);
        return _mm_unpacklo_epi64(finish_double(low, chroma_lo_, chroma_hi_),
                                  finish_double(high, chroma_lo_, chroma_hi_));
    }

    __m128 weight_[5];
    __m128 luma_lo_, luma_hi_, chroma_offset_;
    __m128d chroma_round_, chroma_lo_, chroma_hi_;
};

}  // namespace
}  // namespace quorvane::colour
