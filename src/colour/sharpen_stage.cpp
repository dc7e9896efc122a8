// The sharpening stage: each luma sample plus a scaled Laplacian of its 3 x 3 neighbourhood, over a window of the
// line above, the line and the line below, by the kernels of auxiliary columns 46 and 47 on the plane's own
// samples. The band's first and the plane's last lines repeat at the edges.
#include <cstdint>

#include "colour/kernels/sharpen_kernels.h"
#include "colour/picture_stages.h"
#include "colour/table/kernel_table.h"
#include "colour/work_image.h"

namespace quorvane::colour {
namespace {

void sharpen_run(pxc_stage_t& stage) {
    pxc_run_parts<pxc_cadence_dst_single, pxc_cadence_window>(
        stage, [](const pxc_stage_kernel& kernel, pxc_stage_part_t& p) {
            std::get<pxc_aux_lines_fn>(kernel)(p.destination_lines, p.source_lines, static_cast<std::int32_t>(p.count),
                                               p.block);
        });
}

}  // namespace

int pxc_build_sharpen_stage(pxc_stage_t& stage, pxc_job_t& job, const route_step& step,
                            const pxc_settings_t& settings) {
    constexpr std::int32_t window = 3;
    if (pxc_stage_init(stage, job, sharpen_run, pxc_cadence_dst_single, pxc_cadence_window, 1, window, 1, 1, 1, 1, 1) !=
        0) {
        return 1;
    }
    const std::uint32_t bits = step.in.bits[step.plane];
    auto* scalar = static_cast<pxc_sharpen_params_t*>(job.keep(pxc_sharpen_params(settings.sharpness, bits)));
    void* vector = scalar != nullptr ? job.keep(pxc_sharpen_vec(*scalar, bits)) : nullptr;
    if (vector == nullptr) {
        return 1;
    }
    const bool wide = pxc_picture_step_wide(step);
    pxc_kernel_request_t request{};
    if (const pxc_plane_buffer_t* b = stage.destination_buffers[0]; b != nullptr) {
        request.dst_lines[0] = b->line0;
        request.dst_strides[0] = b->stride;
    }
    if (const pxc_plane_buffer_t* b = stage.source_buffers[0]; b != nullptr) {
        request.src_lines[0] = b->line0;
        request.src_strides[0] = b->stride;
    }
    request.dst_bytes_per_pixel[0] = request.src_bytes_per_pixel[0] = wide ? 2.0f : 1.0f;
    request.width = pxc_picture_step_samples(step);
    request.count_scale = 1;
    request.flags = disabled_levels(settings.flags);  // bit k - 1 disables level k, as the selection reads it
    const bool internal = stage.destination_buffers[0] != nullptr && stage.destination_buffers[0]->ring != 0;
    const auto& cell =
        pxc_kernel_table().aux<pxc_aux_lines_fn>(wide ? pxc_aux_column::sharpen_16 : pxc_aux_column::sharpen_8);
    // The kernels take whole lines (their granularity is 1), so the line is the main part alone.
    const auto chosen = pxc_select_kernels(cell, request, internal);
    stage.main_kernel = chosen.main;
    stage.remainder_kernel = chosen.remainder;
    stage.main.count = chosen.main_count;
    stage.remainder.count = chosen.remainder_count;
    stage.main.block = chosen.simd ? vector : static_cast<void*>(scalar);
    stage.main.block_size = chosen.simd ? sizeof(pxc_sharpen_vec_t) : sizeof(pxc_sharpen_params_t);
    stage.remainder.block = scalar;
    stage.remainder.block_size = sizeof(pxc_sharpen_params_t);
    for (std::int32_t m = 0; m < window; ++m) {
        stage.window_offsets[m] = m - 1;
    }
    // The plane's last line stands in for the one below it.
    stage.extend_last_line = 1;
    return 0;
}

}  // namespace quorvane::colour
