// SIMD kernels of the deblocking table.
#pragma once

#include "dsp/deblock/deblock_table.h"

namespace quorvane::dsp {

// Stores the SSE2 kernels of the four 8-bit both-sides slots of `table`.
void register_deblock_sse2(deblock_kernel_table& table);

}  // namespace quorvane::dsp
