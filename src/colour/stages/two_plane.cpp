// The two-plane stage.
#include "colour/stages/builders.h"

#include <cstring>

#include "colour/kernels/families.h"
#include "colour/kernels/kernel_table.h"
#include "colour/maths/range_remap.h"
#include "colour/plan/work_image.h"

namespace quorvane::colour {
namespace {

using i32 = std::int32_t;

bool two_planes(const pxc_format_desc_t& f) {
    return f.interleaved != 0 && f.plane_count == 2 && f.planes[0] == plane_code::y &&
           (f.planes[1] == plane_code::uv || f.planes[1] == plane_code::vu);
}

bool three_planes(const pxc_format_desc_t& f) {
    return f.interleaved == 0 && f.plane_count == 3 && f.planes[0] == plane_code::y;
}

// Full-height luma (and alpha), and chroma at the vertical factor `chroma_rows`.
bool luma_and_chroma_rows(const pxc_format_desc_t& f, std::uint32_t chroma_rows) {
    if (f.sampling[0].horizontal != 1 || f.sampling[0].vertical > 1 || f.sampling[3].vertical > 1) {
        return false;
    }
    for (int k = 1; k < 3; ++k) {
        const std::uint32_t v = f.sampling[k].vertical;
        if ((v > 1 && v != chroma_rows) || (k == 1 && chroma_rows > 1 && v != chroma_rows)) {
            return false;
        }
    }
    return true;
}

// The chroma planes go in pairs of the planar side into one interleaved plane, or out of it: the cells of the
// interleaving pairs take one destination and three sources, those of the splitting pairs three and one.
const pxc_kernel_cell_t<pxc_pair_1_3_fn>& join_cell(const route_step& step) {
    return pxc_kernel_table().cell<pxc_pair_1_3_fn>(step.in.format, step.out.format);
}

// Whether a pair's cell is one of those that shift 10-bit chroma as they interleave; its kernels need the range
// block of the shift, so only a join that takes the shift steps into its pass uses it.
bool shifts_as_it_joins(pxc_format_id planar, pxc_format_id interleaved) {
    for (const semi_planar_pair& pair : shifted_semi_planar) {
        if (pair.planar == planar && pair.interleaved == interleaved) {
            return true;
        }
    }
    return false;
}

const pxc_kernel_cell_t<pxc_pair_3_1_fn>& split_cell(const route_step& step) {
    return pxc_kernel_table().cell<pxc_pair_3_1_fn>(step.in.format, step.out.format);
}

bool has_chroma_kernel(const route_step& step) {
    constexpr pxc_kernel_group C = pxc_kernel_group::C;
    return (join_cell(step).kernel(0, C) != nullptr && !shifts_as_it_joins(step.in.format, step.out.format)) ||
           split_cell(step).kernel(0, C) != nullptr;
}

struct two_plane_block {
    // The chroma kernel of the line's bulk, and the portable one of its last samples, which starts `rest_offset`
    // bytes into the interleaved line and `rest_offset / 2` into each planar one.
    pxc_pair_1_3_fn join;  // to the two-plane format
    pxc_pair_1_3_fn join_rest;
    pxc_pair_3_1_fn split;  // from it
    pxc_pair_3_1_fn split_rest;
    const void* join_block;  // the shift's range block for a join that shifts its chroma; else null
    i32 chroma_count;        // samples of each chroma plane of the planar side, in the bulk
    i32 rest_count;
    std::int64_t rest_offset;
    std::size_t luma_bytes;  // 0 for a stage of the chroma planes alone
    bool to_two_planes;
    int interleaved;    // the slot of the interleaved chroma plane
    int first, second;  // the slots of the planar side's chroma planes, in the interleaved plane's order
};

void convert_chroma(const two_plane_block& b, bool rest, pxc_stage_part_t& p, i32 count, std::int64_t offset) {
    if (count == 0) {
        return;
    }
    const std::int64_t planar = offset / 2;
    if (b.to_two_planes) {
        (rest ? b.join_rest : b.join)(p.destination_lines[b.interleaved] + offset, p.source_lines[b.first] + planar,
                                      p.source_lines[b.second] + planar, nullptr, count, b.join_block);
    } else {
        (rest ? b.split_rest : b.split)(p.destination_lines[b.first] + planar, p.destination_lines[b.second] + planar,
                                        nullptr, p.source_lines[b.interleaved] + offset, count, nullptr);
    }
}

void two_plane_run(pxc_stage_t& stage) {
    const auto& b = *static_cast<const two_plane_block*>(stage.main.block);
    pxc_stage_part_t& p = stage.main;
    if (b.luma_bytes != 0) {
        std::memcpy(p.destination_lines[0], p.source_lines[0], b.luma_bytes);
    }
    convert_chroma(b, false, p, b.chroma_count, 0);
    convert_chroma(b, true, p, b.rest_count, b.rest_offset);
    pxc_cadence_dst_multi(stage, p);
    pxc_cadence_src_multi(stage, p);
}

// The chroma kernels for the stage's lines, by the alignment of its chroma planes, from the cell of `join` when
// the stage joins chroma.
void choose_chroma_kernels(two_plane_block& b, const pxc_stage_t& stage, const pxc_kernel_cell_t<pxc_pair_1_3_fn>& join,
                           const route_step& step, std::uint32_t samples, std::uint32_t sample_bytes) {
    pxc_kernel_request_t request{};
    const auto interleaved_side = [&](const pxc_plane_buffer_t* const* buffers, const void** lines,
                                      std::int32_t* strides, float* bytes, bool interleaved) {
        const int slots[2] = {b.first, b.second};
        for (int i = 0; i < (interleaved ? 1 : 2); ++i) {
            const pxc_plane_buffer_t* buffer = buffers[interleaved ? b.interleaved : slots[i]];
            if (buffer != nullptr) {
                lines[i] = buffer->line0;
                strides[i] = buffer->stride;
            }
            bytes[i] = static_cast<float>(sample_bytes * (interleaved ? 2 : 1));
        }
    };
    interleaved_side(stage.destination_buffers, request.dst_lines, request.dst_strides, request.dst_bytes_per_pixel,
                     b.to_two_planes);
    interleaved_side(stage.source_buffers, request.src_lines, request.src_strides, request.src_bytes_per_pixel,
                     !b.to_two_planes);
    request.width = samples;
    request.count_scale = 1;
    bool internal = true;  // every destination is a ring of the job, which is never streamed to
    for (int i = 0; i < pxc_stage_planes; ++i) {
        if (const pxc_plane_buffer_t* d = stage.destination_buffers[i]; d != nullptr) {
            internal = internal && d->ring != 0;
        }
    }
    pxc_kernel_choice chosen;
    if (b.to_two_planes) {
        const auto joined = pxc_select_kernels(join, request, internal);
        b.join = joined.main;
        b.join_rest = joined.remainder;
        chosen = joined;
    } else {
        const auto split = pxc_select_kernels(split_cell(step), request, internal);
        b.split = split.main;
        b.split_rest = split.remainder;
        chosen = split;
    }
    b.chroma_count = static_cast<i32>(chosen.main_count);
    b.rest_count = static_cast<i32>(chosen.remainder_count);
    b.rest_offset = static_cast<std::int64_t>(chosen.main_count) * 2 * sample_bytes;
}

// The range block of an exact shift step of one plane.
pxc_range_params_t shift_block(const route_step& step) {
    const int k = step.plane;
    return pxc_range_params_exact_shift(
        {step.in.lower[k], step.in.upper[k], step.in.bits[k], step.out.lower[k], step.out.upper[k], step.out.bits[k]});
}

// A step that moves one chroma plane's 16-bit samples by an exact shift with no clamp but the container's, which
// the shifting join kernels reproduce.
bool chroma_shift(const route_step& step) {
    if (!step.exact_shift || (step.plane != 1 && step.plane != 2) || !pxc_range_frame_step(step) ||
        step.in.storage[step.plane].bytes != 2 || step.out.storage[step.plane].bytes != 2) {
        return false;
    }
    const pxc_range_params_t p = shift_block(step);
    return p.shift == 0 && p.scale != 0;
}

}  // namespace

namespace {

bool two_plane_pair(const route_step& step, std::uint32_t chroma_rows) {
    const pxc_format_desc_t& in = step.in;
    const pxc_format_desc_t& out = step.out;
    const bool split = two_planes(in) && three_planes(out);
    const bool join = three_planes(in) && two_planes(out);
    if (step.kind != step_kind::format_pair || !(split || join) || !luma_and_chroma_rows(in, chroma_rows) ||
        !luma_and_chroma_rows(out, chroma_rows)) {
        return false;
    }
    const pxc_format_desc_t& planar = split ? out : in;
    const pxc_format_desc_t& interleaved = split ? in : out;
    // The same samples on either side: one chroma pair per two chroma samples, luma of one width.
    return planar.storage[0].bytes == interleaved.storage[0].bytes && planar.storage[0].pixels == 1 &&
           interleaved.storage[0].pixels == 1 && planar.sampling[1].horizontal == interleaved.sampling[1].horizontal &&
           planar.sampling[2].horizontal == planar.sampling[1].horizontal && has_chroma_kernel(step);
}

// The stage of every plane, or of the chroma planes alone (their links in slots from 0), with the chroma shift
// that a join takes into its pass, if any.
int build_two_plane_stage(pxc_stage_t& stage, pxc_job_t& job, const route_step& step, bool chroma_only,
                          const pxc_joined_shift& shift) {
    const bool join = two_planes(step.out);
    const pxc_format_desc_t& planar = join ? step.in : step.out;
    const pxc_format_desc_t& interleaved = join ? step.out : step.in;
    two_plane_block block{};
    block.luma_bytes =
        chroma_only ? 0 : std::size_t{slot_width(planar, 0, planar.plane_width[0])} * planar.storage[0].bytes;
    const std::uint32_t samples = slot_width(planar, 1, planar.plane_width[1]);
    block.to_two_planes = join;
    // Plane 1 holds V and plane 2 U.
    const bool u_first = interleaved.planes[1] == plane_code::uv;
    const int slot = chroma_only ? 1 : 0;  // the plane in slot 0
    block.interleaved = 1 - slot;
    block.first = (u_first ? 2 : 1) - slot;
    block.second = (u_first ? 1 : 2) - slot;
    const pxc_kernel_cell_t<pxc_pair_1_3_fn>* join_kernels = &join_cell(step);
    if (shift.step != nullptr) {
        join_kernels = &pxc_kernel_table().cell<pxc_pair_1_3_fn>(shift.planar, step.out.format);
        block.join_block = job.keep(shift_block(*shift.step));
        if (block.join_block == nullptr) {
            return 1;
        }
    }
    choose_chroma_kernels(block, stage, *join_kernels, step, samples, planar.storage[1].bytes);
    void* memory = job.keep(block);
    if (memory == nullptr) {
        return 1;
    }
    const auto destinations = static_cast<std::int32_t>(step.out.plane_count) - slot;
    const auto sources = static_cast<std::int32_t>(step.in.plane_count) - slot;
    if (pxc_stage_init(stage, job, two_plane_run, pxc_cadence_dst_multi, pxc_cadence_src_multi, 1, 1, destinations,
                       sources, 1, 1, 1) != 0) {
        return 1;
    }
    stage.main.block = memory;
    stage.main.block_size = sizeof block;
    stage.main.count = chroma_only ? samples : static_cast<std::uint32_t>(block.luma_bytes);
    stage.plane = slot;
    return 0;
}

}  // namespace

bool pxc_two_plane_frame_step(const route_step& step) {
    return two_plane_pair(step, 1);
}

bool pxc_two_plane_chroma_step(const route_step& step) {
    return two_plane_pair(step, 2);
}

pxc_joined_shift pxc_joined_chroma_shift(const pxc_route_t& plan, std::size_t join) {
    if (join >= plan.steps.size()) {
        return {};
    }
    const route_step& step = plan.steps[join];
    if (!(pxc_two_plane_frame_step(step) || pxc_two_plane_chroma_step(step)) || !two_planes(step.out)) {
        return {};
    }
    // Each chroma plane has exactly one step before the join, and no step before it works on the whole picture.
    const route_step* found[3] = {};
    for (std::size_t i = 0; i < join; ++i) {
        const route_step& before = plan.steps[i];
        if (before.plane < 0) {
            return {};
        }
        if (before.plane == 1 || before.plane == 2) {
            if (found[before.plane] != nullptr || !chroma_shift(before)) {
                return {};
            }
            found[before.plane] = &before;
        }
    }
    // The chroma planes hold the source's samples as the join reads them.
    const pxc_format_id planar = plan.steps.front().in.format;
    if (found[1] == nullptr || found[2] == nullptr || !shifts_as_it_joins(planar, step.out.format)) {
        return {};
    }
    const pxc_range_params_t u = shift_block(*found[1]), v = shift_block(*found[2]);
    return std::memcmp(&u, &v, sizeof u) == 0 ? pxc_joined_shift{found[1], planar} : pxc_joined_shift{};
}

bool pxc_chroma_shift_joined(const pxc_route_t& plan, std::size_t k) {
    if (k >= plan.steps.size() || (plan.steps[k].plane != 1 && plan.steps[k].plane != 2)) {
        return false;
    }
    for (std::size_t j = k + 1; j < plan.steps.size(); ++j) {
        if (pxc_joined_chroma_shift(plan, j).step != nullptr) {
            return true;
        }
    }
    return false;
}

int pxc_build_two_plane_stage(pxc_stage_t& stage, pxc_job_t& job, const route_step& step,
                              const pxc_joined_shift& shift) {
    return build_two_plane_stage(stage, job, step, false, shift);
}

int pxc_build_two_plane_chroma_stage(pxc_stage_t& stage, pxc_job_t& job, const route_step& step,
                                     const pxc_joined_shift& shift) {
    return build_two_plane_stage(stage, job, step, true, shift);
}

}  // namespace quorvane::colour
