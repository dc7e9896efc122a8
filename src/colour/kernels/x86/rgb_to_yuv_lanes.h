// The RGB to YUV matrices of the SSE2 kernels on samples of 8 bits, read from the stage's scalar block
// (pxc_rgb_to_yuv_params_t) once a call: the fixed-point one on eight samples in 16-bit lanes, the floating-point
// one on four in 32-bit lanes. Both give the portable kernel's results lane for lane (maths/matrix_params.cpp),
// so a line may be split anywhere between them and it. Shared by the in-place line kernels and the single-pass
// cell kernels; internal linkage keeps each instance to its file.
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

// 8-bit fixed point. A luma weight is bits 16 to 31 of the unsigned pre-shifted sample times the signed
// coefficient: pmulhuw with the coefficient's 16 bits, less the sample where the coefficient is negative. The
// chroma terms are pmulhw, as in the portable kernel; sums, shifts and clamps run in 32-bit lanes.
class fixed_rgb_to_yuv8 {
  public:
    // Whether the lanes hold every intermediate value of the block's portable arithmetic.
    static bool fits(const pxc_rgb_to_yuv_params_t& p) {
        for (int k = 0; k < 3; ++k) {
            if (p.coef_fixed[k] < -32768 || p.coef_fixed[k] > 32767) {
                return false;
            }
        }
        for (const std::uint16_t shift : p.pre_shift) {
            if (shift > 31) {
                return false;
            }
        }
        const auto modest = [](std::int32_t v) { return v <= (1 << 29) && v >= -(1 << 29); };
        return p.luma_shift >= 0 && p.luma_shift <= 31 && p.chroma_shift >= 0 && p.chroma_shift <= 31 &&
               modest(p.luma_round) && modest(p.chroma_round);
    }

    explicit fixed_rgb_to_yuv8(const pxc_rgb_to_yuv_params_t& p)
        : luma_round_(_mm_set1_epi32(p.luma_round)),
          luma_shift_(_mm_cvtsi32_si128(p.luma_shift)),
          chroma_round_(_mm_set1_epi32(p.chroma_round)),
          chroma_shift_(_mm_cvtsi32_si128(p.chroma_shift)),
          min_(_mm_set1_epi32(p.min)),
          luma_max_(_mm_set1_epi32(p.luma_max)),
          chroma_max_(_mm_set1_epi32(p.chroma_max)) {
        for (int k = 0; k < 5; ++k) {
            pre_shift_[k] = _mm_cvtsi32_si128(p.pre_shift[k]);
            coefficient_[k] = _mm_set1_epi16(static_cast<short>(p.coef_fixed[k]));
        }
        for (int k = 0; k < 3; ++k) {
            negative_[k] = _mm_set1_epi16(p.coef_fixed[k] < 0 ? -1 : 0);
        }
    }

    // Eight samples each of R, G and B, as 16-bit lanes, to Y, Cr and Cb, each limited.
    yuv_lanes convert(__m128i r, __m128i g, __m128i b) const {
        const __m128i wr = weight(r, 0), wg = weight(g, 1), wb = weight(b, 2);
        const auto luma_sum = [&](__m128i (*extend)(__m128i)) {
            const __m128i sum = _mm_add_epi32(_mm_add_epi32(extend(wr), extend(wg)), extend(wb));
            return _mm_sra_epi32(_mm_add_epi32(sum, luma_round_), luma_shift_);
        };
        const __m128i luma = pack_low_halves(luma_sum(zero_extend_low), luma_sum(zero_extend_high));
        const __m128i limited = pack_low_halves(clamp_signed(zero_extend_low(luma), min_, luma_max_),
                                                clamp_signed(zero_extend_high(luma), min_, luma_max_));
        return {limited, chroma(r, luma, 4), chroma(b, luma, 3)};
    }

  private:
    __m128i weight(__m128i sample, int k) const {
        const __m128i x = _mm_sll_epi16(sample, pre_shift_[k]);
        return _mm_sub_epi16(_mm_mulhi_epu16(x, coefficient_[k]), _mm_and_si128(x, negative_[k]));
    }

    __m128i chroma(__m128i sample, __m128i luma, int k) const {
        const __m128i t = _mm_mulhi_epi16(_mm_sll_epi16(_mm_sub_epi16(sample, luma), pre_shift_[k]), coefficient_[k]);
        const __m128i zero_level = _mm_set1_epi32(128);
        const auto finish = [&](__m128i term) {
            const __m128i v =
                _mm_add_epi32(_mm_sra_epi32(_mm_add_epi32(term, chroma_round_), chroma_shift_), zero_level);
            // The portable kernel keeps the sum as a 16-bit signed value before clamping.
            return clamp_signed(_mm_srai_epi32(_mm_slli_epi32(v, 16), 16), min_, chroma_max_);
        };
        return pack_low_halves(finish(sign_extend_low(t)), finish(sign_extend_high(t)));
    }

    __m128i pre_shift_[5], coefficient_[5], negative_[3];
    __m128i luma_round_, luma_shift_, chroma_round_, chroma_shift_;
    __m128i min_, luma_max_, chroma_max_;
};

// Floating point: luma in single precision, the chroma differences and weights in single precision and their
// offset, rounding and clamp in double precision, in the portable kernel's order, so each lane rounds as the
// scalar code does. A NaN gives the lower limit, as there. `Wide` adds the block's chroma offset in single
// precision, as the portable kernel does for samples above 8 bits; 8-bit samples take 128.5 in double precision.
template <bool Wide>
class float_rgb_to_yuv {
  public:
    explicit float_rgb_to_yuv(const pxc_rgb_to_yuv_params_t& p)
        : weight_{_mm_set1_ps(p.coef[0]), _mm_set1_ps(p.coef[1]), _mm_set1_ps(p.coef[2]), _mm_set1_ps(p.coef[3]),
                  _mm_set1_ps(p.coef[4])},
          luma_lo_(_mm_set1_ps(static_cast<float>(p.min))),
          luma_hi_(_mm_set1_ps(static_cast<float>(p.luma_max))),
          chroma_offset_(_mm_set1_ps(static_cast<float>(p.chroma_offset))),
          chroma_round_(_mm_set1_pd(Wide ? 0.5 : 128.5)),
          chroma_lo_(_mm_set1_pd(p.min)),
          chroma_hi_(_mm_set1_pd(p.chroma_max)) {}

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
