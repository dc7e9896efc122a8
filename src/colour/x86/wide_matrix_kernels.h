// YUV to RGB and RGB to YUV line kernels for samples above 8 bits, written once over the instruction set's lane
// operations (`Isa`) and instantiated by the SSE2 and SSE4.1 files. Each chroma term is the high half of a signed
// 32 x 32-bit product, exactly the portable term. The portable kernel adds the terms and the rounding in 64 bits;
// here each term is split into its quotient and remainder by the shift, so that every sum fits 32 bits:
//   (a + b + r) >> s == (a >> s) + (b >> s) + (((a & m) + (b & m) + r) >> s)  with m = 2^s - 1.
// Blocks outside the bounds that keep this exact go to the portable kernel, as do line remainders.
//
// `Isa` gives: load and store of eight 16-bit samples, widen_low/widen_high (the four low or high samples as 32-bit
// lanes), pack_low_halves, clamp_signed (v < lo ? lo : (v < hi ? v : hi)), and unsigned_high and signed_high (bits
// 32 to 63 of the unsigned or signed products of four lanes by a broadcast coefficient).
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "colour/line_kernels.h"
#include "colour/x86/line_kernels_x86.h"

namespace quorvane::colour {
namespace {  // NOLINT(google-build-namespaces): each instruction-set file has its own copy

template <typename Isa>
struct wide_matrix_kernels {
    static constexpr std::uint32_t lanes = 8;
    static inline yuv_to_rgb_run_fn portable_yuv_to_rgb16 = nullptr;
    static inline rgb_to_yuv_run_fn portable_rgb_to_yuv16 = nullptr;

    static __m128i multiply_high(__m128i x, __m128i coefficient) { return Isa::signed_high(x, coefficient); }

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
    static __m128i component(const yuv_to_rgb16_constants& c, int k, __m128i y, __m128i first, __m128i second) {
        const __m128i whole = _mm_add_epi32(_mm_sra_epi32(first, c.shift[k]), _mm_sra_epi32(second, c.shift[k]));
        const __m128i parts =
            _mm_add_epi32(_mm_add_epi32(_mm_and_si128(first, c.mask[k]), _mm_and_si128(second, c.mask[k])), c.round[k]);
        const __m128i v = _mm_add_epi32(_mm_add_epi32(y, whole), _mm_sra_epi32(parts, c.shift[k]));
        return Isa::clamp_signed(v, c.min, c.max);
    }

    // Four pixels of three output components, in plane order.
    struct three {
        __m128i plane[3];
    };

    // Whole groups of eight pixels in place, from x on: `four` takes three planes' lanes to three outputs.
    template <typename Four>
    static void run_eights(std::uint16_t* s0, std::uint16_t* s1, std::uint16_t* s2, std::uint32_t& x,
                           std::uint32_t count, Four four) {
        std::uint16_t* const planes[3] = {s0, s1, s2};
        for (; x + lanes <= count; x += lanes) {
            __m128i in[3];
            for (int k = 0; k < 3; ++k) {
                in[k] = Isa::load(planes[k] + x);
            }
            const three low = four(Isa::widen_low(in[0]), Isa::widen_low(in[1]), Isa::widen_low(in[2]));
            const three high = four(Isa::widen_high(in[0]), Isa::widen_high(in[1]), Isa::widen_high(in[2]));
            for (int k = 0; k < 3; ++k) {
                Isa::store(planes[k] + x, Isa::pack_low_halves(low.plane[k], high.plane[k]));
            }
        }
    }

    static three convert_four(const yuv_to_rgb16_constants& c, __m128i y, __m128i cr, __m128i cb) {
        const __m128i difference[4] = {_mm_sub_epi32(cr, c.chroma_offset), _mm_sub_epi32(cb, c.chroma_offset),
                                       _mm_sub_epi32(cr, c.chroma_offset), _mm_sub_epi32(cb, c.chroma_offset)};
        __m128i term[4];
        for (int k = 0; k < 4; ++k) {
            term[k] = multiply_high(_mm_sll_epi32(difference[k], c.pre_shift[k]), c.coefficient[k]);
        }
        const __m128i zero = _mm_setzero_si128();
        return {{component(c, 0, y, term[0], zero), component(c, 1, y, term[1], term[2]),
                 component(c, 2, y, term[3], zero)}};
    }

