// What a block's left column and upper row hold that is decoded before it, by the block's place in its CTB: the
// availability of the below-left and above-right neighbours (H.265 6.4.1, 6.4.2) without a z-scan comparison per
// neighbour. Constant tables.
//
// For the spatial motion candidates, one table per CTB size (16, 32, 64) of each kind, indexed by the raster index
// of the coding unit's first 8x8 block in the CTB (row by, column bx, in units of 8 samples).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "syntax/zorder.h"

namespace dec_hevc_core {

using neighbour_limit_table = std::array<uint8_t, 64>;

// The largest power of two dividing v, or `none` for 0.
constexpr int lowest_bit(int v, int none) {
    return v == 0 ? none : v & -v;
}

// Rows of the column x - 1 decoded before the unit at (x, y), counted from y. In the CTB's first column the
// left CTB is complete down to its bottom row; elsewhere the column belongs to the aligned block of the largest
// size that ends at x, decoded down to that block's bottom.
constexpr neighbour_limit_table make_below_left_limits(int ctb_log2) {
    neighbour_limit_table limits{};
    const int blocks = 1 << (ctb_log2 - 3);
    for (int by = 0; by < blocks; ++by) {
        for (int bx = 0; bx < blocks; ++bx) {
            const int s = lowest_bit(bx, blocks);
            const int index = by * blocks + bx;
            limits[size_t(index)] = static_cast<uint8_t>(bx == 0 ? (blocks - by) * 8 : 8 * (s - by % s));
        }
    }
    return limits;
}

// How far right of x the row y - 1 is decoded before the unit at (x, y): up to the last sample of the last 4x4
// unit before the first one that lies beyond the CTB or comes after (x, y) in z-scan order, looking no further
// than the largest coding unit that can start at (x, y). In the CTB's top row the row above lies in the CTBs
// above, decoded as far as that coding unit's width.
constexpr neighbour_limit_table make_above_right_limits(int ctb_log2) {
    neighbour_limit_table limits{};
    const int size = 1 << ctb_log2;
    const int blocks = size >> 3;
    for (int by = 0; by < blocks; ++by) {
        for (int bx = 0; bx < blocks; ++bx) {
            const int x = 8 * bx;
            const int y = 8 * by;
            const int reach = 8 * std::min(lowest_bit(bx, blocks), lowest_bit(by, blocks));
            int limit = reach;
            if (by != 0) {
                for (int o = 4; o <= reach; o += 4) {
                    if (x + o >= size || zorder_index(x + o, y - 1) >= zorder_index(x, y)) {
                        limit = o - 1;
                        break;
                    }
                }
            }
            const int index = by * blocks + bx;
            limits[size_t(index)] = static_cast<uint8_t>(limit);
        }
    }
    return limits;
}

// By CTB size: index ctb_log2 - 4.
inline constexpr std::array<neighbour_limit_table, 3> below_left_limit_table = {
    make_below_left_limits(4), make_below_left_limits(5), make_below_left_limits(6)};
inline constexpr std::array<neighbour_limit_table, 3> above_right_limit_table = {
    make_above_right_limits(4), make_above_right_limits(5), make_above_right_limits(6)};

// For intra reference samples: whether the block up and to the right of each block of an 8x8 group of equal
// blocks (by its z-order index among them) is decoded before it. Always in the group's top row, whose row above
// lies in the groups before it; never in its right column below that; elsewhere when the up-right block comes
// first in z-order. Read mirrored, the same table answers for the block below and to the left: that of position
// z comes first exactly when entry 63 - z is 0.
constexpr std::array<uint8_t, 64> make_intra_avail_table() {
    std::array<uint8_t, 64> table{};
    for (int z = 0; z < 64; ++z) {
        int bx = 0;
        int by = 0;
        for (int b = 0; b < 3; ++b) {
            bx |= ((z >> (2 * b)) & 1) << b;
            by |= ((z >> (2 * b + 1)) & 1) << b;
        }
        const bool first = by == 0 || (bx != 7 && zorder_index(4 * (bx + 1), 4 * (by - 1)) < unsigned(z));
        table[size_t(z)] = first ? 1 : 0;
    }
    return table;
}
inline constexpr std::array<uint8_t, 64> intra_avail_table = make_intra_avail_table();

}  // namespace dec_hevc_core
