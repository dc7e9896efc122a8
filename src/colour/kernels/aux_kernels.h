// Portable line kernels of the overlay cells. They work on the converter's 16-bit component rows, whatever the
// samples' depth, and take the auxiliary call form: destination line pointers, source line pointers, the pixel
// count, the parameter block.
#pragma once

#include <cstdint>

#include "colour/records.h"
#include "colour/table/kernel_table.h"

namespace quorvane::colour {

using pxc_aux_row_fn = void (*)(std::uint16_t* const* destination, const std::uint16_t* const* source,
                                std::int32_t count, const void* params);

// The overlays of a list drawn over one line, copied first from source line 0. The stage sets the row (in the
// plane's rows) before each call. On a chroma plane every non-zero overlay sample gives neutral chroma; on luma
// OVERLAY_LOGO blends by the cube of the sample, OVERLAY_OSD writes the sample scaled to the depth.
struct pxc_overlay_line_params_t {
    const pxc_overlay_t* overlays;
    std::uint32_t bits;
    std::uint32_t luma;  // 1 on the luma plane
    std::uint32_t row;
    std::uint32_t horizontal;  // the plane's subsampling divisors
    std::uint32_t vertical;
};

// Level 0 of the overlay columns (48 and 49); brightness and sharpness take the line-kernel slots.
void pxc_register_aux_kernels(pxc_kernel_table_t& table);

// The level-0 kernel of an auxiliary cell, typed.
inline pxc_aux_row_fn pxc_aux_kernel(pxc_aux_column column) {
    return reinterpret_cast<pxc_aux_row_fn>(
        pxc_kernel_table().aux(column).levels[0].groups[static_cast<int>(pxc_kernel_group::C)].slots[0]);
}

}  // namespace quorvane::colour
