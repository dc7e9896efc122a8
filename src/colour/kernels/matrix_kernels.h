// Portable YUV to RGB and RGB to YUV kernels of the format-pair cells: 8-bit packed and planar YUV 4:4:4 with the
// 8-bit RGB layouts, the 16-bit planar pairs (W4nn and RnnP) and DPX10, each in fixed point (group A) and floating
// point (group B). Their parameter block is the step's pxc_yuv_to_rgb_params_t or pxc_rgb_to_yuv_params_t.
#pragma once

#include "colour/table/kernel_table.h"

namespace quorvane::colour {

// Level 0, groups A and B, of the cells these kernels serve.
void pxc_register_matrix_kernels(pxc_kernel_table_t& table);

}  // namespace quorvane::colour
