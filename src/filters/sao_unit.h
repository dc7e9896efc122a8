// SAO of one 16x16 luma unit (with its chroma blocks), and the saving of the samples around it.
//
// A unit's edge offsets read one sample beyond the unit on every side. Those samples belong to neighbouring units
// that may be SAO-filtered first, so the schedule saves them into the unit's `sao_ring` as soon as they are
// deblocked: each corner sample at the stage of its own 16-grid point, each row or column at the stage that
// completes its side. `sao_apply_unit` (sao_apply.h) then reads nothing outside the unit but the ring
// (H.265 8.7.3).
#pragma once

#include <algorithm>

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

inline bool unit_exists(const loop_filter_frame& frame, int ux, int uy) {
    return ux >= 0 && uy >= 0 && ux < frame.width && uy < frame.height;
}

// Whether the unit at (ux, uy) exists and takes edge offsets in the plane, so that its ring is read.
inline bool needs_ring(const loop_filter_frame& frame, int ux, int uy, int plane) {
    if (!unit_exists(frame, ux, uy) || !(plane == 0 ? frame.sao_luma : frame.sao_chroma)) {
        return false;
    }
    const std::size_t first = static_cast<std::size_t>(frame.ctu_at(ux, uy)) << frame.units_log2();
    const std::uint8_t type = frame.unit_words[4 * (first + 3) + unit_byte::sao];
    return ((type >> (plane == 0 ? 0 : 2)) & 3) == sao_edge;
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

// Saves the four corner samples at the 16-grid point (x, y) into the rings of the four units that meet there.
template <class Format, int Plane>
void save_ring_corners(const loop_filter_frame& frame, int x, int y) {
    using sample_t = plane_sample_t<Format, Plane>;
    const plane_geometry g = plane_geometry_of<Format>(frame, Plane);
    const int cx = x >> g.shift_x, cy = y >> g.shift_y;
    const int far = (sao_ring::max_side >> g.shift_x) + 1;
    filter_state& state = *frame.state;
    std::uint16_t value;
    if (needs_ring(frame, x, y, Plane) && read_sample<sample_t>(frame, Plane, g, cx - 1, cy - 1, value)) {
        state.ring(x, y, Plane).above[0] = value;
    }
    if (needs_ring(frame, x, y - 16, Plane) && read_sample<sample_t>(frame, Plane, g, cx - 1, cy, value)) {
        state.ring(x, y - 16, Plane).below[0] = value;
    }
    if (needs_ring(frame, x - 16, y, Plane) && read_sample<sample_t>(frame, Plane, g, cx, cy - 1, value)) {
        state.ring(x - 16, y, Plane).above[far] = value;
    }
    if (needs_ring(frame, x - 16, y - 16, Plane) && read_sample<sample_t>(frame, Plane, g, cx, cy, value)) {
        state.ring(x - 16, y - 16, Plane).below[far] = value;
    }
}

// Saves the two lines along the 16-sample side that starts at the 16-grid point (x, y) and runs right
// (`horizontal`) or down: the line before the side into the ring of the unit after it (below or right), and the
// line after the side into the ring of the unit before it.
template <class Format, int Plane>
void save_ring_side(const loop_filter_frame& frame, int x, int y, bool horizontal) {
    using sample_t = plane_sample_t<Format, Plane>;
    const plane_geometry g = plane_geometry_of<Format>(frame, Plane);
    const int cx = x >> g.shift_x, cy = y >> g.shift_y;
    const int count = horizontal ? std::min(sao_ring::max_side >> g.shift_x, g.width - cx)
                                 : std::min(sao_ring::max_side >> g.shift_y, g.height - cy);
    const std::ptrdiff_t step = horizontal ? 1 : frame.planes[Plane].stride;
    auto copy = [&](const sample_t* from, std::uint16_t* to) {
        for (int j = 0; j < count; ++j) {
            to[j] = from[j * step];
        }
    };
    filter_state& state = *frame.state;
    if (needs_ring(frame, x, y, Plane) && (horizontal ? cy > 0 : cx > 0)) {
        sao_ring& after = state.ring(x, y, Plane);
        copy(sample_at<sample_t>(frame.planes[Plane], cx - !horizontal, cy - horizontal),
             horizontal ? after.above + 1 : after.left);
    }
    const int bx = horizontal ? x : x - 16, by = horizontal ? y - 16 : y;
    if (needs_ring(frame, bx, by, Plane) && (horizontal ? cy < g.height : cx < g.width)) {
        sao_ring& before = state.ring(bx, by, Plane);
        copy(sample_at<sample_t>(frame.planes[Plane], cx, cy), horizontal ? before.below + 1 : before.right);
    }
}

template <class Format, class Step>
void for_each_plane(Step&& step) {
    step.template operator()<0>();
    if constexpr (Format::has_chroma) {
        step.template operator()<1>();
        step.template operator()<2>();
    }
}

}  // namespace quorvane::filters
