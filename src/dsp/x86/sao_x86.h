// SIMD kernels of the SAO table.
#pragma once

#include "dsp/sao/sao_table.h"

namespace quorvane::dsp {

// Stores the SSE4.1 SAO kernels over their slots of `table`, at every depth.
void register_sao_sse41(sao_kernel_table& table);

}  // namespace quorvane::dsp
