// The format-pair stage: a line of one pixel format becomes a line of another in one kernel call, through the
// kernel table's cell of the two formats, reading and writing each format's own samples with no 16-bit rows in
// between. The YUV to RGB and RGB to YUV cells take the matrix block of the step; repacks between formats of one
// colour model take none.
//
// Job building runs on the planning thread; the jobs then read their stages' blocks only.
#pragma once

#include <cstdint>

#include "colour/maths/matrix_params.h"
#include "colour/plan/route.h"
#include "colour/records.h"
#include "colour/stages/graph.h"

namespace quorvane::colour {

// Limits of a step's arithmetic: bits and output limits from the output format (from the input when the output
// takes its depth from the other side), source limits from the input.
pxc_step_limits pxc_step_limits_of(const route_step& step);

// Whether a step's matrix runs in floating point: by the settings' flag, or because its cell has no fixed-point
// kernels.
bool pxc_step_float_matrix(const route_step& step, const pxc_settings_t& settings);

// Whether no plane of a format is subsampled vertically and its first plane is not subsampled across. The
// format-pair cells take such formats, and pairs of the Y211 layouts, whose first planes are both halved across.
bool pxc_full_height(const pxc_format_desc_t& f);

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
// one or three planes a side, no X'Y'Z' format (its blocks are built elsewhere), every plane at full height and
// luma at the same width on both sides.
bool pxc_pair_frame_step(const route_step& step, const pxc_settings_t& settings);
// The same, v210 destinations included, whose lines the cell's kernel does not pad.
bool pxc_pair_cell_step(const route_step& step, const pxc_settings_t& settings);

// Whether the cell of the step's two formats holds a portable kernel of the group, in the call form of their plane
// counts.
bool pxc_pair_cell_has(const route_step& step, pxc_kernel_group group);

// Whether the step is a fixed-point YV24 to four-byte RGB step (BGRA, ARGB, RGBA, BGR4) whose cell has a vector
// level that the settings allow.
bool pxc_vector_rgb4_step(const route_step& step, std::uint32_t settings_flags);

// The stage's run function, cadences, counts and matrix block, drawn from the job's memory; its links and plane
// buffers are already in place. 0, or 1 out of memory.
int pxc_build_pair_stage(pxc_stage_t& stage, pxc_job_t& job, const pxc_pair_step_t& pair);

// The same with a parameter block that the caller built in the job's memory (null for a cell that takes none).
int pxc_build_pair_stage_with_block(pxc_stage_t& stage, pxc_job_t& job, const pxc_pair_step_t& pair, const void* block,
                                    std::uint32_t size);

}  // namespace quorvane::colour