    static void yuv_to_rgb16(const pxc_yuv_to_rgb_params_t& p, std::uint16_t* s0, std::uint16_t* s1, std::uint16_t* s2,
                             std::uint32_t count) {
        if (!yuv_to_rgb16_fits(p)) {
            portable_yuv_to_rgb16(p, s0, s1, s2, count);
            return;
        }
        const yuv_to_rgb16_constants c(p);
        std::uint32_t x = 0;
        run_eights(s0, s1, s2, x, count, [&](__m128i y, __m128i cr, __m128i cb) { return convert_four(c, y, cr, cb); });
        if (x < count) {
            portable_yuv_to_rgb16(p, s0 + x, s1 + x, s2 + x, count - x);
        }
    }

    // RGB to YUV. A luma weight is bits 32 to 63 of the unsigned pre-shifted sample times the signed coefficient:
    // the unsigned product less the sample where the coefficient is negative. The luma sum wraps in 32 bits as the
    // portable one does; the chroma terms are signed products.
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

    static bool rgb_to_yuv16_fits(const pxc_rgb_to_yuv_params_t& p) {
        for (const std::uint16_t shift : p.pre_shift) {
            if (shift > 31) {
                return false;
            }
        }
        return p.luma_shift >= 0 && p.luma_shift <= 31 && p.chroma_shift >= 0 && p.chroma_shift <= 31;
    }

    // High 32 bits of the unsigned lanes times the signed coefficient.
    static __m128i weight_high(__m128i x, __m128i coefficient, __m128i negative) {
        return _mm_sub_epi32(Isa::unsigned_high(x, coefficient), _mm_and_si128(x, negative));
    }

    static three rgb_to_yuv_four(const rgb_to_yuv16_constants& c, __m128i r, __m128i g, __m128i b) {
        const __m128i sum =
            _mm_add_epi32(_mm_add_epi32(weight_high(_mm_sll_epi32(r, c.pre_shift[0]), c.coefficient[0], c.negative[0]),
                                        weight_high(_mm_sll_epi32(g, c.pre_shift[1]), c.coefficient[1], c.negative[1])),
                          _mm_add_epi32(weight_high(_mm_sll_epi32(b, c.pre_shift[2]), c.coefficient[2], c.negative[2]),
                                        c.luma_round));
        const __m128i y = _mm_srl_epi32(sum, c.luma_shift);
        const auto chroma = [&](__m128i sample, int k) {
            const __m128i t = multiply_high(_mm_sll_epi32(_mm_sub_epi32(sample, y), c.pre_shift[k]), c.coefficient[k]);
            const __m128i v =
                _mm_add_epi32(_mm_sra_epi32(_mm_add_epi32(t, c.chroma_round), c.chroma_shift), c.chroma_offset);
            return Isa::clamp_signed(v, c.min, c.chroma_max);
        };
        return {{Isa::clamp_signed(y, c.min, c.luma_max), chroma(r, 4), chroma(b, 3)}};
    }

    static void rgb_to_yuv16(const pxc_rgb_to_yuv_params_t& p, std::uint16_t* s0, std::uint16_t* s1, std::uint16_t* s2,
                             std::uint32_t count) {
        if (!rgb_to_yuv16_fits(p)) {
            portable_rgb_to_yuv16(p, s0, s1, s2, count);
            return;
        }
        const rgb_to_yuv16_constants c(p);
        std::uint32_t x = 0;
        run_eights(s0, s1, s2, x, count, [&](__m128i r, __m128i g, __m128i b) { return rgb_to_yuv_four(c, r, g, b); });
        if (x < count) {
            portable_rgb_to_yuv16(p, s0 + x, s1 + x, s2 + x, count - x);
        }
    }

    static void register_level(colour_kernel_table& table, int level) {
        portable_yuv_to_rgb16 = table.yuv_to_rgb[1][0].level[0];
        table.yuv_to_rgb[1][0].level[level] = yuv_to_rgb16;
        portable_rgb_to_yuv16 = table.rgb_to_yuv[1][0].level[0];
        table.rgb_to_yuv[1][0].level[level] = rgb_to_yuv16;
    }
};

}  // namespace
}  // namespace quorvane::colour
