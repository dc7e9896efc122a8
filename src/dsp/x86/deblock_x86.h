// SIMD kernels of the deblocking table.
#pragma once

#include "dsp/deblock/deblock_table.h"

namespace quorvane::dsp {

// Stores the SSE2 kernels of the both-sides slots of `table`, and of the horizontal luma pair, at 8 to 11 bits
// (chroma to 12).
void register_deblock_sse2(deblock_kernel_table& table);
// Stores the SSSE3 kernels of the luma both-sides slots and of the horizontal luma pair, at 8 to 11 bits.
void register_deblock_ssse3(deblock_kernel_table& table);

}  // namespace quorvane::dsp
