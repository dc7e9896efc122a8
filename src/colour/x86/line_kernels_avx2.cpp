// AVX2 line kernels of the colour converter: range remap and vertical filter, 16 samples a step. The arithmetic is
// that of the SSE2 kernels on twice the width; this file is built for AVX2 alone and shares no inline function with
// code that runs without it. Remainders go to the portable kernels.
#include <immintrin.h>

#include <cstdint>

#include "colour/x86/line_kernels_x86.h"

namespace quorvane::colour {
namespace {

constexpr int lanes = 16;

// Both pointers stay null until register_avx2_line_kernels fills them, so registration has to come
// before the first row. The kernels call them for line tails and for filters that the pair plan
// refuses.
range_row_fn portable_range = nullptr;
vertical_row_fn portable_vertical = nullptr;

__m256i load(const std::uint16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
void store(std::uint16_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// v < lo ? lo : (v < hi ? v : hi), signed 32-bit lanes.
__m256i clamp_signed(__m256i v, __m256i lo, __m256i hi) {
    // The compare masks fill whole 32-bit lanes, so the byte-wise blend never splits a value. The
    // lower limit is blended last and therefore wins if lo > hi.
    const __m256i capped = _mm256_blendv_epi8(hi, v, _mm256_cmpgt_epi32(hi, v));
    return _mm256_blendv_epi8(capped, lo, _mm256_cmpgt_epi32(lo, v));
}

// The low 16 bits of each 32-bit lane. The unpacks and packs both work within 128-bit halves, so the samples come
// back in their order.
__m256i pack_low_halves(__m256i low, __m256i high) {
    // Sign-extending the low half first keeps the saturating pack from altering it: 0x0000FFFF
    // becomes -1 and packs to 0xFFFF, where the raw lane would saturate to 0x7FFF.
    return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_slli_epi32(low, 16), 16),
                              _mm256_srai_epi32(_mm256_slli_epi32(high, 16), 16));
}

void range_row_avx2(std::uint16_t* destination, const std::uint16_t* source, int count, const pxc_range_params_t& p) {
    const __m256i input_min = _mm256_set1_epi16(static_cast<short>(p.input_min));
    const __m256i scale = _mm256_set1_epi16(static_cast<short>(p.scale));
    const __m256i rounding = _mm256_set1_epi32(p.rounding);
    const __m128i shift = _mm_cvtsi32_si128(p.shift);
    const __m256i output_min = _mm256_set1_epi32(p.output_min);
    const __m256i output_max = _mm256_set1_epi32(p.output_max);
    const auto remap = [&](__m256i product) {
        const __m256i v = _mm256_add_epi32(_mm256_srl_epi32(_mm256_add_epi32(product, rounding), shift), output_min);
        const __m256i capped = _mm256_min_epu32(v, output_max);
        // AVX2 has no unsigned 32-bit compare, so v >= output_min is tested as max(v, output_min)
        // == v. Lanes where adding output_min wrapped past 2^32 fail the test and take output_min.
        const __m256i at_least_min = _mm256_cmpeq_epi32(_mm256_max_epu32(v, output_min), v);
        return _mm256_blendv_epi8(output_min, capped, at_least_min);
    };
    int x = 0;
    for (; x + lanes <= count; x += lanes) {
        // The saturating subtraction turns samples below input_min into 0: with input_min 64, a
        // sample of 50 gives 0 and not 65522.
        const __m256i above = _mm256_subs_epu16(load(source + x), input_min);
        // The two halves of the unsigned product are interleaved into 32-bit lanes below: 40000 *
        // 3 = 120000 comes out as high 1, low 54464.
        const __m256i low = _mm256_mullo_epi16(above, scale);
        const __m256i high = _mm256_mulhi_epu16(above, scale);
        store(destination + x,
              pack_low_halves(remap(_mm256_unpacklo_epi16(low, high)), remap(_mm256_unpackhi_epi16(low, high))));
    }
    if (x < count) {
        portable_range(destination + x, source + x, count - x, p);
    }
}

void vertical_row_avx2(std::uint16_t* destination, const std::uint16_t* const* rows, int taps, int count,
                       const std::int16_t* coefficients, int shift, int lower, int upper) {
    vertical_pair_plan plan;
    if (!plan_vertical_pairs(rows, taps, coefficients, shift, plan)) {
        portable_vertical(destination, rows, taps, count, coefficients, shift, lower, upper);
        return;
    }
    __m256i pairs[max_vector_taps / 2];
    for (int k = 0; k < plan.pairs; ++k) {
        pairs[k] = _mm256_set1_epi32(static_cast<int>(plan.words[k]));
    }
    const __m256i start = _mm256_set1_epi32(plan.start);
    const __m128i count_shift = _mm_cvtsi32_si128(shift);
    const __m256i low_limit = _mm256_set1_epi32(lower), high_limit = _mm256_set1_epi32(upper);
    // Flipping the top bit subtracts 32768, which fits unsigned samples to the signed pmaddwd:
    // 33000 becomes 232. Nothing in the loop undoes this, so plan.start has to carry the
    // correction.
    const __m256i flip = _mm256_set1_epi16(static_cast<short>(0x8000));
    int x = 0;
    for (; x + lanes <= count; x += lanes) {
        __m256i sum_low = start, sum_high = start;
        for (int k = 0; k < plan.pairs; ++k) {
            const __m256i a = _mm256_xor_si256(load(plan.first_row[k] + x), flip);
            const __m256i b = _mm256_xor_si256(load(plan.second_row[k] + x), flip);
            // Interleaving the two rows puts both samples of a pixel in one 32-bit lane, where
            // pmaddwd weights and adds them in one step.
            sum_low = _mm256_add_epi32(sum_low, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), pairs[k]));
            sum_high = _mm256_add_epi32(sum_high, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), pairs[k]));
        }
        const __m256i low = clamp_signed(_mm256_sra_epi32(sum_low, count_shift), low_limit, high_limit);
        const __m256i high = clamp_signed(_mm256_sra_epi32(sum_high, count_shift), low_limit, high_limit);
        store(destination + x, pack_low_halves(low, high));
    }
    if (x < count) {
        // The portable kernel counts from column 0, so each row pointer is advanced by x. Rows
        // keep the caller's order, to match coefficients, not the plan's pairing.
        const std::uint16_t* tail_rows[max_vector_taps];
        for (int j = 0; j < taps; ++j) {
            tail_rows[j] = rows[j] + x;
        }
        portable_vertical(destination + x, tail_rows, taps, count - x, coefficients, shift, lower, upper);
    }
}

}  // namespace

// Level 0 must already hold the portable kernels, since they are copied from there.
void register_avx2_line_kernels(colour_kernel_table& table) {
    portable_range = table.range.level[0];
    portable_vertical = table.vertical_filter.level[0];
    table.range.level[3] = range_row_avx2;
    table.vertical_filter.level[3] = vertical_row_avx2;
}

}  // namespace quorvane::colour
