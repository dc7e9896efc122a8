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

// One line of the plane through the stage's kernel, which takes any count. Between 16-bit samples the kernel is
// the fastest range kernel, which takes aligned samples; lines that are not take the portable line.
template <typename In, typename Out>
void range_run(pxc_stage_t& stage) {
    pxc_run_parts<pxc_cadence_dst_single, pxc_cadence_src_single>(
        stage, [](const pxc_stage_kernel& kernel, pxc_stage_part_t& p) {
            const auto& params = *static_cast<const pxc_range_params_t*>(p.block);
            u8* d = p.destination_lines[0];
            const u8* s = p.source_lines[0];
            const auto n = static_cast<int>(p.count);
            if constexpr (sizeof(In) == 2 && sizeof(Out) == 2) {
                constexpr std::uintptr_t alignment = alignof(std::uint16_t);
                if ((reinterpret_cast<std::uintptr_t>(d) | reinterpret_cast<std::uintptr_t>(s)) % alignment == 0) {
                    std::get<range_row_fn>(kernel)(reinterpret_cast<std::uint16_t*>(d),
                                                   reinterpret_cast<const std::uint16_t*>(s), n, params);
                    return;
                }
            }
            range_line<In, Out>(d, s, n, params);
        });
}

// Between 8-bit and 16-bit samples the line goes through 16-bit scratch lines and the fastest range kernel: widened
// or copied in, remapped, narrowed or copied out. The remapped samples lie within the output's limits, so
// narrowing keeps them whole.
struct mixed_block {
    pxc_range_params_t params;  // first, so that the block also reads as the portable line's parameters
    range_row_fn kernel;
    widen_row_fn widen;
    narrow_row_fn narrow;
    std::uint16_t* in;
    std::uint16_t* out;
    bool in16, out16;
};

void mixed_run(pxc_stage_t& stage) {
    const auto& b = *static_cast<const mixed_block*>(stage.main.block);
    pxc_stage_part_t& p = stage.main;
    const auto aligned = [](const u8* line) {
        return reinterpret_cast<std::uintptr_t>(line) % alignof(std::uint16_t) == 0;
    };
    const std::uint16_t* in = b.in;
    if (b.in16 && aligned(p.source_lines[0])) {
        in = reinterpret_cast<const std::uint16_t*>(p.source_lines[0]);
    } else if (b.in16) {
        std::memcpy(b.in, p.source_lines[0], std::size_t{p.count} * 2);
    } else {
        b.widen(b.in, p.source_lines[0], p.count);
    }
    const bool in_place = b.out16 && aligned(p.destination_lines[0]);
    std::uint16_t* out = in_place ? reinterpret_cast<std::uint16_t*>(p.destination_lines[0]) : b.out;
    b.kernel(out, in, static_cast<int>(p.count), b.params);
    if (b.out16 && !in_place) {
        std::memcpy(p.destination_lines[0], b.out, std::size_t{p.count} * 2);
    } else if (!b.out16) {
        b.narrow(p.destination_lines[0], b.out, p.count);
    }
    pxc_cadence_dst_single(stage, p);
    pxc_cadence_src_single(stage, p);
}

// A plane of its own, stored one sample to one or two bytes, at any vertical rate: the stage maps line to line.
bool own_plane(const pxc_format_desc_t& f, int k) {
    return k >= 0 && k < static_cast<int>(f.plane_count) && f.interleaved == 0 && f.planes[0] != plane_code::packed &&
           f.storage[k].pixels == 1 && (f.storage[k].bytes == 1 || f.storage[k].bytes == 2);
}

bool wide(const pxc_format_desc_t& f, int k) {
    return f.storage[k].bytes == 2;
}

// The range kernel of the cell for the two sample widths at the best level the settings allow. Every level's kernel
// takes any count of 16-bit samples, so the stage hands it whole lines.
range_row_fn range_kernel(bool in16, bool out16, level_mask disabled, std::uint32_t count, int& level) {
    const pxc_aux_column column = in16 ? (out16 ? pxc_aux_column::range_16to16 : pxc_aux_column::range_16to8)
                                       : (out16 ? pxc_aux_column::range_8to16 : pxc_aux_column::range_8to8);
    const auto& cell = pxc_kernel_table().aux<range_row_fn>(column);
    pxc_kernel_request_t request{};
    request.width = count;
    request.count_scale = 1;
    request.flags = disabled;
    const auto chosen = pxc_select_kernels(cell, request, true);
    level = chosen.main != nullptr ? chosen.level : 0;
    return chosen.main != nullptr ? chosen.main : cell.kernel(0, pxc_kernel_group::C);
}

}  // namespace

bool pxc_range_frame_step(const route_step& step) {
    return (step.kind == step_kind::range_remap || step.kind == step_kind::depth_increase) &&
           own_plane(step.in, step.plane) && own_plane(step.out, step.plane);
}

int pxc_build_range_stage(pxc_stage_t& stage, pxc_job_t& job, const route_step& step, std::uint32_t settings_flags) {
    const int k = step.plane;
    const bool in16 = wide(step.in, k), out16 = wide(step.out, k);
    const std::uint32_t count = slot_width(step.out, k, step.out.plane_width[k]);
    const level_mask disabled = disabled_levels(settings_flags);
    int level = 0;
    const range_row_fn best = range_kernel(in16, out16, disabled, count, level);
    pxc_stage_run_fn run = range_run<u8, u8>;
    pxc_stage_kernel kernel;  // none: the portable line, which the run function calls itself
    if (in16 && out16) {
        // The kernels take 16-bit samples, so only this pair of widths runs them on the frame's lines.
        run = range_run<std::uint16_t, std::uint16_t>;
        kernel = best;
    } else if (in16) {
        run = range_run<std::uint16_t, u8>;
    } else if (out16) {
        run = range_run<u8, std::uint16_t>;
    }
    const pxc_range_step_params_t params{step.in.lower[k],  step.in.upper[k],  step.in.bits[k],
                                         step.out.lower[k], step.out.upper[k], step.out.bits[k]};
    const pxc_range_params_t block =
        pxc_range_params_folded(step.exact_shift ? pxc_range_params_exact_shift(params) : pxc_range_params(params));
    if ((!in16 || !out16) && level > 0) {
        const colour_kernel_table& kernels = colour_kernels();
        mixed_block b{block, best, kernels.widen.best(disabled), kernels.narrow.best(disabled), nullptr, nullptr,
                      in16,  out16};
        b.in = static_cast<std::uint16_t*>(job.allocate(std::size_t{count} * 2 + 64));
        b.out = static_cast<std::uint16_t*>(job.allocate(std::size_t{count} * 2 + 64));
        void* memory = b.in != nullptr && b.out != nullptr ? job.keep(b) : nullptr;
        if (memory == nullptr || pxc_stage_init(stage, job, mixed_run, pxc_cadence_dst_single, pxc_cadence_src_single,
                                                1, 1, 1, 1, 1, 1, 1) != 0) {
            return 1;
        }
        stage.plane = k;
        stage.main.block = memory;
        stage.main.block_size = sizeof b;
        stage.main.count = count;
        return 0;
    }
    if (pxc_stage_init(stage, job, run, pxc_cadence_dst_single, pxc_cadence_src_single, 1, 1, 1, 1, 1, 1, 1) != 0) {
        return 1;
    }
    void* memory = job.keep(block);
    if (memory == nullptr) {
        return 1;
    }
    stage.plane = k;
    stage.main_kernel = kernel;
    stage.main.block = memory;
    stage.main.block_size = sizeof block;
    stage.main.count = count;
    return 0;
}

}  // namespace quorvane::colour
