// The two-plane stage.
#include "colour/two_plane_stage.h"

#include <cstring>

#include "colour/table/kernel_table.h"
#include "colour/work_image.h"

namespace quorvane::colour {
namespace {

using i32 = std::int32_t;
using split_fn = void (*)(u8*, u8*, u8*, const u8*, i32, const void*);
using join_fn = void (*)(u8*, const u8*, const u8*, const u8*, i32, const void*);

// The interleaved flag must be set here and clear in three_planes, so no format satisfies both
// tests and a step can't be a split and a join at once.
bool two_planes(const pxc_format_desc_t& f) {
    return f.interleaved != 0 && f.plane_count == 2 && f.planes[0] == plane_code::y &&
           (f.planes[1] == plane_code::uv || f.planes[1] == plane_code::vu);
}

// Only the first plane's code is checked; the order of the two chroma planes is not tested here.
bool three_planes(const pxc_format_desc_t& f) {
    return f.interleaved == 0 && f.plane_count == 3 && f.planes[0] == plane_code::y;
}

// Every sampling entry counts, so 4:2:0, with a vertical factor of 2, is refused, while 4:2:2 and
// 4:4:4 pass.
bool full_height(const pxc_format_desc_t& f) {
    for (const sampling_factors& s : f.sampling) {
        if (s.vertical > 1) {
            return false;
        }
    }
    return f.sampling[0].horizontal == 1;
}

// Takes the portable kernel, which has no alignment variants to choose from. A pair without a
// registered cell reads the shared empty cell and so yields null.
pxc_line_kernel_fn chroma_kernel(const route_step& step) {
    return pxc_kernel_table()
        .cell(step.in.format, step.out.format)
        .levels[0]
        .groups[static_cast<int>(pxc_kernel_group::C)]
        .slots[0];
}

// Built once per stage and only read by two_plane_run, which needs nothing else about the formats.
struct two_plane_block {
    pxc_line_kernel_fn chroma;
    std::size_t luma_bytes;
    i32 chroma_count;  // samples of each chroma plane of the planar side
    bool to_two_planes;
    int first, second;  // the planar side's planes in the interleaved plane's order
};

// Copies the luma line, then splits or joins the chroma line. The kernel address is stored
// untyped, so to_two_planes must match the pair it was looked up for: the two casts put
// destinations and sources in different argument positions.
void two_plane_run(pxc_stage_t& stage) {
    const auto& b = *static_cast<const two_plane_block*>(stage.main.block);
    pxc_stage_part_t& p = stage.main;
    std::memcpy(p.destination_lines[0], p.source_lines[0], b.luma_bytes);
    if (b.to_two_planes) {
        reinterpret_cast<join_fn>(b.chroma)(p.destination_lines[1], p.source_lines[b.first], p.source_lines[b.second],
                                            nullptr, b.chroma_count, nullptr);
    } else {
        reinterpret_cast<split_fn>(b.chroma)(p.destination_lines[b.first], p.destination_lines[b.second], nullptr,
                                             p.source_lines[1], b.chroma_count, nullptr);
    }
    pxc_cadence_dst_multi(stage, p);
    pxc_cadence_src_multi(stage, p);
}

}  // namespace

// Two_plane_run calls the chroma kernel without a null check, so a pair lacking one must be
// refused here. A change of sample size or of chroma width, such as 4:2:2 to 4:4:4, is refused
// too, because luma is a plain memcpy.
bool pxc_two_plane_frame_step(const route_step& step) {
    const pxc_format_desc_t& in = step.in;
    const pxc_format_desc_t& out = step.out;
    const bool split = two_planes(in) && three_planes(out);
    const bool join = three_planes(in) && two_planes(out);
    if (step.kind != step_kind::format_pair || !(split || join) || !full_height(in) || !full_height(out)) {
        return false;
    }
    const pxc_format_desc_t& planar = split ? out : in;
    const pxc_format_desc_t& interleaved = split ? in : out;
    // The same samples on either side: one chroma pair per two chroma samples, luma of one width.
    return planar.storage[0].bytes == interleaved.storage[0].bytes && planar.storage[0].pixels == 1 &&
           interleaved.storage[0].pixels == 1 && planar.sampling[1].horizontal == interleaved.sampling[1].horizontal &&
           planar.sampling[2].horizontal == planar.sampling[1].horizontal && chroma_kernel(step) != nullptr;
}

// Expects a step that pxc_two_plane_frame_step accepts: the direction is read from the output
// format alone. Returns 0 on success, 1 on failure.
int pxc_build_two_plane_stage(pxc_stage_t& stage, pxc_job_t& job, const route_step& step) {
    const bool join = two_planes(step.out);
    const pxc_format_desc_t& planar = join ? step.in : step.out;
    const pxc_format_desc_t& interleaved = join ? step.out : step.in;
    two_plane_block block{};
    block.chroma = chroma_kernel(step);
    // A luma width of 1920 samples at 2 bytes each gives 3840 bytes.
    block.luma_bytes = std::size_t{slot_width(planar, 0, planar.plane_width[0])} * planar.storage[0].bytes;
    block.chroma_count = static_cast<i32>(slot_width(planar, 1, planar.plane_width[1]));
    block.to_two_planes = join;
    // Slot 1 holds V and slot 2 U.
    const bool u_first = interleaved.planes[1] == plane_code::uv;
    // For UV, first is 2 and second is 1; for VU they are 1 and 2.
    block.first = u_first ? 2 : 1;
    block.second = u_first ? 1 : 2;
    void* memory = job.allocate(sizeof block);
    if (memory == nullptr) {
        return 1;
    }
    // The local block ends with this function, while the stage reads its block on every run, hence
    // the copy into the job's memory.
    std::memcpy(memory, &block, sizeof block);
    const auto destinations = static_cast<std::int32_t>(step.out.plane_count);
    const auto sources = static_cast<std::int32_t>(step.in.plane_count);
    if (pxc_stage_init(stage, job, two_plane_run, pxc_cadence_dst_multi, pxc_cadence_src_multi, 1, 1, destinations,
                       sources, 1, 1, 1) != 0) {
        return 1;
    }
    stage.main.block = memory;
    stage.main.block_size = sizeof block;
    // This count is in luma bytes; the chroma kernel gets its own count from the block.
    stage.main.count = static_cast<std::uint32_t>(block.luma_bytes);
    return 0;
}

}  // namespace quorvane::colour
