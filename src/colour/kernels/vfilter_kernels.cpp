// The portable vertical filters of auxiliary columns 6-17, 36 and 37, and their blocks.
#include "colour/kernels/vfilter_kernels.h"

#include <algorithm>
#include <cstring>

namespace quorvane::colour {
namespace {

// Sums in 64 bits, so that no bank's sum wraps; the rounding term follows from the shift.
template <int Taps, typename Out, typename In>
void vertical_row_fixed(Out* destination, const In* const* rows, int count, const std::int16_t* coefficients, int shift,
                        int lower, int upper) {
    // A shift of 0 needs its own case, since 1 << -1 is undefined; it adds no rounding.
    const std::int64_t rounding = shift > 0 ? (std::int64_t{1} << (shift - 1)) : 0;
    for (int x = 0; x < count; ++x) {
        std::int64_t sum = rounding;
        for (int j = 0; j < Taps; ++j) {
            sum += static_cast<std::int64_t>(coefficients[j]) * rows[j][x];
        }
        // Taps -1, 9, 9, -1 with shift 4 on samples 10, 20, 30, 40 sum to 400; with the rounding
        // term 8 that is 408 >> 4 = 25.
        const std::int64_t v = sum >> shift;
        // The limits must lie within the range of Out, because the casts keep just the low bits: a
        // value clamped to 300 would be stored in 8 bits as 44.
        destination[x] = static_cast<Out>(static_cast<std::uint16_t>(v < lower ? lower : (v > upper ? upper : v)));
    }
}

// Any tap count; the tap counts of the resampling and scaling banks get loops the compiler can unroll.
template <typename Out, typename In>
void vertical_row(Out* destination, const In* const* rows, int taps, int count, const std::int16_t* coefficients,
                  int shift, int lower, int upper) {
    switch (taps) {
        case 3:
            vertical_row_fixed<3>(destination, rows, count, coefficients, shift, lower, upper);
            return;
        case 4:
            vertical_row_fixed<4>(destination, rows, count, coefficients, shift, lower, upper);
            return;
        case 8:
            vertical_row_fixed<8>(destination, rows, count, coefficients, shift, lower, upper);
            return;
        default:
            break;
    }
    // Other tap counts, such as 2 or 5, come here. The arithmetic must stay the same as in
    // vertical_row_fixed, so that the choice of loop affects speed and not results.
    const std::int64_t rounding = shift > 0 ? (std::int64_t{1} << (shift - 1)) : 0;
    for (int x = 0; x < count; ++x) {
        std::int64_t sum = rounding;
        for (int j = 0; j < taps; ++j) {
            sum += static_cast<std::int64_t>(coefficients[j]) * rows[j][x];
        }
        const std::int64_t v = sum >> shift;
        destination[x] = static_cast<Out>(static_cast<std::uint16_t>(v < lower ? lower : (v > upper ? upper : v)));
    }
}

}  // namespace

void pxc_vertical_row_c(std::uint16_t* destination, const std::uint16_t* const* rows, int taps, int count,
                        const std::int16_t* coefficients, int shift, int lower, int upper) {
    vertical_row(destination, rows, taps, count, coefficients, shift, lower, upper);
}

void pxc_vertical_bytes_row_c(std::uint8_t* destination, const std::uint8_t* const* rows, int taps, int count,
                              const std::int16_t* coefficients, int shift, int lower, int upper) {
    vertical_row(destination, rows, taps, count, coefficients, shift, lower, upper);
}

std::size_t pxc_vfilter_params(pxc_aux_column column, const std::int16_t* coefficients, int taps, int factor, int shift,
                               int clip_lo, int clip_hi, void* block) {
    const auto rounding = static_cast<std::int16_t>(shift > 0 ? 1 << (shift - 1) : 0);
    // The column picks the layout of the block, and pxc_vfilter_cells picks the reader by the same
    // test, so a block must go to a kernel of the kind of column it was made for.
    if (pxc_vfilter_scaling(column)) {
        pxc_poly_vfilter_params_t p{};
        // The cap of 8, here and in p.taps, keeps the kernels inside coef and inside their array
        // of eight row pointers. Taps not given stay zero.
        std::copy_n(coefficients, std::min(taps, 8), p.coef);
        p.rounding = rounding;
        p.shift = static_cast<std::uint32_t>(shift);
        p.taps = std::min(taps, 8);
        p.clip_lo = clip_lo;
        p.clip_hi = clip_hi;
        std::memcpy(block, &p, sizeof p);
        return sizeof p;
    }
    pxc_fixed_vfilter_params_t p{};
    // At most four taps are kept although coef has room for 32; p.taps is capped alike, so that
    // the kernels read as many rows as there are copied taps.
    std::copy_n(coefficients, std::min(taps, 4), p.coef);
    p.rounding = rounding;
    p.shift = static_cast<std::uint32_t>(shift);
    p.factor = static_cast<std::uint32_t>(factor);
    p.taps = static_cast<std::uint32_t>(std::min(taps, 4));
    p.clip_lo = clip_lo;
    p.clip_hi = clip_hi;
    std::memcpy(block, &p, sizeof p);
    return sizeof p;
}

// Totals the largest positive and negative contributions separately, so that partial sums fit 16
// signed bits in whatever order the taps are added. With `largest` 255 and shift 7, positive taps
// totalling 128 reach 128 * 255 + 64 = 32704 and pass; with shift 8, a total of 256 reaches 65408
// and fails.
bool pxc_narrow_taps_fit(const std::int16_t* coefficients, int taps, int shift, std::uint32_t largest) {
    // At shift 16 the rounding term alone, 32768, would exceed 16 signed bits.
    if (taps > 8 || shift < 1 || shift > 15) {
        return false;
    }
    std::int32_t positive = 1 << (shift - 1), negative = 0;
    for (int j = 0; j < taps; ++j) {
        const std::int32_t weight = static_cast<std::int32_t>(coefficients[j]) * static_cast<std::int32_t>(largest);
        (weight > 0 ? positive : negative) += weight > 0 ? weight : -weight;
    }
    return positive <= 32767 && negative <= 32768;
}

// Limits within 0 .. 255 make each clamped result fit a byte, and 255 is the largest 8-bit sample,
// so the lane test covers any input line.
bool pxc_vfilter_bytes_exact(const std::int16_t* coefficients, int taps, int shift, int lower, int upper) {
    return lower >= 0 && upper <= 255 && lower <= upper && (taps == 3 || taps == 4 || taps == 8) &&
           pxc_narrow_taps_fit(coefficients, taps, shift, 255);
}

void pxc_register_vfilter_kernels(pxc_kernel_table_t& table, int level, const pxc_vfilter_kernel_set& set) {
    // Index i ties a kernel to its column, so a set must follow the order of pxc_vfilter_columns.
    for (std::size_t i = 0; i < pxc_vfilter_column_count; ++i) {
        const pxc_aux_lines_fn k = set.kernels[i];
        if (level == 0) {
            pxc_register_kernel(table, pxc_vfilter_columns[i], 0, pxc_kernel_group::C, k);
        } else {
            // A level may lack aligned or streaming forms; a null entry falls back to the kernel
            // that stores without alignment, which is correct for any destination.
            const pxc_aux_lines_fn a = set.aligned[i] != nullptr ? set.aligned[i] : k;
            const pxc_aux_lines_fn t = set.streaming[i] != nullptr ? set.streaming[i] : k;
            pxc_register_simd_kernel(table, pxc_vfilter_columns[i], level, pxc_kernel_group::C, {a, t, k, a, t, k});
        }
    }
}

void pxc_register_vfilter_kernels(pxc_kernel_table_t& table) {
    pxc_register_vfilter_kernels(table, 0, pxc_vfilter_cells<pxc_vertical_row_c, pxc_vertical_bytes_row_c>::set());
}

}  // namespace quorvane::colour
