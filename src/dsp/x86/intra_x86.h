// SIMD kernels of the intra table.
#pragma once

#include "dsp/intra/intra_table.h"

namespace quorvane::dsp {

// Stores the angular kernels of the SSE4.1 level over their slots of `table`, at every depth and size.
void register_intra_angular_sse41(intra_kernel_table& table);
// Stores the SSE2 planar kernels of the 8-bit row, or with `wide` of the 9- to 14-bit rows.
void register_intra_planar_sse2(intra_kernel_table& table, bool wide);

}  // namespace quorvane::dsp
