// Portable repack kernels between YUV layouts that move samples without arithmetic: chroma planes interleaved and
// split (NV12, NV21, NV24 and the 16-bit P0xx and P2xx families), grey to planar 4:2:2 with neutral chroma, the
// byte reversal between VUYA and AYUV, packed 4:4:4 to planar, planar to packed 4:2:2 (YUY2, Y211, Y210) and the
// 4:1:1 layouts CLJR, Y41P and 411P.
#pragma once

#include "colour/table/kernel_table.h"

namespace quorvane::colour {

// Level 0, group C, of the cells these kernels serve.
void pxc_register_yuv_repacks(pxc_kernel_table_t& table);

}  // namespace quorvane::colour
