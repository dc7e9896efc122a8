// The horizontal filters on a regular grid (horizontal_grid in line_kernels.h) at each implementation level: the
// routines that the fixed-ratio and the scaling columns of the kernel table run over the middle of a line, on 16-bit
// samples and on 8-bit ones. A byte routine declines, writing nothing, a grid its lanes cannot take; that depends on
// the grid alone, never on the samples. Level 0 holds the portable filters; the vector levels are filled for the
// features the processor has. Filled once per process and read-only afterwards.
#pragma once

#include "colour/kernels/line_kernels.h"

namespace quorvane::colour {

struct pxc_grid_filter_table {
    kernel_slots<horizontal_row_fn> wide;
    kernel_slots<horizontal_bytes_row_fn> bytes;
};

const pxc_grid_filter_table& pxc_grid_filters();

}  // namespace quorvane::colour
