// The vertical filters of auxiliary columns 6-17, 36 and 37: one output line from the same column of a window of
// source lines, with the taps of the output line's phase. Columns 6-9 and 14-17 take four lines (halving,
// quartering, doubling and quadrupling the plane's lines), 12 and 13 three (the line count kept), 36 and 37 up to
// eight (size scaling); even columns filter 8-bit samples straight from their bytes, odd columns 16-bit words.
//
// Every kernel takes the destination line at element 0, the window's lines topmost first, the pixel count and the
// phase's block. The vector kernels read the same block as the portable ones and give their results; an 8-bit
// vector kernel takes only the banks that pxc_vfilter_bytes_exact accepts, and a stage gives it no other.
#pragma once

#include <cstddef>
#include <cstdint>

#include "colour/kernels/kernel_table.h"

namespace quorvane::colour {

// The block of one phase of a fixed-ratio filter (columns 6-17). Each output is (sum + 2^(shift - 1)) >> shift,
// clamped to clip_lo .. clip_hi. `rounding` holds 2^(shift - 1) for shifts up to 15; the kernels form the term from
// the shift, so that no shift can wrap it.
struct pxc_fixed_vfilter_params_t {
    std::int16_t coef[32];  // three or four used
    std::int16_t rounding;
    std::uint32_t shift;
    std::uint32_t factor;
    std::uint32_t taps;
    std::int32_t clip_lo;
    std::int32_t clip_hi;
};

// The block of one phase of a scaling filter (columns 36 and 37).
struct pxc_poly_vfilter_params_t {
    std::int16_t coef[8];
    std::int16_t rounding;
    std::uint32_t shift;
    std::int32_t taps;
    std::int32_t clip_lo;
    std::int32_t clip_hi;
};

// The column of a vertical filter: 4 + 2 x (k + 4 x up) + wide for a fixed ratio 2^k of four taps (three where the
// line count is kept), 36 + wide for any other bank.
constexpr pxc_aux_column pxc_vfilter_column(int ratio, bool up, int taps, bool wide) {
    const int w = wide ? 1 : 0;
    if (ratio == 1 && taps == 3) {
        return static_cast<pxc_aux_column>(12 + w);
    }
    if ((ratio == 2 || ratio == 4) && taps == 4) {
        return static_cast<pxc_aux_column>(4 + 2 * ((ratio == 4 ? 2 : 1) + 4 * (up ? 1 : 0)) + w);
    }
    return static_cast<pxc_aux_column>(36 + w);
}

constexpr bool pxc_vfilter_scaling(pxc_aux_column column) {
    return column == pxc_aux_column::scale_vertical_8 || column == pxc_aux_column::scale_vertical_16;
}

// The block of a phase for `column`, in `block` (room for either kind); its size.
std::size_t pxc_vfilter_params(pxc_aux_column column, const std::int16_t* coefficients, int taps, int factor, int shift,
                               int clip_lo, int clip_hi, void* block);

// Whether the 8-bit vector kernels give the portable results for a phase: 3, 4 or 8 taps whose sums over samples up
// to `largest` stay within 16 signed bits, a shift of 1 to 15 and limits within 0 .. 255. The vector kernels of both
// sample widths compute such banks on 16-bit lanes.
bool pxc_narrow_taps_fit(const std::int16_t* coefficients, int taps, int shift, std::uint32_t largest);
bool pxc_vfilter_bytes_exact(const std::int16_t* coefficients, int taps, int shift, int lower, int upper);

// The portable filters on lines of `count` samples, in the forms the vector kernels finish their lines with.
void pxc_vertical_row_c(std::uint16_t* destination, const std::uint16_t* const* rows, int taps, int count,
                        const std::int16_t* coefficients, int shift, int lower, int upper);
void pxc_vertical_bytes_row_c(std::uint8_t* destination, const std::uint8_t* const* rows, int taps, int count,
                              const std::int16_t* coefficients, int shift, int lower, int upper);

// The vertical columns, 8-bit then 16-bit each.
inline constexpr pxc_aux_column pxc_vfilter_columns[] = {
    pxc_aux_column::vertical_down2_8,  pxc_aux_column::vertical_down2_16, pxc_aux_column::vertical_down4_8,
    pxc_aux_column::vertical_down4_16, pxc_aux_column::vertical_3tap_8,   pxc_aux_column::vertical_3tap_16,
    pxc_aux_column::vertical_up2_8,    pxc_aux_column::vertical_up2_16,   pxc_aux_column::vertical_up4_8,
    pxc_aux_column::vertical_up4_16,   pxc_aux_column::scale_vertical_8,  pxc_aux_column::scale_vertical_16,
};
inline constexpr std::size_t pxc_vfilter_column_count = std::size(pxc_vfilter_columns);

// The kernels of one level, in the order of pxc_vfilter_columns: `kernels` store without alignment; where a level
// has them, `aligned` and `streaming` store whole vectors aligned and non-temporal, for the slots that take them.
struct pxc_vfilter_kernel_set {
    pxc_aux_lines_fn kernels[pxc_vfilter_column_count];
    pxc_aux_lines_fn aligned[pxc_vfilter_column_count] = {};
    pxc_aux_lines_fn streaming[pxc_vfilter_column_count] = {};
};

// The cell kernels over a 16-bit and an 8-bit routine of the line form. Everything the kernels run is in the
// template, so that an instruction-set file gets kernels of its own and shares no inline code with another.
template <auto Wide, auto Bytes>
struct pxc_vfilter_cells {
    template <typename Sample, bool Scaling>
    static void kernel(std::uint8_t* const* destination, const std::uint8_t* const* source, std::int32_t count,
                       const void* block) {
        const std::int16_t* coef;
        int taps, shift, lower, upper;
        if constexpr (Scaling) {
            const auto& p = *static_cast<const pxc_poly_vfilter_params_t*>(block);
            coef = p.coef, taps = p.taps, shift = static_cast<int>(p.shift), lower = p.clip_lo, upper = p.clip_hi;
        } else {
            const auto& p = *static_cast<const pxc_fixed_vfilter_params_t*>(block);
            coef = p.coef, taps = static_cast<int>(p.taps), shift = static_cast<int>(p.shift), lower = p.clip_lo,
            upper = p.clip_hi;
        }
        run<Sample>(destination, source, count, coef, taps, shift, lower, upper);
    }

