// The deinterlacing stage: one plane of a picture whose two fields are woven line by line becomes a progressive
// plane of the same size, by the vertical filter of the settings' method (1: a wide Gaussian over neighbouring
// lines of the frame; 2 and 3: one field interpolated to the full height, the first or the second). Like the
// vertical resampling stages it reads the source frame's plane where it lies, or the ring of the step before, and
// each output row finds its input rows itself, clamped to the plane or to the interpolated field, so its result
// does not depend on the band.
//
// Job building runs on the planning thread; the jobs then read the stage's block only.
#pragma once

#include <cstdint>

#include "colour/resample_lines.h"
#include "colour/route.h"
#include "colour/stages.h"

namespace quorvane::colour {

// Whether a stage carries out the step: a deinterlacing step over a plane that is its own plane at full height, one
// or two bytes a sample, on both sides.
bool pxc_deinterlace_frame_step(const route_step& step);

// The stage's run function, filter plan and scratch lines, from the job's memory; its links and plane buffers are
// in place. 0, or 1 out of memory.
int pxc_build_deinterlace_stage(pxc_stage_t& stage, pxc_job_t& job, const route_step& step,
                                const pxc_resample_context& context);

}  // namespace quorvane::colour
