// The brightness stage: an offset added to every sample of the luma plane, clamped to the plane's codes, by the
// kernels of auxiliary columns 44 and 45 on the plane's own samples.
#include <algorithm>
#include <cstdint>

#include "colour/kernels/offset_kernels.h"
#include "colour/picture_stages.h"
#include "colour/table/kernel_table.h"

namespace quorvane::colour {
namespace {

// Each part's kernel over its lines, with its own block: the vector block for the SIMD kernel, the scalar one for
// the portable kernel.
void brightness_run(pxc_stage_t& stage) {
    pxc_run_parts<pxc_cadence_dst_single, pxc_cadence_src_single>(
        stage, [](const pxc_stage_kernel& kernel, pxc_stage_part_t& p) {
            std::get<pxc_aux_lines_fn>(kernel)(p.destination_lines, p.source_lines, static_cast<std::int32_t>(p.count),
                                               p.block);
        });
}

}  // namespace

int pxc_build_brightness_stage(pxc_stage_t& stage, pxc_job_t& job, const route_step& step,
                               const pxc_settings_t& settings) {
    if (pxc_stage_init(stage, job, brightness_run, pxc_cadence_dst_single, pxc_cadence_src_single, 1, 1, 1, 1, 1, 1,
                       1) != 0) {
        return 1;
    }
    const std::uint32_t bits = step.in.bits[step.plane];
    // The stage's one plane is line 0 of its line arrays.
    const pxc_offset_params_t scalar = pxc_offset_params(std::clamp(settings.brightness, -100, 100), bits, 0);
    void* scalar_block = job.keep(scalar);
    void* vector_block = job.keep(pxc_offset_vec(scalar, bits));
    if (scalar_block == nullptr || vector_block == nullptr) {
        return 1;
    }
    const bool wide = pxc_picture_step_wide(step);
    pxc_kernel_request_t request{};
    const float bytes = wide ? 2.0f : 1.0f;
    if (const pxc_plane_buffer_t* b = stage.destination_buffers[0]; b != nullptr) {
        request.dst_lines[0] = b->line0;
        request.dst_strides[0] = b->stride;
    }
    if (const pxc_plane_buffer_t* b = stage.source_buffers[0]; b != nullptr) {
        request.src_lines[0] = b->line0;
        request.src_strides[0] = b->stride;
    }
    request.dst_bytes_per_pixel[0] = request.src_bytes_per_pixel[0] = bytes;
    request.width = pxc_picture_step_samples(step);
    request.count_scale = 1;
    request.flags = disabled_levels(settings.flags);  // bit k - 1 disables level k, as the selection reads it
    const bool internal = stage.destination_buffers[0] != nullptr && stage.destination_buffers[0]->ring != 0;
    const auto& cell =
        pxc_kernel_table().aux<pxc_aux_lines_fn>(wide ? pxc_aux_column::offset_16 : pxc_aux_column::offset_8);
    const auto chosen = pxc_select_kernels(cell, request, internal);
    stage.main_kernel = chosen.main;
    stage.remainder_kernel = chosen.remainder;
    stage.main.count = chosen.main_count;
    stage.remainder.count = chosen.remainder_count;
    // Without a SIMD kernel the whole line runs at level 0, which reads the scalar block.
    stage.main.block = chosen.simd ? vector_block : scalar_block;
    stage.main.block_size = sizeof(pxc_offset_params_t);
    stage.remainder.block = scalar_block;
    stage.remainder.block_size = sizeof(pxc_offset_params_t);
    stage.remainder_destination_offsets[stage.plane] = chosen.dst_offsets[0];
    stage.remainder_source_offsets[stage.plane] = chosen.src_offsets[0];
    return 0;
}

}  // namespace quorvane::colour
