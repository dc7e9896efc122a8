// SIMD kernels of the intra table, one registration function per file.
#pragma once

#include "dsp/intra/intra_table.h"

namespace quorvane::dsp {

// Stores the angular kernels of the SSE4.1 level over their slots of `table`, at every depth and size.
void register_intra_angular_sse41(intra_kernel_table& table);
// The SSE2 planar, DC, horizontal and vertical (plain and with their edge filters) and diagonal kernels, each
// into the 8-bit row, or with `wide` into the 9- to 14-bit rows: the two sets sit behind different gates.
void register_intra_planar_sse2(intra_kernel_table& table, bool wide);
void register_intra_dc_sse2(intra_kernel_table& table, bool wide);
void register_intra_axis_sse2(intra_kernel_table& table, bool wide);
void register_intra_diagonal_sse2(intra_kernel_table& table, bool wide);
// The SSE2 [1 2 1] reference smoothing, and the strong (bilinear) smoothing, at every depth.
void register_intra_smooth_sse2(intra_kernel_table& table);
void register_intra_strong_smooth_sse2(intra_kernel_table& table);

// Calls `fill.template operator()<Depth>(row)` for the 8-bit row, or with `wide` for each 9- to 14-bit row.
template <class Fill>
void fill_intra_rows(intra_kernel_table& table, bool wide, Fill&& fill) {
    for_each_depth([&]<int Depth>() {
        if ((Depth > min_bit_depth) == wide) {
            fill.template operator()<Depth>(table.row<sample_t<Depth>>(Depth));
        }
    });
}

}  // namespace quorvane::dsp
