// Building a conversion job from a route: a stage for every step, a ring for every plane that one step writes and
// the next reads, the frames' planes at either end, the rows the band needs of every stage, and the sink's pull
// schedule. A job is built once per request and band, on the planning thread; before each frame the driver points
// its frame planes at the frames of that conversion and rewinds its stages. Everything a job holds lives in its
// own memory, sized from the route, and goes with it.
//
// Every step of a route has a stage: format pairs (X'Y'Z' and the floating-point formats included), range or depth
// changes, primaries changes, HDR steps, picture adjustments, horizontal resampling or scaling, and vertical
// resampling, scaling or deinterlacing of the source's planes or of another step's. A step that makes lines of
// several planes runs as far ahead as its furthest consumer pulls it, and its rings hold what the slowest consumer
// still reads. Chroma planes with half the rows of luma (4:2:0, planar or interleaved) run at their own rate.
#pragma once

#include <cstddef>
#include <cstdint>

#include "colour/maths/hdr_transfer.h"
#include "colour/maths/resample_lines.h"
#include "colour/maths/xyz_tables.h"
#include "colour/plan/route.h"
#include "colour/records.h"
#include "colour/stages/graph.h"
#include "colour/stages/pair.h"

namespace quorvane::colour {

// Tables that the steps build once per request and every job reads.
struct execution_buffers {
    transfer_state transfer;
    xyz_tables xyz;
    xyz_decode_tables xyz_decode;
};

// The planes of one conversion and the band of a job: rows [first, last) of every plane.
struct pxc_job_frames {
    const u8* source[pxc_stage_planes] = {};
    std::int32_t source_stride[pxc_stage_planes] = {};
    std::uint32_t source_rows = 0;
    u8* destination[pxc_stage_planes] = {};  // the band's first line of each plane: row `first` over its factor
    std::int32_t destination_stride[pxc_stage_planes] = {};
    std::uint32_t first = 0, last = 0;
};

// What the stages take of the request besides the route.
struct pxc_job_request {
    const pxc_route_t* plan = nullptr;
    const pxc_colour_desc_t* source_colour = nullptr;
    const pxc_colour_desc_t* destination_colour = nullptr;
    std::uint32_t settings_flags = 0;
    const pxc_resample_context* resampling = nullptr;  // what resampling and scaling stages take of the request
    // The instance's settings (the picture adjustments' values among them) and colour tables, for the X'Y'Z',
    // HDR and picture-adjustment steps.
    const pxc_settings_t* settings = nullptr;
    execution_buffers* buffers = nullptr;
};

// Why the stage graph cannot serve a route, and the step (or, for a plane, the plane) that decides it.
enum class stage_refusal_reason : std::uint8_t {
    none,
    no_steps,
    no_stage_builder,                  // a step of a kind or form that no stage builder makes
    plane_neither_written_nor_copied,  // a destination plane no step writes, which cannot be copied at its rate
};
struct pxc_stage_refusal {
    stage_refusal_reason reason = stage_refusal_reason::none;
    std::size_t index = 0;
};
pxc_stage_refusal pxc_route_stage_refusal(const pxc_route_t& plan, const pxc_settings_t& settings);

// Whether the stage graph can serve every step of the route.
bool pxc_route_runs_on_stages(const pxc_route_t& plan, const pxc_settings_t& settings);

// Bytes before and after the pixels of every ring line, so that a vector kernel may touch a little past either end.
inline constexpr std::int64_t pxc_ring_margin = 64;

// Gives `buffer` a ring of `rows` lines of plane `plane` of `format` (its width the format's plane width over the
// plane's horizontal factor), from the job's memory, with pxc_ring_margin bytes around every line's pixels. 0, or 1 out
// of memory or when a line does not fit a stride.
int pxc_alloc_ring(pxc_job_t& job, pxc_plane_buffer_t& buffer, const pxc_format_desc_t& format, int plane,
                   std::uint32_t rows);

// The links of every step, in the order of each side's planes: the source frame's planes for the first step,
// rings between the steps, the destination frame's planes after the last. `inputs` and `outputs` hold
// pxc_stage_planes entries per step. 0, or 1 out of memory.
int pxc_build_plane_buffers(pxc_job_t& job, const pxc_route_t& plan, const pxc_job_frames& frames, pxc_link_t** inputs,
                            pxc_link_t** outputs);

// Builds the job of one band. 0, or 1 out of memory.
int pxc_build_job(pxc_job_t& job, const pxc_job_request& request, const pxc_job_frames& frames);

// Points the job's frame planes at the frames of the next conversion and rewinds its stages.
void pxc_job_planes(pxc_job_t& job, const pxc_job_frames& frames);

}  // namespace quorvane::colour
