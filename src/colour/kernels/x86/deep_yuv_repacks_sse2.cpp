// SSE2 kernels of the cell table's repacks between the deep packed YUV layouts (Y410, Y416, Y210, Y216, v216 and
// v210) and their planar 16-bit forms (W410, W416, W210, W216), planes in the order Y, V, U. The packers from planes
// into Y410, Y416, Y210, Y216 and v216 are in yuv_packs_sse2.cpp. Each kernel is one pass over the line in the six
// load/store forms of the table's slots (slot_forms.h): the 16-byte accesses of the packed side and the luma plane
// follow the slot, narrower ones are the same in every form. A kernel converts a multiple of its cell's granularity
// and writes exactly what the cell's portable kernel writes.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "colour/kernels/kernel_table.h"
#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/kernels/x86/slot_forms.h"
#include "colour/kernels/x86/sse2_lanes.h"

namespace quorvane::colour {
namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using i32 = std::int32_t;

// The high 16 bits of each 32-bit lane of two vectors, in lane order.
__m128i pack_high_halves(__m128i low, __m128i high) {
    return _mm_packs_epi32(_mm_srai_epi32(low, 16), _mm_srai_epi32(high, 16));
}

// Pairs of four 16-bit words, luma first (Y0 U Y1 V: Y210, Y216) or chroma first (U Y0 V Y1: v216), each word
// moved down by `Shift` bits: eight pixels a step, 32 bytes into 16 bytes of luma and 8 of each chroma plane.
template <bool LumaFirst, int Shift>
struct unpack_pairs16 {
    template <bool AlignedLoad, store_kind S>
    static void run(u8* dy, u8* dv, u8* du, const u8* s, i32 n, const void*) {
        for (i32 x = 0; x < n; x += 8, s += 32, dy += 16, dv += 8, du += 8) {
            const __m128i a = _mm_srli_epi16(load16<AlignedLoad>(s), Shift);
            const __m128i b = _mm_srli_epi16(load16<AlignedLoad>(s + 16), Shift);
            // Each 32-bit lane holds a luma sample and a chroma one, U in the even lanes and V in the odd ones.
            const __m128i luma = LumaFirst ? pack_low_halves(a, b) : pack_high_halves(a, b);
            const __m128i chroma = LumaFirst ? pack_high_halves(a, b) : pack_low_halves(a, b);  // U V U V ...
            store16<S>(dy, luma);
            store8(du, pack_low_halves(chroma, chroma));
            store8(dv, pack_high_halves(chroma, chroma));
        }
    }
};

// Y416: four words a pixel, U, Y, V, alpha; four pixels a step. Alpha is dropped.
struct unpack_y416 {
    template <bool AlignedLoad, store_kind S>
    static void run(u8* dy, u8* dv, u8* du, const u8* s, i32 n, const void*) {
        for (i32 x = 0; x < n; x += 4, s += 32, dy += 8, dv += 8, du += 8) {
            const __m128i a = load16<AlignedLoad>(s), b = load16<AlignedLoad>(s + 16);
            const __m128i uv = pack_low_halves(a, b), ya = pack_high_halves(a, b);  // U V U V ..., Y A Y A ...
            store8(dy, pack_low_halves(ya, ya));
            store8(dv, pack_high_halves(uv, uv));
            store8(du, pack_low_halves(uv, uv));
        }
    }
};

// Y410: a word a pixel, U in bits 0-9, Y in 10-19, V in 20-29; four pixels a step. The alpha bits are dropped.
// The plane stores are 8 bytes wide, the same in every slot.
struct unpack_y410 {
    static constexpr bool stores_vary = false;
    template <bool AlignedLoad>
    static void step(u8* dy, u8* dv, u8* du, const u8* s) {
        const __m128i field = _mm_set1_epi32(0x3FF);
        const __m128i w = load16<AlignedLoad>(s);
        const __m128i u = _mm_and_si128(w, field), y = _mm_and_si128(_mm_srli_epi32(w, 10), field);
        const __m128i v = _mm_and_si128(_mm_srli_epi32(w, 20), field);
        store8(dy, _mm_packs_epi32(y, y));
        store8(dv, _mm_packs_epi32(v, v));
        store8(du, _mm_packs_epi32(u, u));
    }
    template <bool AlignedLoad, store_kind>
    static void run(u8* dy, u8* dv, u8* du, const u8* s, i32 n, const void*) {
        two_steps_an_iteration(n / 4,
                               [&](i32 i) { step<AlignedLoad>(dy + 8 * i, dv + 8 * i, du + 8 * i, s + 16 * i); });
    }
};

inline void store2(u8* p, __m128i v) {
    const auto w = static_cast<u16>(_mm_cvtsi128_si32(v));
    std::memcpy(p, &w, 2);
}

// v210 groups of six pixels in four words of three 10-bit fields, lowest first: U0 Y0 V0 | Y1 U1 Y2 | V1 Y3 U2 |
// Y4 V2 Y5; a group a step. Bits 30 and 31 are dropped. While a later group follows, a group's samples are stored
// 16 and 8 bytes wide and the next group overwrites the excess; the last group stores exact pieces, so nothing past
// the run is written.
struct unpack_v210 {
    template <bool AlignedLoad, bool Last>
    static void group(u8* dy, u8* dv, u8* du, const u8* s) {
        const __m128i lane1 = _mm_setr_epi32(0, -1, 0, 0), lane2 = _mm_setr_epi32(0, 0, -1, 0);
        const __m128i field = _mm_set1_epi32(0x3FF);
        const __m128i w = load16<AlignedLoad>(s);
        const __m128i a = _mm_and_si128(w, field);                                                // U0 Y1 V1 Y4
        const __m128i b = _mm_and_si128(_mm_srli_epi32(w, 10), field);                            // Y0 U1 Y3 V2
        const __m128i c = _mm_and_si128(_mm_srli_epi32(w, 20), field);                            // V0 Y2 U2 Y5
        const __m128i ac = _mm_shuffle_epi32(_mm_unpacklo_epi32(a, c), _MM_SHUFFLE(0, 3, 2, 0));  // a0 a1 c1 a0
        const __m128i y03 = select(_mm_or_si128(lane1, lane2), ac, _mm_shuffle_epi32(b, _MM_SHUFFLE(2, 2, 1, 0)));
        const __m128i y45 = _mm_srli_si128(_mm_unpackhi_epi32(a, c), 8);
        const __m128i u = select(lane2, c, select(lane1, b, a));
        const __m128i v = select(lane2, _mm_shuffle_epi32(b, _MM_SHUFFLE(3, 3, 1, 0)),
                                 select(lane1, _mm_shuffle_epi32(a, _MM_SHUFFLE(3, 2, 2, 0)), c));
        const __m128i y = _mm_packs_epi32(y03, y45);  // Y0 .. Y5, 0, 0
        const __m128i uv = _mm_packs_epi32(u, v);     // U0 U1 U2 -, V0 V1 V2 -
        if constexpr (Last) {
            store8(dy, y);
            store4(dy + 8, _mm_srli_si128(y, 8));
            store4(du, uv);
            store2(du + 4, _mm_srli_si128(uv, 4));
            store4(dv, _mm_srli_si128(uv, 8));
            store2(dv + 4, _mm_srli_si128(uv, 12));
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dy), y);
            store8(du, uv);
            store8(dv, _mm_srli_si128(uv, 8));
        }
    }
    template <bool AlignedLoad, store_kind S>
    static void run(u8* dy, u8* dv, u8* du, const u8* s, i32 n, const void*) {
        const std::size_t groups = static_cast<std::size_t>(n) / 6;
        for (std::size_t g = 0; g + 1 < groups; ++g) {
            group<AlignedLoad, false>(dy + 12 * g, dv + 6 * g, du + 6 * g, s + 16 * g);
        }
        if (groups > 0) {
            const std::size_t g = groups - 1;
            group<AlignedLoad, true>(dy + 12 * g, dv + 6 * g, du + 6 * g, s + 16 * g);
        }
    }
};

