// Who may filter what: the partition rules of the in-loop filters and the rule that decides which CTU's schedule
// deblocks a point of the 8-sample grid.
//
// Deblocking at a point touches only the 8x8 luma block centred on it, so points are independent. A point may run
// once the CTUs that hold its four 4x4 quadrants (its sharers, a quadrant outside the picture clamped into it) are
// reconstructed. When all sharers belong to one task (one slice and one tile), the CTU that holds the lower-right
// quadrant is the last of them in decoding order and filters the point. Otherwise, when several tasks decode the
// picture at once, the point is counted: every sharer subtracts 4 per quadrant it holds from the point's counter,
// and the one that leaves 239 filters it.
//
// Pure functions of the frame; any thread.
#pragma once

#include <algorithm>
#include <array>
#include <span>

#include "filters/loop_filter_frame.h"

namespace quorvane::filters {

inline constexpr std::uint8_t counter_start = 255;
inline constexpr std::uint8_t point_done = 239;  // 255 - 4 quadrants * 4
inline constexpr std::uint8_t unit_done = 247;   // 255 - 4 corners - 4 sides
// A side's hand-over counter as the second of its two ends finds it: the first end has subtracted its 1.
inline constexpr std::uint8_t side_handed_over = counter_start - 1;
inline constexpr std::uint8_t quadrant_share = 4;

inline bool same_task(const loop_filter_frame& frame, int ctu_a, int ctu_b) {
    const ctu_partition& a = frame.partitions[ctu_a];
    const ctu_partition& b = frame.partitions[ctu_b];
    return a.slice == b.slice && a.tile == b.tile;
}

// The edge between a P-side CTU (left of or above it) and a Q-side CTU is deblocked when the slice of the Q side
// deblocks and lets filtering cross its left and upper borders. The Q side's slice alone decides, and then both
// sides change, also inside a slice that has deblocking off (H.265 8.7.2).
inline bool deblock_allowed(const loop_filter_frame& frame, int ctu_p, int ctu_q) {
    const ctu_partition& q = frame.partitions[ctu_q];
    if (!q.deblock) {
        return false;
    }
    if (ctu_p == ctu_q) {
        return true;
    }
    const ctu_partition& p = frame.partitions[ctu_p];
    if (p.tile != q.tile && !frame.across_tiles) {
        return false;
    }
    return p.slice == q.slice || q.across_slices;
}

// SAO may read a sample of another CTU when both share a tile or filtering across tiles is on, and both share a
// slice or the later slice lets filtering cross its borders (H.265 8.7.3). This also holds for diagonal
// neighbours, whatever slice the other two CTUs of the corner belong to.
inline bool sao_neighbour_usable(const loop_filter_frame& frame, int ctu_a, int ctu_b) {
    if (ctu_a == ctu_b) {
        return true;
    }
    const ctu_partition& a = frame.partitions[ctu_a];
    const ctu_partition& b = frame.partitions[ctu_b];
    if (a.tile != b.tile && !frame.across_tiles) {
        return false;
    }
    if (a.slice == b.slice) {
        return true;
    }
    return a.slice > b.slice ? a.across_slices : b.across_slices;
}

// Whether sao_neighbour_usable holds for every pair of the picture's CTUs: all share a tile or filtering crosses
// tile borders, and every CTU outside the first slice in decoding order lets filtering cross slice borders (the
// later slice of a pair decides).
inline bool sao_open_everywhere(std::span<const ctu_partition> partitions, bool across_tiles) {
    if (partitions.empty()) {
        return true;
    }
    const auto first_slice =
        std::min_element(partitions.begin(), partitions.end(), [](const ctu_partition& a, const ctu_partition& b) {
            return a.slice < b.slice;
        })->slice;
    return std::all_of(partitions.begin(), partitions.end(), [&](const ctu_partition& p) {
        return (across_tiles || p.tile == partitions.front().tile) && (p.slice == first_slice || p.across_slices != 0);
    });
}

// Whether deblock_allowed holds for every pair of neighbouring CTUs: every CTU deblocks, all share a tile or
// filtering crosses tile borders, and all share a slice or every one lets filtering cross slice borders.
inline bool deblock_open_everywhere(std::span<const ctu_partition> partitions, bool across_tiles) {
    if (partitions.empty()) {
        return true;
    }
    const ctu_partition& first = partitions.front();
    const bool one_slice = std::all_of(partitions.begin(), partitions.end(),
                                       [&](const ctu_partition& p) { return p.slice == first.slice; });
    return std::all_of(partitions.begin(), partitions.end(), [&](const ctu_partition& p) {
        return p.deblock != 0 && (across_tiles || p.tile == first.tile) && (one_slice || p.across_slices != 0);
    });
}

// The CTUs holding the up-left, up-right, down-left and down-right 4x4 quadrants of the point (x, y), each quadrant
// clamped into the picture.
inline std::array<int, 4> point_sharers(const loop_filter_frame& frame, int x, int y) {
    const int left = std::clamp(x - 4, 0, frame.width - 4);
    const int right = std::clamp(x, 0, frame.width - 4);
    const int up = std::clamp(y - 4, 0, frame.height - 4);
    const int down = std::clamp(y, 0, frame.height - 4);
    return {frame.ctu_at(left, up), frame.ctu_at(right, up), frame.ctu_at(left, down), frame.ctu_at(right, down)};
}

inline bool point_counted(const loop_filter_frame& frame, int x, int y) {
    if (!frame.counted) {
        return false;
    }
    const std::array<int, 4> sharers = point_sharers(frame, x, y);
    return !std::all_of(sharers.begin() + 1, sharers.end(), [&](int ctu) { return same_task(frame, sharers[0], ctu); });
}

// Intra prediction of a CTU reads the bottom row of the CTU above and to its right, unfiltered. Deblocking at the
// points on the top edge of the CTU below that one (right of the reader's right edge, up to that CTU's own right
// edge) changes those samples, yet the reader is none of their sharers. Inside one task the reader comes first in
// decoding order; when another task decodes the CTU below, the reader becomes a fifth party of such a counted
// point. Returns the reader's raster address, or -1 when the point has none.
inline int upright_reader(const loop_filter_frame& frame, const std::array<int, 4>& sharers) {
    const int below = sharers[2];
    const int above = sharers[0];
    if (below % frame.width_ctbs == 0 || above != below - frame.width_ctbs) {
        return -1;
    }
    const int reader = below - 1;
    return same_task(frame, reader, above) && !same_task(frame, reader, below) ? reader : -1;
}

// How much the CTU subtracts from a counted point's counter: 4 per quadrant that it holds. With an up-right
// reader, the reader subtracts 1 and the CTU below it 1 less, so that the point still completes at 239.
inline int point_share(const loop_filter_frame& frame, const std::array<int, 4>& sharers, int ctu) {
    const int share = quadrant_share * static_cast<int>(std::count(sharers.begin(), sharers.end(), ctu));
    const int reader = upright_reader(frame, sharers);
    if (reader < 0) {
        return share;
    }
    return ctu == reader ? 1 : ctu == sharers[2] ? share - 1 : share;
}

// The CTUs whose schedules may change a sample of the luma rectangle [x_first, x_last] x [y_first, y_last] (every
// plane in luma positions; the corners inside the picture), an inclusive range of CTB columns and rows. A point
// changes its 8x8 luma block, and the chroma edges it deblocks reach 8 luma samples further right and down; a SAO
// unit changes its own 16x16 samples. Uncounted, the CTU holding the lower-right quadrant of such a point or of
// the unit's lower-right corner acts, from 7 samples before the sample to 16 after it. Counted, any sharer of
// such a point or of one of the unit's four corners may act, from 19 samples before to 16 after, and so may the
// point's up-right reader, one CTU left of the lower sharers. Once each of these CTUs has run its schedule, the
// rectangle's samples are final.
struct ctu_window {
    int column_first, row_first;
    int column_last, row_last;
};

// The picture's size in CTBs and whether its points are counted are all that the window depends on.
struct ctu_grid {
    int ctb_log2;
    int width_ctbs, height_ctbs;
    bool counted;
};

inline ctu_window ctus_changing(const ctu_grid& grid, int x_first, int y_first, int x_last, int y_last) {
    const int before = grid.counted ? 20 : 8;
    constexpr int after = 16;
    const int reader_columns = grid.counted ? 1 : 0;
    return {std::max((std::max(x_first - before, 0) >> grid.ctb_log2) - reader_columns, 0),
            std::max(y_first - before, 0) >> grid.ctb_log2,
            std::min((x_last + after) >> grid.ctb_log2, grid.width_ctbs - 1),
            std::min((y_last + after) >> grid.ctb_log2, grid.height_ctbs - 1)};
}

}  // namespace quorvane::filters
