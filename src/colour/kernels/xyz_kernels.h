// Portable kernels of the cells into and out of X'Y'Z': integer YUV and RGB, B32F and Y32F to packed or planar
// X'Y'Z', and X'Y'Z' to integer YUV and RGB. Their parameter block is an xyz_encoder or an xyz_decoder
// (colour/xyz_pixels.h) with its tables built, or for Y32F one of the blocks below; the kernel's group, not the block,
// says whether the matrix runs in fixed or floating point.
#pragma once

#include "colour/kernels/float_yuv_kernels.h"
#include "colour/table/kernel_table.h"
#include "colour/xyz_pixels.h"

namespace quorvane::colour {

// The block of the Y32F to planar X'Y'Z' cell: the floats as a Y32F step reads them at the depth of the X'Y'Z'
// side, and the block of the X'Y'Z' arithmetic.
struct pxc_y32f_xyz_block {
    pxc_yuv_to_yuv_params_t floats;
    xyz_encoder encoder;
};

// The block of the planar X'Y'Z' to Y32F cell: the X'Y'Z' arithmetic into YUV codes of the X'Y'Z' depth, and the
// floats that a Y32F step writes from those codes.
struct pxc_xyz_y32f_block {
    pxc_yuv_to_yuv_params_t floats;
    xyz_decoder decoder;
};

void pxc_register_xyz_kernels(pxc_kernel_table_t& table);

}  // namespace quorvane::colour
