// The brightness kernels of auxiliary columns 44 and 45, every level and slot that the table holds, against
// clamp(sample + offset, 0, 2^bits - 1), and the offsets their blocks carry.
#include "colour/kernels/offset_kernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "aux_kernels.h"

namespace quorvane::colour {
namespace {

TEST(OffsetKernels, BlocksCarryTheOffsetOfTheSetting) {
    struct offset_case {
        int percent;
        std::uint32_t bits;
        int offset;
        int gap;  // the vector block's room above the highest code
    };
    for (const offset_case& c : {offset_case{0, 8, 0, 0}, offset_case{100, 8, 127, 0}, offset_case{-100, 8, -127, 0},
                                 offset_case{-50, 8, -63, 0}, offset_case{100, 10, 511, 64512},
                                 offset_case{-100, 10, -511, 64512}, offset_case{100, 16, 32767, 0}}) {
        const pxc_offset_params_t p = pxc_offset_params(c.percent, c.bits, 0);
        EXPECT_EQ(p.offset, c.offset) << c.percent << " at " << c.bits << " bits";
        EXPECT_EQ(p.maximum, (1u << c.bits) - 1);
        EXPECT_EQ(pxc_offset_vec(p, c.bits).maximum, c.gap) << c.bits << " bits";
        EXPECT_EQ(pxc_offset_vec(p, c.bits).offset, p.offset);
    }
}

// Random samples with the limits' neighbours among them, at an odd address and with guard bytes around the
// destination, over counts that are whole multiples of each group's granularity.
TEST(OffsetKernels, EveryLevelAndSlotClampsTheSum) {
    std::mt19937 random(11);
    const pxc_kernel_table_t& table = pxc_kernel_table();
    int checked = 0;
    for (const std::uint32_t bits : {8u, 10u, 12u, 16u}) {
        const std::size_t bytes = bits > 8 ? 2 : 1;
        const auto& cell = table.aux<pxc_aux_lines_fn>(bits > 8 ? pxc_aux_column::offset_16 : pxc_aux_column::offset_8);
        const std::uint32_t top = (1u << bits) - 1;
        for (const int percent : {100, 37, -1, -100}) {
            const pxc_offset_params_t scalar = pxc_offset_params(percent, bits, 0),
                                      vector = pxc_offset_vec(scalar, bits);
            checked += testing::for_each_aux_kernel(
                cell, [&](int level, int slot, pxc_aux_lines_fn kernel, std::int32_t granularity) {
                    const std::int32_t n = 5 * std::max(granularity, 1);
                    std::vector<std::uint8_t> in(bytes * n + 1), out(bytes * n + 17, 0xA5);
                    std::vector<std::uint32_t> samples(n);
                    for (std::int32_t i = 0; i < n; ++i) {
                        const std::uint32_t edges[] = {0, 1, top - 1, top, top / 2};
                        samples[i] = i < 5 ? edges[i] : random() % (top + 1);
                        std::memcpy(&in[1 + bytes * i], &samples[i], bytes);  // little-endian host
                    }
                    std::uint8_t* d[] = {out.data() + 1};
                    const std::uint8_t* s[] = {in.data() + 1};
                    kernel(d, s, n, level == 0 ? &scalar : &vector);
                    const std::string where = std::to_string(bits) + " bits, " + std::to_string(percent) + "%, level " +
                                              std::to_string(level) + ", slot " + std::to_string(slot);
                    for (std::int32_t i = 0; i < n; ++i) {
                        std::uint32_t got = 0;
                        std::memcpy(&got, &out[1 + bytes * i], bytes);
                        const std::int64_t want =
                            std::clamp<std::int64_t>(std::int64_t{samples[i]} + scalar.offset, 0, top);
                        ASSERT_EQ(got, static_cast<std::uint32_t>(want)) << where << ", sample " << i;
                    }
                    EXPECT_EQ(out[0], 0xA5) << where;
                    EXPECT_EQ(out[1 + bytes * n], 0xA5) << where;
                });
        }
    }
    EXPECT_GE(checked, 16);  // the portable kernels of both columns at four offsets and two depths each
}

}  // namespace
}  // namespace quorvane::colour
