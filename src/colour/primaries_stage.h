// The primaries stage: one 3 x 3 matrix with offsets and limits on three equally sampled planes, from the source's
// primaries (and, for YUV, its matrix) to the destination's, on the samples as they stand.
#pragma once

#include <cstdint>

#include "colour/matrix_params.h"
#include "colour/records.h"
#include "colour/route.h"
#include "colour/stages.h"

namespace quorvane::colour {

// The step's block: RGB planes take the gamut matrix, YUV planes (Y, V, U) the YUV to YUV matrix through both RGB
// spaces, its rows and columns in plane order and chroma centred on 2^(bits - 1).
pxc_matrix3_params_t pxc_primaries_params(const route_step& step, const pxc_colour_desc_t& source,
                                          const pxc_colour_desc_t& destination);

// Whether the step is a primaries change of a kind that the stage carries out.
bool pxc_primaries_frame_step(const route_step& step);

// The stage, its block and its kernel at the highest level that the settings' flags leave. 0, or 1 out of memory.
int pxc_build_primaries_stage(pxc_stage_t& stage, pxc_job_t& job, const route_step& step,
                              const pxc_colour_desc_t& source, const pxc_colour_desc_t& destination,
                              std::uint32_t settings_flags);

}  // namespace quorvane::colour
