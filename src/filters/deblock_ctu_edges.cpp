#include "filters/deblock_ctu_edges.h"

#include <algorithm>

namespace quorvane::filters {

namespace {

// The units around a point, from the CTUs that hold them (in the order of point_units) and the unit columns and
// rows inside those CTUs: the left and right columns, the upper and lower rows.
point_units units_of(const loop_filter_frame& frame, const int (&ctus)[4], int ux_left, int ux_right, int uy_up,
                     int uy_down) {
    const int columns[2] = {z_spread[ux_left], z_spread[ux_right]};
    const int rows[2] = {z_spread[uy_up] << 1, z_spread[uy_down] << 1};
    point_units units;
    for (int u = 0; u < 4; ++u) {
        units.ctu[u] = ctus[u];
        units.index[u] = (static_cast<std::size_t>(ctus[u]) << frame.units_log2()) +
                         static_cast<std::size_t>(rows[u >> 1] | columns[u & 1]);
    }
    return units;
}

// A point's deblocking in every plane, as deblock_point_planes does it.
void deblock_edge_point(const loop_filter_frame& frame, const edge_point_calls& calls, int x, int y,
                        const point_units& units) {
    const bool chroma_grid = calls.chroma != nullptr && (x & calls.x_mask) == 0 && (y & calls.y_mask) == 0;
    const unsigned chroma = calls.luma(frame, x, y, units, chroma_grid);
    if (chroma != 0) {
        calls.chroma(frame, x, y, units, chroma);
    }
}

}  // namespace

void deblock_ctu_edges_with(const loop_filter_frame& frame, const ctu_passes& passes, const edge_point_calls& calls) {
    const int last = (frame.ctb_size() >> 2) - 1;  // the last unit column or row of a CTU
    const int ctu = passes.ctu;
    if (passes.y0 > 0) {
        // The upper units lie in the CTU above, the first point's left ones in the CTUs left of these two.
        const int above = ctu - frame.width_ctbs;
        for (int x = std::max(passes.x0, 8); x < passes.x1; x += 8) {
            const int ux = (x - passes.x0) >> 2;
            const int left = x == passes.x0 ? 1 : 0;
            const int ctus[4] = {above - left, above, ctu - left, ctu};
            deblock_edge_point(frame, calls, x, passes.y0,
                               units_of(frame, ctus, left != 0 ? last : ux - 1, ux, last, 0));
        }
    }
    if (passes.x0 > 0) {
        const int ctus[4] = {ctu - 1, ctu, ctu - 1, ctu};
        for (int y = passes.y0 + 8; y < passes.y1; y += 8) {
            const int uy = (y - passes.y0) >> 2;
            deblock_edge_point(frame, calls, passes.x0, y, units_of(frame, ctus, last, 0, uy - 1, uy));
        }
    }
}

}  // namespace quorvane::filters
