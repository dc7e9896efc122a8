// The limit tables of the below-left and above-right spatial candidates against the worked tables of a 64x64 CTB
// (from the z-scan availability of H.265 6.4.1 by hand), and the smaller CTBs, whose tables are the top-left
// corners of those but for the CTB's own height and width where the left or upper CTB answers.
#include <gtest/gtest.h>

#include "recon/neighbour_limits.h"

namespace dec_hevc_core {
namespace {

constexpr uint8_t below_left_64[8][8] = {
    {64, 8, 16, 8, 32, 8, 16, 8}, {56, 8, 8, 8, 24, 8, 8, 8}, {48, 8, 16, 8, 16, 8, 16, 8}, {40, 8, 8, 8, 8, 8, 8, 8},
    {32, 8, 16, 8, 32, 8, 16, 8}, {24, 8, 8, 8, 24, 8, 8, 8}, {16, 8, 16, 8, 16, 8, 16, 8}, {8, 8, 8, 8, 8, 8, 8, 8},
};

constexpr uint8_t above_right_64[8][8] = {
    {64, 8, 16, 8, 32, 8, 16, 8}, {8, 7, 8, 7, 8, 7, 8, 7}, {16, 8, 15, 7, 16, 8, 15, 7}, {8, 7, 8, 7, 8, 7, 8, 7},
    {32, 8, 16, 8, 31, 8, 15, 7}, {8, 7, 8, 7, 8, 7, 8, 7}, {16, 8, 15, 7, 16, 8, 15, 7}, {8, 7, 8, 7, 8, 7, 8, 7},
};

TEST(NeighbourLimits, MatchTheWorkedTablesOfEveryCtbSize) {
    for (int log2 = 4; log2 <= 6; ++log2) {
        const int blocks = 1 << (log2 - 3);
        const int size = 1 << log2;
        const neighbour_limit_table& below_left = below_left_limit_table[size_t(log2 - 4)];
        const neighbour_limit_table& above_right = above_right_limit_table[size_t(log2 - 4)];
        for (int by = 0; by < blocks; ++by) {
            for (int bx = 0; bx < blocks; ++bx) {
                const size_t i = size_t(by * blocks + bx);
                const int want_below_left = bx == 0 ? size - 8 * by : below_left_64[by][bx];
                const int want_above_right = bx == 0 && by == 0 ? size : above_right_64[by][bx];
                EXPECT_EQ(below_left[i], want_below_left) << "CTB " << size << " block " << bx << ", " << by;
                EXPECT_EQ(above_right[i], want_above_right) << "CTB " << size << " block " << bx << ", " << by;
            }
        }
    }
}

// The rows of 16 given for the intra table, and its mirrored reading against the z-scan order itself.
TEST(NeighbourLimits, IntraTableAnswersTopRightAndMirroredBelowLeft) {
    constexpr uint8_t row[16] = {1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0};
    constexpr uint8_t last_row[16] = {1, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0};
    for (int z = 0; z < 64; ++z) {
        EXPECT_EQ(intra_avail_table[size_t(z)], z < 48 ? row[z % 16] : last_row[z % 16]) << z;
    }
    // Blocks of 4 samples in a 32x32 group: below-left of (bx, by) is (bx - 1, by + 1).
    for (int by = 0; by < 7; ++by) {
        for (int bx = 1; bx < 8; ++bx) {
            const unsigned z = zorder_index(4 * bx, 4 * by);
            const bool before = zorder_index(4 * (bx - 1), 4 * (by + 1)) < z;
            EXPECT_EQ(intra_avail_table[63 - z] == 0, before) << bx << ", " << by;
        }
    }
}

}  // namespace
}  // namespace dec_hevc_core
