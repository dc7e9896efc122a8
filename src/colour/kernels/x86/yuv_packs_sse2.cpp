// SSE2 kernels that pack planar YUV into packed layouts in one pass, each in the six load/store forms of the
// table's slots (see slot_forms.h): three 8-bit planes into AYUV and VUYA; three planes of 16-bit samples into
// Y410 and Y416; planar 4:2:2 of 16-bit samples into Y210, Y216 and v216. Planes come as Y, V, U. Each converts a
// multiple of its cell's granularity (4 pixels for the 4:4:4 layouts, 8 for the 4:2:2 ones) and writes what the
// cell's portable kernel writes: samples are not limited to their depth, they are shifted and combined in the
// width of the destination's words.
#include <emmintrin.h>

#include <cstdint>

#include "colour/kernels/kernel_table.h"
#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/kernels/x86/slot_forms.h"

namespace quorvane::colour {
namespace {

using u8 = std::uint8_t;
using i32 = std::int32_t;

// A packed 4:4:4 layout of bytes: the component in each byte of a pixel (0 Y, 1 V, 2 U, 3 alpha, written as 255).
struct byte_order {
    int byte[4];
};
constexpr byte_order ayuv{{3, 0, 2, 1}}, vuya{{1, 2, 0, 3}};

// Three 8-bit planes into four bytes a pixel: bytes 0 and 1 of each pixel interleaved, bytes 2 and 3 interleaved,
// then the two pairs.
template <byte_order Order>
struct pack_bytes444 {
    static void pixels(__m128i (&c)[4], __m128i& low_pairs, __m128i& high_pairs, bool high) {
        const __m128i& b0 = c[Order.byte[0]];
        const __m128i& b1 = c[Order.byte[1]];
        const __m128i& b2 = c[Order.byte[2]];
        const __m128i& b3 = c[Order.byte[3]];
        low_pairs = high ? _mm_unpackhi_epi8(b0, b1) : _mm_unpacklo_epi8(b0, b1);
        high_pairs = high ? _mm_unpackhi_epi8(b2, b3) : _mm_unpacklo_epi8(b2, b3);
    }
    template <store_kind S>
    static void put(u8* d, __m128i (&c)[4]) {
        __m128i first, second;
        pixels(c, first, second, false);
        store16<S>(d, _mm_unpacklo_epi16(first, second));
        store16<S>(d + 16, _mm_unpackhi_epi16(first, second));
        pixels(c, first, second, true);
        store16<S>(d + 32, _mm_unpacklo_epi16(first, second));
        store16<S>(d + 48, _mm_unpackhi_epi16(first, second));
    }
    template <bool AlignedLoad, store_kind S>
    static void run(u8* d, const u8* sy, const u8* sv, const u8* su, i32 n, const void*) {
        __m128i c[4];
        c[3] = _mm_set1_epi8(-1);
        i32 x = 0;
        for (; x + 16 <= n; x += 16, d += 64) {
            c[0] = load16<AlignedLoad>(sy + x), c[1] = load16<AlignedLoad>(sv + x), c[2] = load16<AlignedLoad>(su + x);
            put<S>(d, c);
        }
        for (; x < n; x += 4, d += 16) {
            c[0] = load4(sy + x), c[1] = load4(sv + x), c[2] = load4(su + x);
            __m128i first, second;
            pixels(c, first, second, false);
            store16<S>(d, _mm_unpacklo_epi16(first, second));
        }
    }
};

// Y410: one little-endian word a pixel, U in bits 0-9, Y in 10-19, V in 20-29 and 3 in the top two bits.
struct pack_y410 {
    template <store_kind S>
    static void put(u8* d, __m128i y, __m128i v, __m128i u, bool high) {
        const __m128i zero = _mm_setzero_si128();
        const auto widen = [&](__m128i s) { return high ? _mm_unpackhi_epi16(s, zero) : _mm_unpacklo_epi16(s, zero); };
        const __m128i word = _mm_or_si128(_mm_or_si128(widen(u), _mm_slli_epi32(widen(y), 10)),
                                          _mm_or_si128(_mm_slli_epi32(widen(v), 20), _mm_set1_epi32(3 << 30)));
        store16<S>(d, word);
    }
    template <bool AlignedLoad, store_kind S>
    static void run(u8* d, const u8* sy, const u8* sv, const u8* su, i32 n, const void*) {
        i32 x = 0;
        for (; x + 8 <= n; x += 8, d += 32) {
            const __m128i y = load16<AlignedLoad>(sy + 2 * x), v = load16<AlignedLoad>(sv + 2 * x),
                          u = load16<AlignedLoad>(su + 2 * x);
            put<S>(d, y, v, u, false);
            put<S>(d + 16, y, v, u, true);
        }
        if (x < n) {
            put<S>(d, load8(sy + 2 * x), load8(sv + 2 * x), load8(su + 2 * x), false);
        }
    }
};

// Y416: four little-endian 16-bit words a pixel, U, Y, V and alpha (65535).
struct pack_y416 {
    template <store_kind S>
    static void put(u8* d, __m128i uy, __m128i va) {
        store16<S>(d, _mm_unpacklo_epi32(uy, va));
        store16<S>(d + 16, _mm_unpackhi_epi32(uy, va));
    }
    template <bool AlignedLoad, store_kind S>
    static void run(u8* d, const u8* sy, const u8* sv, const u8* su, i32 n, const void*) {
        const __m128i opaque = _mm_set1_epi16(-1);
        i32 x = 0;
        for (; x + 8 <= n; x += 8, d += 64) {
            const __m128i y = load16<AlignedLoad>(sy + 2 * x), v = load16<AlignedLoad>(sv + 2 * x),
                          u = load16<AlignedLoad>(su + 2 * x);
            put<S>(d, _mm_unpacklo_epi16(u, y), _mm_unpacklo_epi16(v, opaque));
            put<S>(d + 32, _mm_unpackhi_epi16(u, y), _mm_unpackhi_epi16(v, opaque));
        }
        if (x < n) {
            const __m128i y = load8(sy + 2 * x), v = load8(sv + 2 * x), u = load8(su + 2 * x);
            put<S>(d, _mm_unpacklo_epi16(u, y), _mm_unpacklo_epi16(v, opaque));
        }
    }
};

// Planar 4:2:2 of 16-bit samples into pairs of four words, luma first (Y0 U Y1 V) or chroma first (U Y0 V Y1),
// each word moved up by `Shift` bits modulo 16. n counts pixels.
template <bool LumaFirst, int Shift>
struct pack_pairs16 {
    template <store_kind S>
    static void put(u8* d, __m128i y, __m128i uv, bool high) {
        const __m128i a = LumaFirst ? y : uv, b = LumaFirst ? uv : y;
        const __m128i words = high ? _mm_unpackhi_epi16(a, b) : _mm_unpacklo_epi16(a, b);
        store16<S>(d, _mm_slli_epi16(words, Shift));
    }
    // Sixteen pixels: 32 bytes of luma, 16 of each chroma plane, 64 bytes out.
    template <bool AlignedLoad, store_kind S>
    static void step(u8* d, const u8* sy, const u8* sv, const u8* su) {
        const __m128i u = load16<AlignedLoad>(su), v = load16<AlignedLoad>(sv);
        const __m128i low = _mm_unpacklo_epi16(u, v), high = _mm_unpackhi_epi16(u, v);
        const __m128i y0 = load16<AlignedLoad>(sy), y1 = load16<AlignedLoad>(sy + 16);
        put<S>(d, y0, low, false);
        put<S>(d + 16, y0, low, true);
        put<S>(d + 32, y1, high, false);
        put<S>(d + 48, y1, high, true);
    }
    template <bool AlignedLoad, store_kind S>
    static void run(u8* d, const u8* sy, const u8* sv, const u8* su, i32 n, const void*) {
        two_steps_an_iteration(n / 16,
                               [&](i32 i) { step<AlignedLoad, S>(d + 64 * i, sy + 32 * i, sv + 16 * i, su + 16 * i); });
        const i32 x = n / 16 * 16;
        d += 4 * x;
        if (x < n) {
            const __m128i uv = _mm_unpacklo_epi16(load8(su + x), load8(sv + x));
            const __m128i y = load16<AlignedLoad>(sy + 2 * x);
            put<S>(d, y, uv, false);
            put<S>(d + 16, y, uv, true);
        }
    }
};

}  // namespace

void register_sse2_yuv_packs(pxc_kernel_table_t& table) {
    using id = pxc_format_id;
    put_slots<pack_bytes444<ayuv>>(table, id::YV24, id::AYUV);
    put_slots<pack_bytes444<vuya>>(table, id::YV24, id::VUYA);
    put_slots<pack_y410>(table, id::W410, id::Y410);
    put_slots<pack_y416>(table, id::W416, id::Y416);
    put_slots<pack_pairs16<true, 6>>(table, id::W210, id::Y210);
    put_slots<pack_pairs16<true, 0>>(table, id::W216, id::Y216);
    put_slots<pack_pairs16<false, 0>>(table, id::W216, id::v216);
}

}  // namespace quorvane::colour
