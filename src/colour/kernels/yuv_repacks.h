// Portable repack kernels between YUV layouts that move samples without arithmetic: chroma planes interleaved and
// split (NV12, NV21, NV24 and the 16-bit P0xx and P2xx families), grey to planar 4:2:2 with neutral chroma, the
// byte reversal between VUYA and AYUV, packed 4:4:4 to planar, planar to packed 4:2:2 (YUY2, Y211, Y210) and the
// 4:1:1 layouts CLJR, Y41P and 411P.
#pragma once

#include "colour/table/kernel_table.h"

namespace quorvane::colour {

// A semi-planar layout and the planar layout whose two chroma planes it interleaves; its kernels run both ways.
struct semi_planar_pair {
    pxc_format_id planar, interleaved;
};
inline constexpr semi_planar_pair semi_planar_8bit[] = {
    {pxc_format_id::YV24, pxc_format_id::NV24},
    {pxc_format_id::YV12, pxc_format_id::NV12},
    {pxc_format_id::YV12, pxc_format_id::NV21},
};
inline constexpr semi_planar_pair semi_planar_16bit[] = {
    {pxc_format_id::W210, pxc_format_id::fmt210P}, {pxc_format_id::W216, pxc_format_id::P210},
    {pxc_format_id::W216, pxc_format_id::P216},    {pxc_format_id::W010, pxc_format_id::fmt010P},
    {pxc_format_id::W016, pxc_format_id::P010},    {pxc_format_id::W016, pxc_format_id::P016},
};

// Level 0, group C, of the cells these kernels serve.
void pxc_register_yuv_repacks(pxc_kernel_table_t& table);

}  // namespace quorvane::colour
