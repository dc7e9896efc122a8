// The resampling stages: chroma resampling and size scaling of one plane, horizontal or vertical, on the plane's
// own samples (8 or 16 bits), through the same filters and line kernels as the row engine and with the same
// results. A horizontal stage takes one line and makes one, at the rate of its plane. A vertical stage reads the
// source frame's plane where it lies, at whatever vertical rate that plane has, and makes the output plane at its
// own rate (full height, or the half of 4:2:0 chroma): each output row finds its input rows itself, clamped to the
// plane (to its field when the picture is interlaced), so its result does not depend on the band.
#pragma once

#include <cstdint>

#include "colour/resample_lines.h"
#include "colour/route.h"
#include "colour/stages.h"

namespace quorvane::colour {

// Whether the step resamples or scales a plane that a stage can carry: a plane of its own in both formats, one or
// two bytes a sample; a horizontal step keeps the plane's rows. A vertical step must read the source frame's plane
// (`reads_source_frame`) and must not deinterlace.
bool pxc_resample_frame_step(const route_step& step, bool reads_source_frame);

// The kernel level that the stage of such a step counts as against the row engine: the portable level, as its
// lines are widened and narrowed around each filter, which leaves it slower than the row engine.
int pxc_resample_step_level(const route_step& step, std::uint32_t settings_flags);

// The stage's run function, plan and scratch lines, from the job's memory; its links and plane buffers are in
// place. A deinterlacing step gets the vertical stage with the deinterlacing filter of the settings' method.
// 0, or 1 out of memory.
int pxc_build_resample_stage(pxc_stage_t& stage, pxc_job_t& job, const route_step& step,
                             const pxc_resample_context& context);

}  // namespace quorvane::colour
