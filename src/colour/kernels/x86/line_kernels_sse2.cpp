// SSE2 line kernels of the colour converter: range remap and vertical filter. Each vector loop covers whole groups of 8
// samples and hands the remainder of the line to the portable kernel, so that no load or store leaves the line and the
// results equal the portable kernel's bit for bit.
#include <emmintrin.h>

#include <algorithm>
#include <cstdlib>

#include "colour/kernels/x86/block_runs.h"
#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/kernels/x86/narrow_sample_kernels.h"
#include "colour/kernels/x86/slot_forms.h"
#include "colour/kernels/x86/sse2_lanes.h"

namespace quorvane::colour {
namespace {

constexpr int lanes = 8;

// The portable kernels finish each line; captured when the slots are registered.
constexpr vertical_row_fn portable_vertical = pxc_vertical_row_c;

// The lanes with whole-vector stores of kind S, for the vertical filters' slot forms.
template <store_kind S>
struct sse2_stored_lanes : sse2_lanes {
    static void store(std::uint16_t* p, reg v) { store16<S>(reinterpret_cast<std::uint8_t*>(p), v); }
    static void store_narrowed2(std::uint8_t* p, reg low, reg high) { store16<S>(p, _mm_packus_epi16(low, high)); }
};

template <store_kind S>
void vertical_row_sse2(std::uint16_t* destination, const std::uint16_t* const* rows, int taps, int count,
                       const std::int16_t* coefficients, int shift, int lower, int upper) {
    if (const int x = narrow_vertical_row<sse2_stored_lanes<S>>(destination, rows, taps, count, coefficients, shift,
                                                                lower, upper);
        x != 0) {
        finish_vertical(portable_vertical, destination, rows, taps, x, count, coefficients, shift, lower, upper);
        return;
    }
    vertical_pair_plan plan;
    if (!plan_vertical_pairs(rows, taps, coefficients, shift, plan)) {
        portable_vertical(destination, rows, taps, count, coefficients, shift, lower, upper);
        return;
    }
    __m128i pairs[max_vector_taps / 2];
    for (int k = 0; k < plan.pairs; ++k) {
        pairs[k] = _mm_set1_epi32(static_cast<int>(plan.words[k]));
    }
    const __m128i start = _mm_set1_epi32(plan.start);
    const __m128i count_shift = _mm_cvtsi32_si128(shift);
    const __m128i low_limit = _mm_set1_epi32(lower), high_limit = _mm_set1_epi32(upper);
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    int x = 0;
    for (; x + lanes <= count; x += lanes) {
        __m128i sum_low = start, sum_high = start;
        for (int k = 0; k < plan.pairs; ++k) {
            const __m128i a = _mm_xor_si128(load(plan.first_row[k] + x), flip);
            const __m128i b = _mm_xor_si128(load(plan.second_row[k] + x), flip);
            sum_low = _mm_add_epi32(sum_low, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), pairs[k]));
            sum_high = _mm_add_epi32(sum_high, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), pairs[k]));
        }
        const __m128i low = clamp_signed(_mm_sra_epi32(sum_low, count_shift), low_limit, high_limit);
        const __m128i high = clamp_signed(_mm_sra_epi32(sum_high, count_shift), low_limit, high_limit);
        store16<S>(reinterpret_cast<std::uint8_t*>(destination + x), pack_low_halves(low, high));
    }
    finish_vertical(portable_vertical, destination, rows, taps, x, count, coefficients, shift, lower, upper);
}

}  // namespace

