// YUV to RGB and RGB to YUV line kernels for samples above 8 bits, written once over the instruction set's lane
// operations (`Isa`); the deep YUV to RGB cells' kernels (yuv_to_rgb_sse2.cpp) share the matrix. Each chroma term is
// the high half of a signed 32 x 32-bit product, exactly the portable term. The portable kernel adds the terms and the
// rounding in 64 bits; here each term is split into its quotient and remainder by the shift, so that every sum fits 32
// bits:
//   (a + b + r) >> s == (a >> s) + (b >> s) + (((a & m) + (b & m) + r) >> s)  with m = 2^s - 1.
// Blocks outside the bounds that keep this exact go to the portable kernel, as do line remainders.
//
// `Isa` gives the vector type `reg` and the count of 16-bit samples in one (`lanes`), their load and store,
// widen_low/widen_high (the low or high half of the samples as 32-bit lanes, in order), pack_low_halves (back to
// samples, in order), the 32-bit lane arithmetic of sse_word_lanes.h, clamp_signed (v < lo ? lo : (v < hi ? v : hi))
// and unsigned_high and signed_high (bits 32 to 63 of the unsigned or signed products of the lanes by a broadcast
// coefficient). The SSE2, SSE4.1 and AVX2 files instantiate it.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <type_traits>

#include "colour/kernels/line_kernels.h"
#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/kernels/x86/widened_runs.h"

namespace quorvane::colour {
namespace {  // NOLINT(google-build-namespaces): each instruction-set file has its own copy

// The five shift counts (R, G, B, then B - Y and R - Y) and the five weights of a fixed-point RGB to YUV vector block,
// as the 128-bit lanes they are stored as.
inline void rgb_to_yuv_vec_lanes(const pxc_rgb_to_yuv_vec_int_t& v, __m128i (&shifts)[5], __m128i (&weights)[5]) {
    const auto field = [](const void* f) { return _mm_load_si128(static_cast<const __m128i*>(f)); };
    for (int k = 0; k < 3; ++k) {
        shifts[k] = field(v.pre_shift[k]);
    }
    shifts[3] = field(v.chroma_pre_shift[0]);
    shifts[4] = field(v.chroma_pre_shift[1]);
    for (int k = 0; k < 5; ++k) {
        weights[k] = field(v.coef_fixed[k]);
    }
}

template <typename Isa>
struct wide_matrix_kernels {
    using reg = typename Isa::reg;
    static inline yuv_to_rgb_run_fn portable_yuv_to_rgb16 = nullptr;
    static inline rgb_to_yuv_run_fn portable_rgb_to_yuv16 = nullptr;

    struct yuv_to_rgb16_constants {
        reg chroma_offset;
        __m128i pre_shift[4];
        reg coefficient[4];
        __m128i shift[3];
        reg mask[3];
        reg round[3];
        reg min, max;

        explicit yuv_to_rgb16_constants(const pxc_yuv_to_rgb_params_t& p) {
            // Coefficient k pairs with pre-shift slot: R<-Cr uses 3, G<-Cb 0, G<-Cr 2, B<-Cb 1.
            constexpr int pre_shift_of[4] = {3, 0, 2, 1};
            chroma_offset = Isa::set32(static_cast<std::int32_t>(p.chroma_offset));
            for (int k = 0; k < 4; ++k) {
                pre_shift[k] = _mm_cvtsi32_si128(p.pre_shift[pre_shift_of[k]]);
                coefficient[k] = Isa::set32(p.coef_fixed[k]);
            }
            for (int k = 0; k < 3; ++k) {
                shift[k] = _mm_cvtsi32_si128(p.shift[k]);
                mask[k] = Isa::set32(static_cast<int>((1u << p.shift[k]) - 1));
                round[k] = Isa::set32(p.round[k]);
            }
            min = Isa::set32(p.min);
            max = Isa::set32(p.max);
        }

