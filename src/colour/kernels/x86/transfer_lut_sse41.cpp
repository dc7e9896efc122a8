// SSE4.1 line of the PQ <-> HLG transfer tables: four pixels a group, each table read one lane at a time. An index
// is its value rounded in the current rounding mode (to nearest during a conversion) and limited to the table by an
// unsigned minimum, which also sends values beyond the integer range to the last entry.
#include <smmintrin.h>

#include <cstdint>

#include "colour/kernels/x86/transfer_lut_x86.h"

namespace quorvane::colour {
namespace {

constexpr std::uint32_t width = 4;

// Negative values and NaN give index 0 (maxps returns its second operand when either is NaN).
__m128i lut_index(__m128 v) {
    const __m128i rounded = _mm_cvtps_epi32(_mm_max_ps(v, _mm_setzero_ps()));
    return _mm_min_epu32(rounded, _mm_set1_epi32(static_cast<std::int32_t>(transfer_lut_last)));
}

__m128 read(const float* table, __m128i index) {
    return _mm_setr_ps(table[_mm_extract_epi32(index, 0)], table[_mm_extract_epi32(index, 1)],
                       table[_mm_extract_epi32(index, 2)], table[_mm_extract_epi32(index, 3)]);
}

void convert_group(const transfer_lut& lut, std::uint16_t* const (&rgb)[3], std::uint32_t x) {
    __m128 value[3];
    for (int k = 0; k < 3; ++k) {
        const __m128i codes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rgb[k] + x));
        value[k] = read(lut.code, _mm_cvtepu16_epi32(codes));
    }
    const __m128 luma =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(lut.kr), value[0]), _mm_mul_ps(_mm_set1_ps(lut.kg), value[1])),
                   _mm_mul_ps(_mm_set1_ps(lut.kb), value[2]));
    const __m128 gain = read(lut.gain, lut_index(luma));
    for (int k = 0; k < 3; ++k) {
        const __m128i at = lut_index(_mm_mul_ps(value[k], gain));
        __m128i out = _mm_cvtsi32_si128(lut.out[_mm_extract_epi32(at, 0)]);
        out = _mm_insert_epi16(out, lut.out[_mm_extract_epi32(at, 1)], 1);
        out = _mm_insert_epi16(out, lut.out[_mm_extract_epi32(at, 2)], 2);
        out = _mm_insert_epi16(out, lut.out[_mm_extract_epi32(at, 3)], 3);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rgb[k] + x), out);
    }
}

}  // namespace

void transfer_lut_line_sse41(const transfer_lut& lut, std::uint16_t* const (&rgb)[3], std::uint32_t count) {
    run_transfer_groups<width>(
        rgb, count, [&lut](std::uint16_t* const(&rows)[3], std::uint32_t x) { convert_group(lut, rows, x); });
}

}  // namespace quorvane::colour
