// Brightness: a signed offset added to every sample of one plane and clamped to the plane's codes, in auxiliary
// columns 44 (8-bit samples) and 45 (9 to 16 bits in 16-bit words). The stage owns two blocks: the scalar one for
// the portable kernels, the vector one for the SIMD kernels; both are read only while the jobs run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "colour/kernels/kernel_table.h"

namespace quorvane::colour {

struct pxc_offset_params_t {
    std::int16_t offset;  // the 8-bit kernels read its low byte only, which holds every 8-bit offset
    std::uint8_t plane;   // the line of the kernel's pointer arrays that holds the plane
    std::uint8_t reserved;
    // Scalar block: the highest code, 2^bits - 1. Vector block: what lies above it in the lane,
    // (255 or 65535) - (2^bits - 1).
    std::uint16_t maximum;
};
static_assert(sizeof(pxc_offset_params_t) == 6);
static_assert(offsetof(pxc_offset_params_t, plane) == 2 && offsetof(pxc_offset_params_t, maximum) == 4);

// The scalar block for `percent` (-100 .. 100) on samples of `bits` bits: the offset is
// trunc(((2^bits - 1) >> 1) * percent / 100) in single precision, so 100 gives 127 at 8 bits and -50 gives -63.
pxc_offset_params_t pxc_offset_params(int percent, std::uint32_t bits, std::uint8_t plane);
// The vector block of the same stage.
pxc_offset_params_t pxc_offset_vec(const pxc_offset_params_t& scalar, std::uint32_t bits);

// The portable kernels of columns 44 and 45; 16-bit samples may lie at any address.
void pxc_register_offset_kernels(pxc_kernel_table_t& table);

}  // namespace quorvane::colour