        // From the wide vector block, whose fields are the 128-bit lanes themselves.
        explicit yuv_to_rgb16_constants(const pxc_yuv_to_rgb_vec_wide_t& v) requires std::is_same_v<reg, __m128i> {
            const auto field = [](const void* f) { return _mm_load_si128(static_cast<const __m128i*>(f)); };
            const __m128i top = _mm_set1_epi32(0xFFFF), one = _mm_set1_epi32(1);
            chroma_offset = _mm_and_si128(field(v.chroma_bias_i), top);
            const void* const weights[4] = {v.r_cr_fix, v.g_cb_fix, v.g_cr_fix, v.b_cb_fix};
            const void* const pre_shifts[4] = {v.r_cr_pre, v.g_cb_pre, v.g_cr_pre, v.b_cb_pre};
            for (int k = 0; k < 4; ++k) {
                pre_shift[k] = field(pre_shifts[k]);
                coefficient[k] = field(weights[k]);
            }
            const void* const shifts[3] = {v.r_shift, v.g_shift, v.b_shift};
            const void* const rounds[3] = {v.r_round, v.g_round, v.b_round};
            for (int k = 0; k < 3; ++k) {
                shift[k] = field(shifts[k]);
                mask[k] = _mm_sub_epi32(_mm_sll_epi32(one, shift[k]), one);
                round[k] = field(rounds[k]);
            }
            // The limits' 16-bit lanes as 32-bit codes.
            min = _mm_and_si128(field(v.clip_lo), top);
            max = _mm_sub_epi32(top, _mm_and_si128(field(v.clip_hi_gap), top));
        }
    };

    // One output component from one or two terms.
    static reg component(const yuv_to_rgb16_constants& c, int k, reg y, reg first, reg second) {
        const reg whole = Isa::add32(Isa::sra32(first, c.shift[k]), Isa::sra32(second, c.shift[k]));
        const reg parts = Isa::add32(Isa::add32(Isa::and_(first, c.mask[k]), Isa::and_(second, c.mask[k])), c.round[k]);
        const reg v = Isa::add32(Isa::add32(y, whole), Isa::sra32(parts, c.shift[k]));
        return Isa::clamp_signed(v, c.min, c.max);
    }

    static void yuv_to_rgb(const yuv_to_rgb16_constants& c, const reg (&in)[3], reg (&out)[3]) {
        const reg d_cr = Isa::sub32(in[1], c.chroma_offset), d_cb = Isa::sub32(in[2], c.chroma_offset);
        const reg difference[4] = {d_cr, d_cb, d_cr, d_cb};
        reg term[4];
        for (int k = 0; k < 4; ++k) {
            term[k] = Isa::signed_high(Isa::sll32(difference[k], c.pre_shift[k]), c.coefficient[k]);
        }
        const reg zero = Isa::zero();
        out[0] = component(c, 0, in[0], term[0], zero);
        out[1] = component(c, 1, in[0], term[1], term[2]);
        out[2] = component(c, 2, in[0], term[3], zero);
    }

    static void yuv_to_rgb16(const pxc_yuv_to_rgb_params_t& p, std::uint16_t* s0, std::uint16_t* s1, std::uint16_t* s2,
                             std::uint32_t count) {
        if (!pxc_int_matrix_wide_exact(p)) {
            portable_yuv_to_rgb16(p, s0, s1, s2, count);
            return;
        }
        const yuv_to_rgb16_constants c(p);
        run_widened<Isa>(p, portable_yuv_to_rgb16, s0, s1, s2, count,
                         [&](const reg(&in)[3], reg(&out)[3]) { yuv_to_rgb(c, in, out); });
    }

    // RGB to YUV. A luma weight is bits 32 to 63 of the unsigned pre-shifted sample times the signed coefficient:
    // the unsigned product less the sample where the coefficient is negative. The luma sum wraps in 32 bits as the
    // portable one does; the chroma terms are signed products.
    struct rgb_to_yuv16_constants {
        __m128i pre_shift[5];
        reg coefficient[5];
        reg negative[3];
        reg luma_round;
        __m128i luma_shift;
        reg chroma_round;
        __m128i chroma_shift;
        reg chroma_offset;
        reg min, luma_max, chroma_max;

