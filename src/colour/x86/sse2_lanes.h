// Lane helpers shared by the colour converter's SSE2 kernels. Included only by files built for SSE2 alone; the
// helpers have internal linkage, so no copy built for a wider instruction set can stand in for them.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace quorvane::colour {
namespace {  // NOLINT(google-build-namespaces): internal linkage is the point

inline __m128i load(const std::uint16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store(std::uint16_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
inline __m128i load_bytes(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store_bytes(std::uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

inline __m128i select(__m128i mask, __m128i if_set, __m128i if_clear) {
    return _mm_or_si128(_mm_and_si128(mask, if_set), _mm_andnot_si128(mask, if_clear));
}

// v < lo ? lo : (v < hi ? v : hi), signed 32-bit lanes: the portable kernels' clamp, also when lo > hi.
inline __m128i clamp_signed(__m128i v, __m128i lo, __m128i hi) {
    return select(_mm_cmplt_epi32(v, lo), lo, select(_mm_cmplt_epi32(v, hi), v, hi));
}

// The low 16 bits of each 32-bit lane, as a cast to a 16-bit sample keeps them.
inline __m128i pack_low_halves(__m128i low, __m128i high) {
    return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(low, 16), 16), _mm_srai_epi32(_mm_slli_epi32(high, 16), 16));
}

// The low byte of each 16-bit lane of two vectors, as a cast to an 8-bit sample keeps it.
inline __m128i pack_low_bytes(__m128i low, __m128i high) {
    const __m128i mask = _mm_set1_epi16(0x00FF);
    return _mm_packus_epi16(_mm_and_si128(low, mask), _mm_and_si128(high, mask));
}

inline __m128i sign_extend_low(__m128i v) {
    return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
}
inline __m128i sign_extend_high(__m128i v) {
    return _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
}
inline __m128i zero_extend_low(__m128i v) {
    return _mm_unpacklo_epi16(v, _mm_setzero_si128());
}
inline __m128i zero_extend_high(__m128i v) {
    return _mm_unpackhi_epi16(v, _mm_setzero_si128());
}

}  // namespace
}  // namespace quorvane::colour
