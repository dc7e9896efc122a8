// SSE2 line kernels of the colour converter: YUV to RGB and RGB to YUV for samples above 8 bits (see
// wide_matrix_kernels.h), with masks in place of blends and signed packs of sign-extended halves.
#include <emmintrin.h>

#include "colour/x86/line_kernels_x86.h"
#include "colour/x86/sse2_lanes.h"
#include "colour/x86/wide_matrix_kernels.h"

namespace quorvane::colour {
namespace {

struct sse2_isa {
    static __m128i load(const std::uint16_t* p) { return colour::load(p); }
    static void store(std::uint16_t* p, __m128i v) { colour::store(p, v); }
    static __m128i widen_low(__m128i v) { return zero_extend_low(v); }
    static __m128i widen_high(__m128i v) { return zero_extend_high(v); }
    static __m128i clamp_signed(__m128i v, __m128i lo, __m128i hi) { return colour::clamp_signed(v, lo, hi); }
    static __m128i pack_low_halves(__m128i low, __m128i high) { return colour::pack_low_halves(low, high); }
    static __m128i unsigned_high(__m128i x, __m128i coefficient) {
        const __m128i even = _mm_mul_epu32(x, coefficient);
        const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(x, 32), coefficient);
        const __m128i odd_lanes = _mm_setr_epi32(0, -1, 0, -1);
        return _mm_or_si128(_mm_srli_epi64(even, 32), _mm_and_si128(odd, odd_lanes));
    }
    // The unsigned high half, less the coefficient where the lane is negative and the lane where the coefficient is.
    static __m128i signed_high(__m128i x, __m128i coefficient) {
        const __m128i x_negative = _mm_srai_epi32(x, 31), c_negative = _mm_srai_epi32(coefficient, 31);
        return _mm_sub_epi32(_mm_sub_epi32(unsigned_high(x, coefficient), _mm_and_si128(x_negative, coefficient)),
                             _mm_and_si128(c_negative, x));
    }
};

}  // namespace

// Shifts of 2 to 29 keep each quotient within 30 bits and the remainder sums within 31.
bool yuv_to_rgb16_fits(const pxc_yuv_to_rgb_params_t& p) {
    for (int k = 0; k < 3; ++k) {
        if (p.shift[k] < 2 || p.shift[k] > 29 || p.round[k] > (1 << 29) || p.round[k] < -(1 << 29)) {
            return false;
        }
    }
    for (const std::uint16_t s : p.pre_shift) {
        if (s > 31) {
            return false;
        }
    }
    return true;
}

void register_sse2_wide_matrices(colour_kernel_table& table) {
    wide_matrix_kernels<sse2_isa>::register_level(table, 1);
}

}  // namespace quorvane::colour
