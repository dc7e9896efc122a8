// The stage builders of the step kinds that run on their own samples: for each, whether a step is one the
// stage carries out, the kernel level it counts as, and the builder of its stage from the job's memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "colour/kernels/aux_kernels.h"
#include "colour/maths/hdr_transfer.h"
#include "colour/maths/matrix_params.h"
#include "colour/maths/resample_lines.h"
#include "colour/maths/xyz_pixels.h"
#include "colour/maths/xyz_tables.h"
#include "colour/plan/route.h"
#include "colour/records.h"
#include "colour/stages/graph.h"
#include "colour/stages/pair.h"

namespace quorvane::colour {

// The resampling stages: chroma resampling and size scaling of one plane, horizontal or vertical, on the plane's
// own samples (8 or 16 bits), through the filters and line kernels of resample_lines.h; 8-bit lines go through the
// filters' byte kernels where those take the bank. A horizontal stage takes one line and makes one, at the rate of its
// plane. A vertical stage makes the output plane at its own rate (full height, or the half of 4:2:0 chroma): each
// output row finds its input rows itself, clamped to the plane (to its field when the picture is interlaced), so its
// result does not depend on the band. It reads the source frame's plane where it lies, or a ring that the step before
// fills in row order: the stage pulls that step until the ring holds the highest row of its window, and the ring holds
// as many rows as the windows span from the highest row made so far down to their lowest.

// Whether the step resamples or scales a plane that a stage can carry: a plane of its own in both formats, one or
// two bytes a sample; a horizontal step keeps the plane's rows.
bool pxc_resample_frame_step(const route_step& step);

// The stage's run function, plan and scratch lines, from the job's memory; its links and plane buffers are in
// place. A deinterlacing step gets the vertical stage with the deinterlacing filter of the settings' method.
// 0, or 1 out of memory.
int pxc_build_resample_stage(pxc_stage_t& stage, pxc_job_t& job, const route_step& step,
                             const pxc_resample_context& context);

// The stages that carry a whole route of 8-bit 4:2:0 planes where vector kernels do its steps together. Each output
// row filters its chroma rows, found as the vertical resampling stage finds them and with its bank, and goes on
// with them in the cache: no chroma line waits in a ring between the steps. They read the three planes of the
// source frame where they lie, the luma plane as the stage's input, and write the destination frame's one plane,
// its output; both are attached before the stage is built.
// A copy of `values` in the job's memory (one element's room for none), to outlive the plan that made them; null
// when the job has no memory left.
template <typename T>
const T* pxc_job_copy(pxc_job_t& job, const host_vector<T>& values) {
    void* memory = job.allocate(std::max<std::size_t>(values.size(), 1) * sizeof(T));
    if (memory != nullptr && !values.empty()) {
        std::memcpy(memory, values.data(), values.size() * sizeof(T));
    }
    return static_cast<const T*>(memory);
}

// The phase and window rows of each output row of a vertical filter, taps + 1 values a row: found once as a stage
// is built instead of at every row of every frame.
struct pxc_window_table {
    const std::uint32_t* entries = nullptr;
    std::uint32_t rows = 0;

