// The in-loop filter schedule that runs after each CTU: it deblocks every point of the 8-sample grid and applies
// SAO to every 16x16 unit whose inputs have become final, so that the picture is filtered while it is decoded.
//
// `filter_ctu` runs on the task that has just reconstructed the CTU, after the CTU's last coding unit. A CTU
// first deblocks its points off the 16-sample grid, then runs the stage of each of its points on that grid, each
// pass in raster order; the stage at a 16-grid point deblocks it, saves the ring samples that have become final
// and applies SAO to the units around it that are complete. Which CTU acts at a point is the rule of
// point_sharing.h; shared sides and units are counted down in the frame's filter_state, so every point and every
// unit is filtered exactly once, whatever the order in which the picture's tasks reach their CTUs.
//
// A CTU that crosses the picture's right or lower edge is filtered coding unit by coding unit instead: after each
// of its coding units, `filter_coding_unit` runs the part of the same schedule that the coding unit completes,
// so that the filters follow the reconstruction closely where the CTU is cut. The samples come out the same.
#pragma once

#include <array>

#include "core/picture.h"
#include "filters/ctu_passes.h"
#include "filters/loop_filter_frame.h"

namespace quorvane::filters {

// Filters what the CTU (its raster address) completes. The frame's state must have been prepared for the picture.
void filter_ctu(const loop_filter_frame& frame, int ctu);

// The picture format's slot of the schedule: ((luma depth > 8) | (chroma depth > 8) << 1) * 4 + chroma format.
using filter_ctu_fn = void (*)(const loop_filter_frame& frame, int ctu);
filter_ctu_fn filter_ctu_for(const loop_filter_frame& frame);

// The schedule of every picture format, by format_variant_index, for a caller that knows its format.
extern const std::array<filter_ctu_fn, dec_hevc_core::format_variant_count> filter_ctu_table;

// Whether the CTU (its raster address) is filtered by `filter_coding_unit` after each of its coding units, in
// place of `filter_ctu` after the last: a CTU that crosses the picture's right or lower edge, in a picture with
// a filter on. Where several tasks decode the picture, only such a CTU whose neighbours all belong to its own
// task: one that shares points with another task gives its shares only once it is whole, since a CTU that fails
// half way is refilled by its task while the other one may be filtering the shared samples.
bool filters_each_coding_unit(const loop_filter_frame& frame, int ctu);

// The record that the passes over the CTU (its raster address) share. It holds the CTU's SAO ring parts, so it is
// made once the CTU's SAO syntax has been read, before its first coding unit.
ctu_passes ctu_passes_of(const loop_filter_frame& frame, int ctu);

// Filters what the coding unit of the CTU of `passes` completes. The CTU's coding units come in decoding (z-)
// order, each once it is reconstructed, and together they do all that `filter_ctu` would do for the CTU.
void filter_coding_unit(const loop_filter_frame& frame, const ctu_passes& passes, const coding_unit_area& cu);

// The same by picture format, for a coding unit that completes_points: the caller tests that inline, since most
// coding units of a cut CTU complete none.
using filter_coding_unit_fn = void (*)(const loop_filter_frame& frame, const ctu_passes& passes,
                                       const coding_unit_area& cu);
extern const std::array<filter_coding_unit_fn, dec_hevc_core::format_variant_count> filter_coding_unit_table;

// Runs `schedule`, the slot of the frame's format, unless the picture has no filter on.
inline void filter_ctu_with(filter_ctu_fn schedule, const loop_filter_frame& frame, int ctu) {
    if (frame.deblock || frame.sao()) {
        schedule(frame, ctu);
    }
}

}  // namespace quorvane::filters
