// SSE4.1 line kernel of the colour converter: YUV to RGB for samples above 8 bits. Each chroma term is the high
// half of a signed 32 x 32-bit product (pmuldq), exactly the portable term. The portable kernel adds the terms and
// the rounding in 64 bits; here each term is split into its quotient and remainder by the shift, so that every sum
// fits 32 bits:  (a + b + r) >> s == (a >> s) + (b >> s) + (((a & m) + (b & m) + r) >> s)  with m = 2^s - 1.
// Blocks outside the bounds that keep this exact go to the portable kernel, as do line remainders.
#include <smmintrin.h>

#include "colour/x86/line_kernels_x86.h"

namespace quorvane::colour {
namespace {

constexpr int lanes = 8;

yuv_to_rgb_run_fn portable_yuv_to_rgb16 = nullptr;

__m128i load(const std::uint16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
void store(std::uint16_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// v < lo ? lo : (v < hi ? v : hi), as the portable clamp, also when lo > hi.
__m128i clamp_signed(__m128i v, __m128i lo, __m128i hi) {
    return _mm_blendv_epi8(_mm_blendv_epi8(hi, v, _mm_cmplt_epi32(v, hi)), lo, _mm_cmplt_epi32(v, lo));
}

// The low 16 bits of each 32-bit lane, as the cast to a sample keeps them.
__m128i pack_low_halves(__m128i low, __m128i high) {
    const __m128i mask = _mm_set1_epi32(0xFFFF);
    return _mm_packus_epi32(_mm_and_si128(low, mask), _mm_and_si128(high, mask));
}

// High 32 bits of the signed products of four lanes.
__m128i multiply_high(__m128i x, __m128i coefficient) {
    const __m128i even = _mm_mul_epi32(x, coefficient);
    const __m128i odd = _mm_mul_epi32(_mm_srli_epi64(x, 32), coefficient);
    return _mm_blend_epi16(_mm_srli_epi64(even, 32), odd, 0xCC);
}

struct term_parts {
    __m128i quotient, remainder;
};

struct yuv_to_rgb16_constants {
    __m128i chroma_offset;
    __m128i pre_shift[4];
    __m128i coefficient[4];
    __m128i shift[3];
    __m128i mask[3];
    __m128i round[3];
    __m128i min, max;

    explicit yuv_to_rgb16_constants(const pxc_yuv_to_rgb_params_t& p) {
        // Coefficient k pairs with pre-shift slot: R<-Cr uses 3, G<-Cb 0, G<-Cr 2, B<-Cb 1.
        constexpr int pre_shift_of[4] = {3, 0, 2, 1};
        chroma_offset = _mm_set1_epi32(static_cast<std::int32_t>(p.chroma_offset));
        for (int k = 0; k < 4; ++k) {
            pre_shift[k] = _mm_cvtsi32_si128(p.pre_shift[pre_shift_of[k]]);
            coefficient[k] = _mm_set1_epi32(p.coef_fixed[k]);
        }
        for (int k = 0; k < 3; ++k) {
            shift[k] = _mm_cvtsi32_si128(p.shift[k]);
            mask[k] = _mm_set1_epi32(static_cast<int>((1u << p.shift[k]) - 1));
            round[k] = _mm_set1_epi32(p.round[k]);
        }
        min = _mm_set1_epi32(p.min);
        max = _mm_set1_epi32(p.max);
    }
};

// Four pixels of one output component from one or two terms.
__m128i component(const yuv_to_rgb16_constants& c, int k, __m128i y, __m128i first, __m128i second) {
    const __m128i whole = _mm_add_epi32(_mm_sra_epi32(first, c.shift[k]), _mm_sra_epi32(second, c.shift[k]));
    const __m128i parts =
        _mm_add_epi32(_mm_add_epi32(_mm_and_si128(first, c.mask[k]), _mm_and_si128(second, c.mask[k])), c.round[k]);
    const __m128i v = _mm_add_epi32(_mm_add_epi32(y, whole), _mm_sra_epi32(parts, c.shift[k]));
    return clamp_signed(v, c.min, c.max);
}

struct rgb_lanes {
    __m128i r, g, b;
};

rgb_lanes convert_four(const yuv_to_rgb16_constants& c, __m128i y, __m128i cr, __m128i cb) {
    const __m128i difference[4] = {_mm_sub_epi32(cr, c.chroma_offset), _mm_sub_epi32(cb, c.chroma_offset),
                                   _mm_sub_epi32(cr, c.chroma_offset), _mm_sub_epi32(cb, c.chroma_offset)};
    __m128i term[4];
    for (int k = 0; k < 4; ++k) {
        term[k] = multiply_high(_mm_sll_epi32(difference[k], c.pre_shift[k]), c.coefficient[k]);
    }
    const __m128i zero = _mm_setzero_si128();
    return {component(c, 0, y, term[0], zero), component(c, 1, y, term[1], term[2]), component(c, 2, y, term[3], zero)};
}

void yuv_to_rgb16_sse41(const pxc_yuv_to_rgb_params_t& p, std::uint16_t* s0, std::uint16_t* s1, std::uint16_t* s2,
                        std::uint32_t count) {
    if (!yuv_to_rgb16_fits(p)) {
        portable_yuv_to_rgb16(p, s0, s1, s2, count);
        return;
    }
    const yuv_to_rgb16_constants c(p);
    std::uint32_t x = 0;
    for (; x + lanes <= count; x += lanes) {
        const __m128i y = load(s0 + x), cr = load(s1 + x), cb = load(s2 + x);
        const rgb_lanes low = convert_four(c, _mm_cvtepu16_epi32(y), _mm_cvtepu16_epi32(cr), _mm_cvtepu16_epi32(cb));
        const rgb_lanes high =
            convert_four(c, _mm_cvtepu16_epi32(_mm_srli_si128(y, 8)), _mm_cvtepu16_epi32(_mm_srli_si128(cr, 8)),
                         _mm_cvtepu16_epi32(_mm_srli_si128(cb, 8)));
        store(s0 + x, pack_low_halves(low.r, high.r));
        store(s1 + x, pack_low_halves(low.g, high.g));
        store(s2 + x, pack_low_halves(low.b, high.b));
    }
    if (x < count) {
        portable_yuv_to_rgb16(p, s0 + x, s1 + x, s2 + x, count - x);
    }
}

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

void register_sse41_line_kernels(colour_kernel_table& table) {
    portable_yuv_to_rgb16 = table.yuv_to_rgb[1][0].level[0];
    table.yuv_to_rgb[1][0].level[2] = yuv_to_rgb16_sse41;
}

}  // namespace quorvane::colour
