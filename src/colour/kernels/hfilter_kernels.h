// The fixed-ratio horizontal filters of auxiliary columns 22-25 and 30-33: four taps along one line that halve or
// quarter it (shrink) or double or quadruple it (enlarge), on 8-bit samples (even columns) or 16-bit words (odd
// columns). Every kernel takes the whole line, its count being the source pixels, and runs a line routine through a
// driver: the driver filters the body of the line in place and the two ends from small copies that repeat the first
// and the last sample, so that no routine needs an edge test and none reads outside the line. The level-0 kernels
// drive the portable routine; the level-1 kernels drive an SSE2 routine with the portable one for short lines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "colour/kernels/kernel_table.h"

namespace quorvane::colour {

// The portable block of a stage. Phase p weighs its taps with coef[4p] .. coef[4p + 3]; a shrink has one phase, an
// enlarge `factor` phases. Each output is (sum + rounding) >> shift, clamped to clip_lo .. clip_hi.
struct pxc_fixed_hfilter_params_t {
    std::int16_t coef[64];
    std::int16_t rounding;
    std::uint32_t shift;
    std::uint32_t factor;
    std::uint32_t taps;  // always 4
    std::int32_t clip_lo;
    std::int32_t clip_hi;
};

// The vector block that the level-1 kernels take, rows of 16 bytes. coef rows 0 to 3 hold tap j in every lane
// (shrink) or tap j of phase (lane mod factor) (enlarge); rows 4 and 5 hold the taps in pairs for the 16-bit
// routines: lane pair q of row 4 + k is taps 2k and 2k + 1 of the pair's phase. `portable` is the block that the
// driver hands the portable routine.
struct alignas(16) pxc_hfilter_params_t {
    std::int16_t coef[64][8];
    std::uint16_t round[8];
    std::uint32_t shift[4];         // the count in the low 32 bits, the rest zero
    std::uint8_t clip_max_inv[16];  // bytes of 255 - clip_hi, or 16-bit lanes of 65535 - clip_hi
    std::uint8_t clip_min[16];      // bytes or 16-bit lanes of clip_lo
    const pxc_fixed_hfilter_params_t* portable;
    std::uint8_t reserved[8];
};
static_assert(offsetof(pxc_hfilter_params_t, round) == 1024 && offsetof(pxc_hfilter_params_t, portable) == 1088);

// The column of a fixed-ratio horizontal filter: 4 + 2 x (k + 4 x (up + 2)) + wide, k = log2 of the factor.
constexpr pxc_aux_column pxc_hfilter_column(int factor, bool up, bool wide) {
    const int k = factor == 4 ? 2 : 1;
    return static_cast<pxc_aux_column>(4 + 2 * (k + 4 * ((up ? 1 : 0) + 2)) + (wide ? 1 : 0));
}

// The portable block of a bank of four-tap phases (phase p, tap j at 4p + j).
pxc_fixed_hfilter_params_t pxc_fixed_hfilter_params(const std::int16_t* coefficients, int factor, bool up, int shift,
                                                    int clip_lo, int clip_hi);

// The vector block of a portable one, which it points at. False when the SSE2 routines would not give the portable
// results for samples of the given width (an 8-bit sum outside 16 bits, 16-bit taps beyond -16384 .. 16383 or not
// summing to 2^shift); the stage then stays at level 0.
bool pxc_hfilter_params_fill(pxc_hfilter_params_t& vector, const pxc_fixed_hfilter_params_t& portable, bool up,
                             bool wide);

// Output samples of `source` source pixels.
constexpr std::int64_t pxc_hfilter_outputs(std::int64_t source, int factor, bool up) {
    return up ? source * factor : source / factor;
}

// A line routine: from source pixel 0 on, `count` source pixels filtered; it reads a few samples before and after
// them. The SSE2 routines run whole steps only, at least one.
using pxc_hfilter_routine_fn = pxc_aux_lines_fn;

// What a driver needs of its cell: the filter's reach, the step of the line routine and the routines themselves.
struct pxc_hfilter_driver_t {
    int factor;
    bool up;
    int margin;  // source pixels that the routine reads beyond a run
    int step;    // source pixels per step of the line routine
    pxc_hfilter_routine_fn line;
    pxc_hfilter_routine_fn portable;
};

// One line of `count` source pixels; `block` is for the line routine, `portable_block` for the portable routine.
template <typename Sample>
void pxc_aux_hfilter_run(std::uint8_t* const* destination, const std::uint8_t* const* source, std::int32_t count,
                         const void* block, const pxc_hfilter_driver_t& driver, const void* portable_block);

// The portable routine of a column of this family, and its reach.
pxc_hfilter_routine_fn pxc_hfilter_body(pxc_aux_column column);
int pxc_hfilter_margin(pxc_aux_column column);
// Whether the grid filter that a column's kernel of `level` runs filters this bank itself; at levels 2 and 3 an
// 8-bit bank that the filter declines leaves the whole line to the portable routine.
bool pxc_hfilter_grid_takes(pxc_aux_column column, int level, const pxc_fixed_hfilter_params_t& portable);

// The level-0 kernels of columns 22-25 and 30-33.
void pxc_register_hfilter_kernels(pxc_kernel_table_t& table);

}  // namespace quorvane::colour
