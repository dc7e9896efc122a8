// SIMD kernels of the inter-prediction tables, one registration function per file.
#pragma once

#include "dsp/inter/inter_table.h"

namespace quorvane::dsp {

// Store the SSE2 kernels over every slot of their part of `table`, at every depth.
void register_inter_luma_sse2(inter_kernel_table& table);
void register_inter_chroma_sse2(inter_kernel_table& table);
void register_inter_bi_sse2(inter_kernel_table& table);
// Store the SSSE3 kernels over the 8-bit luma and chroma filter slots; copies keep their SSE2 kernels.
void register_inter_ssse3(inter_kernel_table& table);
// Store the SSE4.1 kernels over the deep slots.
void register_deep_prediction_sse41(inter_kernel_table& table);

}  // namespace quorvane::dsp
