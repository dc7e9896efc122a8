// SSE2 kernels of the cells from RGB into YUV 4:4:4, in fixed point (group A) and floating point (group B), each
// in one pass a line. From 8-bit RGB, sixteen pixels a step: the 32-bit layouts (BGRA, ARGB, RGBA, BGR4), the
// 24-bit ones (BGR3, RGB3), the 16-bit ones (R555, R565) and planar R24P into planar YV24, BGRA and ARGB into
// packed VUYA and AYUV with their alpha carried over, and B32F into YV24 in floating point; the source layout gives
// R, G and B as 16-bit lanes, the matrix turns them into Y, Cr and Cb, and the destination layout stores them.
// From the planar deep RGB formats and DPX10 into the 16-bit YUV planes in floating point, four pixels a step in
// 32-bit lanes (their fixed-point kernels are in deep_rgb_to_yuv_sse2.cpp). The matrices read the stage's vector
// block (pxc_rgb_to_yuv_vec_int_t or pxc_rgb_to_yuv_vec_flt_t). The fixed-point ones give the bytes of the cell's
// portable kernel on its scalar block, so the last pixels of a line that do not fill a step go to that kernel; the
// stage keeps a block whose values the lanes cannot hold from these kernels. The floating-point ones round to
// nearest even where the portable kernel rounds half up (rgb_to_yuv_lanes.h), four pixels at a time after the
// sixteen-pixel steps, as their granularity of four lets the portable kernel take only the last one to three.
//
// Slots: the 8-bit fixed-point kernels follow the slot in every 16-byte store (aligned in slots 1 and 4, streaming in
// 2 and 5, unaligned in 3 and 6) and, except from the three-byte layouts, in their loads (aligned in slots 1 to 3).
// The floating-point ones into VUYA and AYUV stream in slots 2 and 5 and store plainly elsewhere; those into planes
// from four-byte pixels, float pixels and DPX10 words differ between slots in their loads alone, aligned in slots
// 1 to 3; the other kernels load unaligned in every slot, which costs nothing on an aligned address.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "colour/kernels/call_forms.h"
#include "colour/kernels/families.h"
#include "colour/kernels/kernel_table.h"
#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/kernels/x86/rgb_to_yuv8_steps.h"
#include "colour/kernels/x86/rgb_to_yuv_lanes.h"
#include "colour/kernels/x86/slot_forms.h"
#include "colour/kernels/x86/sse2_lanes.h"

namespace quorvane::colour {
namespace {

using u8 = std::uint8_t;
using i32 = std::int32_t;

constexpr i32 step = 16;

// Byte K of the four-byte pixels of two vectors, as eight 16-bit lanes in pixel order.
template <int K>
__m128i byte_lanes(__m128i first, __m128i second) {
    const __m128i mask = _mm_set1_epi32(0xFF);
    return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(first, 8 * K), mask),
                           _mm_and_si128(_mm_srli_epi32(second, 8 * K), mask));
}

// Sixteen four-byte pixels with R, G, B at bytes R, G, B and alpha at byte A (-1: none). Kept inline: called out of
// line, its results go through memory, which made the 8-bit steps a quarter slower.
template <int R, int G, int B, int A>
[[gnu::always_inline]] inline void split_four(const __m128i (&p)[4], rgb_step& c) {
    for (int h = 0; h < 2; ++h) {
        c.r[h] = byte_lanes<R>(p[2 * h], p[2 * h + 1]);
        c.g[h] = byte_lanes<G>(p[2 * h], p[2 * h + 1]);
        c.b[h] = byte_lanes<B>(p[2 * h], p[2 * h + 1]);
    }
    if constexpr (A >= 0) {
        c.alpha = _mm_packus_epi16(byte_lanes<A>(p[0], p[1]), byte_lanes<A>(p[2], p[3]));
    }
}

// Sources: `read<Aligned>` takes a step's pixels, its vector loads aligned where `Aligned`; `aligned_loads` says
// whether the floating-point kernels into planes take that form in slots 1 to 3, `fixed_loads_vary` whether the
// fixed-point ones do.

