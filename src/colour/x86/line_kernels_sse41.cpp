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
rgb_to_yuv_run_fn portable_rgb_to_yuv16 = nullptr;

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

// RGB to YUV above 8 bits. A luma weight is bits 32 to 63 of the unsigned pre-shifted sample times the signed
// coefficient: the unsigned product (pmuludq) less the sample where the coefficient is negative. The luma sum
// wraps in 32 bits as the portable one does; the chroma terms are signed products (pmuldq).
struct rgb_to_yuv16_constants {
    __m128i pre_shift[5];
    __m128i coefficient[5];
    __m128i negative[3];
    __m128i luma_round, luma_shift, chroma_round, chroma_shift, chroma_offset;
    __m128i min, luma_max, chroma_max;

    explicit rgb_to_yuv16_constants(const pxc_rgb_to_yuv_params_t& p) {
        for (int k = 0; k < 5; ++k) {
            pre_shift[k] = _mm_cvtsi32_si128(p.pre_shift[k]);
            coefficient[k] = _mm_set1_epi32(p.coef_fixed[k]);
        }
        for (int k = 0; k < 3; ++k) {
            negative[k] = _mm_set1_epi32(p.coef_fixed[k] < 0 ? -1 : 0);
        }
        luma_round = _mm_set1_epi32(p.luma_round);
        luma_shift = _mm_cvtsi32_si128(p.luma_shift);
        chroma_round = _mm_set1_epi32(p.chroma_round);
        chroma_shift = _mm_cvtsi32_si128(p.chroma_shift);
        chroma_offset = _mm_set1_epi32(static_cast<std::int32_t>(p.chroma_offset));
        min = _mm_set1_epi32(p.min);
        luma_max = _mm_set1_epi32(p.luma_max);
        chroma_max = _mm_set1_epi32(p.chroma_max);
    }
};

bool rgb_to_yuv16_fits(const pxc_rgb_to_yuv_params_t& p) {
    for (const std::uint16_t shift : p.pre_shift) {
        if (shift > 31) {
            return false;
        }
    }
    return p.luma_shift >= 0 && p.luma_shift <= 31 && p.chroma_shift >= 0 && p.chroma_shift <= 31;
}

// High 32 bits of the unsigned lanes times the signed coefficient.
__m128i weight_high(__m128i x, __m128i coefficient, __m128i negative) {
    const __m128i even = _mm_mul_epu32(x, coefficient);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(x, 32), coefficient);
    const __m128i unsigned_high = _mm_blend_epi16(_mm_srli_epi64(even, 32), odd, 0xCC);
    return _mm_sub_epi32(unsigned_high, _mm_and_si128(x, negative));
}

struct yuv_lanes {
    __m128i y, cb, cr;
};

yuv_lanes rgb_to_yuv_four(const rgb_to_yuv16_constants& c, __m128i r, __m128i g, __m128i b) {
    const __m128i sum = _mm_add_epi32(
        _mm_add_epi32(weight_high(_mm_sll_epi32(r, c.pre_shift[0]), c.coefficient[0], c.negative[0]),
                      weight_high(_mm_sll_epi32(g, c.pre_shift[1]), c.coefficient[1], c.negative[1])),
        _mm_add_epi32(weight_high(_mm_sll_epi32(b, c.pre_shift[2]), c.coefficient[2], c.negative[2]), c.luma_round));
    const __m128i y = _mm_srl_epi32(sum, c.luma_shift);
    const auto chroma = [&](__m128i sample, int k) {
        const __m128i t = multiply_high(_mm_sll_epi32(_mm_sub_epi32(sample, y), c.pre_shift[k]), c.coefficient[k]);
        const __m128i v =
            _mm_add_epi32(_mm_sra_epi32(_mm_add_epi32(t, c.chroma_round), c.chroma_shift), c.chroma_offset);
        return clamp_signed(v, c.min, c.chroma_max);
    };
    return {clamp_signed(y, c.min, c.luma_max), chroma(b, 3), chroma(r, 4)};
}

void rgb_to_yuv16_sse41(const pxc_rgb_to_yuv_params_t& p, std::uint16_t* s0, std::uint16_t* s1, std::uint16_t* s2,
                        std::uint32_t count) {
    if (!rgb_to_yuv16_fits(p)) {
        portable_rgb_to_yuv16(p, s0, s1, s2, count);
        return;
    }
    const rgb_to_yuv16_constants c(p);
    std::uint32_t x = 0;
    for (; x + lanes <= count; x += lanes) {
        const __m128i r = load(s0 + x), g = load(s1 + x), b = load(s2 + x);
        const yuv_lanes low = rgb_to_yuv_four(c, _mm_cvtepu16_epi32(r), _mm_cvtepu16_epi32(g), _mm_cvtepu16_epi32(b));
        const yuv_lanes high =
            rgb_to_yuv_four(c, _mm_cvtepu16_epi32(_mm_srli_si128(r, 8)), _mm_cvtepu16_epi32(_mm_srli_si128(g, 8)),
                            _mm_cvtepu16_epi32(_mm_srli_si128(b, 8)));
        store(s0 + x, pack_low_halves(low.y, high.y));
        store(s1 + x, pack_low_halves(low.cr, high.cr));
        store(s2 + x, pack_low_halves(low.cb, high.cb));
    }
    if (x < count) {
        portable_rgb_to_yuv16(p, s0 + x, s1 + x, s2 + x, count - x);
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
    portable_rgb_to_yuv16 = table.rgb_to_yuv[1][0].level[0];
    table.rgb_to_yuv[1][0].level[2] = rgb_to_yuv16_sse41;
}

}  // namespace quorvane::colour