    // One call of the routine for both kinds of block, so that the routine is not copied into each.
    template <typename Sample>
    [[gnu::noinline]] static void run(std::uint8_t* const* destination, const std::uint8_t* const* source,
                                      std::int32_t count, const std::int16_t* coef, int taps, int shift, int lower,
                                      int upper) {
        const Sample* rows[8];
        for (int j = 0; j < taps && j < 8; ++j) {
            rows[j] = reinterpret_cast<const Sample*>(source[j]);
        }
        if constexpr (sizeof(Sample) == 2) {
            Wide(reinterpret_cast<Sample*>(destination[0]), rows, taps, count, coef, shift, lower, upper);
        } else {
            Bytes(destination[0], rows, taps, count, coef, shift, lower, upper);
        }
    }

    static pxc_vfilter_kernel_set set() {
        pxc_vfilter_kernel_set s{};
        for (std::size_t i = 0; i < pxc_vfilter_column_count; ++i) {
            const pxc_aux_column c = pxc_vfilter_columns[i];
            const bool wide = (static_cast<int>(c) & 1) != 0;
            const bool scaling = pxc_vfilter_scaling(c);
            s.kernels[i] = wide ? (scaling ? kernel<std::uint16_t, true> : kernel<std::uint16_t, false>)
                                : (scaling ? kernel<std::uint8_t, true> : kernel<std::uint8_t, false>);
        }
        return s;
    }
};

// Registers the kernels of a level into the vertical columns; level 0 takes the portable kernels.
void pxc_register_vfilter_kernels(pxc_kernel_table_t& table, int level, const pxc_vfilter_kernel_set& kernels);
void pxc_register_vfilter_kernels(pxc_kernel_table_t& table);

}  // namespace quorvane::colour
