// SAO of one 16x16 luma unit (with its chroma blocks), and the saving of the samples around it.
//
// A unit's edge offsets read one sample beyond the unit on every side. Those samples belong to neighbouring units
// that may be SAO-filtered first, so the schedule saves them into the unit's `sao_ring` as soon as they are
// deblocked: each corner sample at the stage of its own 16-grid point, each row or column at the stage that
// completes its side. `sao_apply_unit` (sao_apply.h) then reads nothing outside the unit but the ring
// (H.265 8.7.3).
#pragma once

#include <algorithm>
#include <cstring>

#include "filters/filter_format.h"
#include "filters/filter_state.h"
#include "filters/point_sharing.h"
#include "filters/sao_params.h"

namespace quorvane::filters {

struct plane_geometry {
    int shift_x, shift_y;
    int width, height;  // of the plane
};

template <class Format>
plane_geometry plane_geometry_of(const loop_filter_frame& frame, int plane) {
    const int sx = plane == 0 ? 0 : Format::shift_x;
    const int sy = plane == 0 ? 0 : Format::shift_y;
    return {sx, sy, frame.width >> sx, frame.height >> sy};
}

// The planes whose rings are read in the units of a CTU: bit 0 when its luma takes edge offsets, bit 1 when its
// chroma does (one type for both chroma planes).
inline int ctu_ring_planes(const loop_filter_frame& frame, int ctu) {
    const std::size_t first = static_cast<std::size_t>(ctu) << frame.units_log2();
    const std::uint8_t type = frame.unit_words[4 * (first + 3) + unit_byte::sao];
    return int{frame.sao_luma && (type & 3) == sao_edge} | int{frame.sao_chroma && ((type >> 2) & 3) == sao_edge} << 1;
}

constexpr bool ring_in_plane(int planes, int plane) {
    return ((planes >> (plane == 0 ? 0 : 1)) & 1) != 0;
}

template <class Format>
constexpr int plane_count() {
    return Format::has_chroma ? 3 : 1;
}

template <class Format, int Plane>
using plane_sample_t = std::conditional_t<Plane == 0, typename Format::luma, typename Format::chroma>;

// Reads sample (px, py) of a plane, or nothing when it lies outside the plane.
template <class Sample>
bool read_sample(const loop_filter_frame& frame, int plane, const plane_geometry& g, int px, int py,
                 std::uint16_t& out) {
    if (px < 0 || py < 0 || px >= g.width || py >= g.height) {
        return false;
    }
    out = *sample_at<Sample>(frame.planes[plane], px, py);
    return true;
}

// Saves the four corner samples at the 16-grid point (x, y) into the rings of the four units that meet there:
// `planes` holds ctu_ring_planes and `rings` the ring sets (filter_state::rings) of the units down-right, up-right,
// down-left and up-left of the point; a unit whose planes are 0 may have no ring set.
template <class Format, int Plane>
void save_ring_corners(const loop_filter_frame& frame, int x, int y, const int (&planes)[4],
                       sao_ring* const (&rings)[4]) {
    using sample_t = plane_sample_t<Format, Plane>;
    const plane_geometry g = plane_geometry_of<Format>(frame, Plane);
    const int cx = x >> g.shift_x, cy = y >> g.shift_y;
    const int far = (sao_ring::max_side >> g.shift_x) + 1;
    if (cx > 0 && cy > 0 && cx < g.width && cy < g.height) {
        // Most points lie inside the plane, with all four samples in it.
        const sample_t* above = sample_at<sample_t>(frame.planes[Plane], cx - 1, cy - 1);
        const sample_t* below = above + frame.planes[Plane].stride;
        if (ring_in_plane(planes[0], Plane)) {
            rings[0][Plane].above[0] = above[0];
        }
        if (ring_in_plane(planes[1], Plane)) {
            rings[1][Plane].below[0] = below[0];
        }
        if (ring_in_plane(planes[2], Plane)) {
            rings[2][Plane].above[far] = above[1];
        }
        if (ring_in_plane(planes[3], Plane)) {
            rings[3][Plane].below[far] = below[1];
        }
        return;
    }
    std::uint16_t value;
    if (ring_in_plane(planes[0], Plane) && read_sample<sample_t>(frame, Plane, g, cx - 1, cy - 1, value)) {
        rings[0][Plane].above[0] = value;
    }
    if (ring_in_plane(planes[1], Plane) && read_sample<sample_t>(frame, Plane, g, cx - 1, cy, value)) {
        rings[1][Plane].below[0] = value;
    }
    if (ring_in_plane(planes[2], Plane) && read_sample<sample_t>(frame, Plane, g, cx, cy - 1, value)) {
        rings[2][Plane].above[far] = value;
    }
    if (ring_in_plane(planes[3], Plane) && read_sample<sample_t>(frame, Plane, g, cx, cy, value)) {
        rings[3][Plane].below[far] = value;
    }
}

// Saves the two lines along the 16-sample side that starts at the 16-grid point (x, y) and runs right
// (`Horizontal`) or down: the line before the side into the ring of the unit after it (below or right), and the
// line after the side into the ring of the unit before it. `after` and `before` are those units' ctu_ring_planes,
// `after_rings` and `before_rings` their ring sets (filter_state::rings; either may be absent where its planes are
// 0).
template <class Format, int Plane, bool Horizontal>
void save_ring_side(const loop_filter_frame& frame, int x, int y, int after, int before, sao_ring* after_rings,
                    sao_ring* before_rings) {
    using sample_t = plane_sample_t<Format, Plane>;
    const plane_geometry g = plane_geometry_of<Format>(frame, Plane);
    const int cx = x >> g.shift_x, cy = y >> g.shift_y;
    const int count = Horizontal ? std::min(sao_ring::max_side >> g.shift_x, g.width - cx)
                                 : std::min(sao_ring::max_side >> g.shift_y, g.height - cy);
    const std::ptrdiff_t stride = frame.planes[Plane].stride;
    auto copy = [&](const sample_t* from, std::uint16_t* to) {
        if constexpr (Horizontal) {
            constexpr int whole = sao_ring::max_side >> (Plane == 0 ? 0 : Format::shift_x);
            if (count == whole) {
                std::copy_n(from, whole, to);
            } else {
                std::copy_n(from, count, to);
            }
        } else {
            for (int j = 0; j < count; ++j) {
                to[j] = from[j * stride];
            }
        }
    };
    const bool save_after = ring_in_plane(after, Plane) && (Horizontal ? cy > 0 : cx > 0);
    const bool save_before = ring_in_plane(before, Plane) && (Horizontal ? cy < g.height : cx < g.width);
    if constexpr (Horizontal) {
        // Most sides are whole with a unit on either side: both rows are copied whole, widened from local copies
        // that no store to the rings can alias.
        constexpr int whole = sao_ring::max_side >> (Plane == 0 ? 0 : Format::shift_x);
        if (save_after && save_before && count == whole) {
            const sample_t* upper = sample_at<sample_t>(frame.planes[Plane], cx, cy - 1);
            sample_t rows[2][whole];
            std::memcpy(rows[0], upper, sizeof rows[0]);
            std::memcpy(rows[1], upper + stride, sizeof rows[1]);
            std::copy_n(rows[0], whole, after_rings[Plane].above + 1);
            std::copy_n(rows[1], whole, before_rings[Plane].below + 1);
            return;
        }
    } else {
        // Both columns of a vertical side in one pass down the rows; most sides are whole.
        if (save_after && save_before) {
            const sample_t* from = sample_at<sample_t>(frame.planes[Plane], cx - 1, cy);
            std::uint16_t* left = after_rings[Plane].left;
            std::uint16_t* right = before_rings[Plane].right;
            auto copy_pairs = [&](int rows) {
                for (int j = 0; j < rows; ++j) {
                    left[j] = from[j * stride];
                    right[j] = from[j * stride + 1];
                }
            };
            constexpr int whole = sao_ring::max_side >> (Plane == 0 ? 0 : Format::shift_y);
            if (count == whole) {
                copy_pairs(whole);
            } else {
                copy_pairs(count);
            }
            return;
        }
    }
    if (save_after) {
        sao_ring& ring = after_rings[Plane];
        copy(sample_at<sample_t>(frame.planes[Plane], cx - !Horizontal, cy - Horizontal),
             Horizontal ? ring.above + 1 : ring.left);
    }
    if (save_before) {
        sao_ring& ring = before_rings[Plane];
        copy(sample_at<sample_t>(frame.planes[Plane], cx, cy), Horizontal ? ring.below + 1 : ring.right);
    }
}

// Inlined, so that the step's captures stay in registers rather than being passed by address to a call.
template <class Format, class Step>
[[gnu::always_inline]] inline void for_each_plane(Step&& step) {
    step.template operator()<0>();
    if constexpr (Format::has_chroma) {
        step.template operator()<1>();
        step.template operator()<2>();
    }
}

}  // namespace quorvane::filters
