// The X'Y'Z' stages.
#include "colour/stages/builders.h"

#include <cstring>

#include "colour/kernels/kernel_table.h"
#include "colour/maths/xyz_pixels.h"
#include "colour/plan/kernel_cells.h"

namespace quorvane::colour {
namespace {

// X'Y'Z' to Y32F the floating-point way: the matrix's codes, as the step's planar YUV of the X'Y'Z' depth holds
// them, each then stored as a fraction of the codes' steps (xyz_float_codes), as every way from X'Y'Z' into Y32F
// counts them. The cell's own kernel stores the matrix's floats unrounded, so the step takes the YUV cell instead.
bool codes_into_y32f(const route_step& step, const pxc_settings_t& settings) {
    return step.in.model == colour_model::xyz && step.out.format == pxc_format_id::Y32F &&
           pxc_step_float_matrix(step, settings);
}

// The planar YUV format whose cell gives the codes of such a step.
constexpr pxc_format_id y32f_codes_format = pxc_format_id::YV24;

using codes_kernel = pxc_pair_3_3_fn;

struct y32f_codes_block {
    xyz_decoder decoder;  // the YUV cell's block
    codes_kernel codes;
    u8* code_lines[3];  // Y, V, U
    std::uint32_t bits;
};

void y32f_codes_run(pxc_stage_t& stage) {
    pxc_stage_part_t& p = stage.main;
    const auto& b = *static_cast<const y32f_codes_block*>(p.block);
    b.codes(b.code_lines[0], b.code_lines[1], b.code_lines[2], p.source_lines[0], p.source_lines[1], p.source_lines[2],
            static_cast<std::int32_t>(p.count), &b.decoder);
    const xyz_float_codes codes(b.bits);
    for (std::uint32_t x = 0; x < p.count; ++x) {
        const float pixel[4] = {codes.chroma(b.code_lines[1][x]), codes.chroma(b.code_lines[2][x]),
                                codes.luma(b.code_lines[0][x]), 1.0f};
        std::memcpy(p.destination_lines[0] + 16 * std::size_t{x}, pixel, sizeof pixel);
    }
    pxc_cadence_dst_single(stage, p);
    pxc_cadence_src_multi(stage, p);
}

codes_kernel y32f_codes_kernel(const route_step& step) {
    return pxc_kernel_table().cell<codes_kernel>(step.in.format, y32f_codes_format).kernel(0, pxc_kernel_group::B);
}

int build_y32f_codes_stage(pxc_stage_t& stage, pxc_job_t& job, const xyz_decoder& decoder, const route_step& step) {
    y32f_codes_block b{decoder, y32f_codes_kernel(step), {}, step.in.bits[0]};
    const std::uint32_t width = step.out.plane_width[0];
    for (u8*& line : b.code_lines) {
        line = static_cast<u8*>(job.allocate(std::size_t{width} + 64));
        if (line == nullptr) {
            return 1;
        }
    }
    void* memory = job.keep(b);
    if (memory == nullptr || pxc_stage_init(stage, job, y32f_codes_run, pxc_cadence_dst_single, pxc_cadence_src_multi,
                                            1, 1, 1, 3, 1, 1, 1) != 0) {
        return 1;
    }
    stage.main.block = memory;
    stage.main.block_size = sizeof b;
    stage.main.count = width;
    stage.remainder.count = 0;
    return 0;
}

}  // namespace

float pxc_xyz_reference_white(const pxc_settings_t& settings) {
    return settings.reference_luminance_given != 0 ? settings.reference_luminance : pxc_dci_reference_white;
}

xyz_decoder pxc_xyz_step_decoder(const route_step& step, const pxc_settings_t& settings,
                                 const pxc_colour_desc_t& destination, xyz_decode_tables& tables) {
    const bool to_yuv = step.out.model == colour_model::yuv;
    const bool use_float = pxc_step_float_matrix(step, settings);
    // B32F stores the R'G'B' floats of the encoding as they stand, in the unit range.
    const bool unit_range = (to_yuv && use_float) || step.out.format == pxc_format_id::B32F;
    // Y32F takes the depth of the other side: codes of the X'Y'Z' depth, which its writer scales to [0, 1].
    const pxc_step_limits limits = pxc_step_limits_of(step);
    const std::uint32_t bits = limits.bits;
    const std::uint32_t lower = to_yuv ? 0 : limits.limit_min[0];
    const std::uint32_t upper = to_yuv ? (1u << bits) - 1 : limits.limit_max[0];
    tables.build(step.in.bits[0], pxc_xyz_reference_white(settings), settings.srgb_companding != 0, lower, upper, bits,
                 unit_range);
    return make_xyz_decoder(destination, limits, bits, to_yuv, use_float, tables);
}

bool pxc_xyz_frame_step(const route_step& step, const pxc_settings_t& settings) {
    const pxc_format_desc_t& in = step.in;
    const pxc_format_desc_t& out = step.out;
    const auto one_or_three = [](std::uint32_t planes) { return planes == 1 || planes == 3; };
    const bool into =
        out.model == colour_model::xyz && (in.model == colour_model::yuv || in.model == colour_model::rgb);
    const bool from =
        in.model == colour_model::xyz && (out.model == colour_model::yuv || out.model == colour_model::rgb);
    const bool repack = in.model == colour_model::xyz && out.model == colour_model::xyz;
    if (step.kind != step_kind::format_pair || !(into || from || repack) || !one_or_three(in.plane_count) ||
        !one_or_three(out.plane_count) || !pxc_full_height(in) || !pxc_full_height(out)) {
        return false;
    }
    if (codes_into_y32f(step, settings)) {
        return in.plane_count == 3 && in.bits[0] == 8 && y32f_codes_kernel(step) != nullptr;
    }
    const cell_kind kind = pxc_cell_kind(in.format, out.format);
    if (kind == cell_kind::none || kind == cell_kind::memory_copy || (kind == cell_kind::repack) != repack) {
        return false;
    }
    const pxc_kernel_group group = repack                                  ? pxc_kernel_group::C
                                   : pxc_step_float_matrix(step, settings) ? pxc_kernel_group::B
                                                                           : pxc_kernel_group::A;
    return pxc_pair_cell_has(step, group);
}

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
        block = job.keep(e);
        size = sizeof e;
    } else {
        const xyz_decoder d = pxc_xyz_step_decoder(step, settings, *pair.destination_colour, *tables.decode);
        if (codes_into_y32f(step, settings)) {
            return build_y32f_codes_stage(stage, job, d, step);
        }
        block = job.keep(d);
        size = sizeof d;
    }
    if (block == nullptr) {
        return 1;
    }
    return pxc_build_pair_stage_with_block(stage, job, pair, block, size);
}

}  // namespace quorvane::colour