// Takes lanes 0 and 1 from `low` and lanes I2 and I3 of `high`.
template <int I2, int I3>
__m128i halves(__m128i low, __m128i high) {
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(low), _mm_castsi128_ps(high), _MM_SHUFFLE(I3, I2, 1, 0)));
}

// Planes into v210, a group of six pixels a step, one 16-byte store each. The fields are joined without masking, as
// the portable packer joins them. Reads stay within the planes: 16 and 8 bytes while a later group follows, exact
// pieces for the last.
struct pack_v210 {
    template <bool Last>
    static __m128i group(const u8* sy, const u8* sv, const u8* su) {
        const __m128i zero = _mm_setzero_si128(), lane1 = _mm_setr_epi32(0, -1, 0, 0);
        __m128i y, u, v;
        if constexpr (Last) {
            y = _mm_unpacklo_epi64(load8(sy), load4(sy + 8));
            // Three samples: two as a 32-bit load, the third into lane 2.
            u = _mm_unpacklo_epi32(load4(su), _mm_cvtsi32_si128(su[4] | su[5] << 8));
            v = _mm_unpacklo_epi32(load4(sv), _mm_cvtsi32_si128(sv[4] | sv[5] << 8));
        } else {
            y = load16<false>(sy);
            u = load8(su);
            v = load8(sv);
        }
        const __m128i y03 = _mm_unpacklo_epi16(y, zero), y45 = _mm_unpackhi_epi16(y, zero);
        u = _mm_unpacklo_epi16(u, zero);
        v = _mm_unpacklo_epi16(v, zero);
        const __m128i a = halves<2, 1>(select(lane1, y03, u), _mm_unpacklo_epi32(v, y45));  // U0 Y1 V1 Y4
        const __m128i b = halves<2, 1>(select(lane1, u, y03), _mm_unpackhi_epi32(y03, v));  // Y0 U1 Y3 V2
        const __m128i c =
            halves<0, 1>(select(lane1, _mm_shuffle_epi32(y03, _MM_SHUFFLE(3, 2, 2, 0)), v),
                         _mm_unpackhi_epi32(u, _mm_shuffle_epi32(y45, _MM_SHUFFLE(1, 1, 1, 1))));  // V0 Y2 U2 Y5
        return _mm_or_si128(a, _mm_or_si128(_mm_slli_epi32(b, 10), _mm_slli_epi32(c, 20)));
    }
    template <bool AlignedLoad, store_kind S>
    static void run(u8* d, const u8* sy, const u8* sv, const u8* su, i32 n, const void*) {
        const std::size_t groups = static_cast<std::size_t>(n) / 6;
        for (std::size_t g = 0; g + 1 < groups; ++g) {
            store16<S>(d + 16 * g, group<false>(sy + 12 * g, sv + 6 * g, su + 6 * g));
        }
        if (groups > 0) {
            const std::size_t g = groups - 1;
            store16<S>(d + 16 * g, group<true>(sy + 12 * g, sv + 6 * g, su + 6 * g));
        }
    }
};

}  // namespace

void register_sse2_deep_yuv_repacks(pxc_kernel_table_t& table) {
    using id = pxc_format_id;
    put_slots<unpack_y410>(table, id::Y410, id::W410);
    put_slots<unpack_y416>(table, id::Y416, id::W416);
    put_slots<unpack_pairs16<true, 6>>(table, id::Y210, id::W210);
    put_slots<unpack_pairs16<true, 0>>(table, id::Y216, id::W216);
    put_slots<unpack_pairs16<false, 0>>(table, id::v216, id::W216);
    put_slots<unpack_v210>(table, id::v210, id::W210);
    put_slots<pack_v210>(table, id::W210, id::v210);
}

}  // namespace quorvane::colour
