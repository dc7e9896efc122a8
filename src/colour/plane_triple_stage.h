// Stages that change three equally sampled planes together on 16-bit rows (the primaries matrix, the HDR transfer
// conversion). Lines of 16-bit samples are read and written where they lie; 8-bit lines, and 16-bit lines of a frame
// at an odd address, are widened into the stage's own rows, changed there and narrowed into the output planes.
#pragma once

#include <cstdint>

#include "colour/route.h"
#include "colour/stages.h"

namespace quorvane::colour {

// Makes `count` samples of each of the three output rows from the input rows, which may be the same rows.
using pxc_triple_line_fn = void (*)(const void* params, std::uint16_t* const (&out)[3],
                                    const std::uint16_t* const (&in)[3], std::uint32_t count);

// Whether the step works on three planes of its own, equally sampled at full height and stored one sample to one or
// two bytes, the same on both sides.
bool pxc_triple_frame_step(const route_step& step);

// The stage's run function, cadences and rows; `params` is copied into the job's memory. 0, or 1 out of memory.
int pxc_build_triple_stage(pxc_stage_t& stage, pxc_job_t& job, const route_step& step, pxc_triple_line_fn line,
                           const void* params, std::uint32_t params_size);

}  // namespace quorvane::colour
