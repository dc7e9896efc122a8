// Portable repack kernels of the deep RGB layouts (AR10, AB10, DPX10 from and to R30P; b64a and A64L from and to
// R48P), of packed and planar XYZ (XYZ8, XYZ12), of float RGB from and to R24P, and of Y41P into CLJR and 411P.
#pragma once

#include "colour/table/kernel_table.h"

namespace quorvane::colour {

// Level 0, group C, of the cells these kernels serve.
void pxc_register_deep_repacks(pxc_kernel_table_t& table);

}  // namespace quorvane::colour
