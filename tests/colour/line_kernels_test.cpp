#include "colour/kernels/line_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace quorvane::colour {
namespace {

void kernel_a(std::uint16_t*, const std::uint16_t*, int, const pxc_range_params_t&) {}
void kernel_b(std::uint16_t*, const std::uint16_t*, int, const pxc_range_params_t&) {}
void kernel_c(std::uint16_t*, const std::uint16_t*, int, const pxc_range_params_t&) {}

TEST(LineKernels, SelectionTakesTheHighestAllowedLevel) {
    kernel_slots<range_row_fn> slots;
    slots.level[0] = kernel_a;
    slots.level[1] = kernel_b;
    slots.level[3] = kernel_c;
    EXPECT_EQ(slots.best(0), kernel_c);
    EXPECT_EQ(slots.best(disabled_levels(pxc_flag_no_level3)), kernel_b);
    EXPECT_EQ(slots.best(disabled_levels(pxc_flag_no_level3 | pxc_flag_no_level1)), kernel_a);
}

TEST(LineKernels, PortableSlotsAreFilled) {
    const colour_kernel_table& t = colour_kernels();
    EXPECT_NE(t.yuv_to_rgb.level[0], nullptr);
    EXPECT_NE(t.rgb_to_yuv.level[0], nullptr);
}

}  // namespace
}  // namespace quorvane::colour
