// SSE2 kernels of the YUV repacks that only move samples: planar chroma into semi-planar pairs and back (8-bit and
// 16-bit samples, semi_planar_steps.h), the four packed 4:2:2 layouts into one another and from and to YV16, AYUV and
// VUYA into each other and into YV24. Each is one pass over the line, in the six load/store forms of the table's slots:
// the 16-byte accesses of the packed or interleaved side and of the planar side follow the slot, narrower ones are the
// same in every form. A kernel converts a multiple of its cell's granularity (8 pairs or pixels; 4 for 16-bit pairs and
// for 4:4:4 pixels); the selection hands the rest of the line to the portable kernel, which writes the same bytes.
#include <emmintrin.h>

#include <cstdint>

#include "colour/kernels/families.h"
#include "colour/kernels/kernel_table.h"
#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/kernels/x86/semi_planar_steps.h"
#include "colour/kernels/x86/slot_forms.h"

namespace quorvane::colour {
namespace {

using u8 = std::uint8_t;
using i32 = std::int32_t;

// A packed 4:2:2 layout: the byte of the first and second luma sample, of U (Cb) and of V (Cr) in a pair.
struct pair_layout {
    int y0, y1, u, v;
    constexpr int at(int component) const { return component == 0 ? y0 : component == 1 ? y1 : component == 2 ? u : v; }
    // The component held by byte i.
    constexpr int component(int i) const { return i == y0 ? 0 : i == y1 ? 1 : i == u ? 2 : 3; }
};

constexpr pair_layout yuy2{0, 2, 1, 3}, uyvy{1, 3, 0, 2}, yvyu{0, 2, 3, 1}, vyuy{1, 3, 2, 0};

// The 16-bit lane shuffle that reorders the bytes of every pair from one layout into another.
constexpr int swap_selector(pair_layout from, pair_layout to) {
    int selector = 0;
    for (int i = 0; i < 4; ++i) {
        selector |= from.at(to.component(i)) << (2 * i);
    }
    return selector;
}

// One packed 4:2:2 layout into another: widen the bytes to words, reorder the four words of each pair, narrow.
template <pair_layout From, pair_layout To>
struct swap {
    template <bool AlignedLoad, store_kind S>
    static void run(u8* d, const u8* s, i32 n, const void*) {
        constexpr int selector = swap_selector(From, To);
        const __m128i zero = _mm_setzero_si128();
        for (i32 x = 0; x < n; x += 8, s += 16, d += 16) {
            const __m128i v = load16<AlignedLoad>(s);
            const __m128i low =
                _mm_shufflehi_epi16(_mm_shufflelo_epi16(_mm_unpacklo_epi8(v, zero), selector), selector);
            const __m128i high =
                _mm_shufflehi_epi16(_mm_shufflelo_epi16(_mm_unpackhi_epi8(v, zero), selector), selector);
            store16<S>(d, _mm_packus_epi16(low, high));
        }
    }
};

// Each pair's byte `Byte` of eight pairs in 32-bit lanes, narrowed to the low 4 bytes.
template <int Byte>
__m128i pair_byte(__m128i v) {
    __m128i lane = _mm_srli_epi32(v, 8 * Byte);
    if constexpr (Byte != 3) {
        lane = _mm_and_si128(lane, _mm_set1_epi32(0xFF));
    }
    return lane;
}
template <int Byte>
__m128i pair_bytes(__m128i first, __m128i second) {
    const __m128i words = _mm_packs_epi32(pair_byte<Byte>(first), pair_byte<Byte>(second));
    return _mm_packus_epi16(words, words);
}
// The two luma samples of each pair of eight pixels (16 bytes).
template <int FirstLuma>
__m128i pair_luma(__m128i v) {
    return FirstLuma == 0 ? _mm_and_si128(v, _mm_set1_epi16(0x00FF)) : _mm_srli_epi16(v, 8);
}

// A packed 4:2:2 layout into YV16, whose planes are passed in the order Y, V, U.
template <pair_layout From>
struct unpack {
    template <bool AlignedLoad, store_kind S>
    static void run(u8* dy, u8* dv, u8* du, const u8* s, i32 n, const void*) {
        i32 x = 0;
        for (; x + 16 <= n; x += 16, s += 32, dy += 16, dv += 8, du += 8) {
            const __m128i a = load16<AlignedLoad>(s), b = load16<AlignedLoad>(s + 16);
            store16<S>(dy, _mm_packus_epi16(pair_luma<From.y0>(a), pair_luma<From.y0>(b)));
            store8(dv, pair_bytes<From.v>(a, b));
            store8(du, pair_bytes<From.u>(a, b));
        }
        if (x < n) {
            const __m128i a = load16<AlignedLoad>(s);
            const __m128i luma = pair_luma<From.y0>(a);
            store8(dy, _mm_packus_epi16(luma, luma));
            store4(dv, pair_bytes<From.v>(a, a));
            store4(du, pair_bytes<From.u>(a, a));
        }
    }
};

// YV16 (planes Y, V, U) into a packed 4:2:2 layout: the chroma runs interleaved in the layout's order, then with
// the luma.
template <pair_layout To>
struct pack {
    static __m128i chroma(__m128i u, __m128i v) {
        return To.u < To.v ? _mm_unpacklo_epi8(u, v) : _mm_unpacklo_epi8(v, u);
    }
    template <store_kind S>
    static void put(u8* d, __m128i luma, __m128i c) {
        if constexpr (To.y0 == 0) {
            store16<S>(d, _mm_unpacklo_epi8(luma, c));
            store16<S>(d + 16, _mm_unpackhi_epi8(luma, c));
        } else {
            store16<S>(d, _mm_unpacklo_epi8(c, luma));
            store16<S>(d + 16, _mm_unpackhi_epi8(c, luma));
        }
    }
    template <bool AlignedLoad, store_kind S>
    static void run(u8* d, const u8* sy, const u8* sv, const u8* su, i32 n, const void*) {
        i32 x = 0;
        for (; x + 16 <= n; x += 16, d += 32, sy += 16, sv += 8, su += 8) {
            put<S>(d, load16<AlignedLoad>(sy), chroma(load8(su), load8(sv)));
        }
        if (x < n) {
            const __m128i luma = load8(sy), c = chroma(load4(su), load4(sv));
            store16<S>(d, To.y0 == 0 ? _mm_unpacklo_epi8(luma, c) : _mm_unpacklo_epi8(c, luma));
        }
    }
};

template <pair_layout From>
void put_packed_row(pxc_kernel_table_t& table, pxc_format_id source) {
    using id = pxc_format_id;
    put_slots<swap<From, yuy2>>(table, source, id::YUY2);
    put_slots<swap<From, uyvy>>(table, source, id::UYVY);
    put_slots<swap<From, yvyu>>(table, source, id::YVYU);
    put_slots<swap<From, vyuy>>(table, source, id::VYUY);
    put_slots<unpack<From>>(table, source, id::YV16);
    put_slots<pack<From>>(table, id::YV16, source);
}

// A packed 4:4:4 layout with alpha: the byte of Y, U (Cb) and V (Cr) in each pixel.
struct pixel_layout {
    int y, u, v;
};

constexpr pixel_layout ayuv{1, 2, 3}, vuya{2, 1, 0};

// AYUV into VUYA and back: the four bytes of every pixel reversed, alpha with them, by widening the bytes to words,
// reversing the four words of each pixel and narrowing.
struct reverse_pixels {
    template <bool AlignedLoad, store_kind S>
    static void run(u8* d, const u8* s, i32 n, const void*) {
        const __m128i zero = _mm_setzero_si128();
        constexpr int reversed = _MM_SHUFFLE(0, 1, 2, 3);
        for (i32 x = 0; x < n; x += 4, s += 16, d += 16) {
            const __m128i v = load16<AlignedLoad>(s);
            const __m128i low =
                _mm_shufflehi_epi16(_mm_shufflelo_epi16(_mm_unpacklo_epi8(v, zero), reversed), reversed);
            const __m128i high =
                _mm_shufflehi_epi16(_mm_shufflelo_epi16(_mm_unpackhi_epi8(v, zero), reversed), reversed);
            store16<S>(d, _mm_packus_epi16(low, high));
        }
    }
};

// A packed 4:4:4 layout into YV24, whose planes are passed in the order Y, V, U: each component's byte taken out of
// the pixels' 32-bit lanes. Alpha is dropped.
template <pixel_layout From>
struct unpack_pixels {
    template <bool AlignedLoad, store_kind S>
    static void run(u8* dy, u8* dv, u8* du, const u8* s, i32 n, const void*) {
        for (i32 x = 0; x < n; x += 4, s += 16, dy += 4, dv += 4, du += 4) {
            const __m128i v = load16<AlignedLoad>(s);
            store4(dy, pair_bytes<From.y>(v, v));
            store4(dv, pair_bytes<From.v>(v, v));
            store4(du, pair_bytes<From.u>(v, v));
        }
    }
};

}  // namespace

void register_sse2_yuv_repacks(pxc_kernel_table_t& table) {
    using id = pxc_format_id;
    put_semi_planar<no_wide_lanes>(table, 1);
    // A swap into its own layout is no cell: the registration refuses it.
    put_packed_row<yuy2>(table, id::YUY2);
    put_packed_row<uyvy>(table, id::UYVY);
    put_packed_row<yvyu>(table, id::YVYU);
    put_packed_row<vyuy>(table, id::VYUY);
    // Y211 and 211P hold luma at every second pixel and chroma at every fourth; counted in luma samples, a line of
    // them is laid out as YUY2 and YV16.
    put_slots<unpack<yuy2>>(table, id::Y211, id::fmt211P);
    put_slots<pack<yuy2>>(table, id::fmt211P, id::Y211);
    put_slots<reverse_pixels>(table, id::AYUV, id::VUYA);
    put_slots<reverse_pixels>(table, id::VUYA, id::AYUV);
    put_slots<unpack_pixels<ayuv>>(table, id::AYUV, id::YV24);
    put_slots<unpack_pixels<vuya>>(table, id::VUYA, id::YV24);
}

}  // namespace quorvane::colour
