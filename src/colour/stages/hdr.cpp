// The HDR stage.
#include "colour/stages/builders.h"

#include "colour/kernels/line_kernels.h"
#include "colour/maths/matrix_params.h"
#include "colour/plan/colour_validation.h"

namespace quorvane::colour {
namespace {

// run_transfer casts its untyped pointer back to this type, so the block passed to the stage
// builder must be exactly this struct.
struct hdr_line {
    pxc_colorimetry_params_t params;
    pxc_aux_row_fn kernel;
};

void run_transfer(const void* p, std::uint16_t* const (&out)[3], const std::uint16_t* const (&in)[3],
                  std::uint32_t count) {
    const auto& h = *static_cast<const hdr_line*>(p);
    h.kernel(out, in, static_cast<std::int32_t>(count), &h.params);
}

}  // namespace

// With neither record present the range is 0.0001 to 10000 cd/m2. A content light level of 1000
// becomes about 10000000 units and comes back as about 1000.
void pxc_source_luminance(const pxc_colour_desc_t& colour, float& minimum, float& maximum) {
    // SEI messages carry units of 0.0001 cd/m2.
    std::uint32_t lo = 1, hi = 100000000;
    // Content light level wins when both records are present, and the minimum then stays at one
    // unit.
    if (colour.content_light_level_present != 0) {
        hi = static_cast<std::uint32_t>(static_cast<float>(colour.max_content_light_level) / 0.0001f);
    } else if (colour.mastering_display_present != 0) {
        lo = static_cast<std::uint32_t>(colour.mastering_display.min_luminance);
        hi = static_cast<std::uint32_t>(colour.mastering_display.max_luminance);
    }
    minimum = static_cast<float>(lo) * 0.0001f;
    maximum = static_cast<float>(hi) * 0.0001f;
}

// The result points to state rather than holding a copy, so state must outlive every use of it.
pxc_colorimetry_params_t pxc_hdr_params(transfer_state& state, const pxc_colour_desc_t& source,
                                        const pxc_colour_desc_t& destination) {
    pxc_step_limits limits{};
    limits.bits = 16;
    for (int k = 0; k < 4; ++k) {
        limits.limit_max[k] = limits.source_max[k] = 65535;
    }
    // The primaries change once, on the way to RGB; the way back uses the destination's weights.
    const pxc_colorimetry_params_t p{pxc_yuv_to_rgb_params(source, destination, limits),
                                     pxc_rgb_to_yuv_params(destination, destination, limits), &state};
    // The middle weight is what the outer two leave of 1: 0.2627 and 0.0593 give 0.678.
    const float weights[3] = {p.to_yuv.coef[0], 1.0f - p.to_yuv.coef[0] - p.to_yuv.coef[2], p.to_yuv.coef[2]};
    float minimum = 0, maximum = 0;
    pxc_source_luminance(source, minimum, maximum);
    // Setup comes after p because the weights are read from it; p sees the result through its
    // pointer.
    state.setup(minimum, maximum, weights,
                static_cast<transfer_mode>(
                    pxc_transfer_mode(source.transfer_characteristics, destination.transfer_characteristics)));
    return p;
}

// Two-byte storage matches the 16-bit row pointers of run_transfer.
bool pxc_hdr_frame_step(const route_step& step) {
    return step.kind == step_kind::hdr && step.in.model == colour_model::yuv && pxc_triple_frame_step(step) &&
           step.in.storage[0].bytes == 2;
}

int pxc_build_hdr_stage(pxc_stage_t& stage, pxc_job_t& job, const route_step& step, transfer_state& state,
                        const pxc_colour_desc_t& source, const pxc_colour_desc_t& destination,
                        std::uint32_t settings_flags) {
    // This also sets up state, so building another stage on the same state changes what this one
    // reads.
    const hdr_line line{pxc_hdr_params(state, source, destination),
                        pxc_aux_row_kernel(pxc_aux_column::colorimetry, disabled_levels(settings_flags))};
    return pxc_build_triple_stage(stage, job, step, run_transfer, &line, sizeof line);
}

}  // namespace quorvane::colour
