// The range-remapping stage.
#include "colour/stages/builders.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "colour/kernels/line_kernels.h"
#include "colour/maths/range_remap.h"
#include "colour/plan/work_image.h"

namespace quorvane::colour {
namespace {

// The portable line on samples of any alignment: a frame plane of 16-bit samples may start on an odd address.
template <typename In, typename Out>
void range_line(u8* destination, const u8* source, int count, const pxc_range_params_t& p) {
    for (int i = 0; i < count; ++i) {
        In in;
        std::memcpy(&in, source + static_cast<std::ptrdiff_t>(i) * sizeof(In), sizeof(In));
        const auto out = static_cast<Out>(pxc_range_remap(p, in));
        std::memcpy(destination + static_cast<std::ptrdiff_t>(i) * sizeof(Out), &out, sizeof(Out));
    }
}

// One line of the plane through the stage's kernel, which takes any count of samples. The kernels read and write
// 16-bit samples through aligned pointers; a frame's line of them that starts on an odd address takes the portable
// line.
template <typename Out, typename In>
void range_run(pxc_stage_t& stage) {
    pxc_run_parts<pxc_cadence_dst_single, pxc_cadence_src_single>(
        stage, [](const pxc_stage_kernel& kernel, pxc_stage_part_t& p) {
            const auto& params = *static_cast<const pxc_range_params_t*>(p.block);
            u8* d = p.destination_lines[0];
            const u8* s = p.source_lines[0];
            const auto n = static_cast<int>(p.count);
            const auto misaligned = [](const u8* line, std::size_t width) {
                return width > 1 && reinterpret_cast<std::uintptr_t>(line) % width != 0;
            };
            if (misaligned(d, sizeof(Out)) || misaligned(s, sizeof(In))) {
                range_line<In, Out>(d, s, n, params);
                return;
            }
            std::get<range_kernel_fn<Out, In>>(kernel)(reinterpret_cast<Out*>(d), reinterpret_cast<const In*>(s), n,
                                                       params);
        });
}

// A plane of its own, stored one sample to one or two bytes, at any vertical rate: the stage maps line to line.
bool own_plane(const pxc_format_desc_t& f, int k) {
    return k >= 0 && k < static_cast<int>(f.plane_count) && f.interleaved == 0 && f.planes[0] != plane_code::packed &&
           f.storage[k].pixels == 1 && (f.storage[k].bytes == 1 || f.storage[k].bytes == 2);
}

bool wide(const pxc_format_desc_t& f, int k) {
    return f.storage[k].bytes == 2;
}

// The range kernel of the cell for the two sample widths at the best level the settings allow, in the load/store
// form that the stage's lines allow: streaming stores only where the stage writes the destination frame. Every
// level's kernel takes any count, so the stage hands it whole lines.
template <typename Out, typename In>
range_kernel_fn<Out, In> range_kernel(const pxc_stage_t& stage, level_mask disabled, std::uint32_t count) {
    constexpr bool in16 = sizeof(In) == 2, out16 = sizeof(Out) == 2;
    constexpr pxc_aux_column column = in16 ? (out16 ? pxc_aux_column::range_16to16 : pxc_aux_column::range_16to8)
                                           : (out16 ? pxc_aux_column::range_8to16 : pxc_aux_column::range_8to8);
    const auto& cell = pxc_kernel_table().aux<range_kernel_fn<Out, In>>(column);
    pxc_kernel_request_t request{};
    const pxc_plane_buffer_t* destination = stage.destination_buffers[0];
    if (destination != nullptr) {
        request.dst_lines[0] = destination->line0;
        request.dst_strides[0] = destination->stride;
    }
    if (const pxc_plane_buffer_t* source = stage.source_buffers[0]; source != nullptr) {
        request.src_lines[0] = source->line0;
        request.src_strides[0] = source->stride;
    }
    request.dst_bytes_per_pixel[0] = sizeof(Out);
    request.src_bytes_per_pixel[0] = sizeof(In);
    request.width = count;
    request.count_scale = 1;
    request.flags = disabled;
    const bool internal = destination != nullptr && destination->ring != 0;
    const auto chosen = pxc_select_kernels(cell, request, internal);
    return chosen.main != nullptr ? chosen.main : cell.kernel(0, pxc_kernel_group::C);
}

struct range_choice {
    pxc_stage_run_fn run;
    pxc_stage_kernel kernel;
};

template <typename Out, typename In>
range_choice choose_range_kernel(const pxc_stage_t& stage, level_mask disabled, std::uint32_t count) {
    return {range_run<Out, In>, range_kernel<Out, In>(stage, disabled, count)};
}

range_choice choose_range_kernel(const pxc_stage_t& stage, bool in16, bool out16, level_mask disabled,
                                 std::uint32_t count) {
    using u16 = std::uint16_t;
    if (in16) {
        return out16 ? choose_range_kernel<u16, u16>(stage, disabled, count)
                     : choose_range_kernel<u8, u16>(stage, disabled, count);
    }
    return out16 ? choose_range_kernel<u16, u8>(stage, disabled, count)
                 : choose_range_kernel<u8, u8>(stage, disabled, count);
}

}  // namespace

bool pxc_range_frame_step(const route_step& step) {
    return (step.kind == step_kind::range_remap || step.kind == step_kind::depth_increase) &&
           own_plane(step.in, step.plane) && own_plane(step.out, step.plane);
}

int pxc_build_range_stage(pxc_stage_t& stage, pxc_job_t& job, const route_step& step, std::uint32_t settings_flags) {
    const int k = step.plane;
    const std::uint32_t count = slot_width(step.out, k, step.out.plane_width[k]);
    const pxc_range_step_params_t params{step.in.lower[k],  step.in.upper[k],  step.in.bits[k],
                                         step.out.lower[k], step.out.upper[k], step.out.bits[k]};
    const pxc_range_params_t block = pxc_range_params_folded(pxc_range_params_for_step(params, step.exact_shift));
    const range_choice chosen =
        choose_range_kernel(stage, wide(step.in, k), wide(step.out, k), disabled_levels(settings_flags), count);
    if (pxc_stage_init(stage, job, chosen.run, pxc_cadence_dst_single, pxc_cadence_src_single, 1, 1, 1, 1, 1, 1, 1) !=
        0) {
        return 1;
    }
    void* memory = job.keep(block);
    if (memory == nullptr) {
        return 1;
    }
    stage.main_kernel = chosen.kernel;
    stage.plane = k;
    stage.main.block = memory;
    stage.main.block_size = sizeof block;
    stage.main.count = count;
    return 0;
}

}  // namespace quorvane::colour
