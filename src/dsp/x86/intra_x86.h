// SIMD kernels of the intra table.
#pragma once

#include "dsp/intra/intra_table.h"

namespace quorvane::dsp {

// Stores the angular kernels of the SSE4.1 level over their slots of `table`, at every depth and size.
void register_intra_angular_sse41(intra_kernel_table& table);

}  // namespace quorvane::dsp
