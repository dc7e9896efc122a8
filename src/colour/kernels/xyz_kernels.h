// Portable kernels of the cells into and out of X'Y'Z': integer YUV and RGB, B32F and Y32F to packed or planar
// X'Y'Z', and X'Y'Z' to integer YUV, RGB and Y32F. Their parameter block is an xyz_encoder or an xyz_decoder
// (colour/xyz_pixels.h) with its tables built; the kernel's group, not the block, says whether the matrix runs in
// fixed or floating point. Y32F meets the X'Y'Z' codes as xyz_float_codes says.
#pragma once

#include "colour/table/kernel_table.h"
#include "colour/xyz_pixels.h"

namespace quorvane::colour {

void pxc_register_xyz_kernels(pxc_kernel_table_t& table);

}  // namespace quorvane::colour
