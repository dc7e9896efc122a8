// The primaries stage.
#include "colour/stages/builders.h"

#include <algorithm>
#include <cstddef>

#include "colour/kernels/kernel_table.h"
#include "colour/kernels/line_kernels.h"
#include "colour/maths/colour_maths.h"
#include "colour/plan/work_image.h"

namespace quorvane::colour {
namespace {

struct primaries_line {
    pxc_matrix3_params_t params;
    matrix3_run_fn main;       // whole steps of `step` pixels
    matrix3_run_fn remainder;  // the pixels after them
    std::uint32_t step;
};

// The kernels read the input lines and write the output lines, which are the frame's own where the stage writes
// the destination: a copy into them first would have the kernels' streaming stores replace lines just brought
// into the cache.
void run_matrix(const void* p, std::uint16_t* const (&out)[3], const std::uint16_t* const (&in)[3],
                std::uint32_t count) {
    const auto& m = *static_cast<const primaries_line*>(p);
    const std::uint32_t bulk = count - count % m.step;
    if (bulk != 0) {
        m.main(m.params, out, in, bulk);
    }
    if (bulk != count) {
        std::uint16_t* const rest_out[3] = {out[0] + bulk, out[1] + bulk, out[2] + bulk};
        const std::uint16_t* const rest_in[3] = {in[0] + bulk, in[1] + bulk, in[2] + bulk};
        m.remainder(m.params, rest_out, rest_in, count - bulk);
    }
}

}  // namespace

pxc_matrix3_params_t pxc_primaries_params(const route_step& step, const pxc_colour_desc_t& source,
                                          const pxc_colour_desc_t& destination) {
    const bool rgb = step.in.model == colour_model::rgb;
    const mat3 m = rgb ? pxc_gamut_matrix(source, destination) : pxc_yuv_to_yuv_matrix(source, destination);
    // The planes hold Y, V, U: plane k carries matrix component order[k].
    const int order[3] = {0, rgb ? 1 : 2, rgb ? 2 : 1};
    pxc_matrix3_params_t p{};
    p.bits = step.in.bits[0];
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < 3; ++j) {
            p.matrix[3 * k + j] = m[order[k] * 3 + order[j]];
        }
        p.offset[k] = (!rgb && k != 0) ? (1u << (p.bits - 1)) : 0;
        p.minimum[k] = step.out.lower[k];
        p.maximum[k] = step.out.upper[k];
    }
    pxc_matrix_fixed(p);
    return p;
}

bool pxc_primaries_frame_step(const route_step& step) {
    return step.kind == step_kind::primaries &&
           (step.in.model == colour_model::rgb || step.in.model == colour_model::yuv) && pxc_triple_frame_step(step);
}

int pxc_build_primaries_stage(pxc_stage_t& stage, pxc_job_t& job, const route_step& step,
                              const pxc_colour_desc_t& source, const pxc_colour_desc_t& destination,
                              std::uint32_t settings_flags) {
    primaries_line line{pxc_primaries_params(step, source, destination), nullptr, nullptr, 1};
    const bool use_float = (settings_flags & pxc_flag_float_matrix) != 0;
    // The matrix cells: group A holds the fixed-point kernels, group B the floating-point ones.
    const auto& cell = pxc_kernel_table().aux<matrix3_run_fn>(line.params.bits > 8 ? pxc_aux_column::matrix_16
                                                                                   : pxc_aux_column::matrix_8);
    pxc_kernel_request_t request{};
    // The kernels read the source's lines and write the destination's for 16-bit samples, else they work in place
    // on the stage's rows of widened samples, which are aligned and read again at once.
    const bool frame_lines = step.out.storage[0].bytes == 2;
    bool internal = true;
    for (int k = 0; k < 3 && frame_lines; ++k) {
        if (const pxc_plane_buffer_t* b = stage.destination_buffers[k]; b != nullptr) {
            request.dst_lines[k] = b->line0;
            request.dst_strides[k] = b->stride;
            request.dst_bytes_per_pixel[k] = 2.0f;
            internal = internal && b->ring != 0;
        }
        if (const pxc_plane_buffer_t* b = stage.source_buffers[k]; b != nullptr) {
            request.src_lines[k] = b->line0;
            request.src_strides[k] = b->stride;
            request.src_bytes_per_pixel[k] = 2.0f;
        }
    }
    request.width = slot_width(step.out, 0, step.out.plane_width[0]);
    request.count_scale = 1;
    request.flags = disabled_levels(settings_flags) | (use_float ? pxc_select_group_b : pxc_select_group_a);
    const auto chosen = pxc_select_kernels(cell, request, internal);
    line.main = chosen.main;
    line.remainder = chosen.remainder;
    if (chosen.simd) {
        line.step = static_cast<std::uint32_t>(std::max(cell.group(chosen.level, chosen.group).granularity, 1));
    }
    if (line.main == nullptr || line.remainder == nullptr) {
        return 1;
    }
    return pxc_build_triple_stage(stage, job, step, run_matrix, &line, sizeof line);
}

}  // namespace quorvane::colour
