// SIMD kernels of the deblocking table.
#pragma once

#include "dsp/deblock/deblock_table.h"

namespace quorvane::dsp {

// Stores the SSE2 kernels of the four 8-bit both-sides slots of `table`.
void register_deblock_sse2(deblock_kernel_table& table);
// Stores the SSSE3 kernels of the two 8-bit luma both-sides slots.
void register_deblock_ssse3(deblock_kernel_table& table);

}  // namespace quorvane::dsp
