// The 16-bit multiplies of the deep fixed-point matrices' SSE2 kernels (YUV to RGB and RGB to YUV above 8 bits):
// the product of eight 16-bit values by a 32-bit weight, divided by 2^16 and rounded down, in two vectors of 32-bit
// lanes, and the saturation and limits of eight results as 16-bit codes. The kernels split each 32-bit product
// this way so that one pmulhw and one pmaddwd take the place of the four pmuludq and their sign corrections that a
// 32 x 32-bit product takes at this level. Internal linkage keeps each copy to its file.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace quorvane::colour {
namespace {  // NOLINT(google-build-namespaces): internal linkage is the point

// A 32-bit weight F as Fh * 2^16 + Fl with Fl a signed 16-bit value, so Fh = (F + 2^15) >> 16: then for a signed
// 16-bit C, C * F / 2^16 = C * Fh + C * Fl / 2^16, whose floor is C * Fh plus the signed high half of C * Fl. Fh
// fits 16 bits for F below 2^31 - 2^15.
struct split_weight {
    __m128i low;       // Fl in every 16-bit lane
    __m128i high_one;  // Fh in the low and 1 in the high half of every 32-bit lane

    static constexpr bool fits(std::int64_t f) { return f >= INT32_MIN && f < (std::int64_t{1} << 31) - (1 << 15); }

    split_weight() = default;
    explicit split_weight(std::int32_t f)
        : low(_mm_set1_epi16(static_cast<short>(f))),
          high_one(_mm_set1_epi32(static_cast<std::int32_t>(
              (static_cast<std::uint32_t>((std::int64_t{f} + 32768) >> 16) & 0xFFFFu) | 0x10000u))) {}
};

// floor(C * F / 2^16) for C = the eight signed 16-bit lanes of `c`: one pmaddwd of the pairs (C, high half of
// C * Fl) with (Fh, 1). Every value fits: |C * Fh| <= 2^30 and the high half is a 16-bit value.
[[gnu::always_inline]] inline void split_product(__m128i c, const split_weight& w, __m128i& low, __m128i& high) {
    const __m128i h = _mm_mulhi_epi16(c, w.low);
    low = _mm_madd_epi16(_mm_unpacklo_epi16(c, h), w.high_one);
    high = _mm_madd_epi16(_mm_unpackhi_epi16(c, h), w.high_one);
}

// Eight values less 32768, in two vectors of 32-bit lanes, as codes: saturated to 0 .. 65535 by the signed pack,
// raised to `lower` and cut to `upper` (both given less 32768, lower <= upper), then moved back by 32768. This is
// the portable clamp of the values to [lower, upper].
[[gnu::always_inline]] inline __m128i limited_codes(__m128i low, __m128i high, __m128i lower, __m128i upper) {
    const __m128i v = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(low, high), lower), upper);
    return _mm_xor_si128(v, _mm_set1_epi16(static_cast<short>(0x8000)));
}

// A block's value held in every lane of a field, and a shift count field's count (its low 64 bits).
template <typename T, typename Field>
T lane0(const Field& field) {
    T v;
    std::memcpy(&v, &field, sizeof v);
    return v;
}
template <typename Field>
std::uint64_t count_of(const Field& field) {
    return lane0<std::uint64_t>(field);
}

}  // namespace
}  // namespace quorvane::colour
