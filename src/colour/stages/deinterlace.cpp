// The deinterlacing stage.
#include "colour/stages/builders.h"

#include "colour/kernels/line_kernels.h"
#include "colour/stages/picture.h"

namespace quorvane::colour {

bool pxc_deinterlace_frame_step(const route_step& step) {
    return step.kind == step_kind::deinterlace && pxc_copyable_plane_at_its_rate(step.in, step.plane) &&
           pxc_copyable_plane_at_its_rate(step.out, step.plane);
}

int pxc_build_deinterlace_stage(pxc_stage_t& stage, pxc_job_t& job, const route_step& step,
                                const pxc_resample_context& context) {
    // The vertical filter stage runs the deinterlacing plan of the step's kind.
    return step.kind == step_kind::deinterlace ? pxc_build_resample_stage(stage, job, step, context) : 1;
}

}  // namespace quorvane::colour
