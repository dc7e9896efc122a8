// SSE2 kernels of the cell table's repacks between packed and planar X'Y'Z': XYZ8 (three bytes a pixel) and PLXYZ8,
// XYZ12 (three little-endian 16-bit words a pixel) and PLXYZ12, planes in the order X, Y, Z. Samples move whole:
// no mask, no shift. Each kernel is one pass over the line in the six load/store forms of the table's slots
// (slot_forms.h) and converts a multiple of its cell's granularity (8, 16, 4 and 4 pixels). The packed side of
// XYZ8 > PLXYZ8, XYZ12 > PLXYZ12 and PLXYZ12 > XYZ12 is read or written as a 16-byte and an 8-byte access a step,
// which keep no alignment, so those kernels are one routine in every slot; nothing past a step's bytes is touched.
#include <emmintrin.h>

#include <cstdint>

#include "colour/kernels/kernel_table.h"
#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/kernels/x86/slot_forms.h"

namespace quorvane::colour {
namespace {

using u8 = std::uint8_t;
using i32 = std::int32_t;

// Twelve 16-bit words of four triples (w0 .. w7 in `low`, w8 .. w11 in the low half of `high`) into the first,
// second and third word of each triple, in the low halves of x, y and z.
void split_triples(__m128i low, __m128i high, __m128i& x, __m128i& y, __m128i& z) {
    // (w0 w3) (w1 w4) (w2 w5), then (w6 w9) (w7 w10) (w8 w11).
    const __m128i first = _mm_unpacklo_epi16(low, _mm_srli_si128(low, 6));
    const __m128i rest = _mm_or_si128(_mm_srli_si128(low, 12), _mm_slli_si128(high, 4));  // w6 .. w11
    const __m128i second = _mm_unpacklo_epi16(rest, _mm_srli_si128(rest, 6));
    const __m128i xy = _mm_unpacklo_epi32(first, second);  // w0 w3 w6 w9, w1 w4 w7 w10
    x = xy;
    y = _mm_srli_si128(xy, 8);
    z = _mm_unpackhi_epi32(first, second);  // w2 w5 w8 w11
}

// The inverse: four words of each of x, y and z (low halves) into twelve triple words, w0 .. w7 and w8 .. w11.
void join_triples(__m128i x, __m128i y, __m128i z, __m128i& low, __m128i& high) {
    const __m128i xy = _mm_unpacklo_epi16(x, y);                                        // X0Y0 X1Y1 X2Y2 X3Y3
    const __m128i zx = _mm_unpacklo_epi16(z, _mm_srli_si128(x, 2));                     // Z0X1 Z1X2 Z2X3
    const __m128i yz = _mm_unpacklo_epi16(_mm_srli_si128(y, 2), _mm_srli_si128(z, 2));  // Y1Z1 Y2Z2 Y3Z3
    low = _mm_unpacklo_epi64(_mm_unpacklo_epi32(xy, zx), _mm_unpacklo_epi32(yz, _mm_shuffle_epi32(xy, 0xAA)));
    high = _mm_unpackhi_epi32(zx, yz);  // Z2X3 Y3Z3
}

// Bytes 0 .. 7 of `v` in the even bytes and 8 .. 15 in the odd ones; and the inverse, of eight words or (the low
// eight bytes) of four.
__m128i pair_halves(__m128i v) {
    return _mm_unpacklo_epi8(v, _mm_srli_si128(v, 8));
}
__m128i unpair_halves(__m128i v) {
    const __m128i even = _mm_and_si128(v, _mm_set1_epi16(0x00FF));
    return _mm_packus_epi16(even, _mm_srli_epi16(v, 8));
}
__m128i unpair_quarters(__m128i v) {
    const __m128i words = _mm_unpacklo_epi64(_mm_and_si128(v, _mm_set1_epi16(0x00FF)), _mm_srli_epi16(v, 8));
    return _mm_packus_epi16(words, words);
}

// XYZ8 into planes, eight pixels a step: pixels k and k + 4 paired in 16-bit words, split as word triples, and each
// plane's pairs taken apart.
struct split_bytes {
    template <bool AlignedLoad, store_kind S>
    static void run(u8* dx, u8* dy, u8* dz, const u8* s, i32 n, const void*) {
        for (i32 i = 0; i < n; i += 8, s += 24, dx += 8, dy += 8, dz += 8) {
            const __m128i a = load16<false>(s);
            const __m128i later = _mm_or_si128(_mm_srli_si128(a, 12), _mm_slli_si128(load8(s + 16), 4));  // b12..b23
            __m128i x, y, z;
            split_triples(_mm_unpacklo_epi8(a, later), _mm_unpackhi_epi8(a, later), x, y, z);
            store8(dx, unpair_quarters(x));
            store8(dy, unpair_quarters(y));
            store8(dz, unpair_quarters(z));
        }
    }
};

// Planes into XYZ8, sixteen pixels a step: pixels k and k + 8 paired in 16-bit words, joined as word triples in two
// halves of four pairs, and the 48 bytes taken apart into the first 24 and the last 24.
struct join_bytes {
    template <bool AlignedLoad, store_kind S>
    static void run(u8* d, const u8* sx, const u8* sy, const u8* sz, i32 n, const void*) {
        for (i32 i = 0; i < n; i += 16, d += 48, sx += 16, sy += 16, sz += 16) {
            const __m128i x = pair_halves(load16<AlignedLoad>(sx)), y = pair_halves(load16<AlignedLoad>(sy));
            const __m128i z = pair_halves(load16<AlignedLoad>(sz));
            __m128i w0, w8, w12, w20;
            join_triples(x, y, z, w0, w8);
            join_triples(_mm_srli_si128(x, 8), _mm_srli_si128(y, 8), _mm_srli_si128(z, 8), w12, w20);
            // Words 0 .. 7, 8 .. 15 and 16 .. 23; in each, the low bytes belong to the first 24 output bytes.
            const __m128i r0 = unpair_halves(w0), r1 = unpair_halves(_mm_unpacklo_epi64(w8, w12));
            const __m128i r2 = unpair_halves(_mm_unpacklo_epi64(_mm_srli_si128(w12, 8), w20));
            store16<S>(d, _mm_unpacklo_epi64(r0, r1));
            store16<S>(d + 16, _mm_unpacklo_epi64(r2, _mm_srli_si128(r0, 8)));
            store16<S>(d + 32, _mm_unpackhi_epi64(r1, r2));
        }
    }
};

// XYZ12 into planes, four pixels a step.
struct split_words {
    template <bool AlignedLoad, store_kind S>
    static void run(u8* dx, u8* dy, u8* dz, const u8* s, i32 n, const void*) {
        for (i32 i = 0; i < n; i += 4, s += 24, dx += 8, dy += 8, dz += 8) {
            __m128i x, y, z;
            split_triples(load16<false>(s), load8(s + 16), x, y, z);
            store8(dx, x);
            store8(dy, y);
            store8(dz, z);
        }
    }
};

// Planes into XYZ12, four pixels a step.
struct join_words {
    template <bool AlignedLoad, store_kind S>
    static void run(u8* d, const u8* sx, const u8* sy, const u8* sz, i32 n, const void*) {
        for (i32 i = 0; i < n; i += 4, d += 24, sx += 8, sy += 8, sz += 8) {
            __m128i low, high;
            join_triples(load8(sx), load8(sy), load8(sz), low, high);
            store16<store_kind::unaligned>(d, low);
            store8(d + 16, high);
        }
    }
};

}  // namespace

void register_sse2_xyz_repacks(pxc_kernel_table_t& table) {
    using id = pxc_format_id;
    put_slots<split_bytes>(table, id::XYZ8, id::PLXYZ8);
    put_slots<join_bytes>(table, id::PLXYZ8, id::XYZ8);
    put_slots<split_words>(table, id::XYZ12, id::PLXYZ12);
    put_slots<join_words>(table, id::PLXYZ12, id::XYZ12);
}

}  // namespace quorvane::colour
