/*
 * Checks that a set of kernels filed by level yields the highest level that is both filled and
 * left enabled by the flags.
 */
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
    // Level 2 is not filled here, so disabling level 3 takes the choice past it to level 1.
    EXPECT_EQ(slots.best(disabled_levels(pxc_flag_no_level3)), kernel_b);
    EXPECT_EQ(slots.best(disabled_levels(pxc_flag_no_level3 | pxc_flag_no_level1)), kernel_a);
}

}  // namespace
}  // namespace quorvane::colour
