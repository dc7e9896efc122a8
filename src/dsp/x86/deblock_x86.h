// SIMD kernels of the deblocking table.
#pragma once

#include "dsp/deblock/deblock_table.h"

namespace quorvane::dsp {

// Store the SSE2 or the SSSE3 kernels into every luma, chroma and pair slot of `table`, at every depth and
// for every set of writable sides.
void register_deblock_sse2(deblock_kernel_table& table);
void register_deblock_ssse3(deblock_kernel_table& table);

}  // namespace quorvane::dsp
