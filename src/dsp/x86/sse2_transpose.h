// The 8x8 transposes of 16-bit lanes and of bytes and the 16x16 transpose of bytes in registers, shared by the SSE2
// kernels that turn blocks.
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

// The 8x8 transpose of bytes: the eight rows in the low halves of `rows` become columns, column 2j in the low half
// of columns[j] and column 2j + 1 in its high half.
inline void transpose8x8_bytes(const __m128i (&rows)[8], __m128i (&columns)[4]) {
    __m128i pairs[4];
    for (int i = 0; i < 4; ++i) {
        pairs[i] = _mm_unpacklo_epi8(rows[2 * i], rows[2 * i + 1]);
    }
    const __m128i quads[4] = {_mm_unpacklo_epi16(pairs[0], pairs[1]), _mm_unpackhi_epi16(pairs[0], pairs[1]),
                              _mm_unpacklo_epi16(pairs[2], pairs[3]), _mm_unpackhi_epi16(pairs[2], pairs[3])};
    columns[0] = _mm_unpacklo_epi32(quads[0], quads[2]);
    columns[1] = _mm_unpackhi_epi32(quads[0], quads[2]);
    columns[2] = _mm_unpacklo_epi32(quads[1], quads[3]);
    columns[3] = _mm_unpackhi_epi32(quads[1], quads[3]);
}

// The 16x16 transpose of bytes: rows[i] byte j becomes rows[j] byte i. Each round interleaves rows i and i + 8
// into rows 2i and 2i + 1, which rotates the eight bits (row, column) of a byte's place left by one; four rounds
// swap the row and the column.
inline void transpose16x16_bytes(__m128i (&rows)[16]) {
    for (int round = 0; round < 4; ++round) {
        __m128i next[16];
        for (int i = 0; i < 8; ++i) {
            next[2 * i] = _mm_unpacklo_epi8(rows[i], rows[i + 8]);
            next[2 * i + 1] = _mm_unpackhi_epi8(rows[i], rows[i + 8]);
        }
        for (int i = 0; i < 16; ++i) {
            rows[i] = next[i];
        }
    }
}

}  // namespace
}  // namespace quorvane::dsp::x86
