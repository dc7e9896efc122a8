// Deblocking of the points on a CTU's left and upper edges inside the picture, for a picture decoded by one task
// in which no slice or tile border stops deblocking (deblock_open_everywhere).
//
// Such a point's units lie in up to four CTUs, but where they lie follows from the point's place on the edge: the
// walk finds them from the CTUs' first words instead of working out each point's place and CTUs. The arms are
// decided by the copy of the decisions for points on CTU edges inside the picture, whose branches behave unlike
// those inside a CTU. Called by the CTU's schedule (filter_schedule.cpp) on its thread, after the CTU is
// reconstructed and before its SAO stages, which then leave these points alone.
#pragma once

#include "filters/ctu_passes.h"
#include "filters/deblock_point.h"

namespace quorvane::filters {

// Whether the CTU's schedule leaves the points of its left and upper edges to deblock_ctu_edges.
inline bool walks_ctu_edges(const loop_filter_frame& frame) {
    return frame.deblock && frame.deblock_open_everywhere && !frame.counted;
}

// Whether deblock_ctu_edges deblocks the point (x, y) of the CTU's schedule, which lies in the CTU or on its
// right or lower edge (x1 and y1 are never beyond the picture).
inline bool on_walked_edge(const ctu_passes& passes, int x, int y) {
    return (x == passes.x0 || y == passes.y0) && x > 0 && y > 0 && x < passes.x1 && y < passes.y1;
}

// The two halves of deblock_point_planes for one format, and where its chroma grid lies: a point is on it when
// x & x_mask and y & y_mask are both 0. `chroma` is null in 4:0:0.
struct edge_point_calls {
    unsigned (*luma)(const loop_filter_frame& frame, int x, int y, const point_units& units, bool chroma_grid);
    void (*chroma)(const loop_filter_frame& frame, int x, int y, const point_units& units, unsigned candidates);
    int x_mask, y_mask;
};

// Deblocks the points on_walked_edge, the upper edge's first.
void deblock_ctu_edges_with(const loop_filter_frame& frame, const ctu_passes& passes, const edge_point_calls& calls);

template <class Format>
void deblock_ctu_edges(const loop_filter_frame& frame, const ctu_passes& passes) {
    edge_point_calls calls{&deblock_point_edges<typename Format::luma, point_place::inside_picture>, nullptr, 0, 0};
    if constexpr (Format::has_chroma) {
        calls = {calls.luma, &filter_chroma_point<typename Format::chroma_plane>, (8 << Format::shift_x) - 1,
                 (8 << Format::shift_y) - 1};
    }
    deblock_ctu_edges_with(frame, passes, calls);
}

}  // namespace quorvane::filters
