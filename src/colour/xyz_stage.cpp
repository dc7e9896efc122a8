// The X'Y'Z' stages.
#include "colour/xyz_stage.h"

#include "colour/kernel_cells.h"
#include "colour/table/kernel_table.h"
#include "colour/xyz_pixels.h"

namespace quorvane::colour {
namespace {

// Whether the converter writes the step's float destination the way the cell does. X'Y'Z' to B32F is refused,
// and X'Y'Z' to Y32F the floating-point way stores the matrix's 8-bit codes where the cell stores its floats.
bool float_side_served(const route_step& step, const pxc_settings_t& settings) {
    // The test looks at the destination alone, so a float source going into X'Y'Z' passes. Y32F is
    // served when the matrix runs in integers and refused when it runs in floating point.
    return step.out.format != pxc_format_id::B32F &&
           (step.out.format != pxc_format_id::Y32F || !pxc_step_float_matrix(step, settings));
}

}  // namespace

// The flag decides, not the value: a luminance set without its flag is ignored. The decode tables
// divide by the result and the encode tables multiply by it, so both directions must take it from
// here to stay inverse.
float pxc_xyz_reference_white(const pxc_settings_t& settings) {
    return settings.reference_luminance_given != 0 ? settings.reference_luminance : pxc_dci_reference_white;
}

xyz_decoder pxc_xyz_step_decoder(const route_step& step, const pxc_settings_t& settings,
                                 const pxc_colour_desc_t& destination, xyz_decode_tables& tables) {
    const bool to_yuv = step.out.model == colour_model::yuv;
    const bool use_float = pxc_step_float_matrix(step, settings);
    // Y32F takes the depth of the other side: codes of the X'Y'Z' depth, which its writer scales to [0, 1].
    const pxc_step_limits limits = pxc_step_limits_of(step);
    const std::uint32_t bits = limits.bits;
    // Limited range must not be applied ahead of the YUV matrix, so that path keeps the whole
    // span: at 10 bits, 0 to 1023. RGB is the final output and takes the step's limits, with those
    // of channel 0 standing for all three.
    const std::uint32_t lower = to_yuv ? 0 : limits.limit_min[0];
    const std::uint32_t upper = to_yuv ? (1u << bits) - 1 : limits.limit_max[0];
    // The decoder reads these tables, so they are filled before it is made. The first argument is
    // the X'Y'Z' depth, which sizes the decode table, while `bits` scales the encoded result.
    // Unit-range values are requested just for the floating-point YUV matrix.
    tables.build(step.in.bits[0], pxc_xyz_reference_white(settings), settings.srgb_companding != 0, lower, upper, bits,
                 to_yuv && use_float);
    return make_xyz_decoder(destination, limits, bits, to_yuv, use_float, tables);
}

bool pxc_xyz_frame_step(const route_step& step, const pxc_settings_t& settings) {
    const pxc_format_desc_t& in = step.in;
    const pxc_format_desc_t& out = step.out;
    // Two-plane layouts are turned away on either side.
    const auto one_or_three = [](std::uint32_t planes) { return planes == 1 || planes == 3; };
    const bool into =
        out.model == colour_model::xyz && (in.model == colour_model::yuv || in.model == colour_model::rgb);
    const bool from =
        in.model == colour_model::xyz && (out.model == colour_model::yuv || out.model == colour_model::rgb);
    const bool repack = in.model == colour_model::xyz && out.model == colour_model::xyz;
    if (step.kind != step_kind::format_pair || !(into || from || repack) || !one_or_three(in.plane_count) ||
        !one_or_three(out.plane_count) || !float_side_served(step, settings) || !pxc_full_height(in) ||
        !pxc_full_height(out)) {
        return false;
    }
    const cell_kind kind = pxc_cell_kind(in.format, out.format);
    // A repack cell and a pair with X'Y'Z' on both sides must go together; either one without the
    // other is refused, as are plain memory copies.
    if (kind == cell_kind::none || kind == cell_kind::memory_copy || (kind == cell_kind::repack) != repack) {
        return false;
    }
    // Repack is tested first because such a step does no colour arithmetic, so the matrix setting
    // must not influence its group.
    const pxc_kernel_group group = repack                                  ? pxc_kernel_group::C
                                   : pxc_step_float_matrix(step, settings) ? pxc_kernel_group::B
                                                                           : pxc_kernel_group::A;
    return pxc_pair_cell_has(step, group);
}

// `tables.settings` is dereferenced even for a repack and must be set. The encode or decode
// pointer is needed just for a step in its own direction.
int pxc_build_xyz_stage(pxc_stage_t& stage, pxc_job_t& job, const pxc_pair_step_t& pair,
                        const pxc_xyz_stage_tables& tables) {
    const route_step& step = *pair.step;
    const pxc_settings_t& settings = *tables.settings;
    const bool use_float = pxc_step_float_matrix(step, settings);
    const bool pure_gamma = settings.srgb_companding != 0;
    const void* block = nullptr;
    std::uint32_t size = 0;
    if (step.in.model == colour_model::xyz && step.out.model == colour_model::xyz) {
        return pxc_build_pair_stage_with_block(stage, job, pair, nullptr, 0);  // a repack takes no block
    }
    if (step.out.model == colour_model::xyz) {
        const std::uint32_t bits = step.out.bits[0];
        tables.encode->build(bits, pxc_xyz_reference_white(settings), pure_gamma);
        // The floating-point B32F kernel reads 16-bit codes, which index the linear table as they are.
        const bool float_indices = use_float && step.in.format == pxc_format_id::B32F;
        const xyz_encoder e =
            make_xyz_encoder(*pair.source_colour, *pair.destination_colour, pxc_step_limits_of(step), bits,
                             step.in.model == colour_model::rgb, use_float, float_indices, *tables.encode);
        // The encoder is a local, so the stage is given the job's kept block instead, which has to
        // last until the stage runs.
        block = job.keep(e);
        size = sizeof e;
    } else {
        const xyz_decoder d = pxc_xyz_step_decoder(step, settings, *pair.destination_colour, *tables.decode);
        block = job.keep(d);
        size = sizeof d;
    }
    // Running out of job memory ends here, before the stage is built. The tables stay filled, so a
    // later attempt with the same values does not compute them again.
    if (block == nullptr) {
        return 1;
    }
    return pxc_build_pair_stage_with_block(stage, job, pair, block, size);
}

}  // namespace quorvane::colour
