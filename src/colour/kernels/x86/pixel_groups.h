// Runs a kernel of whole pixel groups over three planes of 16-bit samples, for kernels whose pixels are independent
// of their neighbours: the groups that fit run on the planes themselves, and the last few pixels through a padded
// group of their own. Nothing outside the count is read or written, a pixel's result does not depend on where the
// line ends, and the output planes may be the input planes.
#pragma once

#include <cstdint>
#include <cstring>

namespace quorvane::colour {

using pixel_rows = std::uint16_t* const[3];
using const_pixel_rows = const std::uint16_t* const[3];

// group(out, in, x) converts the `Width` pixels at x of `in` into `out`.
template <std::uint32_t Width, typename Group>
void run_pixel_groups(pixel_rows& out, const_pixel_rows& in, std::uint32_t count, Group group) {
    std::uint32_t x = 0;
    for (; x + Width <= count; x += Width) {
        group(out, in, x);
    }
    if (x == count) {
        return;
    }
    std::uint16_t pad[3][Width] = {};
    std::uint16_t* const rows[3] = {pad[0], pad[1], pad[2]};
    const std::uint16_t* const padded[3] = {pad[0], pad[1], pad[2]};
    const std::size_t bytes = std::size_t{count - x} * sizeof(std::uint16_t);
    for (int k = 0; k < 3; ++k) {
        std::memcpy(pad[k], in[k] + x, bytes);
    }
    group(rows, padded, 0);
    for (int k = 0; k < 3; ++k) {
        std::memcpy(out[k] + x, pad[k], bytes);
    }
}

}  // namespace quorvane::colour
