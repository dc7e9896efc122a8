// The sharpening kernels of auxiliary columns 46 and 47, every level and slot that the table holds, against the
// Laplacian written out here with the line's end samples standing in for the missing neighbours, and the gains
// their blocks carry.
#include "colour/kernels/sharpen_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "aux_kernels.h"

namespace quorvane::colour {
namespace {

TEST(SharpenKernels, BlocksCarryTheGainOfTheSetting) {
    for (const auto& [sharpness, gain] : {std::pair{0, 0}, std::pair{50, 48}, std::pair{-100, -31},
                                          std::pair{-500, -31}, std::pair{100, 96}, std::pair{-7, -1}}) {
        const pxc_sharpen_params_t p = pxc_sharpen_params(sharpness, 10);
        EXPECT_EQ(p.gain, gain) << sharpness;
        EXPECT_EQ(p.gain_shift, 8u);
        EXPECT_EQ(p.maximum, 1023);
        const pxc_sharpen_vec_t v = pxc_sharpen_vec(p, 10);
        EXPECT_EQ(v.gain[3], gain);
        EXPECT_EQ(v.clip_neg[7], 65536 - 1024);
        EXPECT_EQ(v.portable, &p);
    }
    EXPECT_EQ(pxc_sharpen_vec(pxc_sharpen_params(0, 8), 8).clip_neg[0], 0xFF00);
}

// Lines of every length up to 72 (the short, padded ones and those whose middle ends on each step phase of every
// level), random samples with runs at both limits, at an odd address, with guard bytes around the destination line.
TEST(SharpenKernels, EveryLevelAndSlotGivesTheLaplacian) {
    std::mt19937 random(5);
    const pxc_kernel_table_t& table = pxc_kernel_table();
    int checked = 0;
    // The last case holds 16-bit lines to 12-bit samples but one, the sample that sends its steps to the wide
    // arithmetic: a vector kernel must see it wherever it falls among a step's loads.
    for (const auto& [bits, one_wide] : {std::pair{8u, false}, {10u, false}, {16u, false}, {16u, true}}) {
        const std::size_t bytes = bits > 8 ? 2 : 1;
        const auto& cell =
            table.aux<pxc_aux_lines_fn>(bits > 8 ? pxc_aux_column::sharpen_16 : pxc_aux_column::sharpen_8);
        const std::int64_t top = (std::int64_t{1} << bits) - 1;
        for (const int sharpness : {100, 13, -100}) {
            const pxc_sharpen_params_t scalar = pxc_sharpen_params(sharpness, bits);
            const pxc_sharpen_vec_t vector = pxc_sharpen_vec(scalar, bits);
            checked +=
                testing::for_each_aux_kernel(cell, [&](int level, int slot, pxc_aux_lines_fn kernel, std::int32_t) {
                    for (std::int32_t n = 1; n <= 72; ++n) {
                        std::vector<std::int64_t> s[3];
                        std::vector<std::uint8_t> lines[3];
                        const std::uint32_t wide_at = random() % (3 * static_cast<std::uint32_t>(n));
                        for (int m = 0; m < 3; ++m) {
                            lines[m].assign(bytes * n + 1, 0);
                            for (std::int32_t x = 0; x < n; ++x) {
                                const std::uint32_t r = random();
                                std::int64_t v = r % 4 == 0 ? (r & 4 ? top : 0) : r % (top + 1);
                                if (one_wide) {
                                    v = static_cast<std::uint32_t>(m * n + x) == wide_at ? top : r % 4096;
                                }
                                s[m].push_back(v);
                                std::memcpy(&lines[m][1 + bytes * x], &v, bytes);  // little-endian host
                            }
                        }
                        std::vector<std::uint8_t> out(bytes * n + 9, 0xA5);
                        std::uint8_t* d[] = {out.data() + 1};
                        const std::uint8_t* w[] = {lines[0].data() + 1, lines[1].data() + 1, lines[2].data() + 1};
                        kernel(d, w, n, level == 0 ? static_cast<const void*>(&scalar) : &vector);
                        const std::string where = std::to_string(bits) + " bits, gain " + std::to_string(scalar.gain) +
                                                  ", level " + std::to_string(level) + ", slot " +
                                                  std::to_string(slot) + ", " + std::to_string(n) + " pixels";
                        for (std::int32_t x = 0; x < n; ++x) {
                            const auto at = [&](int m, std::int32_t i) { return s[m][std::clamp(i, 0, n - 1)]; };
                            std::int64_t neighbours = -at(1, x);
                            for (int m = 0; m < 3; ++m) {
                                neighbours += at(m, x - 1) + at(m, x) + at(m, x + 1);
                            }
                            const std::int64_t lap = 8 * at(1, x) - neighbours;
                            const std::int64_t want =
                                std::clamp<std::int64_t>(((lap * scalar.gain) >> 8) + at(1, x), 0, top);
                            std::int64_t got = 0;
                            std::memcpy(&got, &out[1 + bytes * x], bytes);
                            ASSERT_EQ(got, want) << where << ", pixel " << x;
                        }
                        ASSERT_EQ(out[0], 0xA5) << where;
                        ASSERT_EQ(out[1 + bytes * n], 0xA5) << where;
                    }
                });
        }
    }
    EXPECT_GE(checked, 9);  // the portable kernels of both columns at three gains
}

}  // namespace
}  // namespace quorvane::colour
