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

// The kernel level that the stage of such a step counts as against the row engine: the vertical filter kernel's. The
// stage runs that kernel on the plane's own lines, as the row engine runs it on its rows; 8-bit lines are widened
// once each and kept while the window still needs them, as the row engine does. A 1080p 4:4:4 8-bit picture as one
// job takes 5 % fewer instructions on the stage than on rows with method 1 (20.3 against 21.4 million), 6 % fewer
// with methods 2 and 3 (15.5 against 16.6).
int pxc_deinterlace_step_level(const route_step& step, std::uint32_t settings_flags);

// The stage's run function, filter plan and scratch lines, from the job's memory; its links and plane buffers are
// in place. 0, or 1 out of memory.
int pxc_build_deinterlace_stage(pxc_stage_t& stage, pxc_job_t& job, const route_step& step,
                                const pxc_resample_context& context);

}  // namespace quorvane::colour
