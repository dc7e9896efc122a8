// The resampling stages: chroma resampling and size scaling of one plane, horizontal or vertical, on the plane's
// own samples (8 or 16 bits), through the filters and line kernels of resample_lines.h; 8-bit lines go through the
// filters' byte kernels where those take the bank. A horizontal stage takes one line and makes one, at the rate of its
// plane. A vertical stage makes the output plane at its own rate (full height, or the half of 4:2:0 chroma): each
// output row finds its input rows itself, clamped to the plane (to its field when the picture is interlaced), so its
// result does not depend on the band. It reads the source frame's plane where it lies, or a ring that the step before
// fills in row order: the stage pulls that step until the ring holds the highest row of its window, and the ring holds
// as many rows as the windows span from the highest row made so far down to their lowest.
#pragma once

#include <cstdint>

#include "colour/resample_lines.h"
#include "colour/route.h"
#include "colour/stages.h"

namespace quorvane::colour {

// Whether the step resamples or scales a plane that a stage can carry: a plane of its own in both formats, one or
// two bytes a sample; a horizontal step keeps the plane's rows.
bool pxc_resample_frame_step(const route_step& step);

// The stage's run function, plan and scratch lines, from the job's memory; its links and plane buffers are in
// place. A deinterlacing step gets the vertical stage with the deinterlacing filter of the settings' method.
// 0, or 1 out of memory.
int pxc_build_resample_stage(pxc_stage_t& stage, pxc_job_t& job, const route_step& step,
                             const pxc_resample_context& context);

}  // namespace quorvane::colour
