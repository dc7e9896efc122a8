// The range-remapping stage.
#include "colour/range_stage.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "colour/line_kernels.h"
#include "colour/range_remap.h"
#include "colour/work_image.h"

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
        stage, [](pxc_line_kernel_fn kernel, pxc_stage_part_t& p) {
            const auto& params = *static_cast<const pxc_range_params_t*>(p.block);
            u8* d = p.destination_lines[0];
            const u8* s = p.source_lines[0];
            const auto n = static_cast<int>(p.count);
            if constexpr (sizeof(In) == 2 && sizeof(Out) == 2) {
                constexpr std::uintptr_t alignment = alignof(std::uint16_t);
                if ((reinterpret_cast<std::uintptr_t>(d) | reinterpret_cast<std::uintptr_t>(s)) % alignment == 0) {
                    reinterpret_cast<range_row_fn>(kernel)(reinterpret_cast<std::uint16_t*>(d),
                                                           reinterpret_cast<const std::uint16_t*>(s), n, params);
                    return;
                }
            }
            range_line<In, Out>(d, s, n, params);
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

}  // namespace

bool pxc_range_frame_step(const route_step& step) {
    return (step.kind == step_kind::range_remap || step.kind == step_kind::depth_increase) &&
           own_plane(step.in, step.plane) && own_plane(step.out, step.plane);
}

int pxc_range_step_level(const route_step& step, std::uint32_t settings_flags) {
    if (!wide(step.in, step.plane) || !wide(step.out, step.plane)) {
        return 0;
    }
    const kernel_slots<range_row_fn>& range = colour_kernels().range;
    const level_mask disabled = disabled_levels(settings_flags);
    for (int level = kernel_levels - 1; level > 0; --level) {
        if (range.level[level] != nullptr && (disabled & (1u << (level - 1))) == 0) {
            return level;
        }
    }
    return 0;
}

int pxc_build_range_stage(pxc_stage_t& stage, pxc_job_t& job, const route_step& step, std::uint32_t settings_flags) {
    const int k = step.plane;
    const bool in16 = wide(step.in, k), out16 = wide(step.out, k);
    pxc_stage_run_fn run = range_run<u8, u8>;
    pxc_line_kernel_fn kernel = nullptr;  // the portable line, which the run function calls itself
    if (in16 && out16) {
        // The only pair of widths with vector kernels.
        run = range_run<std::uint16_t, std::uint16_t>;
        kernel = pxc_kernel_address(colour_kernels().range.best(disabled_levels(settings_flags)));
    } else if (in16) {
        run = range_run<std::uint16_t, u8>;
    } else if (out16) {
        run = range_run<u8, std::uint16_t>;
    }
    if (pxc_stage_init(stage, job, run, pxc_cadence_dst_single, pxc_cadence_src_single, 1, 1, 1, 1, 1, 1, 1) != 0) {
        return 1;
    }
    const pxc_range_step_params_t params{step.in.lower[k],  step.in.upper[k],  step.in.bits[k],
                                         step.out.lower[k], step.out.upper[k], step.out.bits[k]};
    const pxc_range_params_t block = step.exact_shift ? pxc_range_params_exact_shift(params) : pxc_range_params(params);
    void* memory = job.allocate(sizeof block);
    if (memory == nullptr) {
        return 1;
    }
    std::memcpy(memory, &block, sizeof block);
    stage.plane = k;
    stage.main_kernel = kernel;
    stage.main.block = memory;
    stage.main.block_size = sizeof block;
    stage.main.count = slot_width(step.out, k, step.out.plane_width[k]);
    return 0;
}

}  // namespace quorvane::colour
