// The floating-point RGB to YUV matrix of the SSE2 kernels of the cells, on four samples in 32-bit lanes, read once
// a call from the stage's vector block (pxc_rgb_to_yuv_vec_flt_t). Y' = (R w_r + G w_g) + B w_b in single
// precision; Cr' = (R - Y') s_r and Cb' = (B - Y') s_b from the unrounded Y'; each converted to an integer in the
// current rounding mode (to nearest even under a conversion), the chroma offset added, and the codes limited, the
// lower limit first. The portable kernel adds one half and truncates, so a value on a half may come out one higher
// at the end of a line than in its vector part. Internal linkage keeps each instance to its file.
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

// `Wide` takes the block's chroma offset and 16-bit limits, else 128 and 8-bit ones. Limiting before the conversion
// gives the codes of converting, offsetting, saturating and limiting, since the limits are whole codes; a value that
// is NaN gives the lower limit.
template <bool Wide>
class float_rgb_to_yuv {
  public:
    using block = pxc_rgb_to_yuv_vec_flt_t;

    // Once a call, and out of line, so that every kernel does not carry its own copy.
    [[gnu::noinline]] explicit float_rgb_to_yuv(const pxc_rgb_to_yuv_vec_flt_t& v)
        : weight_{_mm_load_ps(v.luma_weight[0]), _mm_load_ps(v.luma_weight[1]), _mm_load_ps(v.luma_weight[2]),
                  _mm_load_ps(v.cb_scale), _mm_load_ps(v.cr_scale)},
          chroma_offset_(Wide ? load_field(v.chroma_offset) : _mm_set1_epi32(128)) {
        // The limits' codes from their lanes: every 32-bit lane holds the code in its low byte or half.
        const __m128i mask = _mm_set1_epi32(Wide ? 0xFFFF : 0xFF);
        const __m128i lower = _mm_and_si128(load_field(v.min), mask);
        const __m128i luma_upper = _mm_sub_epi32(mask, _mm_and_si128(load_field(v.luma_gap), mask));
        const __m128i chroma_upper = _mm_sub_epi32(mask, _mm_and_si128(load_field(v.chroma_gap), mask));
        luma_lo_ = _mm_cvtepi32_ps(lower);
        luma_hi_ = _mm_cvtepi32_ps(luma_upper);
        chroma_lo_ = _mm_cvtepi32_ps(_mm_sub_epi32(lower, chroma_offset_));
        chroma_hi_ = _mm_cvtepi32_ps(_mm_sub_epi32(chroma_upper, chroma_offset_));
    }

    // Four samples each of R, G and B, as 32-bit lanes, to Y, Cr and Cb, each limited, as 32-bit lanes.
    yuv_lanes convert(__m128i r, __m128i g, __m128i b) const {
        const __m128 rf = _mm_cvtepi32_ps(r), gf = _mm_cvtepi32_ps(g), bf = _mm_cvtepi32_ps(b);
        const __m128 y =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(rf, weight_[0]), _mm_mul_ps(gf, weight_[1])), _mm_mul_ps(bf, weight_[2]));
        const auto code = [](__m128 v, __m128 lo, __m128 hi) {
            return _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(v, lo), hi));  // maxps gives lo where v is NaN
        };
        return {code(y, luma_lo_, luma_hi_),
                _mm_add_epi32(code(_mm_mul_ps(_mm_sub_ps(rf, y), weight_[4]), chroma_lo_, chroma_hi_), chroma_offset_),
                _mm_add_epi32(code(_mm_mul_ps(_mm_sub_ps(bf, y), weight_[3]), chroma_lo_, chroma_hi_), chroma_offset_)};
    }

  private:
    __m128 weight_[5];
    __m128i chroma_offset_;
    __m128 luma_lo_{}, luma_hi_{}, chroma_lo_{}, chroma_hi_{};
};

}  // namespace
}  // namespace quorvane::colour
