// The SIMD lines of the PQ <-> HLG transfer tables, one per instruction set, each in a file built for it alone.
// Every pixel is independent of its neighbours, so the lines run whole groups over the line and the last few pixels
// through a padded group of their own: nothing outside the line is read or written, and a pixel's result does not
// depend on where the line ends.
#pragma once

#include <cstdint>
#include <cstring>

#include "colour/hdr_transfer.h"

namespace quorvane::colour {

void transfer_lut_line_sse2(const transfer_lut& lut, std::uint16_t* const (&rgb)[3], std::uint32_t count);
void transfer_lut_line_sse41(const transfer_lut& lut, std::uint16_t* const (&rgb)[3], std::uint32_t count);
void transfer_lut_line_avx2(const transfer_lut& lut, std::uint16_t* const (&rgb)[3], std::uint32_t count);

// Runs group(rows, x) for the groups of `Width` pixels at x over the line, then once more on a copy of the
// remaining pixels padded with black. `Group` is each file's own step, so no instance is shared between them.
template <std::uint32_t Width, typename Group>
void run_transfer_groups(std::uint16_t* const (&rgb)[3], std::uint32_t count, Group group) {
    std::uint32_t x = 0;
    for (; x + Width <= count; x += Width) {
        group(rgb, x);
    }
    if (x == count) {
        return;
    }
    std::uint16_t pad[3][Width] = {};
    std::uint16_t* const rows[3] = {pad[0], pad[1], pad[2]};
    const std::size_t bytes = std::size_t{count - x} * sizeof(std::uint16_t);
    for (int k = 0; k < 3; ++k) {
        std::memcpy(pad[k], rgb[k] + x, bytes);
    }
    group(rows, 0);
    for (int k = 0; k < 3; ++k) {
        std::memcpy(rgb[k] + x, pad[k], bytes);
    }
}

}  // namespace quorvane::colour
