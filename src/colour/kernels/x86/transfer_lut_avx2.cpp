// AVX2 line of the PQ <-> HLG transfer tables: eight pixels a group, the tables read by gathers. Indices round as
// at the SSE4.1 level. The file is built with fused multiply-add, which the compiler may use for the luma's sum, so
// a luma index can differ by one from the SSE4.1 level's; the line is only chosen where the processor has both.
// The 16-bit output codes are gathered as 32-bit words, whose upper half is the next entry: the table holds one
// entry more than it fills. This file shares no inline function with other code.
#include <immintrin.h>

#include <cstdint>

#include "colour/kernels/x86/transfer_lut_x86.h"

namespace quorvane::colour {
namespace {

constexpr std::uint32_t width = 8;

// Negative values and NaN give index 0 (maxps returns its second operand when either is NaN).
__m256i lut_index(__m256 v) {
    const __m256i rounded = _mm256_cvtps_epi32(_mm256_max_ps(v, _mm256_setzero_ps()));
    return _mm256_min_epu32(rounded, _mm256_set1_epi32(static_cast<std::int32_t>(transfer_lut_last)));
}

void convert_group(const transfer_lut& lut, std::uint16_t* const (&rgb)[3], std::uint32_t x) {
    constexpr int float_scale = sizeof(float), code_scale = sizeof(std::uint16_t);
    __m256 value[3];
    for (int k = 0; k < 3; ++k) {
        const __m128i codes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb[k] + x));
        value[k] = _mm256_i32gather_ps(lut.code, _mm256_cvtepu16_epi32(codes), float_scale);
    }
    const __m256 luma = _mm256_add_ps(
        _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(lut.kr), value[0]), _mm256_mul_ps(_mm256_set1_ps(lut.kg), value[1])),
        _mm256_mul_ps(_mm256_set1_ps(lut.kb), value[2]));
    const __m256 gain = _mm256_i32gather_ps(lut.gain, lut_index(luma), float_scale);
    const auto* out_words = reinterpret_cast<const int*>(lut.out);
    for (int k = 0; k < 3; ++k) {
        const __m256i words = _mm256_i32gather_epi32(out_words, lut_index(_mm256_mul_ps(value[k], gain)), code_scale);
        const __m256i codes = _mm256_and_si256(words, _mm256_set1_epi32(0xFFFF));
        // Per 128-bit lane the pack gives the lane's four codes twice; quadwords 0 and 2 hold all eight in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(codes, codes), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb[k] + x), _mm256_castsi256_si128(packed));
    }
}

}  // namespace

void transfer_lut_line_avx2(const transfer_lut& lut, std::uint16_t* const (&rgb)[3], std::uint32_t count) {
    run_transfer_groups<width>(
        rgb, count, [&lut](std::uint16_t* const(&rows)[3], std::uint32_t x) { convert_group(lut, rows, x); });
}

}  // namespace quorvane::colour
