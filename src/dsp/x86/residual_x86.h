// SIMD kernels of the residual table, one registration function per file.
#pragma once

#include "dsp/residual/residual_table.h"

namespace quorvane::dsp {

// Stores the SSE2 inverse transforms over every transform slot of `table`.
void register_inverse_transform_sse2(residual_kernel_table& table);
// Stores the SSE2 transform skip, rotation, RDPCM, cross-component prediction and residual additions.
void register_residual_tools_sse2(residual_kernel_table& table);

}  // namespace quorvane::dsp