template <int R, int G, int B, int A>
struct four_byte_source {
    static constexpr int planes = 1;
    static constexpr int bytes = 4;
    static constexpr bool aligned_loads = true;
    static constexpr bool fixed_loads_vary = true;
    template <bool Aligned>
    static void read(const u8* const* s, i32 x, rgb_step& c) {
        const u8* q = s[0] + 4 * std::size_t(x);
        const __m128i p[4] = {load16<Aligned>(q), load16<Aligned>(q + 16), load16<Aligned>(q + 32),
                              load16<Aligned>(q + 48)};
        split_four<R, G, B, A>(p, c);
    }
};

// Four three-byte pixels at the bottom of a vector spread to four bytes each (the fourth byte zero): the pixel
// pairs move to the 64-bit halves, then the second pixel of each half up by one byte.
inline __m128i spread_three(__m128i v) {
    const __m128i low_six = _mm_set_epi32(0, 0, 0xFFFF, -1);
    const __m128i pairs =
        _mm_or_si128(_mm_and_si128(v, low_six), _mm_and_si128(_mm_slli_si128(v, 2), _mm_slli_si128(low_six, 8)));
    const __m128i first = _mm_set_epi32(0, 0xFFFFFF, 0, 0xFFFFFF);
    return _mm_or_si128(_mm_and_si128(pairs, first), _mm_andnot_si128(first, _mm_slli_epi64(pairs, 8)));
}

template <int R, int G, int B>
struct three_byte_source {
    static constexpr int planes = 1;
    static constexpr int bytes = 3;
    static constexpr bool aligned_loads = false;
    static constexpr bool fixed_loads_vary = false;
    template <bool>
    static void read(const u8* const* s, i32 x, rgb_step& c) {
        // 48 bytes, read as three vectors: never a byte past the step's pixels.
        const u8* q = s[0] + 3 * std::size_t(x);
        const __m128i a = load16<false>(q), b = load16<false>(q + 16), d = load16<false>(q + 32);
        const __m128i p[4] = {spread_three(a), spread_three(_mm_or_si128(_mm_srli_si128(a, 12), _mm_slli_si128(b, 4))),
                              spread_three(_mm_or_si128(_mm_srli_si128(b, 8), _mm_slli_si128(d, 8))),
                              spread_three(_mm_srli_si128(d, 4))};
        split_four<R, G, B, -1>(p, c);
    }
};

// Little-endian words of 5-bit red and blue and GreenBits of green, red highest; each field widened to 8 bits
// with zero low bits.
template <int GreenBits>
struct word_source {
    static constexpr int planes = 1;
    static constexpr int bytes = 2;
    static constexpr bool aligned_loads = false;
    static constexpr bool fixed_loads_vary = true;
    template <bool Aligned>
    static void read(const u8* const* s, i32 x, rgb_step& c) {
        const u8* q = s[0] + 2 * std::size_t(x);
        const __m128i five = _mm_set1_epi16(0x1F), green = _mm_set1_epi16((1 << GreenBits) - 1);
        for (int h = 0; h < 2; ++h) {
            const __m128i w = load16<Aligned>(q + 16 * h);
            c.r[h] = _mm_slli_epi16(_mm_and_si128(_mm_srli_epi16(w, 5 + GreenBits), five), 3);
            c.g[h] = _mm_slli_epi16(_mm_and_si128(_mm_srli_epi16(w, 5), green), 8 - GreenBits);
            c.b[h] = _mm_slli_epi16(_mm_and_si128(w, five), 3);
        }
    }
};

