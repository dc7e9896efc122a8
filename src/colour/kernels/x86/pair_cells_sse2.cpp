// The registrar of the SSE2 kernels of the cell table's format pairs: it calls those of each family of cells.
#include "colour/kernels/kernel_table.h"
#include "colour/kernels/x86/line_kernels_x86.h"

namespace quorvane::colour {

void register_sse2_pair_cells(pxc_kernel_table_t& table) {
    register_sse2_xyz_to_yuv(table);
    register_sse2_to_xyz(table);
    register_sse2_xyz_to_rgb(table);
    register_sse2_deep_yuv_repacks(table);
    register_sse2_xyz_repacks(table);
    register_sse2_yuv_repacks(table);
    register_sse2_rgb_repacks(table);
    register_sse2_yuv_packs(table);
    register_sse2_yuv_to_rgb(table);
    register_sse2_rgb_to_yuv_cells(table);
    register_sse2_deep_yuv_to_rgb(table);
    register_sse2_deep_rgb_to_yuv(table);
    register_sse2_four_one_one_cells(table);
}

}  // namespace quorvane::colour
