// The format-pair stage: a line of one pixel format becomes a line of another in one kernel call, through the
// kernel table's cell of the two formats, reading and writing each format's own samples with no 16-bit rows in
// between. The YUV to RGB and RGB to YUV cells take the matrix block of the step; repacks between formats of one
// colour model take none.
//
// A pair job is a pair stage alone between the source and the destination frame: a one-step route whose planes
// all have full height, so that one run makes one line of every destination plane from one line of every source
// plane. Job building runs on the planning thread; the jobs then read their stages' blocks only.
#pragma once

#include <cstdint>

#include "colour/matrix_params.h"
#include "colour/records.h"
#include "colour/route.h"
#include "colour/stages.h"

namespace quorvane::colour {

// Limits of a step's arithmetic: bits and output limits from the output format (from the input when the output
// takes its depth from the other side), source limits from the input.
pxc_step_limits pxc_step_limits_of(const route_step& step);

// Whether a step's matrix runs in floating point: by the settings' flag, or because its cell has no fixed-point
// kernels.
bool pxc_step_float_matrix(const route_step& step, const pxc_settings_t& settings);

// The run functions by plane counts, destination first (d) then source (s). Each calls the part's kernel in the
// call form of its name and moves the lines on.
void pxc_pair_run_d1s1(pxc_stage_t& stage);
void pxc_pair_run_d3s1(pxc_stage_t& stage);
void pxc_pair_run_d1s3(pxc_stage_t& stage);
void pxc_pair_run_d3s3(pxc_stage_t& stage);

// What a pair stage needs of its step and its request.
struct pxc_pair_step_t {
    const route_step* step = nullptr;
    const pxc_colour_desc_t* source_colour = nullptr;  // the colorimetry of the step's input
    const pxc_colour_desc_t* destination_colour = nullptr;
    std::uint32_t settings_flags = 0;
};

// Whether the step is one that a pair stage can carry out between two full-height frames: a cell with kernels,
// one or three planes a side, no float or X'Y'Z' format (their blocks are built elsewhere), every plane at full
// height and luma at full width.
bool pxc_pair_frame_step(const route_step& step, const pxc_settings_t& settings);

// The stage's run function, cadences, counts and matrix block, drawn from the job's memory; its links are already
// in place. 0, or 1 out of memory.
int pxc_build_pair_stage(pxc_stage_t& stage, pxc_job_t& job, const pxc_pair_step_t& pair);

// The band of a pair job: rows [first, last) of every plane, at the frames' addresses of the next conversion.
struct pxc_pair_frame {
    const u8* source[3] = {};
    std::int32_t source_stride[3] = {};
    std::uint32_t source_rows = 0;
    u8* destination[3] = {};  // line `first` of each destination plane
    std::int32_t destination_stride[3] = {};
    std::uint32_t first = 0, last = 0;
};

// A job of one pair stage from the source frame's planes to the destination's. 0, or 1 out of memory.
int pxc_build_pair_job(pxc_job_t& job, const pxc_pair_step_t& pair, const pxc_pair_frame& frame);
// Points the job's planes at the frames of the next conversion and rewinds its stage.
void pxc_pair_job_planes(pxc_job_t& job, const pxc_pair_frame& frame);

}  // namespace quorvane::colour
