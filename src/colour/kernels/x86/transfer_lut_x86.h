// The SIMD lines of the PQ <-> HLG transfer tables, one per instruction set, each in a file built for it alone.
// Every pixel is independent of its neighbours, so the lines run as pixel groups: nothing outside the line is read
// or written, and a pixel's result does not depend on where the line ends.
#pragma once

#include <cstdint>

#include "colour/kernels/x86/pixel_groups.h"
#include "colour/maths/hdr_transfer.h"

namespace quorvane::colour {

void transfer_lut_line_sse2(const transfer_lut& lut, std::uint16_t* const (&rgb)[3], std::uint32_t count);
void transfer_lut_line_sse41(const transfer_lut& lut, std::uint16_t* const (&rgb)[3], std::uint32_t count);
void transfer_lut_line_avx2(const transfer_lut& lut, std::uint16_t* const (&rgb)[3], std::uint32_t count);

// Runs group(rows, x) for the groups of `Width` pixels at x, in place on the line. `Group` is each file's own step,
// so no instance is shared between them.
template <std::uint32_t Width, typename Group>
void run_transfer_groups(std::uint16_t* const (&rgb)[3], std::uint32_t count, Group group) {
    const std::uint16_t* const in[3] = {rgb[0], rgb[1], rgb[2]};
    run_pixel_groups<Width>(rgb, in, count,
                            [&group](pixel_rows& rows, const_pixel_rows&, std::uint32_t x) { group(rows, x); });
}

}  // namespace quorvane::colour