// Three planes of bytes, R, G, B.
struct planar_source {
    static constexpr int planes = 3;
    static constexpr int bytes = 1;
    static constexpr bool aligned_loads = false;
    static constexpr bool fixed_loads_vary = true;
    template <bool Aligned>
    static void read(const u8* const* s, i32 x, rgb_step& c) {
        const __m128i zero = _mm_setzero_si128();
        __m128i* const out[3][2] = {{&c.r[0], &c.r[1]}, {&c.g[0], &c.g[1]}, {&c.b[0], &c.b[1]}};
        for (int k = 0; k < 3; ++k) {
            const __m128i v = load16<Aligned>(s[k] + x);
            *out[k][0] = _mm_unpacklo_epi8(v, zero);
            *out[k][1] = _mm_unpackhi_epi8(v, zero);
        }
    }
};

// Four floats a pixel, B, G, R and alpha (ignored): each of B, G and R times 255, converted in the current rounding
// mode (to nearest even under a conversion) and saturated to 0 .. 255; a NaN or a product past 32 bits gives 0.
// Each pixel's vector is scaled and converted whole and the 16-bit lanes of pixel pairs are then interleaved into
// components: transposing the floats first, whose aligned loads the compiler folds into the shuffles, converted
// 2160p frames 2 to 4 per cent slower.
struct float_source {
    static constexpr int planes = 1;
    static constexpr int bytes = 16;
    static constexpr bool aligned_loads = true;
    template <bool Aligned>
    static void read(const u8* const* s, i32 x, rgb_step& c) {
        const u8* q = s[0] + 16 * std::size_t(x);
        const __m128 scale = _mm_set1_ps(255.0f);
        const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi16(255);
        const auto pixel = [&](int k) {
            return _mm_cvtps_epi32(_mm_mul_ps(_mm_castsi128_ps(load16<Aligned>(q + 16 * k)), scale));
        };
        for (int h = 0; h < 2; ++h) {
            // Pixel pairs as 16-bit B, G, R, A, B, G, R, A, interleaved down to eight lanes of each component.
            __m128i w[4];
            for (int j = 0; j < 4; ++j) {
                w[j] = _mm_packs_epi32(pixel(8 * h + 2 * j), pixel(8 * h + 2 * j + 1));
            }
            const __m128i even_low = _mm_unpacklo_epi16(w[0], w[1]), odd_low = _mm_unpackhi_epi16(w[0], w[1]);
            const __m128i even_high = _mm_unpacklo_epi16(w[2], w[3]), odd_high = _mm_unpackhi_epi16(w[2], w[3]);
            const __m128i bg_low = _mm_unpacklo_epi16(even_low, odd_low),
                          ra_low = _mm_unpackhi_epi16(even_low, odd_low);
            const __m128i bg_high = _mm_unpacklo_epi16(even_high, odd_high),
                          ra_high = _mm_unpackhi_epi16(even_high, odd_high);
            const auto codes = [&](__m128i v) { return _mm_min_epi16(_mm_max_epi16(v, zero), top); };
            c.b[h] = codes(_mm_unpacklo_epi64(bg_low, bg_high));
            c.g[h] = codes(_mm_unpackhi_epi64(bg_low, bg_high));
            c.r[h] = codes(_mm_unpacklo_epi64(ra_low, ra_high));
        }
    }
};

// The floating-point matrix over a step: four groups of four lanes.
[[gnu::noinline]] yuv_step convert(const float_rgb_to_yuv<false>& m, const rgb_step& c) {
    yuv_lanes q[4];
    for (int h = 0; h < 2; ++h) {
        q[2 * h] = m.convert(zero_extend_low(c.r[h]), zero_extend_low(c.g[h]), zero_extend_low(c.b[h]));
        q[2 * h + 1] = m.convert(zero_extend_high(c.r[h]), zero_extend_high(c.g[h]), zero_extend_high(c.b[h]));
    }
    // Every value is a code of 0 to 255 by now.
    const auto bytes = [&](__m128i yuv_lanes::*part) {
        return pack_low_bytes(pack_low_halves(q[0].*part, q[1].*part), pack_low_halves(q[2].*part, q[3].*part));
    };
    return {bytes(&yuv_lanes::y), bytes(&yuv_lanes::cr), bytes(&yuv_lanes::cb)};
}

