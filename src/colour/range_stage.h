// The range-remapping stage: one plane from the code range and depth of the step's input to those of its output
// (legal to full range, 8 to 10 bits and the like), on the plane's own samples, 8 or 16 bits wide on either side.
// Depth increases and the final range and depth change share it.
#pragma once

#include "colour/records.h"
#include "colour/route.h"
#include "colour/stages.h"

namespace quorvane::colour {

// Whether the step changes the range or depth of a plane that has its own plane in both formats, with samples of one
// or two bytes each.
bool pxc_range_frame_step(const route_step& step);

// The stage's run function, its kernel and its block, from the job's memory; its links and plane buffers are in
// place. `settings_flags` may exclude kernel levels. 0, or 1 out of memory.
int pxc_build_range_stage(pxc_stage_t& stage, pxc_job_t& job, const route_step& step, std::uint32_t settings_flags);

}  // namespace quorvane::colour
