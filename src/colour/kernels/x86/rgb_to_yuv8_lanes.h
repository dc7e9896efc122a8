// The 8-bit fixed-point RGB to YUV matrix on eight 16-bit lanes of R, G and B codes, with the portable kernel's
// arithmetic bit for bit: a luma weight is bits 16 to 31 of the unsigned pre-shifted sample times the signed
// coefficient (pmulhuw with the coefficient's 16 bits, less the sample where the coefficient is negative), the
// chroma terms are pmulhw, and sums, shifts and clamps run in 32-bit lanes. A block whose coefficients, shifts or
// rounding terms leave those lanes (`fits` false) is the portable kernel's alone. Shared by the SSE2 files of the
// line kernels and of the X'Y'Z' cells, so it has internal linkage.
#pragma once

#include <emmintrin.h>

#include "colour/kernels/x86/sse2_lanes.h"
#include "colour/maths/matrix_params.h"

namespace quorvane::colour {
namespace {  // NOLINT(google-build-namespaces): internal linkage is the point

class rgb_to_yuv8_lanes {
  public:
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

    // The block must fit.
    explicit rgb_to_yuv8_lanes(const pxc_rgb_to_yuv_params_t& p)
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

    // Eight pixels' codes R, G, B into Y, Cr and Cb, each limited.
    void operator()(__m128i r, __m128i g, __m128i b, __m128i& y, __m128i& cr, __m128i& cb) const {
        const __m128i wr = weight(r, 0), wg = weight(g, 1), wb = weight(b, 2);
        const auto luma_sum = [&](__m128i (*extend)(__m128i)) {
            const __m128i sum = _mm_add_epi32(_mm_add_epi32(extend(wr), extend(wg)), extend(wb));
            return _mm_sra_epi32(_mm_add_epi32(sum, luma_round_), luma_shift_);
        };
        const __m128i luma = pack_low_halves(luma_sum(zero_extend_low), luma_sum(zero_extend_high));
        y = pack_low_halves(clamp_signed(zero_extend_low(luma), min_, luma_max_),
                            clamp_signed(zero_extend_high(luma), min_, luma_max_));
        cr = chroma(r, luma, 4);
        cb = chroma(b, luma, 3);
    }

  private:
    __m128i weight(__m128i sample, int k) const {
        const __m128i x = _mm_sll_epi16(sample, pre_shift_[k]);
        return _mm_sub_epi16(_mm_mulhi_epu16(x, coefficient_[k]), _mm_and_si128(x, negative_[k]));
    }
    __m128i chroma(__m128i sample, __m128i luma, int k) const {
        const __m128i t = _mm_mulhi_epi16(_mm_sll_epi16(_mm_sub_epi16(sample, luma), pre_shift_[k]), coefficient_[k]);
        const __m128i chroma_zero = _mm_set1_epi32(128);
        const auto finish = [&](__m128i term) {
            const __m128i v =
                _mm_add_epi32(_mm_sra_epi32(_mm_add_epi32(term, chroma_round_), chroma_shift_), chroma_zero);
            // The portable kernel keeps the sum as a 16-bit signed value before clamping.
            return clamp_signed(_mm_srai_epi32(_mm_slli_epi32(v, 16), 16), min_, chroma_max_);
        };
        return pack_low_halves(finish(sign_extend_low(t)), finish(sign_extend_high(t)));
    }

    __m128i pre_shift_[5], coefficient_[5], negative_[3];
    __m128i luma_round_, luma_shift_, chroma_round_, chroma_shift_;
    __m128i min_, luma_max_, chroma_max_;
};

}  // namespace
}  // namespace quorvane::colour