// The matrix kinds of the two groups.
struct fixed_matrix {
    using lanes = narrow_fixed_matrix;
    static constexpr pxc_kernel_group group = pxc_kernel_group::A;
};

struct float_matrix {
    using lanes = float_rgb_to_yuv<false>;
    static constexpr pxc_kernel_group group = pxc_kernel_group::B;
};

// Sixteen pixels a step; the floating-point group (`body`), whose granularity is four, converts the last one to
// three fours of a line through copies of them on the stack, zeros after them.
template <typename Matrix, typename Dst, typename Src>
struct rgb_to_yuv_cell {
    // The fixed-point steps take their stores' kind as an argument. Into YV24 one body of each load kind serves
    // the three store forms, where a body a form would triple these routines; into VUYA and AYUV, whose steps
    // interleave four vectors, each form has a body of its own, as the shared one streamed 4 per cent slower.
    template <bool Aligned>
    [[gnu::always_inline]] static void fixed_steps(u8* const* d, const u8* const* s, i32 n, const void* block,
                                                   store_kind kind) {
        const typename Matrix::lanes matrix(*static_cast<const typename Matrix::lanes::block*>(block));
        rgb_step c;
        c.alpha = _mm_setzero_si128();
        for (i32 x = 0; x < n; x += step) {
            Src::template read<Aligned>(s, x, c);
            const yuv_step v = convert(matrix, c);
            if (kind == store_kind::streaming) {
                Dst::template write<store_kind::streaming>(d, x, v, c.alpha);
            } else if (kind == store_kind::aligned) {
                Dst::template write<store_kind::aligned>(d, x, v, c.alpha);
            } else {
                Dst::template write<store_kind::unaligned>(d, x, v, c.alpha);
            }
        }
    }
    template <bool Aligned>
    [[QVR_ONE_BODY]] static void fixed(u8* const* d, const u8* const* s, i32 n, const void* block, store_kind kind) {
        fixed_steps<Aligned>(d, s, n, block, kind);
    }
    template <bool Aligned, store_kind S>
    static void fixed_form(u8* const* d, const u8* const* s, i32 n, const void* block) {
        if constexpr (Dst::planes == 1) {
            fixed_steps<Aligned>(d, s, n, block, S);
        } else {
            fixed<Aligned>(d, s, n, block, S);
        }
    }

    template <bool Aligned, store_kind S>
    static void body(u8* const* d, const u8* const* s, i32 n, const void* block) {
        const typename Matrix::lanes matrix(*static_cast<const typename Matrix::lanes::block*>(block));
        rgb_step c;
        c.alpha = _mm_setzero_si128();
        i32 x = 0;
        for (; x + step <= n; x += step) {
            Src::template read<Aligned>(s, x, c);
            Dst::template write<S>(d, x, convert(matrix, c), c.alpha);
        }
        constexpr int dst_bytes = Dst::planes == 1 ? 4 : 1;
        for (; x < n; x += 4) {
            alignas(16) u8 in[3][16 * Src::bytes] = {}, out[3][16 * dst_bytes];
            const u8* from[3] = {in[0], in[1], in[2]};
            u8* to[3] = {out[0], out[1], out[2]};
            for (int k = 0; k < Src::planes; ++k) {
                std::memcpy(in[k], s[k] + std::size_t(x) * Src::bytes, 4 * Src::bytes);
            }
            Src::template read<Aligned>(from, 0, c);  // the copies are aligned
            Dst::template write<store_kind::unaligned>(to, 0, convert(matrix, c), c.alpha);
            for (int k = 0; k < Dst::planes; ++k) {
                std::memcpy(d[k] + std::size_t(x) * dst_bytes, out[k], 4 * dst_bytes);
            }
        }
    }
};

