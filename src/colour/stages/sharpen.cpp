// The sharpening stage: each luma sample plus a scaled Laplacian of its 3 x 3 neighbourhood, over a window of the
// line above, the line and the line below, by the kernels of auxiliary columns 46 and 47 on the plane's own
// samples. The band's first and the plane's last lines repeat at the edges.
#include <cstdint>

#include "colour/kernels/kernel_table.h"
#include "colour/kernels/sharpen_kernels.h"
#include "colour/plan/work_image.h"
#include "colour/stages/picture.h"

namespace quorvane::colour {
int pxc_build_sharpen_stage(pxc_stage_t& stage, pxc_job_t& job, const route_step& step,
                            const pxc_settings_t& settings) {
    constexpr std::int32_t window = 3;
    if (pxc_stage_init(stage, job, pxc_run_plane_arrays<pxc_cadence_window>, pxc_cadence_dst_single, pxc_cadence_window,
                       1, window, 1, 1, 1, 1, 1) != 0) {
        return 1;
    }
    const std::uint32_t bits = step.in.bits[step.plane];
    auto* scalar = static_cast<pxc_sharpen_params_t*>(job.keep(pxc_sharpen_params(settings.sharpness, bits)));
    void* vector = scalar != nullptr ? job.keep(pxc_sharpen_vec(*scalar, bits)) : nullptr;
    if (vector == nullptr) {
        return 1;
    }
    // The kernels take whole lines (their granularity is 1), so the line is the main part alone.
    pxc_choose_plane_kernels(stage, step, pxc_aux_column::sharpen_8, pxc_aux_column::sharpen_16, settings.flags,
                             {scalar, sizeof(pxc_sharpen_params_t), vector, sizeof(pxc_sharpen_vec_t)});
    for (std::int32_t m = 0; m < window; ++m) {
        stage.window_offsets[m] = m - 1;
    }
    // The plane's last line stands in for the one below it.
    stage.extend_last_line = 1;
    return 0;
}

}  // namespace quorvane::colour
