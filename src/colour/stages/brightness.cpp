// The brightness stage: an offset added to every sample of the luma plane, clamped to the plane's codes, by the
// kernels of auxiliary columns 44 and 45 on the plane's own samples.
#include <algorithm>
#include <cstdint>

#include "colour/kernels/kernel_table.h"
#include "colour/kernels/offset_kernels.h"
#include "colour/stages/picture.h"

namespace quorvane::colour {
int pxc_build_brightness_stage(pxc_stage_t& stage, pxc_job_t& job, const route_step& step,
                               const pxc_settings_t& settings) {
    if (pxc_stage_init(stage, job, pxc_run_plane_arrays<pxc_cadence_src_single>, pxc_cadence_dst_single,
                       pxc_cadence_src_single, 1, 1, 1, 1, 1, 1, 1) != 0) {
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
    constexpr auto size = static_cast<std::uint32_t>(sizeof(pxc_offset_params_t));
    pxc_choose_plane_kernels(stage, step, pxc_aux_column::offset_8, pxc_aux_column::offset_16, settings.flags,
                             {scalar_block, size, vector_block, size});
    return 0;
}

}  // namespace quorvane::colour
