// SSE2 line of the PQ <-> HLG transfer tables: four pixels a group, each table read one lane at a time, as SSE2 has
// no gather. An index is the integer part of its value plus one half, limited to the table.
#include <emmintrin.h>

#include <cstdint>

#include "colour/kernels/x86/transfer_lut_x86.h"

namespace quorvane::colour {
namespace {

constexpr std::uint32_t width = 4;

// Negative values and NaN give index 0 (maxps returns its second operand when either is NaN).
__m128i lut_index(__m128 v) {
    const __m128 above_zero = _mm_max_ps(_mm_add_ps(v, _mm_set1_ps(0.5f)), _mm_setzero_ps());
    return _mm_cvttps_epi32(_mm_min_ps(above_zero, _mm_set1_ps(transfer_lut_top)));
}

struct lanes {
    alignas(16) std::int32_t i[width];
    explicit lanes(__m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(i), v); }
};

__m128 read(const float* table, __m128i index) {
    const lanes at(index);
    return _mm_setr_ps(table[at.i[0]], table[at.i[1]], table[at.i[2]], table[at.i[3]]);
}

void convert_group(const transfer_lut& lut, std::uint16_t* const (&rgb)[3], std::uint32_t x) {
    __m128 value[3];
    for (int k = 0; k < 3; ++k) {
        const __m128i codes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rgb[k] + x));
        value[k] = read(lut.code, _mm_unpacklo_epi16(codes, _mm_setzero_si128()));
    }
    const __m128 luma =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(lut.kr), value[0]), _mm_mul_ps(_mm_set1_ps(lut.kg), value[1])),
                   _mm_mul_ps(_mm_set1_ps(lut.kb), value[2]));
    const __m128 gain = read(lut.gain, lut_index(luma));
    for (int k = 0; k < 3; ++k) {
        const lanes at(lut_index(_mm_mul_ps(value[k], gain)));
        const __m128i out = _mm_setr_epi16(
            static_cast<std::int16_t>(lut.out[at.i[0]]), static_cast<std::int16_t>(lut.out[at.i[1]]),
            static_cast<std::int16_t>(lut.out[at.i[2]]), static_cast<std::int16_t>(lut.out[at.i[3]]), 0, 0, 0, 0);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rgb[k] + x), out);
    }
}

}  // namespace

void transfer_lut_line_sse2(const transfer_lut& lut, std::uint16_t* const (&rgb)[3], std::uint32_t count) {
    run_transfer_groups<width>(
        rgb, count, [&lut](std::uint16_t* const(&rows)[3], std::uint32_t x) { convert_group(lut, rows, x); });
}

}  // namespace quorvane::colour
