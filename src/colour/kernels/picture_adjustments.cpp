// The portable kernels of the picture adjustments: brightness and sharpening of one row.
#include <cstdint>

#include "colour/kernels/line_kernels.h"

namespace quorvane::colour {
namespace {

// Taking 64-bit values lets callers pass sums that are still out of range, negative ones included.
std::uint16_t clamp_to(std::int64_t v, std::int64_t maximum) {
    return static_cast<std::uint16_t>(v < 0 ? 0 : (v > maximum ? maximum : v));
}

void brightness_row_c(std::uint16_t* destination, const std::uint16_t* source, std::uint32_t count, std::int32_t offset,
                      std::int32_t maximum) {
    for (std::uint32_t x = 0; x < count; ++x) {
        destination[x] = clamp_to(std::int64_t{source[x]} + offset, maximum);
    }
}

// Adds a scaled difference between the pixel and its eight neighbours, so flat areas stay
// unchanged. A gain of 256 stands for 1: a pixel of 110 among 100s gives lap 80, and gain 64 adds
// 20. The destination must not overlap the three source rows, because later pixels still read
// their left neighbour unsharpened.
void sharpen_row_c(std::uint16_t* destination, const sharpen_rows& r, std::uint32_t begin, std::uint32_t end) {
    const std::int64_t last = static_cast<std::int64_t>(r.width) - 1;
    for (std::uint32_t x = begin; x < end; ++x) {
        // At the row's ends the edge column stands in for the missing neighbour.
        const std::uint32_t l = x > 0 ? x - 1 : 0;
        const std::uint32_t right = static_cast<std::int64_t>(x) < last ? x + 1 : x;
        const std::int32_t lap = 8 * r.row[x] - (r.above[l] + r.above[x] + r.above[right] + r.row[l] + r.row[right] +
                                                 r.below[l] + r.below[x] + r.below[right]);
        destination[x] = clamp_to(((std::int64_t{lap} * r.gain) >> 8) + r.row[x], r.maximum);
    }
}

}  // namespace

void register_portable_adjustments(colour_kernel_table& table) {
    table.brightness.level[0] = brightness_row_c;
    table.sharpen.level[0] = sharpen_row_c;
}

}  // namespace quorvane::colour
