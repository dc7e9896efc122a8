// The RGB layouts as the SSE2 kernels into RGB write them: sixteen pixels from vectors of byte codes, or four from
// 32-bit lanes of codes, into the four-byte, three-byte and 16-bit word layouts, in the stores of a slot form
// (slot_forms.h). Shared by the files of the kernels into RGB, so it has internal linkage.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "colour/kernels/x86/slot_forms.h"
#include "colour/kernels/x86/sse2_lanes.h"

namespace quorvane::colour {
namespace {  // NOLINT(google-build-namespaces): internal linkage is the point

using u8 = std::uint8_t;

// Four-byte pixels whose byte k is component Order[k] (0 R, 1 G, 2 B, 3 the fourth byte), 64 bytes a step.
template <int O0, int O1, int O2, int O3, store_kind S>
void put_four(u8* d, const __m128i (&c)[4]) {
    const __m128i front_low = _mm_unpacklo_epi8(c[O0], c[O1]), front_high = _mm_unpackhi_epi8(c[O0], c[O1]);
    const __m128i back_low = _mm_unpacklo_epi8(c[O2], c[O3]), back_high = _mm_unpackhi_epi8(c[O2], c[O3]);
    store16<S>(d, _mm_unpacklo_epi16(front_low, back_low));
    store16<S>(d + 16, _mm_unpackhi_epi16(front_low, back_low));
    store16<S>(d + 32, _mm_unpacklo_epi16(front_high, back_high));
    store16<S>(d + 48, _mm_unpackhi_epi16(front_high, back_high));
}

// Four pixels of four bytes (the fourth zero) as twelve bytes at the bottom of the vector: each 64-bit half packs
// its two pixels into six bytes, and the upper half then moves down beside the lower one.
inline __m128i twelve_bytes(__m128i pixels) {
    const __m128i low32 = _mm_set_epi32(0, -1, 0, -1);
    const __m128i pairs =
        _mm_or_si128(_mm_and_si128(pixels, low32), _mm_srli_epi64(_mm_andnot_si128(low32, pixels), 8));
    const __m128i upper = _mm_set_epi32(-1, -1, 0, 0);
    return _mm_or_si128(_mm_andnot_si128(upper, pairs), _mm_srli_si128(_mm_and_si128(pairs, upper), 2));
}

// Three-byte pixels whose byte k is component Order[k], 48 bytes a step in three whole stores.
template <int O0, int O1, int O2, store_kind S>
void put_three(u8* d, const __m128i (&c)[4]) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i front_low = _mm_unpacklo_epi8(c[O0], c[O1]), front_high = _mm_unpackhi_epi8(c[O0], c[O1]);
    const __m128i back_low = _mm_unpacklo_epi8(c[O2], zero), back_high = _mm_unpackhi_epi8(c[O2], zero);
    const __m128i q0 = twelve_bytes(_mm_unpacklo_epi16(front_low, back_low));
    const __m128i q1 = twelve_bytes(_mm_unpackhi_epi16(front_low, back_low));
    const __m128i q2 = twelve_bytes(_mm_unpacklo_epi16(front_high, back_high));
    const __m128i q3 = twelve_bytes(_mm_unpackhi_epi16(front_high, back_high));
    store16<S>(d, _mm_or_si128(q0, _mm_slli_si128(q1, 12)));
    store16<S>(d + 16, _mm_or_si128(_mm_srli_si128(q1, 4), _mm_slli_si128(q2, 8)));
    store16<S>(d + 32, _mm_or_si128(_mm_srli_si128(q2, 8), _mm_slli_si128(q3, 4)));
}

// Little-endian 16-bit words of the top five bits of R and B and the top GreenBits of G, red highest.
template <int GreenBits, store_kind S>
void put_words(u8* d, const __m128i (&c)[4]) {
    const __m128i zero = _mm_setzero_si128();
    for (int h = 0; h < 2; ++h) {
        const auto wide = [&](int k) { return h == 0 ? _mm_unpacklo_epi8(c[k], zero) : _mm_unpackhi_epi8(c[k], zero); };
        const __m128i r = _mm_slli_epi16(_mm_srli_epi16(wide(0), 3), 5 + GreenBits);
        const __m128i g = _mm_slli_epi16(_mm_srli_epi16(wide(1), 8 - GreenBits), 5);
        const __m128i b = _mm_srli_epi16(wide(2), 3);
        store16<S>(d + 16 * h, _mm_or_si128(_mm_or_si128(r, g), b));
    }
}

// Four pixels of 32-bit lanes of byte codes as four-byte words, component c[O_k] in byte k.
template <int O0, int O1, int O2, int O3>
__m128i pixel_words(const __m128i (&c)[4]) {
    return _mm_or_si128(_mm_or_si128(c[O0], _mm_slli_epi32(c[O1], 8)),
                        _mm_or_si128(_mm_slli_epi32(c[O2], 16), _mm_slli_epi32(c[O3], 24)));
}

// The destination layouts: how one step's R, G, B (and the fourth byte) are written, and how far the destination
// moves. `put` takes sixteen pixels a vector of bytes, `put4` four pixels a vector of 32-bit lanes, each holding a
// code of 0 to 255; `whole_put4` tells that put4 is one whole store, which the floating-point kernels then use
// alone.
template <int O0, int O1, int O2, int O3, int Fourth>
struct four_bytes {
    static constexpr int bytes = 4;
    static constexpr bool whole_put4 = true;
    static constexpr int fourth = Fourth;
    template <store_kind S>
    static void put(u8* d, const __m128i (&c)[4]) {
        put_four<O0, O1, O2, O3, S>(d, c);
    }
    template <store_kind S>
    static void put4(u8* d, const __m128i (&c)[4]) {
        store16<S>(d, pixel_words<O0, O1, O2, O3>(c));
    }
};
template <int O0, int O1, int O2>
struct three_bytes {
    static constexpr int bytes = 3;
    static constexpr bool whole_put4 = false;
    static constexpr int fourth = 0;
    template <store_kind S>
    static void put(u8* d, const __m128i (&c)[4]) {
        put_three<O0, O1, O2, S>(d, c);
    }
    template <store_kind>
    static void put4(u8* d, const __m128i (&c)[4]) {
        const __m128i v = twelve_bytes(pixel_words<O0, O1, O2, 3>(c));  // c[3] is zero
        store8(d, v);
        store4(d + 8, _mm_srli_si128(v, 8));
    }
};
template <int GreenBits>
struct rgb_words {
    static constexpr int bytes = 2;
    static constexpr bool whole_put4 = false;
    static constexpr int fourth = 0;
    template <store_kind S>
    static void put(u8* d, const __m128i (&c)[4]) {
        put_words<GreenBits, S>(d, c);
    }
    template <store_kind>
    static void put4(u8* d, const __m128i (&c)[4]) {
        const __m128i r = _mm_slli_epi32(_mm_srli_epi32(c[0], 3), 5 + GreenBits);
        const __m128i g = _mm_slli_epi32(_mm_srli_epi32(c[1], 8 - GreenBits), 5);
        const __m128i b = _mm_srli_epi32(c[2], 3);
        const __m128i w = _mm_or_si128(_mm_or_si128(r, g), b);
        store8(d, pack_low_halves(w, w));
    }
};

using bgra = four_bytes<2, 1, 0, 3, 255>;
using argb = four_bytes<3, 0, 1, 2, 255>;
using rgba = four_bytes<0, 1, 2, 3, 255>;
using bgr4 = four_bytes<2, 1, 0, 3, 0>;

}  // namespace
}  // namespace quorvane::colour
