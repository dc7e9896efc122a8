// The stage that converts 8-bit 4:2:0 planes into a four-byte RGB layout one output row at a time: both chroma
// planes are filtered down their window into a line edged with copies of its end samples, doubled across that
// line, and the kernel of the YV24 cell of the destination's layout converts and packs the row. The lines stay in the
// cache between the three steps, and no step waits on another's ring. NV12's plane of Cb, Cr pairs is filtered down as
// it lies, the filter taking each sample on its own, and then split into the two lines.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "colour/kernels/grid_filters.h"
#include "colour/kernels/hfilter_kernels.h"
#include "colour/kernels/kernel_table.h"
#include "colour/kernels/vfilter_kernels.h"
#include "colour/plan/work_image.h"
#include "colour/stages/builders.h"

namespace quorvane::colour {
namespace {

constexpr int cr_plane = 1, cb_plane = 2;  // the planes of YV12 and YV24: Y, V (Cr), U (Cb)

// Copies of the end samples on either side of a filtered line: more than the doubling's reach of two samples, and
// a whole vector so that the line itself starts on one.
constexpr std::size_t edge = 32;

bool one_byte_plane(const pxc_format_desc_t& f, int k) {
    return f.storage[k].bytes == 1 && f.storage[k].pixels == 1;
}

// A step of `kind` that halves the given subsampling factor of 8-bit chroma plane k to 1, and does nothing else.
bool doubles_chroma(const route_step& step, step_kind kind, int k) {
    const bool vertical = kind == step_kind::upsample_v;
    const std::uint32_t in = vertical ? step.in.sampling[k].vertical : step.in.sampling[k].horizontal;
    const std::uint32_t out = vertical ? step.out.sampling[k].vertical : step.out.sampling[k].horizontal;
    return step.kind == kind && step.plane == k && !step.deinterlace_here && pxc_resample_frame_step(step) &&
           one_byte_plane(step.in, k) && one_byte_plane(step.out, k) && in == 2 && out == 1;
}

struct rgb420_block {
    pxc_yuv_to_rgb_params_t matrix;  // the portable block, for the pixels past the vector kernel's steps
    const void* vector;              // the vector kernel's block
    pxc_vertical_filter_t filter;
    const int* first;
    pxc_window_table windows;
    horizontal_grid doubling;  // the horizontal bank of two phases over the edged line
    std::int32_t offsets[2];
    const pxc_plane_buffer_t* chroma[2];   // the source frame's Cr and Cb planes, or its plane of pairs and null
    std::uint8_t* pairs;                   // NV12: the plane of pairs filtered down; null otherwise
    pxc_pair_3_1_fn split, split_rest;     // its Cb and Cr into `down`, the bulk and the last samples
    std::int32_t split_count, rest_count;  // chroma samples of each
    std::uint8_t* down[2];                 // Cr and Cb filtered down their window, `edge` samples into the line
    std::uint8_t* across[2];               // and doubled across
    pxc_kernel_selection<pxc_aux_lines_fn> vertical;  // the 8-bit cell of the vertical filter, over a chroma line
    const std::uint8_t* blocks;                       // its block of each phase
    std::size_t block_size;
    horizontal_bytes_row_fn horizontal, portable_horizontal;
    pxc_kernel_selection<pxc_pair_1_3_fn> pack;  // from the YV24 cell of the destination's layout
    std::uint32_t chroma_width;
    std::uint32_t doubled;  // outputs of the doubling: twice the chroma width, one more than an odd row's pixels
    std::uint32_t width;
};

void rgb420_run(pxc_stage_t& stage) {
    const auto& b = *static_cast<const rgb420_block*>(stage.main.block);
    pxc_stage_part_t& p = stage.main;
    std::uint32_t found[8];
    int phase = 0;
    const std::uint32_t* rows = b.windows.window(b.filter, b.first, stage.current_destination_row, found, phase);
    const void* block = b.blocks + static_cast<std::size_t>(phase) * b.block_size;
    const int n = static_cast<int>(b.chroma_width);
    const int planes = b.pairs != nullptr ? 1 : 2;
    for (int c = 0; c < planes; ++c) {
        const std::uint8_t* window[8];
        for (int j = 0; j < b.filter.taps; ++j) {
            window[j] = b.chroma[c]->line0 + static_cast<std::ptrdiff_t>(rows[j]) * b.chroma[c]->stride;
        }
        std::uint8_t* const line[1] = {b.pairs != nullptr ? b.pairs : b.down[c]};
        const pxc_kernel_selection<pxc_aux_lines_fn>& k = b.vertical;
        if (k.main_count != 0) {
            k.main(line, window, static_cast<std::int32_t>(k.main_count), block);
        }
        if (k.remainder_count != 0) {
            const std::uint8_t* rest[8];
            for (int j = 0; j < b.filter.taps; ++j) {
                rest[j] = window[j] + k.src_offsets[0];
            }
            std::uint8_t* const rest_line[1] = {line[0] + k.dst_offsets[0]};
            k.remainder(rest_line, rest, static_cast<std::int32_t>(k.remainder_count), block);
        }
    }
    if (b.pairs != nullptr) {
        b.split(b.down[1], b.down[0], nullptr, b.pairs, b.split_count, nullptr);
        if (b.rest_count != 0) {
            b.split_rest(b.down[1] + b.split_count, b.down[0] + b.split_count, nullptr, b.pairs + 2 * b.split_count,
                         b.rest_count, nullptr);
        }
    }
    for (int c = 0; c < 2; ++c) {
        std::uint8_t* line = b.down[c];
        // The doubling reads past the line's ends as the copies of its end samples.
        std::memset(line - edge, line[0], edge);
        std::memset(line + n, line[n - 1], edge);
        if (!b.horizontal(b.across[c], line, 0, b.doubled, b.doubling)) {
            b.portable_horizontal(b.across[c], line, 0, b.doubled, b.doubling);
        }
    }
    const pxc_kernel_selection<pxc_pair_1_3_fn>& k = b.pack;
    std::uint8_t* out = p.destination_lines[0];
    const std::uint8_t* luma = p.source_lines[0];
    if (k.main_count != 0) {
        k.main(out, luma, b.across[0], b.across[1], static_cast<std::int32_t>(k.main_count), b.vector);
    }
    if (k.remainder_count != 0) {
        k.remainder(out + k.dst_offsets[0], luma + k.src_offsets[0], b.across[0] + k.src_offsets[1],
                    b.across[1] + k.src_offsets[2], static_cast<std::int32_t>(k.remainder_count), &b.matrix);
    }
    pxc_cadence_dst_single(stage, p);
    pxc_cadence_src_single(stage, p);
}

// The doubling grid of a horizontal plan, where the plan is one of four taps and two phases whose outputs 2i and
// 2i + 1 start at samples i - 2 and i - 1, the filter the cell kernels run; false for any other plan.
bool doubling_plan(const pxc_horizontal_filter_t& f, const filter_bank& bank, std::uint32_t width) {
    const horizontal_grid& g = f.grid;
    return !f.rational && g.taps == 4 && g.phases == 2 && g.stride == 1 && bank.coefficients.size() == 8 &&
           f.width <= 2 * width && f.width + 1 >= 2 * width;
}

// 1 for a route that starts by splitting NV12's plane of pairs into YV12's planes, else 0: the steps before the
// chroma filters.
std::size_t split_steps(const pxc_route_t& plan) {
    if (plan.steps.empty()) {
        return 0;
    }
    const route_step& first = plan.steps.front();
    return first.kind == step_kind::format_pair && first.in.format == pxc_format_id::NV12 &&
                   first.out.format == pxc_format_id::YV12
               ? 1
               : 0;
}

// The split of a line of `samples` Cb, Cr pairs into the Cb and Cr lines: the cell's kernel at the best level the
// settings allow for the lines' alignment, and the portable one for the samples past its steps.
void choose_split(rgb420_block& b, level_mask disabled) {
    pxc_kernel_request_t request{};
    request.dst_lines[0] = b.down[1], request.dst_lines[1] = b.down[0];
    request.dst_bytes_per_pixel[0] = request.dst_bytes_per_pixel[1] = 1.0f;
    request.src_lines[0] = b.pairs;
    request.src_bytes_per_pixel[0] = 2.0f;
    request.width = b.chroma_width;
    request.count_scale = 1;
    request.flags = disabled;
    const auto chosen = pxc_select_kernels(
        pxc_kernel_table().cell<pxc_pair_3_1_fn>(pxc_format_id::NV12, pxc_format_id::YV12), request, true);
    b.split = chosen.main, b.split_rest = chosen.remainder;
    b.split_count = static_cast<std::int32_t>(chosen.main_count);
    b.rest_count = static_cast<std::int32_t>(chosen.remainder_count);
}

// The 8-bit cell of the vertical filter for lines of `width` samples, with a block per phase from the job: a vector
// level that cannot take every phase leaves the route to the stages of each step. 0; 1 out of memory; -1.
int choose_vertical(pxc_job_t& job, const filter_bank& bank, rgb420_block& b, std::uint32_t width,
                    level_mask disabled) {
    const pxc_vertical_filter_t& f = b.filter;
    const std::size_t phases = bank.coefficients.size() / static_cast<std::size_t>(f.taps);
    const pxc_aux_column column = pxc_vfilter_column(f.ratio, f.up, f.rational ? 0 : f.taps, false);
    pxc_kernel_request_t request{};
    request.width = width;
    request.count_scale = 1;
    request.flags = disabled;
    request.dst_bytes_per_pixel[0] = request.src_bytes_per_pixel[0] = 1.0f;
    b.vertical = pxc_select_kernels(pxc_kernel_table().aux<pxc_aux_lines_fn>(column), request, true);
    for (std::size_t q = 0; q < phases && b.vertical.simd; ++q) {
        if (!pxc_vfilter_bytes_exact(bank.coefficients.data() + q * f.taps, f.taps, f.shift, f.lower, f.upper)) {
            return -1;
        }
    }
    alignas(8) std::uint8_t one[std::max(sizeof(pxc_fixed_vfilter_params_t), sizeof(pxc_poly_vfilter_params_t))];
    b.block_size =
        pxc_vfilter_params(column, bank.coefficients.data(), f.taps, f.ratio, f.shift, f.lower, f.upper, one);
    auto* blocks = static_cast<std::uint8_t*>(job.allocate(std::max<std::size_t>(phases, 1) * b.block_size));
    if (blocks == nullptr) {
        return 1;
    }
    for (std::size_t q = 0; q < phases; ++q) {
        pxc_vfilter_params(column, bank.coefficients.data() + q * f.taps, f.taps, f.ratio, f.shift, f.lower, f.upper,
                           blocks + q * b.block_size);
    }
    b.blocks = blocks;
    return b.vertical.main != nullptr && b.vertical.remainder != nullptr ? 0 : -1;
}

// The 8-bit doubling filter of the horizontal cell: the grid routine at the level its cell chooses for the
// settings, which falls back on the portable one for a grid it does not take.
void choose_horizontal(rgb420_block& b, level_mask disabled) {
    pxc_kernel_request_t request{};
    request.width = b.chroma_width;
    request.count_scale = 1;
    request.flags = disabled;
    request.dst_bytes_per_pixel[0] = request.src_bytes_per_pixel[0] = 1.0f;
    const auto chosen =
        pxc_select_kernels(pxc_kernel_table().aux<pxc_aux_lines_fn>(pxc_hfilter_column(2, true, false)), request, true);
    const pxc_grid_filter_table& grids = pxc_grid_filters();
    b.portable_horizontal = grids.bytes.level[0];
    b.horizontal = chosen.simd && grids.bytes.level[chosen.level] != nullptr ? grids.bytes.level[chosen.level]
                                                                             : b.portable_horizontal;
}

// The matrix-and-pack kernels of the YV24 cell of the destination's layout over the row: a vector level with the
// vector form of the block, streaming into an aligned frame. 0; 1 out of memory; -1 where the block is not one the
// vector kernels reproduce, or the settings leave no vector level: the route then takes the stages of each step.
int choose_pack(pxc_job_t& job, const pxc_stage_t& stage, const route_step& pair, rgb420_block& b,
                level_mask disabled) {
    if (!pxc_int_matrix_exact(b.matrix)) {
        return -1;
    }
    const pxc_plane_buffer_t& out = *stage.destination_buffers[0];
    const pxc_plane_buffer_t& luma = *stage.source_buffers[0];
    pxc_kernel_request_t request{};
    request.dst_lines[0] = out.line0, request.dst_strides[0] = out.stride;
    request.dst_bytes_per_pixel[0] = 4.0f;
    request.src_lines[0] = luma.line0, request.src_strides[0] = luma.stride;
    // The doubled chroma lines are the job's own, on 32 bytes, and the same for every row.
    request.src_lines[1] = b.across[0], request.src_lines[2] = b.across[1];
    for (int k = 0; k < 3; ++k) {
        request.src_bytes_per_pixel[k] = 1.0f;
    }
    request.width = b.width;
    request.count_scale = 1;
    request.flags = disabled | pxc_select_group_a;
    b.pack = pxc_select_kernels(pxc_kernel_table().cell<pxc_pair_1_3_fn>(pxc_format_id::YV24, pair.out.format), request,
                                out.ring != 0);
    if (!b.pack.simd || b.pack.group != pxc_kernel_group::A) {
        return -1;
    }
    b.vector = job.keep(pxc_int_matrix_params(b.matrix));
    return b.vector != nullptr ? 0 : 1;
}

}  // namespace

bool pxc_rgb_from_420_route(const pxc_route_t& plan, std::uint32_t settings_flags) {
    const std::size_t at = split_steps(plan);
    if (plan.steps.size() != at + 5) {
        return false;
    }
    const route_step* steps = plan.steps.data() + at;
    return doubles_chroma(steps[0], step_kind::upsample_v, cr_plane) &&
           doubles_chroma(steps[1], step_kind::upsample_v, cb_plane) &&
           doubles_chroma(steps[2], step_kind::upsample_h, cr_plane) &&
           doubles_chroma(steps[3], step_kind::upsample_h, cb_plane) && one_byte_plane(steps[0].in, 0) &&
           steps[4].in.format == pxc_format_id::YV24 && pxc_vector_rgb4_step(steps[4], settings_flags);
}

int pxc_build_rgb_from_420_stage(pxc_stage_t& stage, pxc_job_t& job, const pxc_single_stage_request& request) {
    const std::size_t at = split_steps(*request.plan);
    const route_step* steps = request.plan->steps.data() + at;
    const level_mask disabled = disabled_levels(request.settings_flags);
    rgb420_block b{};
    filter_bank vertical[2], horizontal;
    pxc_vertical_filter_t filters[2];
    pxc_horizontal_filter_t across{};
    const route_step& h = steps[2];
    const std::uint32_t chroma_width = slot_width(h.in, cr_plane, h.in.plane_width[cr_plane]);
    try {
        for (int i = 0; i < 2; ++i) {
            const route_step& step = steps[i];
            const int k = step.plane;
            std::uint32_t span = 1;
            vertical[i] =
                pxc_plan_vertical_filter(step, *request.resampling, slot_width(step.in, k, step.in.plane_width[k]),
                                         slot_height(step.in, k, step.in.plane_height[k]), false, filters[i], span);
        }
        horizontal = pxc_plan_horizontal_filter(h, *request.resampling, chroma_width, across);
        pxc_horizontal_filter_t other{};
        const filter_bank second = pxc_plan_horizontal_filter(steps[3], *request.resampling, chroma_width, other);
        // Both chroma planes take one filter each way; planes that differed would need filters of their own.
        if (second.coefficients != horizontal.coefficients || other.grid.shift != across.grid.shift ||
            other.grid.lower != across.grid.lower || other.grid.upper != across.grid.upper) {
            return -1;
        }
    } catch (const std::bad_alloc&) {
        return 1;
    }
    if (!pxc_same_vertical_filter(filters[0], filters[1]) || vertical[0].coefficients != vertical[1].coefficients ||
        vertical[0].first != vertical[1].first || filters[0].taps > 8 || filters[0].width != chroma_width ||
        chroma_width == 0 || !doubling_plan(across, horizontal, chroma_width)) {
        return -1;
    }
    const route_step& pair = steps[4];
    b.matrix = pxc_yuv_to_rgb_params(pair.after_hdr ? *request.destination_colour : *request.source_colour,
                                     *request.destination_colour, pxc_step_limits_of(pair));
    b.filter = filters[0];
    if (const int chosen = choose_vertical(job, vertical[0], b, chroma_width * (at != 0 ? 2 : 1), disabled);
        chosen != 0) {
        return chosen;
    }
    b.first = pxc_job_copy(job, vertical[0].first);
    if (b.first == nullptr || !pxc_make_window_table(job, b.filter, b.first, pair.out.plane_height[0], b.windows)) {
        return 1;
    }
    const std::int16_t* doubling_taps = pxc_job_copy(job, horizontal.coefficients);
    b.offsets[0] = -2, b.offsets[1] = -1;
    b.doubling = across.grid;
    b.chroma[0] = request.cr, b.chroma[1] = request.cb;
    b.chroma_width = chroma_width;
    b.doubled = 2 * chroma_width;
    b.width = pair.out.plane_width[0];
    choose_horizontal(b, disabled);
    for (int c = 0; c < 2; ++c) {
        auto* down = static_cast<std::uint8_t*>(job.allocate(chroma_width + 2 * edge));
        b.down[c] = down != nullptr ? down + edge : nullptr;
        b.across[c] = static_cast<std::uint8_t*>(job.allocate(std::size_t{b.doubled} + 64));
        if (down == nullptr || b.across[c] == nullptr) {
            return 1;
        }
    }
    if (at != 0) {
        b.pairs = static_cast<std::uint8_t*>(job.allocate(2 * std::size_t{chroma_width} + 64));
        if (b.pairs == nullptr) {
            return 1;
        }
        choose_split(b, disabled);
    }
    if (const int chosen = choose_pack(job, stage, pair, b, disabled); chosen != 0) {
        return chosen;
    }
    auto* memory = b.first != nullptr && doubling_taps != nullptr ? job.keep(b) : nullptr;
    if (memory != nullptr) {
        // The kept block's grid points at its own offsets and the job's copy of the bank.
        auto& kept = *static_cast<rgb420_block*>(memory);
        kept.doubling.coefficients = doubling_taps;
        kept.doubling.offsets = kept.offsets;
    }
    return pxc_stage_init_single(stage, job, rgb420_run, memory, sizeof b, b.width);
}

}  // namespace quorvane::colour
