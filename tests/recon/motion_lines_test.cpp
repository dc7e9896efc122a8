#include <gtest/gtest.h>

#include <array>

#include "syntax/entropy.h"

namespace dec_hevc_core {
namespace {

// A large block's motion goes only to the 8x8 blocks (one cache line of four entries each) that hold a unit on one
// of its sides, which the spatial candidates and deblocking read, or the first unit of a 16x16 block, which the
// collocated motion reads. Line counts worked by hand on the 8x8 grid of each block.
TEST(MotionLines, LargeBlocksWriteTheirSidesAndEvery16x16BlocksFirstUnit) {
    struct row {
        int x0, y0, width, height;
        int lines;
    };
    const row rows[] = {
        {0, 0, 64, 64, 37},   // 28 on the sides, 9 inside at even 8x8 places
        {32, 0, 32, 32, 13},  // 12 on the sides, one inside at (48, 16)
        {0, 32, 64, 32, 23},  // 20 on the sides, (16 | 32 | 48, 48) inside
        {16, 0, 48, 64, 30},  // 24 on the sides, (32 | 48, 16 | 32 | 48) inside
        {0, 16, 64, 48, 30},  // the same, turned
        {32, 32, 32, 32, 13},
    };
    for (const row& r : rows) {
        std::array<int, 256> writes{};
        int lines = 0;
        for_each_read_line(r.x0, r.y0, r.width, r.height, [&](unsigned z) {
            ASSERT_EQ(z % 4, 0u);
            ++lines;
            for (unsigned u = 0; u < 4; ++u) {
                ++writes[z + u];
            }
        });
        EXPECT_EQ(lines, r.lines) << r.x0 << "," << r.y0 << " " << r.width << "x" << r.height;
        for (int y = 0; y < 64; y += 4) {
            for (int x = 0; x < 64; x += 4) {
                const int count = writes[zorder_index(x, y)];
                const bool inside = x >= r.x0 && x < r.x0 + r.width && y >= r.y0 && y < r.y0 + r.height;
                const bool side = x == r.x0 || y == r.y0 || x == r.x0 + r.width - 4 || y == r.y0 + r.height - 4;
                const bool first_of_16x16 = x % 16 == 0 && y % 16 == 0;
                if (!inside) {
                    EXPECT_EQ(count, 0) << "outside at " << x << "," << y;
                } else if (side || first_of_16x16) {
                    EXPECT_EQ(count, 1) << "read unit at " << x << "," << y;
                } else {
                    EXPECT_LE(count, 1) << "at " << x << "," << y;
                }
            }
        }
    }
}

}  // namespace
}  // namespace dec_hevc_core