bool pair_taps(const std::int16_t* coefficients, int taps, int shift, tap_pairs& pairs) {
    if (taps < 1 || taps > max_vector_taps || shift < 0 || shift > 31) {
        return false;
    }
    std::int64_t magnitude = 0, sum = 0;
    for (int j = 0; j < taps; ++j) {
        magnitude += std::abs(coefficients[j]);
        sum += coefficients[j];
    }
    const std::int64_t rounding = shift > 0 ? (std::int64_t{1} << (shift - 1)) : 0;
    if (rounding + 65535 * magnitude > 0x7FFFFFFF) {
        return false;
    }
    pairs.start = static_cast<std::int32_t>(rounding + 32768 * sum);
    pairs.pairs = (taps + 1) / 2;
    for (int k = 0; k < pairs.pairs; ++k) {
        const std::int16_t second = 2 * k + 1 < taps ? coefficients[2 * k + 1] : std::int16_t{0};
        pairs.words[k] = (static_cast<std::uint32_t>(static_cast<std::uint16_t>(second)) << 16) |
                         static_cast<std::uint16_t>(coefficients[2 * k]);
    }
    return true;
}

bool byte_pair_taps(const std::int16_t* coefficients, int taps, int shift) {
    if (shift < 1 || shift > 15) {
        return false;
    }
    // Without branches in the loop: the filters ask at every line, the taps are a handful and their signs mixed.
    // The sign mask splits each tap into its positive and negative part, which compilers keep branch-free where
    // they turn a maximum into a jump on the sign.
    std::int32_t positive = 1 << (shift - 1), negative = 0;
    bool bytes = true;
    for (int j = 0; j < taps; ++j) {
        const std::int32_t t = coefficients[j];
        const std::int32_t sign = t >> 31;  // -1 for a negative tap, else 0
        bytes &= static_cast<std::uint32_t>(t + 128) <= 255;
        positive += (t & ~sign) * 255;
        negative += (-t & sign) * 255;
    }
    return bytes && positive <= 32767 && negative <= 32768;
}

bool plan_vertical_pairs(const std::uint16_t* const* rows, int taps, const std::int16_t* coefficients, int shift,
                         vertical_pair_plan& plan) {
    tap_pairs pairs;
    if (!pair_taps(coefficients, taps, shift, pairs)) {
        return false;
    }
    plan.start = pairs.start;
    plan.pairs = pairs.pairs;
    for (int k = 0; k < plan.pairs; ++k) {
        plan.words[k] = pairs.words[k];
        plan.first_row[k] = rows[2 * k];
        plan.second_row[k] = 2 * k + 1 < taps ? rows[2 * k + 1] : rows[2 * k];
    }
    return true;
}

void register_sse2_grid_filters(pxc_grid_filter_table& table) {
    byte_filter_kernels<sse2_lanes>::register_level(table, 1);
}

range_kernel_set sse2_range_kernels() {
    return range_kernels<sse2_lanes>();
}

template <store_kind S>
pxc_vfilter_kernel_set sse2_vfilter_forms() {
    return pxc_vfilter_cells<vertical_row_sse2<S>, byte_filter_kernels<sse2_stored_lanes<S>>::vertical>::set();
}

// The vertical filters of 8-bit planes (which store whole vectors of bytes) and the scaling filter of 16-bit ones
// take the slots' store kinds; the fixed-ratio 16-bit filters keep one form in every slot.
pxc_vfilter_kernel_set sse2_vfilter_kernels() {
    using enum store_kind;
    pxc_vfilter_kernel_set set = sse2_vfilter_forms<unaligned>();
    const pxc_vfilter_kernel_set aligned_set = sse2_vfilter_forms<aligned>();
    const pxc_vfilter_kernel_set streaming_set = sse2_vfilter_forms<streaming>();
    for (std::size_t i = 0; i < pxc_vfilter_column_count; ++i) {
        const pxc_aux_column c = pxc_vfilter_columns[i];
        const bool bytes = (static_cast<int>(c) & 1) == 0;
        if (c != pxc_aux_column::vertical_3tap_8 && (bytes || c == pxc_aux_column::scale_vertical_16)) {
            set.aligned[i] = aligned_set.kernels[i];
            set.streaming[i] = streaming_set.kernels[i];
        }
    }
    return set;
}

}  // namespace quorvane::colour
