// The 8x8 transpose of 16-bit lanes in registers, shared by the SSE2 kernels that turn blocks.
//
// Included only by files built for an x86 instruction set; internal linkage, as in sse2_memory.h.
#pragma once

#include <emmintrin.h>

namespace quorvane::dsp::x86 {
namespace {

// rows[i] lane j becomes rows[j] lane i.
inline void transpose8x8(__m128i (&rows)[8]) {
    const __m128i a0 = _mm_unpacklo_epi16(rows[0], rows[1]);
    const __m128i a1 = _mm_unpackhi_epi16(rows[0], rows[1]);
    const __m128i a2 = _mm_unpacklo_epi16(rows[2], rows[3]);
    const __m128i a3 = _mm_unpackhi_epi16(rows[2], rows[3]);
    const __m128i a4 = _mm_unpacklo_epi16(rows[4], rows[5]);
    const __m128i a5 = _mm_unpackhi_epi16(rows[4], rows[5]);
    const __m128i a6 = _mm_unpacklo_epi16(rows[6], rows[7]);
    const __m128i a7 = _mm_unpackhi_epi16(rows[6], rows[7]);
    const __m128i b[8] = {_mm_unpacklo_epi32(a0, a2), _mm_unpackhi_epi32(a0, a2), _mm_unpacklo_epi32(a1, a3),
                          _mm_unpackhi_epi32(a1, a3), _mm_unpacklo_epi32(a4, a6), _mm_unpackhi_epi32(a4, a6),
                          _mm_unpacklo_epi32(a5, a7), _mm_unpackhi_epi32(a5, a7)};
    for (int i = 0; i < 4; ++i) {
        rows[2 * i] = _mm_unpacklo_epi64(b[i], b[i + 4]);
        rows[2 * i + 1] = _mm_unpackhi_epi64(b[i], b[i + 4]);
    }
}

}  // namespace
}  // namespace quorvane::dsp::x86
