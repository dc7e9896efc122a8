// Deblocking at one point of the 8-sample luma grid: the four 4-sample edge segments (arms) that meet there, their
// boundary strength from the unit flags and motion, tC' and beta' from the QPs and the slice offsets, and the
// kernel calls, luma then chroma, vertical arms before horizontal ones.
//
// Everything a call reads and writes in the luma plane lies in the 8x8 block centred on the point, and in each
// chroma plane in the 8x8 block around the point's chroma position, so points can be deblocked in any order and
// on any thread once their four quadrants are reconstructed; the result equals filtering all vertical edges of
// the picture and then all horizontal ones (H.265 8.7.2).
#pragma once

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "dsp/deblock/deblock_table.h"
#include "filters/filter_format.h"
#include "filters/point_sharing.h"

namespace quorvane::filters {

// tC' and beta' looked up by the sum before its clip to the table: a QP byte, a signed offset byte and at most 2
// more always lie within `threshold_bias` of 0, so an arm's lookup needs no clamp (and no damaged byte reads
// outside the table).
inline constexpr int threshold_bias = 256;
using threshold_row = std::array<std::uint8_t, 2 * threshold_bias + 1>;

template <std::size_t N>
constexpr threshold_row unclipped_thresholds(const std::uint8_t (&table)[N]) {
    threshold_row row{};
    for (int i = 0; i < static_cast<int>(row.size()); ++i) {
        row[static_cast<std::size_t>(i)] = table[std::clamp(i - threshold_bias, 0, static_cast<int>(N) - 1)];
    }
    return row;
}

inline constexpr threshold_row tc_by_sum = unclipped_thresholds(dsp::deblock_tc_table);
inline constexpr threshold_row beta_by_sum = unclipped_thresholds(dsp::deblock_beta_table);

// Whether motion makes a prediction block border between two units an edge of bS 1 (H.265 8.7.2.4): different
// reference pictures, a different number of vectors, or a vector pair apart by 4 quarter samples or more.
bool motion_differs(const motion_entry& p, const motion_entry& q);

// Blocks that merged their neighbour's motion hold the same entry as it: such a pair is told apart inline.
inline bool entries_differ(const motion_entry& p, const motion_entry& q) {
    static_assert(sizeof(motion_entry) == 2 * sizeof(std::uint64_t));
    std::uint64_t a[2], b[2];
    std::memcpy(a, &p, sizeof a);
    std::memcpy(b, &q, sizeof b);
    return ((a[0] ^ b[0]) | (a[1] ^ b[1])) != 0 && motion_differs(p, q);
}

// The four 4x4 units around a point, each clamped into the picture, in the order up-left, up-right, down-left,
// down-right (the order of point_sharers): their CTUs and unit words.
struct point_units {
    int ctu[4];
    std::size_t index[4];
};

// Whether the point lies inside a CTU and the picture, away from the CTU's left and upper edges (both sides of
// the picture are multiples of 8): then its four units and every arm lie in that CTU.
inline bool point_inside_ctu(const loop_filter_frame& frame, int x, int y) {
    const int ctb_mask = frame.ctb_size() - 1;
    return (x & ctb_mask) != 0 && (y & ctb_mask) != 0 && x < frame.width && y < frame.height;
}

// Where a point lies, which decides what its units and arms must test: inside a CTU (point_inside_ctu); on a
// CTU's edge inside the picture, where the four units are in the picture as they stand and every arm is an edge
// inside it, but the units may lie in different CTUs; or on the picture's edge.
enum class point_place { inside_ctu, inside_picture, picture_edge };

inline point_place place_of(const loop_filter_frame& frame, int x, int y) {
    if (point_inside_ctu(frame, x, y)) {
        return point_place::inside_ctu;
    }
    return x > 0 && y > 0 && x < frame.width && y < frame.height ? point_place::inside_picture
                                                                 : point_place::picture_edge;
}

// The units around a point inside CTU `ctu`, whose unit words start at `base`, at unit column ux and row uy of
// the CTU.
[[gnu::always_inline]] inline point_units units_inside(int ctu, std::size_t base, int ux, int uy) {
    const int z_columns[2] = {z_spread[ux - 1], z_spread[ux]};
    const int z_rows[2] = {z_spread[uy - 1] << 1, z_spread[uy] << 1};
    point_units units;
    for (int u = 0; u < 4; ++u) {
        units.ctu[u] = ctu;
        units.index[u] = base + static_cast<std::size_t>(z_rows[u >> 1] | z_columns[u & 1]);
    }
    return units;
}

template <point_place Place>
[[gnu::always_inline]] inline point_units units_around(const loop_filter_frame& frame, int x, int y) {
    if constexpr (Place == point_place::inside_ctu) {
        const int ctb_mask = frame.ctb_size() - 1;
        const int ctu = frame.ctu_at(x, y);
        return units_inside(ctu, static_cast<std::size_t>(ctu) << frame.units_log2(), (x & ctb_mask) >> 2,
                            (y & ctb_mask) >> 2);
    }
    constexpr bool clamped = Place == point_place::picture_edge;
    const int left = clamped ? std::max(x - 4, 0) : x - 4, right = clamped ? std::min(x, frame.width - 4) : x;
    const int up = clamped ? std::max(y - 4, 0) : y - 4, down = clamped ? std::min(y, frame.height - 4) : y;
    const int columns[2] = {left >> frame.ctb_log2, right >> frame.ctb_log2};
    const int rows[2] = {(up >> frame.ctb_log2) * frame.width_ctbs, (down >> frame.ctb_log2) * frame.width_ctbs};
    const int mask = (1 << (frame.ctb_log2 - 2)) - 1;
    const int z_columns[2] = {z_spread[(left >> 2) & mask], z_spread[(right >> 2) & mask]};
    const int z_rows[2] = {z_spread[(up >> 2) & mask] << 1, z_spread[(down >> 2) & mask] << 1};
    point_units units;
    for (int u = 0; u < 4; ++u) {
        units.ctu[u] = rows[u >> 1] + columns[u & 1];
        units.index[u] = (static_cast<std::size_t>(units.ctu[u]) << frame.units_log2()) +
                         static_cast<std::size_t>(z_rows[u >> 1] | z_columns[u & 1]);
    }
    return units;
}

// One arm: its P and Q unit among the four around the point, where its Q unit lies relative to the point, which
// byte-2 bits give its kind, and where its kernel starts.
struct deblock_arm {
    int p_unit, q_unit;
    int q_dx, q_dy;
    int mark_shift;  // moves the two sides' leave-unchanged bits of the OR of both units to bits 0 and 1
    dsp::deblock_direction direction;
    int start_dx, start_dy;  // q0 of the kernel's first line, in 4-sample steps of the plane
    std::uint8_t coded, motion;
};

inline constexpr deblock_arm deblock_arms[4] = {
    // up: vertical edge above the point
    {0, 1, 0, -4, 0, dsp::deblock_vertical_edge, 0, -1, unit_flag::coded_vertical, unit_flag::motion_vertical},
    // left: horizontal edge left of the point
    {0, 2, -4, 0, 0, dsp::deblock_horizontal_edge, -1, 0, unit_flag::coded_horizontal, unit_flag::motion_horizontal},
    // down
    {2, 3, 0, 0, 1, dsp::deblock_vertical_edge, 0, 0, unit_flag::coded_vertical, unit_flag::motion_vertical},
    // right
    {1, 3, 0, 0, 1, dsp::deblock_horizontal_edge, 0, 0, unit_flag::coded_horizontal, unit_flag::motion_horizontal},
};

// Chroma edges lie on the 8x8 chroma grid.
template <class Format>
constexpr bool on_chroma_grid(int x, int y) {
    if constexpr (!Format::has_chroma) {
        return false;
    } else {
        return (x & ((8 << Format::shift_x) - 1)) == 0 && (y & ((8 << Format::shift_y) - 1)) == 0;
    }
}

// The luma decisions of one arm, and the sides that its chroma segments may change: those of an intra arm (bS 2)
// on the chroma grid, whose chroma tC' the chroma half finds (decide_chroma_arm).
struct arm_decision {
    int sides = 0;  // dsp::deblock_sides for luma, 0 when luma is left alone
    int tc = 0;
    int beta = 0;
    int chroma_sides = 0;
};

// The decisions of one arm, or a zero decision when the arm is no edge to filter. Four per point, in the hottest
// loop of the filters: kept inline whatever else the schedule's unit holds. Nothing here depends on the format:
// the chroma grid is the caller's.
template <int Arm, point_place Place>
[[gnu::always_inline]] inline arm_decision decide_arm(const loop_filter_frame& frame, const point_units& units, int x,
                                                      int y, bool chroma_grid) {
    constexpr deblock_arm arm = deblock_arms[Arm];
    arm_decision decision;
    // Most arms lie inside prediction and transform blocks: neither unit marks a border across them. (Units
    // clamped into the picture are read here, but such an arm ends below as lying outside.)
    const std::size_t p_index = units.index[arm.p_unit];
    const std::size_t q_index = units.index[arm.q_unit];
    const std::uint8_t bits =
        frame.unit_words[4 * p_index + unit_byte::flags] | frame.unit_words[4 * q_index + unit_byte::flags];
    if ((bits & (arm.coded | arm.motion)) == 0) {
        return decision;
    }
    // Inside a CTU both units are the CTU's, whose deblocking the caller has checked.
    const int ctu_q = units.ctu[arm.q_unit];
    if constexpr (Place == point_place::picture_edge) {
        const int qx = x + arm.q_dx, qy = y + arm.q_dy;
        constexpr bool vertical = arm.direction == dsp::deblock_vertical_edge;
        const bool inside = vertical ? (x > 0 && x < frame.width && qy >= 0 && qy < frame.height)
                                     : (y > 0 && y < frame.height && qx >= 0 && qx < frame.width);
        if (!inside) {
            return decision;
        }
    }
    if constexpr (Place != point_place::inside_ctu) {
        // With the edge inside the picture, neither unit was moved by the clamping.
        if (!frame.deblock_open_everywhere && !deblock_allowed(frame, units.ctu[arm.p_unit], ctu_q)) {
            return decision;
        }
    }
    const int sides = ~(bits >> arm.mark_shift) & dsp::deblock_both_sides;
    if (sides == dsp::deblock_no_side) {
        return decision;
    }
    constexpr std::uint8_t motion_test = arm.motion | unit_flag::intra | arm.coded;
    if ((bits & arm.coded) == 0) {
        if ((bits & motion_test) != arm.motion || !entries_differ(frame.motion[p_index], frame.motion[q_index])) {
            return decision;
        }
    }
    const bool intra = (bits & unit_flag::intra) != 0;
    if (frame.deblock_uniform) {
        const deblock_thresholds& uniform = frame.uniform_thresholds;
        decision.tc = uniform.tc[intra ? 1 : 0];
        decision.beta = uniform.beta;
    } else {
        const int qp_l = (static_cast<std::int8_t>(frame.unit_words[4 * p_index + unit_byte::qp]) +
                          static_cast<std::int8_t>(frame.unit_words[4 * q_index + unit_byte::qp]) + 1) >>
                         1;
        const ctu_deblock_word& offsets = frame.deblock_words[ctu_q];
        const int tc_offset = offsets.tc_off + (intra ? 2 : 0);
        // qp_l is the mean of two signed bytes, the offsets signed bytes (plus 2): both sums lie within the bias.
        const int tc_index = qp_l + tc_offset + threshold_bias;
        const int beta_index = qp_l + offsets.beta_off + threshold_bias;
        decision.tc = tc_by_sum[static_cast<std::size_t>(tc_index)];
        decision.beta = beta_by_sum[static_cast<std::size_t>(beta_index)];
    }
    if (decision.tc != 0 || decision.beta != 0) {
        decision.sides = sides;
    }
    if (intra && chroma_grid) {
        decision.chroma_sides = sides;
    }
    return decision;
}

// The luma kernel calls along one edge of a point: the up and down arms are eight lines of its vertical edge, the
// left and right arms eight lines of its horizontal edge.
template <class Luma, int First, int Second>
[[gnu::always_inline]] inline void filter_luma_edge(const loop_filter_frame& frame, int x, int y, const arm_decision& a,
                                                    const arm_decision& b) {
    if ((a.sides | b.sides) == 0) {
        return;
    }
    const auto& kernels = frame.deblock_kernels->row<Luma>(frame.luma_depth);
    const auto stride = static_cast<std::int32_t>(frame.planes[0].stride);
    auto q0_of = [&](const deblock_arm& arm) {
        return sample_at<Luma>(frame.planes[0], x + 4 * arm.start_dx, y + 4 * arm.start_dy);
    };
    constexpr deblock_arm arm = deblock_arms[First];
    const auto pair = a.sides == b.sides ? kernels.luma_pair[arm.direction][a.sides] : nullptr;
    if (pair != nullptr) {
        pair(q0_of(arm), stride, static_cast<std::uint16_t>(a.tc), static_cast<std::uint16_t>(a.beta),
             static_cast<std::uint16_t>(b.tc), static_cast<std::uint16_t>(b.beta));
        return;
    }
    if (a.sides != 0) {
        kernels.luma[arm.direction][a.sides](q0_of(arm), stride, static_cast<std::uint16_t>(a.tc),
                                             static_cast<std::uint16_t>(a.beta));
    }
    if (b.sides != 0) {
        kernels.luma[arm.direction][b.sides](q0_of(deblock_arms[Second]), stride, static_cast<std::uint16_t>(b.tc),
                                             static_cast<std::uint16_t>(b.beta));
    }
}

// One edge of a point in luma, the arms First and Second along it: decided, then filtered. Each arm's decisions
// take a copy of their own, so that the arm's constants fold into its code. Returns the arms' chroma sides, two
// bits per arm at bit 2 * arm.
template <class Luma, int First, int Second, point_place Place>
[[gnu::always_inline]] inline unsigned deblock_luma_edge(const loop_filter_frame& frame, const point_units& units,
                                                         int x, int y, bool chroma_grid) {
    const arm_decision a = decide_arm<First, Place>(frame, units, x, y, chroma_grid);
    const arm_decision b = decide_arm<Second, Place>(frame, units, x, y, chroma_grid);
    filter_luma_edge<Luma, First, Second>(frame, x, y, a, b);
    return static_cast<unsigned>(a.chroma_sides << (2 * First) | b.chroma_sides << (2 * Second));
}

// The decisions and luma kernel calls of a point some unit of which borders an edge, built once per luma sample
// type. Kept apart from the test for such a unit, which most points fail, so that the test alone stays small. A
// point inside a CTU, the most common kind, takes a copy of its own without the tests of picture and CTU
// borders; its caller has checked that the CTU deblocks. Returns the chroma sides of the four arms (deblock_luma_edge),
// 0 off the chroma grid.
template <class Luma, point_place Place>
[[gnu::noinline]] unsigned deblock_point_edges(const loop_filter_frame& frame, int x, int y, const point_units& units,
                                               bool chroma_grid) {
    // The up and down arms are eight lines of the vertical edge, the left and right arms of the horizontal one,
    // which reads samples that the vertical edge changes: it goes second in every plane.
    const unsigned chroma = deblock_luma_edge<Luma, 0, 2, Place>(frame, units, x, y, chroma_grid);
    return chroma | deblock_luma_edge<Luma, 1, 3, Place>(frame, units, x, y, chroma_grid);
}

// The chroma half of an arm: the sides its segments in Cb and Cr may change, and their tC'.
struct chroma_arm_decision {
    int sides = 0;
    int tc[2] = {0, 0};
};

// The chroma tC' of an intra arm whose luma half gave it `sides` (H.265 8.7.2.5): QpC from the mean QpY of the
// two sides and the PPS offset of each plane, through the 4:2:0 table in 4:2:0 alone. An arm whose two tC' are 0
// changes nothing and is left out.
template <class Chroma, int Arm>
[[gnu::always_inline]] inline chroma_arm_decision decide_chroma_arm(const loop_filter_frame& frame,
                                                                    const point_units& units, int sides) {
    chroma_arm_decision decision;
    if (sides == 0) {
        return decision;
    }
    if (frame.deblock_uniform) {
        decision.tc[0] = frame.uniform_thresholds.tc_chroma[0];
        decision.tc[1] = frame.uniform_thresholds.tc_chroma[1];
    } else {
        constexpr deblock_arm arm = deblock_arms[Arm];
        constexpr bool yuv420 = Chroma::shift_x == 1 && Chroma::shift_y == 1;
        const int qp_l =
            (static_cast<std::int8_t>(frame.unit_words[4 * units.index[arm.p_unit] + unit_byte::qp]) +
             static_cast<std::int8_t>(frame.unit_words[4 * units.index[arm.q_unit] + unit_byte::qp]) + 1) >>
            1;
        const ctu_deblock_word& offsets = frame.deblock_words[units.ctu[arm.q_unit]];
        const int tc_offset = offsets.tc_off + 2;  // bS 2
        const int qp_offsets[2] = {offsets.cb_qp_off, offsets.cr_qp_off};
        for (int c = 0; c < 2; ++c) {
            const int qpc = dsp::deblock_chroma_qp(qp_l + qp_offsets[c], yuv420);
            decision.tc[c] = dsp::deblock_tc_table[std::clamp(qpc + tc_offset, 0, 53)];
        }
    }
    if (decision.tc[0] != 0 || decision.tc[1] != 0) {
        decision.sides = sides;
    }
    return decision;
}

template <class Chroma, int Arm>
[[gnu::always_inline]] inline void filter_chroma_arm(const loop_filter_frame& frame, int x, int y,
                                                     const chroma_arm_decision& decision) {
    using chroma_t = typename Chroma::sample;
    if (decision.sides == 0) {
        return;
    }
    constexpr deblock_arm arm = deblock_arms[Arm];
    const auto& kernels = frame.deblock_kernels->row<chroma_t>(frame.chroma_depth);
    const int cx = (x >> Chroma::shift_x) + 4 * arm.start_dx;
    const int cy = (y >> Chroma::shift_y) + 4 * arm.start_dy;
    for (int c = 0; c < 2; ++c) {
        const plane_ref& plane = frame.planes[1 + c];
        kernels.chroma[arm.direction][decision.sides](sample_at<chroma_t>(plane, cx, cy),
                                                      static_cast<std::int32_t>(plane.stride),
                                                      static_cast<std::uint16_t>(decision.tc[c]));
    }
}

// The chroma kernel calls along one edge of a point: the two arms' chroma segments are eight adjacent lines of
// each chroma plane, one pair call when the arms share their writable sides.
template <class Chroma, int First, int Second>
[[gnu::always_inline]] inline void filter_chroma_edge(const loop_filter_frame& frame, int x, int y,
                                                      const point_units& units, unsigned candidates) {
    using chroma_t = typename Chroma::sample;
    const chroma_arm_decision a =
        decide_chroma_arm<Chroma, First>(frame, units, static_cast<int>(candidates >> (2 * First)) & 3);
    const chroma_arm_decision b =
        decide_chroma_arm<Chroma, Second>(frame, units, static_cast<int>(candidates >> (2 * Second)) & 3);
    if ((a.sides | b.sides) == 0) {
        return;
    }
    constexpr deblock_arm arm = deblock_arms[First];
    const auto& kernels = frame.deblock_kernels->row<chroma_t>(frame.chroma_depth);
    const auto pair = a.sides == b.sides ? kernels.chroma_pair[arm.direction][a.sides] : nullptr;
    if (pair == nullptr) {
        filter_chroma_arm<Chroma, First>(frame, x, y, a);
        filter_chroma_arm<Chroma, Second>(frame, x, y, b);
        return;
    }
    const int cx = (x >> Chroma::shift_x) + 4 * arm.start_dx;
    const int cy = (y >> Chroma::shift_y) + 4 * arm.start_dy;
    for (int c = 0; c < 2; ++c) {
        const plane_ref& plane = frame.planes[1 + c];
        pair(sample_at<chroma_t>(plane, cx, cy), static_cast<std::int32_t>(plane.stride),
             static_cast<std::uint16_t>(a.tc[c]), static_cast<std::uint16_t>(b.tc[c]));
    }
}

// The chroma half of a point's deblocking, built once per chroma sample type and subsampling: the segments of the
// arms in `candidates` (deblock_point_edges), vertical edge first as in luma. Only intra edges filter chroma: the
// calls stay out of line, away from the luma decisions that every edge runs.
template <class Chroma>
[[gnu::noinline]] void filter_chroma_point(const loop_filter_frame& frame, int x, int y, const point_units& units,
                                           unsigned candidates) {
    filter_chroma_edge<Chroma, 0, 2>(frame, x, y, units, candidates);
    filter_chroma_edge<Chroma, 1, 3>(frame, x, y, units, candidates);
}

// A point's deblocking in every plane of the format: luma with the decisions of every arm, then the chroma
// segments of its intra arms. The planes are independent, so chroma may follow both luma edges.
template <class Format, point_place Place>
[[gnu::always_inline]] inline void deblock_point_planes(const loop_filter_frame& frame, int x, int y,
                                                        const point_units& units) {
    const unsigned chroma =
        deblock_point_edges<typename Format::luma, Place>(frame, x, y, units, on_chroma_grid<Format>(x, y));
    if constexpr (Format::has_chroma) {
        if (chroma != 0) {
            filter_chroma_point<typename Format::chroma_plane>(frame, x, y, units, chroma);
        }
    }
}

inline constexpr std::uint8_t unit_edge_bits =
    unit_flag::coded_vertical | unit_flag::coded_horizontal | unit_flag::motion_vertical | unit_flag::motion_horizontal;

// Most points lie inside prediction and transform blocks: no unit around them borders an edge.
[[gnu::always_inline]] inline bool borders_edge(const loop_filter_frame& frame, const point_units& units) {
    const std::uint8_t* flags = frame.unit_words + unit_byte::flags;
    return ((flags[4 * units.index[0]] | flags[4 * units.index[1]] | flags[4 * units.index[2]] |
             flags[4 * units.index[3]]) &
            unit_edge_bits) != 0;
}

template <class Format, point_place Place>
[[gnu::always_inline]] inline void deblock_point_as(const loop_filter_frame& frame, int x, int y) {
    const point_units units = units_around<Place>(frame, x, y);
    // A point on a CTU's edge lies on a transform block border, which its arms test themselves.
    if (Place != point_place::inside_ctu ||
        (frame.partitions[units.ctu[0]].deblock != 0 && borders_edge(frame, units))) {
        deblock_point_planes<Format, Place>(frame, x, y, units);
    }
}

// A luma position of the 8-sample grid.
struct grid_point {
    int x, y;
};

// The byte offsets of the unit words of a unit column and of a unit row from the first word of their CTU (the
// z-order parts of units_inside, four bytes a word).
template <int Shift>
constexpr std::array<std::uint16_t, 16> z_offsets() {
    std::array<std::uint16_t, 16> offsets{};
    for (int i = 0; i < 16; ++i) {
        offsets[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(4 * (z_spread[i] << Shift));
    }
    return offsets;
}

inline constexpr std::array<std::uint16_t, 16> z_column_offsets = z_offsets<0>();
inline constexpr std::array<std::uint16_t, 16> z_row_offsets = z_offsets<1>();

// Deblocks the positions inside the CTU whose first sample is (x0, y0), from `first` to `last` (both inclusive),
// which lie in the CTU's part of the picture and on neither its left nor its upper edge (point_inside_ctu).
// Their units are all the CTU's own, so the CTU filters them in every model, and the test of their units runs
// inline. Such a position touches only samples at least 4 away from the CTU's edges, which neither the
// deblocking of another CTU nor its intra prediction touches.
template <class Format>
void deblock_inside_ctu(const loop_filter_frame& frame, int x0, int y0, grid_point first, grid_point last) {
    const int ctu = frame.ctu_at(x0, y0);
    if (frame.partitions[ctu].deblock == 0) {
        return;
    }
    const std::size_t base = static_cast<std::size_t>(ctu) << frame.units_log2();
    // The test reads the flag bytes by their offsets from the CTU's first one, the sum of a column part and a row
    // part (see units_inside), and builds the units only for the points that pass it. The points are walked by
    // their unit column and row.
    const std::uint8_t* flags = frame.unit_words + 4 * base + unit_byte::flags;
    const int ux_first = (first.x - x0) >> 2, ux_last = (last.x - x0) >> 2;
    for (int uy = (first.y - y0) >> 2; uy <= (last.y - y0) >> 2; uy += 2) {
        const std::uint8_t* up = flags + z_row_offsets[uy - 1];
        const std::uint8_t* down = flags + z_row_offsets[uy];
        for (int ux = ux_first; ux <= ux_last; ux += 2) {
            const unsigned left = z_column_offsets[ux - 1], right = z_column_offsets[ux];
            if (((up[left] | up[right] | down[left] | down[right]) & unit_edge_bits) != 0) {
                deblock_point_planes<Format, point_place::inside_ctu>(frame, x0 + 4 * ux, y0 + 4 * uy,
                                                                      units_inside(ctu, base, ux, uy));
            }
        }
    }
}

template <class Format>
void deblock_point(const loop_filter_frame& frame, int x, int y) {
    switch (place_of(frame, x, y)) {
        case point_place::inside_ctu:
            deblock_point_as<Format, point_place::inside_ctu>(frame, x, y);
            break;
        case point_place::inside_picture:
            deblock_point_as<Format, point_place::inside_picture>(frame, x, y);
            break;
        case point_place::picture_edge:
            deblock_point_as<Format, point_place::picture_edge>(frame, x, y);
            break;
    }
}

}  // namespace quorvane::filters
