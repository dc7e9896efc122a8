// The stage that doubles the rows of 4:2:0 chroma and packs them with luma into a packed 4:2:2 layout in one pass.
#include <cstddef>
#include <new>

#include "colour/kernels/families.h"
#include "colour/kernels/kernel_table.h"
#include "colour/plan/work_image.h"
#include "colour/stages/builders.h"

namespace quorvane::colour {
namespace {

constexpr int cr_plane = 1, cb_plane = 2;  // the planes of YV12 and YV16: Y, V (Cr), U (Cb)

// The formats of the packed 4:2:2 layouts, in the order of packed422.
constexpr pxc_format_id packed_formats[packed422_layouts] = {pxc_format_id::YUY2, pxc_format_id::UYVY,
                                                             pxc_format_id::YVYU, pxc_format_id::VYUY};

// The layout of a packed 4:2:2 destination, or false for any other format.
bool layout_of(pxc_format_id format, packed422& layout) {
    for (int k = 0; k < packed422_layouts; ++k) {
        if (packed_formats[k] == format) {
            layout = static_cast<packed422>(k);
            return true;
        }
    }
    return false;
}

bool one_byte_plane(const pxc_format_desc_t& f, int k) {
    return f.storage[k].bytes == 1 && f.storage[k].pixels == 1;
}

// A vertical step that doubles the rows of chroma plane k of 8-bit samples, and does nothing else.
bool doubles_chroma(const route_step& step, int k) {
    return step.kind == step_kind::upsample_v && step.plane == k && !step.deinterlace_here &&
           pxc_resample_frame_step(step) && one_byte_plane(step.in, k) && one_byte_plane(step.out, k) &&
           step.in.sampling[k].vertical == 2 && step.out.sampling[k].vertical == 1;
}

struct pack422_block {
    pxc_vertical_filter_t filter;
    const std::int16_t* coefficients;  // the bank, phase after phase
    const int* first;
    pxc_window_table windows;
    const pxc_plane_buffer_t* chroma[2];  // the source frame's Cr and Cb planes
    chroma_window422 window;              // the bank's taps, shift and limits; each row sets its lines and phase
    pxc_pack422_fn kernel;                // the cell's chosen kernel for the first `main` pixels
    pxc_pack422_fn portable;              // its portable kernel for the rest
    std::uint32_t main;
    std::uint32_t width;  // pixels of the packed line
};

void pack422_run(pxc_stage_t& stage) {
    const auto& b = *static_cast<const pack422_block*>(stage.main.block);
    pxc_stage_part_t& p = stage.main;
    std::uint32_t found[8];
    int phase = 0;
    const std::uint32_t* rows = b.windows.window(b.filter, b.first, stage.current_destination_row, found, phase);
    chroma_window422 w = b.window;  // a copy: zeroing the line arrays anew for every row costs more
    w.coefficients = b.coefficients + phase * b.filter.taps;
    for (int j = 0; j < w.taps; ++j) {
        const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(rows[j]);
        w.cr[j] = b.chroma[0]->line0 + row * b.chroma[0]->stride;
        w.cb[j] = b.chroma[1]->line0 + row * b.chroma[1]->stride;
    }
    if (b.main > 0) {
        b.kernel(p.destination_lines[0], p.source_lines[0], static_cast<std::int32_t>(b.main), w);
    }
    if (b.main < b.width) {
        for (int j = 0; j < w.taps; ++j) {
            w.cr[j] += b.main / 2, w.cb[j] += b.main / 2;
        }
        b.portable(p.destination_lines[0] + 2 * std::size_t{b.main}, p.source_lines[0] + b.main,
                   static_cast<std::int32_t>(b.width - b.main), w);
    }
    pxc_cadence_dst_single(stage, p);
    pxc_cadence_src_single(stage, p);
}

// The cell's kernels by the planes' alignment, streaming into the caller's frame where its lines allow; a bank
// that the vector kernels do not take leaves whole lines to the portable kernel.
void choose_kernels(const pxc_stage_t& stage, packed422 layout, const filter_bank& bank, std::uint32_t settings_flags,
                    pack422_block& b) {
    const pxc_plane_buffer_t& destination = *stage.destination_buffers[0];
    const pxc_plane_buffer_t& luma = *stage.source_buffers[0];
    pxc_kernel_request_t selection{};
    selection.dst_lines[0] = destination.line0;
    selection.dst_strides[0] = destination.stride;
    selection.dst_bytes_per_pixel[0] = 2;
    selection.src_lines[0] = luma.line0;
    selection.src_strides[0] = luma.stride;
    selection.src_bytes_per_pixel[0] = 1;
    selection.width = b.width;
    selection.count_scale = 1;
    selection.flags = disabled_levels(settings_flags);
    const pxc_vertical_filter_t& f = b.filter;
    const int phases = f.taps > 0 ? static_cast<int>(bank.coefficients.size()) / f.taps : 0;
    if (!pxc_pack422_vector_bank(bank.coefficients.data(), phases, f.taps, f.shift, f.lower, f.upper)) {
        selection.flags |= pxc_select_no_level1 | pxc_select_no_level2 | pxc_select_no_level3;
    }
    const auto chosen = pxc_select_kernels(pxc_kernel_table().pack422(layout), selection, destination.ring != 0);
    b.kernel = chosen.main;
    b.portable = chosen.remainder;
    b.main = chosen.main_count;
}

}  // namespace

bool pxc_vertical_pack422_route(const pxc_route_t& plan, std::uint32_t settings_flags) {
    packed422 layout{};
    if (plan.steps.size() != 3 || !doubles_chroma(plan.steps[0], cr_plane) ||
        !doubles_chroma(plan.steps[1], cb_plane)) {
        return false;
    }
    const route_step& pack = plan.steps[2];
    if (pack.kind != step_kind::format_pair || pack.in.format != pxc_format_id::YV16 ||
        !layout_of(pack.out.format, layout) || !one_byte_plane(plan.steps[0].in, 0)) {
        return false;
    }
    // Below the vector levels the chroma stages and the pack cell run as they are.
    return pxc_has_vector_level(pxc_kernel_table().pack422(layout), pxc_kernel_group::C,
                                disabled_levels(settings_flags));
}

int pxc_build_vertical_pack422_stage(pxc_stage_t& stage, pxc_job_t& job, const pxc_single_stage_request& request) {
    const pxc_route_t& plan = *request.plan;
    packed422 layout{};
    const route_step& pack = plan.steps[2];
    layout_of(pack.out.format, layout);
    pack422_block b{};
    filter_bank banks[2];
    pxc_vertical_filter_t filters[2];
    try {
        for (int i = 0; i < 2; ++i) {
            const route_step& step = plan.steps[static_cast<std::size_t>(i)];
            const int k = step.plane;
            std::uint32_t span = 1;
            banks[i] =
                pxc_plan_vertical_filter(step, *request.resampling, slot_width(step.in, k, step.in.plane_width[k]),
                                         slot_height(step.in, k, step.in.plane_height[k]), false, filters[i], span);
        }
    } catch (const std::bad_alloc&) {
        return 1;
    }
    // Both chroma planes have the same sampling and limits; a pair of banks that differed would need two filters.
    if (!pxc_same_vertical_filter(filters[0], filters[1]) || banks[0].coefficients != banks[1].coefficients ||
        banks[0].first != banks[1].first || filters[0].taps > 8) {
        return -1;
    }
    b.filter = filters[0];
    b.coefficients = pxc_job_copy(job, banks[0].coefficients);
    b.first = pxc_job_copy(job, banks[0].first);
    if (b.first == nullptr || !pxc_make_window_table(job, b.filter, b.first, pack.out.plane_height[0], b.windows)) {
        return 1;
    }
    b.chroma[0] = request.cr, b.chroma[1] = request.cb;
    b.window.taps = b.filter.taps;
    b.window.shift = b.filter.shift;
    b.window.lower = b.filter.lower, b.window.upper = b.filter.upper;
    b.width = pack.out.plane_width[0];
    choose_kernels(stage, layout, banks[0], request.settings_flags, b);
    void* memory = b.coefficients != nullptr && b.first != nullptr ? job.keep(b) : nullptr;
    return pxc_stage_init_single(stage, job, pack422_run, memory, sizeof b, b.width);
}

}  // namespace quorvane::colour
