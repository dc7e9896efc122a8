// Sharpening: each sample plus a scaled Laplacian of its 3 x 3 neighbourhood, in auxiliary columns 46 (8-bit
// samples) and 47 (9 to 16 bits in 16-bit words). The kernels take a window of three lines (above, centre, below)
// and write one; a line driver pads each window line with its own first and last sample, so the first and the last
// pixel of a line see themselves as the missing neighbour. The stage owns a scalar block for the portable routine
// and a vector block for the SSE2 routine; both are read only while the jobs run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "colour/kernels/kernel_table.h"

namespace quorvane::colour {

struct pxc_sharpen_params_t {
    std::int16_t gain;
    std::uint8_t reserved0[2];
    std::uint32_t gain_shift;  // always 8
    std::uint8_t plane;        // the line of the destination array to write; the window's lines follow it
    std::uint8_t reserved1;
    std::uint16_t maximum;  // 2^bits - 1
};
static_assert(sizeof(pxc_sharpen_params_t) == 12);
static_assert(offsetof(pxc_sharpen_params_t, gain_shift) == 4 && offsetof(pxc_sharpen_params_t, plane) == 8 &&
              offsetof(pxc_sharpen_params_t, maximum) == 10);

struct alignas(16) pxc_sharpen_vec_t {
    std::int32_t gain[4];
    std::uint16_t clip_neg[8];  // 65536 - 2^bits: the room above the highest code in a 16-bit lane
    const pxc_sharpen_params_t* portable;
    std::uint8_t reserved[8];
};
static_assert(sizeof(pxc_sharpen_vec_t) == 48 && offsetof(pxc_sharpen_vec_t, portable) == 32);

// The blocks of a stage for the settings' sharpness on samples of `bits` bits: strength v below -100 gives -100,
// up to 0 itself, below 100 three times itself, else 300; gain = trunc(strength * 0.32 + 0.5) in single precision
// (300 gives 96, -100 gives -31). The vector block points at the scalar one.
pxc_sharpen_params_t pxc_sharpen_params(int sharpness, std::uint32_t bits);
pxc_sharpen_vec_t pxc_sharpen_vec(const pxc_sharpen_params_t& scalar, std::uint32_t bits);

// The routines behind the kernels: `count` outputs of window lines 0 to 2, each line readable one sample before
// and one after the run. Sample is std::uint8_t or std::uint16_t (read at any address).
using pxc_sharpen_routine_fn = void (*)(std::uint8_t* const* destination, const std::uint8_t* const* window,
                                        std::int32_t count, const void* block);

// One line through the driver: the padded ends through `edge` with the scalar block, the middle (whole steps of
// four) through `main` with `main_block`; a line of fewer than six pixels through `edge` alone.
template <typename Sample>
void pxc_sharpen_line(std::uint8_t* const* destination, const std::uint8_t* const* window, std::int32_t count,
                      const void* main_block, const pxc_sharpen_params_t& edge_block, pxc_sharpen_routine_fn main,
                      pxc_sharpen_routine_fn edge);

// The portable routine of each width.
void pxc_sharpen_body_8(std::uint8_t* const* destination, const std::uint8_t* const* window, std::int32_t count,
                        const void* block);
void pxc_sharpen_body_16(std::uint8_t* const* destination, const std::uint8_t* const* window, std::int32_t count,
                         const void* block);

// The portable kernels of columns 46 and 47.
void pxc_register_sharpen_kernels(pxc_kernel_table_t& table);

}  // namespace quorvane::colour
