// What the in-loop filter passes over one CTU share (filters/filter_schedule.h): the CTU's place in the picture and
// the SAO ring parts that its stages read. A CTU cut by the picture's edge is filtered in a pass after each of its
// coding units, and its decoder keeps this record from the CTU's first coding unit to its last, so that the
// passes do not work it out again each time. The record belongs to the thread that decodes the CTU.
#pragma once

#include "filters/sao_params.h"

namespace quorvane::filters {

// A coding unit, in luma samples of the picture.
struct coding_unit_area {
    int x = 0;
    int y = 0;
    int size = 8;
};

struct ctu_passes {
    int ctu = 0;         // raster address
    int x0 = 0, y0 = 0;  // the CTU's first sample
    int x1 = 0, y1 = 0;  // the end of its part of the picture
    // The end of the points on the upper edge of the CTU to the right that the CTU filters, which it reads
    // unfiltered (upright_reader); x1 in the last column.
    int xr = 0;
    // x1, y1 and xr for the stages of the 16-sample grid: a picture of 16n + 8 samples has its last stages beyond
    // its edge, where they still complete its last SAO units.
    int x16 = 0, y16 = 0, xr16 = 0;
    // In a picture with SAO decoded by one task, the ring parts (ctu_ring_parts) of the CTUs that hold the units
    // around the CTU's 16-grid points: [upper CTU, own row][left CTU, own column], 0 where there is none. Else 0.
    int ring_parts[2][2] = {{0, 0}, {0, 0}};
    // And the SAO parameters of the same CTUs (sao_ctu_params_of).
    sao_ctu_params sao[2][2];
    // The pass over the whole CTU deblocks the points of its left and upper edges at once (deblock_ctu_edges.h).
    bool edges_walked = false;
};

// Whether the coding unit completes any point of its CTU's schedule: only one that ends on the 16-sample grid or at
// the end of the CTU's part of the picture, in both directions, does. Most 8x8 coding units do not.
inline bool completes_points(const ctu_passes& passes, const coding_unit_area& cu) {
    const int x_end = cu.x + cu.size, y_end = cu.y + cu.size;
    return ((x_end & 15) == 0 || x_end == passes.x1) && ((y_end & 15) == 0 || y_end == passes.y1);
}

}  // namespace quorvane::filters
