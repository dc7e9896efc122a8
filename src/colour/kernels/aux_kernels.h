// Portable line kernels of the overlay and colorimetry cells. They work on the converter's 16-bit component rows,
// whatever the samples' depth, and take the auxiliary call form: destination line pointers, source line pointers, the
// pixel count, the parameter block.
#pragma once

#include <cstdint>

#include "colour/kernels/kernel_table.h"
#include "colour/kernels/line_kernels.h"
#include "colour/maths/hdr_transfer.h"
#include "colour/maths/matrix_params.h"
#include "colour/records.h"

namespace quorvane::colour {

// The overlays of a list drawn over one line, copied first from source line 0. The stage sets the row (in the
// plane's rows) before each call. On a chroma plane every non-zero overlay sample gives neutral chroma; on luma
// OVERLAY_LOGO blends by the cube of the sample, OVERLAY_OSD writes the sample scaled from its depth to the
// plane's. OVERLAY_LOGO samples are bytes; OVERLAY_OSD samples are bytes, or 16-bit words when their depth is above 8.
struct pxc_overlay_line_params_t {
    const pxc_overlay_t* overlays;
    std::uint32_t bits;
    std::uint32_t luma;  // 1 on the luma plane
    std::uint32_t row;
    std::uint32_t horizontal;  // the plane's subsampling divisors
    std::uint32_t vertical;
    std::uint32_t osd_bits;  // depth of the OVERLAY_OSD samples: the source's luma depth
};

// The change of transfer characteristics on three 16-bit full-range planes Y, Cr, Cb (column 43): YUV to R'G'B'
// with the source's matrix, the instance's transfer curves on R', G', B', R'G'B' back to YUV with the
// destination's. The kernel writes the destination planes, which may be the source planes.
struct pxc_colorimetry_params_t {
    pxc_yuv_to_rgb_params_t to_rgb;
    pxc_rgb_to_yuv_params_t to_yuv;
    const transfer_state* state;
};

// Level 0 of the overlay columns (48 and 49) and every level of the colorimetry column (43) that the processor has;
// brightness and sharpness take the line-kernel slots.
void pxc_register_aux_kernels(pxc_kernel_table_t& table);

// The kernel that the selection takes from an auxiliary cell of the row form (the overlay and colorimetry
// columns) at the levels `disabled` leaves. These cells' kernels take lines of any length, so a stage runs its
// whole lines through it.
pxc_aux_row_fn pxc_aux_row_kernel(pxc_aux_column column, level_mask disabled);

}  // namespace quorvane::colour
