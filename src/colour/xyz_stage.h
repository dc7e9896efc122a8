// The X'Y'Z' stages: format pairs with a CIE X'Y'Z' side run through the cell of their two formats, like any
// format pair, with an encoder or decoder block whose tables the instance keeps. The tables are built here, on the
// planning thread, before any job runs; they are rebuilt only when depth, curve or reference white change.
#pragma once

#include <cstdint>

#include "colour/pair_stage.h"
#include "colour/records.h"
#include "colour/route.h"
#include "colour/stages.h"
#include "colour/xyz_pixels.h"
#include "colour/xyz_tables.h"

namespace quorvane::colour {

// The instance's tables of either direction and the settings that shape them.
struct pxc_xyz_stage_tables {
    xyz_tables* encode = nullptr;
    xyz_decode_tables* decode = nullptr;
    const pxc_settings_t* settings = nullptr;
};

// Whether the step is a format pair into or out of X'Y'Z', or a repack between two X'Y'Z' layouts, between formats
// of full height whose cell has kernels for the step's arithmetic. Float sides go through the cell too, but for
// 8-bit X'Y'Z' into Y32F the floating-point way, which takes the codes of the YV24 cell; X'Y'Z' into B32F is refused.
bool pxc_xyz_frame_step(const route_step& step, const pxc_settings_t& settings);

// The reference white of the X'Y'Z' curves in cd/m2: the host's, or the digital-cinema default.
float pxc_xyz_reference_white(const pxc_settings_t& settings);

// Fills the decode tables of a step out of X'Y'Z' for its depths, limits and settings, and gives the decoder that
// reads them. Into YUV the decoder gives full-range codes of the step's depth, which its matrix then takes.
xyz_decoder pxc_xyz_step_decoder(const route_step& step, const pxc_settings_t& settings,
                                 const pxc_colour_desc_t& destination, xyz_decode_tables& tables);

// Builds the step's tables when they do not hold its values yet, the block in the job's memory and the stage.
// 0, or 1 out of memory.
int pxc_build_xyz_stage(pxc_stage_t& stage, pxc_job_t& job, const pxc_pair_step_t& pair,
                        const pxc_xyz_stage_tables& tables);

}  // namespace quorvane::colour