    // Output row y's window rows, with its phase; a row outside the table is worked out into `found`.
    const std::uint32_t* window(const pxc_vertical_filter_t& f, const int* first, std::int64_t y,
                                std::uint32_t (&found)[8], int& phase) const;
};
// The table of output rows 0 .. rows - 1; false when the job has no memory left.
bool pxc_make_window_table(pxc_job_t& job, const pxc_vertical_filter_t& f, const int* first, std::uint32_t rows,
                           pxc_window_table& table);
// Whether two vertical filters read the same windows with the same taps' count, shift and limits.
bool pxc_same_vertical_filter(const pxc_vertical_filter_t& a, const pxc_vertical_filter_t& b);

struct pxc_single_stage_request {
    const pxc_route_t* plan;
    const pxc_resample_context* resampling;
    const pxc_colour_desc_t* source_colour;
    const pxc_colour_desc_t* destination_colour;
    const pxc_plane_buffer_t* cr;  // the source frame's chroma planes
    const pxc_plane_buffer_t* cb;
    std::uint32_t settings_flags;
};

// The 4:2:0 to packed 4:2:2 stage: a route that only doubles the rows of both chroma planes (YV12 to YV16) and
// packs the planes into YUY2, UYVY, YVYU or VYUY, where a vector kernel does both: the filtered chroma is
// interleaved with the luma row straight into the destination.
// Whether the route is such a route and the settings leave a vector level of the stage's kernel.
bool pxc_vertical_pack422_route(const pxc_route_t& plan, std::uint32_t settings_flags);
// 0; 1 out of memory; -1 when the two chroma planes would take different filters, which the stage does not serve.
int pxc_build_vertical_pack422_stage(pxc_stage_t& stage, pxc_job_t& job, const pxc_single_stage_request& request);

// The 4:2:0 to four-byte RGB stage: a route that doubles both chroma planes down and then across (YV12 to YV24) and
// turns the planes into BGRA, RGBA, ARGB or BGR4 through the fixed-point matrix, where the YV24 cell of that layout
// has a vector level; it may start by splitting NV12's plane of pairs into YV12's planes.
bool pxc_rgb_from_420_route(const pxc_route_t& plan, std::uint32_t settings_flags);
// 0; 1 out of memory; -1 when the planes would take different filters, or a horizontal filter other than the
// four-tap doubling, which the stage does not serve.
int pxc_build_rgb_from_420_stage(pxc_stage_t& stage, pxc_job_t& job, const pxc_single_stage_request& request);

// The deinterlacing stage: one plane of a picture whose two fields are woven line by line becomes a progressive
// plane of the same size, by the vertical filter of the settings' method (1: a wide Gaussian over neighbouring
// lines of the frame; 2 and 3: one field interpolated to the full height, the first or the second). Like the
// vertical resampling stages it reads the source frame's plane where it lies, or the ring of the step before, and
// each output row finds its input rows itself, clamped to the plane or to the interpolated field, so its result
// does not depend on the band.
//
// Job building runs on the planning thread; the jobs then read the stage's block only.

// Whether a stage carries out the step: a deinterlacing step over a plane that is its own plane at full height, one
// or two bytes a sample, on both sides.
bool pxc_deinterlace_frame_step(const route_step& step);

// The stage's run function, filter plan and scratch lines, from the job's memory; its links and plane buffers are
// in place. 0, or 1 out of memory.
int pxc_build_deinterlace_stage(pxc_stage_t& stage, pxc_job_t& job, const route_step& step,
                                const pxc_resample_context& context);

// The range-remapping stage: one plane from the code range and depth of the step's input to those of its output
// (legal to full range, 8 to 10 bits and the like), on the plane's own samples, 8 or 16 bits wide on either side.
// Depth increases and the final range and depth change share it.

// Whether the step changes the range or depth of a plane that has its own plane in both formats, with samples of one
// or two bytes each.
bool pxc_range_frame_step(const route_step& step);

// The stage's run function, its kernel and its block, from the job's memory; its links and plane buffers are in
// place. `settings_flags` may exclude kernel levels. 0, or 1 out of memory.
int pxc_build_range_stage(pxc_stage_t& stage, pxc_job_t& job, const route_step& step, std::uint32_t settings_flags);

// The primaries stage: one 3 x 3 matrix with offsets and limits on three equally sampled planes, from the source's
// primaries (and, for YUV, its matrix) to the destination's, on the samples as they stand.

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

// The HDR stage: the change of transfer characteristics (PQ to HLG, HLG to PQ, PQ to SDR) on three 16-bit
// full-range planes Y, V, U, through R'G'B' with the source's matrix and back with the destination's. The
// instance's transfer state holds the curves' tables; the stage builder brings them up to date on the planning
// thread, and the jobs only read them.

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

// Stages that change three equally sampled planes together on 16-bit rows (the primaries matrix, the HDR transfer
// conversion). Lines of 16-bit samples are read and written where they lie; 8-bit lines, and 16-bit lines of a frame
// at an odd address, are widened into the stage's own rows, changed there and narrowed into the output planes.

// Makes `count` samples of each of the three output rows from the input rows, which may be the same rows.
using pxc_triple_line_fn = void (*)(const void* params, std::uint16_t* const (&out)[3],
                                    const std::uint16_t* const (&in)[3], std::uint32_t count);

// Whether the step works on three planes of its own, equally sampled at full height and stored one sample to one or
// two bytes, the same on both sides.
bool pxc_triple_frame_step(const route_step& step);

// The stage's run function, cadences and rows; `params` is copied into the job's memory. 0, or 1 out of memory.
int pxc_build_triple_stage(pxc_stage_t& stage, pxc_job_t& job, const route_step& step, pxc_triple_line_fn line,
                           const void* params, std::uint32_t params_size);

// The two-plane stage: a format with interleaved chroma (NV24, P210, P216, NV12, P010 and kin) to the planar
// format of its samples, or back. Luma is copied as it stands; the chroma plane is split into, or made from, the
// two chroma planes through the kernel table's cell of the pair, in the order the interleaved plane names.

// Whether the step is such a pair, at full height on both sides, with a kernel for its chroma.
bool pxc_two_plane_frame_step(const route_step& step);

// Whether the step is such a pair whose chroma has half the rows of luma on both sides (NV12, NV21, P010 and P016
// against their planar 4:2:0 formats). Its planes then run at two rates: job building gives luma a copy stage and
// the chroma planes a stage of their own.
bool pxc_two_plane_chroma_step(const route_step& step);

// A join into a 16-bit container that shifts 10-bit chroma as it interleaves (X010 into P010, X210 into P210):
// when the only steps of the chroma planes before the two-plane step `join` of the route are the exact shifts of
// `route_step::exact_shift`, the join reads the chroma planes of the source frame and shifts them in its own pass,
// and those steps make no stage. `step` is the step of plane 1 that the join takes in (null for none), `planar`
// the source's format, whose cell into the join's destination holds the kernels.
struct pxc_joined_shift {
    const route_step* step = nullptr;
    pxc_format_id planar{};
};
pxc_joined_shift pxc_joined_chroma_shift(const pxc_route_t& plan, std::size_t join);
// Whether step k of the route is such a chroma step, taken into a later join.
bool pxc_chroma_shift_joined(const pxc_route_t& plan, std::size_t k);

// The stage's run function and block, from the job's memory; its links and plane buffers are in place, with the
// join's chroma shift of `pxc_joined_chroma_shift`, if any. 0, or 1 out of memory.
int pxc_build_two_plane_stage(pxc_stage_t& stage, pxc_job_t& job, const route_step& step,
                              const pxc_joined_shift& shift = {});

// The same for the chroma planes alone of a step of `pxc_two_plane_chroma_step`: its links are those of planes 1
// and up, in slots from 0.
int pxc_build_two_plane_chroma_stage(pxc_stage_t& stage, pxc_job_t& job, const route_step& step,
                                     const pxc_joined_shift& shift = {});

// The v210 destination stage: the format pair stage into v210, whose lines then get zeros from the last group to
// their 128-byte boundary, as the format asks.

// Whether the step packs into v210 through a cell that a pair stage can carry out.
bool pxc_v210_frame_step(const route_step& step, const pxc_settings_t& settings);

// Makes a built pair stage into v210 pad each line it writes.
void pxc_pad_v210_lines(pxc_stage_t& stage);

// The X'Y'Z' stages: format pairs with a CIE X'Y'Z' side run through the cell of their two formats, like any
// format pair, with an encoder or decoder block whose tables the instance keeps. The tables are built here, on the
// planning thread, before any job runs; they are rebuilt only when depth, curve or reference white change.

// The instance's tables of either direction and the settings that shape them.
struct pxc_xyz_stage_tables {
    xyz_tables* encode = nullptr;
    xyz_decode_tables* decode = nullptr;
    const pxc_settings_t* settings = nullptr;
};

// Whether the step is a format pair into or out of X'Y'Z', or a repack between two X'Y'Z' layouts, between formats
// of full height whose cell has kernels for the step's arithmetic. Float sides go through the cell too, but for
// 8-bit X'Y'Z' into Y32F the floating-point way, which takes the codes of the YV24 cell.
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
