// The HDR stage: the change of transfer characteristics (PQ to HLG, HLG to PQ, PQ to SDR) on three 16-bit
// full-range planes Y, V, U, through R'G'B' with the source's matrix and back with the destination's. The
// instance's transfer state holds the curves' tables; the stage builder brings them up to date on the planning
// thread, and the jobs only read them.
#pragma once

#include <cstdint>

#include "colour/hdr_transfer.h"
#include "colour/kernels/aux_kernels.h"
#include "colour/records.h"
#include "colour/route.h"
#include "colour/stages.h"

namespace quorvane::colour {

// The luminance range of a source, in cd/m2, from its content light level or its mastering display.
void pxc_source_luminance(const pxc_colour_desc_t& colour, float& minimum, float& maximum);

// Brings the transfer state up to date for the two descriptions and gives the block of the colorimetry kernel.
pxc_colorimetry_params_t pxc_hdr_params(transfer_state& state, const pxc_colour_desc_t& source,
                                        const pxc_colour_desc_t& destination);

// Whether the step is an HDR step on three planes of 16-bit samples.
bool pxc_hdr_frame_step(const route_step& step);

// The stage, with the colorimetry kernel at the highest level that the settings' flags leave. 0, or 1 out of
// memory.
int pxc_build_hdr_stage(pxc_stage_t& stage, pxc_job_t& job, const route_step& step, transfer_state& state,
                        const pxc_colour_desc_t& source, const pxc_colour_desc_t& destination,
                        std::uint32_t settings_flags);

}  // namespace quorvane::colour
