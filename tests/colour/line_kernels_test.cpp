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
    for (int wide = 0; wide < 2; ++wide) {
        for (int real = 0; real < 2; ++real) {
            EXPECT_NE(t.yuv_to_rgb[wide][real].level[0], nullptr);
            EXPECT_NE(t.rgb_to_yuv[wide][real].level[0], nullptr);
        }
    }
}

// Hand-worked words: fields at bits 22, 12 and 2 of a big-endian word (DPX10, whose cells put blue at the top and
// red at bit 2), and Y410's Cb, Y and Cr from bit 0 of a little-endian one.
TEST(LineKernels, PortableFieldWordsTakeTheirByteOrder) {
    const std::uint16_t first[2] = {1023, 0x155}, second[2] = {0, 0x2AA}, third[2] = {1, 0x3FF};
    const std::uint16_t* const components[3] = {first, second, third};
    std::uint8_t words[8] = {};
    colour_kernels().pack_fields.level[0](words, components, nullptr, 2, {{22, 12, 2}, 0, true});
    // 1023 << 22 | 1 << 2 = 0xFFC00004; 0x155 << 22 | 0x2AA << 12 | 0x3FF << 2 = 0x556AAFFC.
    const std::uint8_t dpx10[8] = {0xFF, 0xC0, 0x00, 0x04, 0x55, 0x6A, 0xAF, 0xFC};
    EXPECT_TRUE(std::equal(words, words + 8, dpx10));
    colour_kernels().pack_fields.level[0](words, components, nullptr, 1, {{0, 10, 20}, 3u << 30, false});
    // 1023 | 0 << 10 | 1 << 20 | 3 << 30 = 0xC01003FF.
    const std::uint8_t y410[4] = {0xFF, 0x03, 0x10, 0xC0};
    EXPECT_TRUE(std::equal(words, words + 4, y410));
}

// b64a: alpha, red, green and blue as big-endian 16-bit samples; Y416 the same words little-endian.
TEST(LineKernels, PortableWordPixelsTakeTheirByteOrder) {
    const std::uint16_t red = 0x1234, green = 0xABCD, blue = 0x00FF;
    const std::uint16_t* const components[4] = {nullptr, &red, &green, &blue};
    std::uint8_t pixel[8] = {};
    colour_kernels().pack4_wide.level[0](pixel, components, 0xFFFF, 1, true);
    const std::uint8_t b64a[8] = {0xFF, 0xFF, 0x12, 0x34, 0xAB, 0xCD, 0x00, 0xFF};
    EXPECT_TRUE(std::equal(pixel, pixel + 8, b64a));
    colour_kernels().pack4_wide.level[0](pixel, components, 0xFFFF, 1, false);
    const std::uint8_t y416[8] = {0xFF, 0xFF, 0x34, 0x12, 0xCD, 0xAB, 0xFF, 0x00};
    EXPECT_TRUE(std::equal(pixel, pixel + 8, y416));
}

}  // namespace
}  // namespace quorvane::colour
