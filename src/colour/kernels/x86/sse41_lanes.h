// The lane operations of the colour converter's kernels written over the instruction set, in their SSE4.1 form.
// Included only by files built for SSE4.1; internal linkage keeps each copy to its file.
#pragma once

#include <smmintrin.h>

#include <cstdint>

#include "colour/kernels/x86/sse_word_lanes.h"

namespace quorvane::colour {
namespace {  // NOLINT(google-build-namespaces): internal linkage is the point

struct sse41_isa : sse_word_lanes {
    static __m128i load(const std::uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void store(std::uint16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static __m128i widen_low(__m128i v) { return _mm_cvtepu16_epi32(v); }
    static __m128i widen_high(__m128i v) { return _mm_cvtepu16_epi32(_mm_srli_si128(v, 8)); }
    static __m128i sign_widen_low(__m128i v) { return _mm_cvtepi16_epi32(v); }
    static __m128i sign_widen_high(__m128i v) { return _mm_cvtepi16_epi32(_mm_srli_si128(v, 8)); }
    static __m128i clamp_signed(__m128i v, __m128i lo, __m128i hi) {
        return _mm_blendv_epi8(_mm_blendv_epi8(hi, v, _mm_cmplt_epi32(v, hi)), lo, _mm_cmplt_epi32(v, lo));
    }
    static __m128i pack_low_halves(__m128i low, __m128i high) {
        const __m128i mask = _mm_set1_epi32(0xFFFF);
        return _mm_packus_epi32(_mm_and_si128(low, mask), _mm_and_si128(high, mask));
    }
    static __m128i unsigned_high(__m128i x, __m128i coefficient) {
        const __m128i even = _mm_mul_epu32(x, coefficient);
        const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(x, 32), coefficient);
        return _mm_blend_epi16(_mm_srli_epi64(even, 32), odd, 0xCC);
    }
    static __m128i signed_high(__m128i x, __m128i coefficient) {
        const __m128i even = _mm_mul_epi32(x, coefficient);
        const __m128i odd = _mm_mul_epi32(_mm_srli_epi64(x, 32), coefficient);
        return _mm_blend_epi16(_mm_srli_epi64(even, 32), odd, 0xCC);
    }
};

}  // namespace
}  // namespace quorvane::colour