        explicit rgb_to_yuv16_constants(const pxc_rgb_to_yuv_params_t& p) {
            for (int k = 0; k < 5; ++k) {
                pre_shift[k] = _mm_cvtsi32_si128(p.pre_shift[k]);
                coefficient[k] = Isa::set32(p.coef_fixed[k]);
            }
            for (int k = 0; k < 3; ++k) {
                negative[k] = Isa::set32(p.coef_fixed[k] < 0 ? -1 : 0);
            }
            luma_round = Isa::set32(p.luma_round);
            luma_shift = _mm_cvtsi32_si128(p.luma_shift);
            chroma_round = Isa::set32(p.chroma_round);
            chroma_shift = _mm_cvtsi32_si128(p.chroma_shift);
            chroma_offset = Isa::set32(static_cast<std::int32_t>(p.chroma_offset));
            min = Isa::set32(p.min);
            luma_max = Isa::set32(p.luma_max);
            chroma_max = Isa::set32(p.chroma_max);
        }

        // From the deep vector block, whose fields are the 128-bit lanes themselves.
        explicit rgb_to_yuv16_constants(const pxc_rgb_to_yuv_vec_int_t& v) requires std::is_same_v<reg, __m128i> {
            const auto field = [](const void* f) { return _mm_load_si128(static_cast<const __m128i*>(f)); };
            rgb_to_yuv_vec_lanes(v, pre_shift, coefficient);
            for (int k = 0; k < 3; ++k) {
                negative[k] = _mm_srai_epi32(coefficient[k], 31);
            }
            luma_round = field(v.luma_round);
            luma_shift = field(v.luma_shift);
            chroma_round = field(v.chroma_round);
            chroma_shift = field(v.chroma_shift);
            chroma_offset = field(v.chroma_offset);
            // The limits' 16-bit lanes as 32-bit codes.
            const __m128i top = _mm_set1_epi32(0xFFFF);
            min = _mm_and_si128(field(v.min), top);
            luma_max = _mm_sub_epi32(top, _mm_and_si128(field(v.luma_gap), top));
            chroma_max = _mm_sub_epi32(top, _mm_and_si128(field(v.chroma_gap), top));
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
    static reg weight_high(const rgb_to_yuv16_constants& c, int k, reg x) {
        const reg shifted = Isa::sll32(x, c.pre_shift[k]);
        return Isa::sub32(Isa::unsigned_high(shifted, c.coefficient[k]), Isa::and_(shifted, c.negative[k]));
    }

    static reg chroma(const rgb_to_yuv16_constants& c, int k, reg sample, reg y) {
        const reg t = Isa::signed_high(Isa::sll32(Isa::sub32(sample, y), c.pre_shift[k]), c.coefficient[k]);
        const reg v = Isa::add32(Isa::sra32(Isa::add32(t, c.chroma_round), c.chroma_shift), c.chroma_offset);
        return Isa::clamp_signed(v, c.min, c.chroma_max);
    }

    static void rgb_to_yuv(const rgb_to_yuv16_constants& c, const reg (&in)[3], reg (&out)[3]) {
        const reg sum = Isa::add32(Isa::add32(weight_high(c, 0, in[0]), weight_high(c, 1, in[1])),
                                   Isa::add32(weight_high(c, 2, in[2]), c.luma_round));
        const reg y = Isa::srl32(sum, c.luma_shift);
        out[0] = Isa::clamp_signed(y, c.min, c.luma_max);
        out[1] = chroma(c, 4, in[0], y);
        out[2] = chroma(c, 3, in[2], y);
    }

    static void rgb_to_yuv16(const pxc_rgb_to_yuv_params_t& p, std::uint16_t* s0, std::uint16_t* s1, std::uint16_t* s2,
                             std::uint32_t count) {
        if (!rgb_to_yuv16_fits(p)) {
            portable_rgb_to_yuv16(p, s0, s1, s2, count);
            return;
        }
        const rgb_to_yuv16_constants c(p);
        run_widened<Isa>(p, portable_rgb_to_yuv16, s0, s1, s2, count,
                         [&](const reg(&in)[3], reg(&out)[3]) { rgb_to_yuv(c, in, out); });
    }

    static void register_level(colour_kernel_table& table, int level) {
        portable_yuv_to_rgb16 = table.yuv_to_rgb.level[0];
        table.yuv_to_rgb.level[level] = yuv_to_rgb16;
        portable_rgb_to_yuv16 = table.rgb_to_yuv.level[0];
        table.rgb_to_yuv.level[level] = rgb_to_yuv16;
    }
};

}  // namespace
}  // namespace quorvane::colour