template <typename Matrix, typename Dst, typename Src>
void put_cell(pxc_kernel_table_t& table, pxc_format_id source, pxc_format_id destination) {
    using cell = rgb_to_yuv_cell<Matrix, Dst, Src>;
    using enum store_kind;
    if constexpr (Matrix::group == pxc_kernel_group::A) {
        // Every 16-byte store follows the slot; so do the loads of the sources that read whole vectors.
        constexpr bool first = Src::fixed_loads_vary;
        constexpr auto form = []<bool Aligned, store_kind S>() {
            return call_forms::form<cell::template fixed_form<Aligned, S>, Dst::planes, Src::planes>();
        };
        using fn = decltype(form.template operator()<false, unaligned>());
        const fn forms[6] = {
            form.template operator()<first, aligned>(),   form.template operator()<first, streaming>(),
            form.template operator()<first, unaligned>(), form.template operator()<false, aligned>(),
            form.template operator()<false, streaming>(), form.template operator()<false, unaligned>()};
        pxc_register_simd_kernel(table, source, destination, 1, Matrix::group, forms);
        return;
    }
    const auto plain = call_forms::form<cell::template body<false, unaligned>, Dst::planes, Src::planes>();
    using fn = std::remove_const_t<decltype(plain)>;
    if constexpr (Dst::planes == 3 && Src::aligned_loads) {
        // The floating-point kernels into planes never stream, so their loads alone tell slots 1 to 3 from 4 to 6.
        const fn loaded = call_forms::form<cell::template body<true, unaligned>, Dst::planes, Src::planes>();
        pxc_register_simd_kernel(table, source, destination, 1, Matrix::group,
                                 {loaded, loaded, loaded, plain, plain, plain});
        return;
    }
    fn streams = plain;
    if constexpr (Dst::planes == 1) {
        streams = call_forms::form<cell::template body<false, streaming>, Dst::planes, Src::planes>();
    }
    const fn forms[6] = {plain, streams, plain, plain, streams, plain};
    pxc_register_simd_kernel(table, source, destination, 1, Matrix::group, forms);
}

template <typename Dst, typename Src>
void put_both(pxc_kernel_table_t& table, pxc_format_id source, pxc_format_id destination) {
    put_cell<fixed_matrix, Dst, Src>(table, source, destination);
    put_cell<float_matrix, Dst, Src>(table, source, destination);
}

// Deep RGB into 16-bit YUV planes of the same depth, four pixels a step in 32-bit lanes: Y, Cr and Cb stored in
// 64-bit pieces of every plane, and R, G and B read so from planes, so that all six slots are the same routine
// there; DPX10's one vector load a step is aligned in slots 1 to 3.
struct rgb_quad {
    __m128i r, g, b;
};

// Three planes of 16-bit samples, R, G, B.
struct planar16_source {
    static constexpr int planes = 3;
    static constexpr bool aligned_loads = false;
    template <bool>
    static rgb_quad read(const u8* const* s, i32 x) {
        const auto plane = [&](int k) { return zero_extend_low(load8(s[k] + 2 * std::size_t(x))); };
        return {plane(0), plane(1), plane(2)};
    }
};

// DPX10: 32-bit words stored most significant byte first, R in bits 2-11, G in 12-21, B in 22-31.
struct dpx10_source {
    static constexpr int planes = 1;
    static constexpr bool aligned_loads = true;
    template <bool Aligned>
    static rgb_quad read(const u8* const* s, i32 x) {
        const __m128i stored = load16<Aligned>(s[0] + 4 * std::size_t(x));
        // Swap the bytes of each half, then the halves of each word.
        const __m128i halves = _mm_or_si128(_mm_slli_epi16(stored, 8), _mm_srli_epi16(stored, 8));
        const __m128i words = _mm_shufflehi_epi16(_mm_shufflelo_epi16(halves, 0xB1), 0xB1);
        const __m128i ten = _mm_set1_epi32(0x3FF);
        return {_mm_and_si128(_mm_srli_epi32(words, 2), ten), _mm_and_si128(_mm_srli_epi32(words, 12), ten),
                _mm_and_si128(_mm_srli_epi32(words, 22), ten)};
    }
};

