// The scaling filters of auxiliary columns 38 (8-bit samples) and 39 (16-bit words), size scaling's horizontal
// step and every chroma grid that no fixed-ratio column takes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "colour/kernels/kernel_table.h"
#include "colour/kernels/line_kernels.h"

namespace quorvane::colour {

// A polyphase filter of any rational
// ratio with up to eight taps an output. Output x of a line takes phase p = x mod period and its window starts at
// source pixel (x / period) x src_step + offset_table[p]; its taps are row p of coef_table. A kernel's count is
// the outputs of the line, and the line holds `span` source pixels. The driver filters on the line itself the
// outputs whose windows lie inside it, and the outputs at either end from copies in `scratch` that repeat the
// first and the last pixel, so that the routines need no edge tests. The rounded sums are 64-bit: no bank's sum
// wraps.
struct pxc_poly_hfilter_params_t {
    const std::int16_t* coef_table;    // `period` rows of 8 taps
    const std::int32_t* offset_table;  // `period` window starts, from the base of the output's period
    std::uint32_t shift;
    std::uint32_t rounding;  // 2^(shift - 1)
    std::uint32_t src_step;
    std::uint32_t period;
    std::uint32_t taps;
    std::uint32_t phase;  // the phase of the first output a routine computes
    std::int32_t clip_lo;
    std::int32_t clip_hi;
    std::uint8_t* scratch;  // the driver's copies of the line's ends
    std::uint32_t scratch_samples;
    std::uint32_t span;  // source pixels of a line
};

// The block of the vector levels: the grid that their routines walk, and the portable block.
struct pxc_poly_hfilter_simd_params_t {
    horizontal_grid grid;
    const pxc_poly_hfilter_params_t* portable;
};

// The column of a scaling filter.
constexpr pxc_aux_column pxc_poly_hfilter_column(bool wide) {
    return wide ? pxc_aux_column::scale_horizontal_16 : pxc_aux_column::scale_horizontal_8;
}

// Whether a grid suits the polyphase columns: 1 to 8 taps, a shift of 0 to 32 and windows that never move left from
// one output to the next, so that the outputs whose windows lie inside a line form one run.
bool pxc_poly_hfilter_takes(const horizontal_grid& grid);

// Samples of scratch the driver wants for lines of `span` source pixels.
std::size_t pxc_poly_hfilter_scratch_samples(const horizontal_grid& grid, std::uint32_t span);

// The portable block of a grid that pxc_poly_hfilter_takes: `rows` has room for 8 x grid.phases taps, `scratch`
// for `scratch_samples` samples of the line's width. The offsets are the grid's own.
pxc_poly_hfilter_params_t pxc_poly_hfilter_params(const horizontal_grid& grid, std::uint32_t span, std::int16_t* rows,
                                                  std::uint8_t* scratch, std::size_t scratch_samples);

// The rows of the window cycle of a grid that pxc_poly_hfilter_takes: lcm(8, phases) for a grid of eight taps, 0
// where the vector routines keep to the grid itself (other tap counts, cycles too long to be worth their memory).
std::uint32_t pxc_poly_hfilter_cycle_rows(const horizontal_grid& grid);

// The window cycle of a grid with pxc_poly_hfilter_cycle_rows(grid) rows, from the first output whose window lies
// on the line, where the driver starts the vector routines: `taps` has room for eight per row, `start` and `offset`
// for one. A cycle of length 0 where no output's window lies on the line.
window_cycle pxc_poly_hfilter_cycle(const horizontal_grid& grid, std::int16_t* taps, std::int32_t* start,
                                    std::int32_t* offset);

// Whether an 8-bit vector routine takes a grid; banks it declines go through the 16-bit column on widened lines.
bool pxc_poly_hfilter_bytes_take(horizontal_bytes_row_fn routine, const horizontal_grid& grid);

// The kernels of every level the processor has.
void pxc_register_scale_hfilter_kernels(pxc_kernel_table_t& table);

}  // namespace quorvane::colour
