// Stages that change planes in their own samples: brightness, sharpening, the exchange of the lines of every line
// pair (field swap), overlays, and the plain copy of a plane that no step changes. Each reads and writes 8- or
// 16-bit samples of full-height planes of their own, as they lie in a frame or in a ring; the copy also takes
// planes with fewer rows, at their own rate.
//
// Job building runs on the planning thread; the jobs then read their stages' blocks only.
#pragma once

#include <cstdint>

#include "colour/kernels/line_kernels.h"
#include "colour/plan/route.h"
#include "colour/records.h"
#include "colour/stages/graph.h"

namespace quorvane::colour {

// Whether a stage here carries out the step: brightness or sharpness on a plane that has its own plane at full
// height, one or two bytes a sample, on both sides; field swap on such a plane at its own rate; or overlays on up to
// three such planes, each at its own rate.
bool pxc_picture_frame_step(const route_step& step);
bool pxc_overlay_frame_step(const route_step& step);

// Whether plane k of the format can be copied line by line as its own plane at full height.
bool pxc_copyable_plane(const pxc_format_desc_t& format, int k);

// The same at whatever vertical rate the plane has (4:2:0 chroma that no step changes).
bool pxc_copyable_plane_at_its_rate(const pxc_format_desc_t& format, int k);

// The stage of such a step: run function, cadences, window and block, from the job's memory; its links and plane
// buffers are in place. 0, or 1 out of memory.
int pxc_build_picture_stage(pxc_stage_t& stage, pxc_job_t& job, const route_step& step, const pxc_settings_t& settings);

// A stage that copies `bytes` bytes a line from its input to its output. 0, or 1 out of memory.
int pxc_build_copy_stage(pxc_stage_t& stage, pxc_job_t& job, std::uint32_t bytes);

// The builders behind pxc_build_picture_stage.
int pxc_build_brightness_stage(pxc_stage_t& stage, pxc_job_t& job, const route_step& step,
                               const pxc_settings_t& settings);
int pxc_build_sharpen_stage(pxc_stage_t& stage, pxc_job_t& job, const route_step& step, const pxc_settings_t& settings);
int pxc_build_field_swap_stage(pxc_stage_t& stage, pxc_job_t& job, const route_step& step);
// The overlay stage draws on `plane_count` planes from `first_plane`, which share one vertical rate.
int pxc_build_overlay_stage(pxc_stage_t& stage, pxc_job_t& job, const route_step& step, const pxc_settings_t& settings,
                            int first_plane, int plane_count);

// 8-bit lines taken into the job's 16-bit lines for a kernel and stored back, through the range cells (8 to 16
// and 16 to 8 bits) with the identity remap: the cell's kernel at the best level that the settings leave on whole
// steps of the line, its portable kernel on the rest. Storing back saturates at 255; the stages store only samples
// that their plane's limits hold.
template <typename Out, typename In>
struct pxc_line_remap {
    range_kernel_fn<Out, In> main = nullptr;
    range_kernel_fn<Out, In> remainder = nullptr;
    std::uint32_t step = 1;

    void operator()(Out* destination, const In* source, std::uint32_t count) const;
};
struct pxc_widening {
    pxc_line_remap<std::uint16_t, std::uint8_t> widen;
    pxc_line_remap<std::uint8_t, std::uint16_t> narrow;
};
// The kernels for lines of `in_width` samples taken in from `source` and of `out_width` stored back into
// `destination`, plane buffers of the stage (null where the lines are the job's own).
pxc_widening pxc_widening_kernels(level_mask disabled, const pxc_plane_buffer_t* source,
                                  const pxc_plane_buffer_t* destination, std::uint32_t in_width,
                                  std::uint32_t out_width);

// `count` 16-bit lines of `samples` samples from the job's memory, `stride` samples apart, with whole vectors of
// room past each line's end, which a vector kernel may touch; null when none is left.
std::uint16_t* pxc_wide_lines(pxc_job_t& job, std::uint32_t samples, std::size_t count, std::size_t& stride);

// The kernels of a stage over the step's plane in its own samples, from the auxiliary column `narrow` (8-bit
// samples) or `wide` (16-bit words) through pxc_select_kernels: the SIMD kernel with the vector block on the bulk of
// each line, the portable kernel with the scalar block on the rest, or on whole lines with no SIMD level left.
struct pxc_stage_blocks {
    const void* scalar;
    std::uint32_t scalar_size;
    const void* vector;
    std::uint32_t vector_size;
};
void pxc_choose_plane_kernels(pxc_stage_t& stage, const route_step& step, pxc_aux_column narrow, pxc_aux_column wide,
                              std::uint32_t settings_flags, const pxc_stage_blocks& blocks);

// The run function of such a stage: each part's kernel over its line arrays with the part's block, the source
// lines moved on by `Source` (one line, or a window).
template <pxc_cadence_fn Source>
void pxc_run_plane_arrays(pxc_stage_t& stage) {
    pxc_run_parts<pxc_cadence_dst_single, Source>(stage, [](const pxc_stage_kernel& kernel, pxc_stage_part_t& p) {
        std::get<pxc_aux_lines_fn>(kernel)(p.destination_lines, p.source_lines, static_cast<std::int32_t>(p.count),
                                           p.block);
    });
}

// The lines of the step's plane the stage reads: samples a line and bytes a sample.
std::uint32_t pxc_picture_step_samples(const route_step& step);
bool pxc_picture_step_wide(const route_step& step);

}  // namespace quorvane::colour