struct planar16_destination {
    static constexpr int planes = 3;
    static void write(u8* const* d, i32 x, const yuv_lanes& v) {
        store8(d[0] + 2 * std::size_t(x), pack_low_halves(v.y, v.y));
        store8(d[1] + 2 * std::size_t(x), pack_low_halves(v.cr, v.cr));
        store8(d[2] + 2 * std::size_t(x), pack_low_halves(v.cb, v.cb));
    }
};

template <typename Lanes, typename Dst, typename Src, bool Aligned>
void deep_body(u8* const* d, const u8* const* s, i32 n, const void* block) {
    const Lanes matrix(*static_cast<const typename Lanes::block*>(block));
    i32 x = 0;
    do {
        const rgb_quad c = Src::template read<Aligned>(s, x);
        Dst::write(d, x, matrix.convert(c.r, c.g, c.b));
        x += 4;
    } while (x < n);
}

template <typename Lanes, pxc_kernel_group Group, typename Dst, typename Src>
void put_deep_cell(pxc_kernel_table_t& table, pxc_format_id source, pxc_format_id destination) {
    const auto f = call_forms::form<deep_body<Lanes, Dst, Src, false>, Dst::planes, Src::planes>();
    const auto first = call_forms::form<deep_body<Lanes, Dst, Src, Src::aligned_loads>, Dst::planes, Src::planes>();
    pxc_register_simd_kernel(table, source, destination, 1, Group, {first, first, first, f, f, f});
}

// Group B of a deep cell; group A is in deep_rgb_to_yuv_sse2.cpp.
template <typename Dst, typename Src>
void put_deep(pxc_kernel_table_t& table, pxc_format_id source, pxc_format_id destination) {
    put_deep_cell<float_rgb_to_yuv<true>, pxc_kernel_group::B, Dst, Src>(table, source, destination);
}

using yv24 = planar_destination;
using vuya = packed_destination<2, 1, 0, 3>;
using ayuv = packed_destination<1, 2, 3, 0>;
using bgra = four_byte_source<2, 1, 0, 3>;
using argb = four_byte_source<1, 2, 3, 0>;

}  // namespace

void register_sse2_rgb_to_yuv_cells(pxc_kernel_table_t& table) {
    using id = pxc_format_id;
    put_both<vuya, bgra>(table, id::BGRA, id::VUYA);
    put_both<ayuv, bgra>(table, id::BGRA, id::AYUV);
    put_both<vuya, argb>(table, id::ARGB, id::VUYA);
    put_both<ayuv, argb>(table, id::ARGB, id::AYUV);
    // Alpha takes no part in YV24, so BGR4 reads as BGRA, and the two cells' portable kernels give the same bytes.
    put_both<yv24, four_byte_source<2, 1, 0, -1>>(table, id::BGRA, id::YV24);
    put_both<yv24, four_byte_source<2, 1, 0, -1>>(table, id::BGR4, id::YV24);
    put_both<yv24, four_byte_source<1, 2, 3, -1>>(table, id::ARGB, id::YV24);
    put_both<yv24, four_byte_source<0, 1, 2, -1>>(table, id::RGBA, id::YV24);
    put_both<yv24, three_byte_source<2, 1, 0>>(table, id::BGR3, id::YV24);
    put_both<yv24, three_byte_source<0, 1, 2>>(table, id::RGB3, id::YV24);
    put_both<yv24, word_source<5>>(table, id::R555, id::YV24);
    put_both<yv24, word_source<6>>(table, id::R565, id::YV24);
    put_both<yv24, planar_source>(table, id::R24P, id::YV24);
    put_cell<float_matrix, yv24, float_source>(table, id::B32F, id::YV24);
    // The eight depths of planar RGB share one kernel: the depth lies in the block alone.
    for (const deep_planar_pair& p : deep_planar_pairs) {
        put_deep<planar16_destination, planar16_source>(table, p.rgb, p.yuv);
    }
    put_deep<planar16_destination, dpx10_source>(table, id::DPX10, id::W410);
}

}  // namespace quorvane::colour
