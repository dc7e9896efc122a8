// The field swap stage: the two lines of every line pair trade places, so output rows are input rows 1, 0, 3, 2 ...
// A window holds the pair; the first run of a pair writes its second line and the second run its first, then the
// window moves on by two lines. A last line without a partner stays where it is.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "colour/plan/work_image.h"
#include "colour/stages/picture.h"

namespace quorvane::colour {
namespace {

// The plane's rows: a producer that repeats its last line makes lines past them, which are no partner.
struct field_swap_block {
    std::int64_t rows;
};

void field_swap_run(pxc_stage_t& stage) {
    pxc_stage_part_t& p = stage.main;
    const bool second = stage.phase != 0;
    if (p.count != 0) {
        const std::int64_t rows = static_cast<const field_swap_block*>(p.block)->rows;
        const bool partner = second || stage.current_destination_row + 1 < rows;
        std::memcpy(p.destination_lines[0], p.source_lines[partner && !second ? 1 : 0], p.count);
        pxc_cadence_dst_single(stage, p);
        if (second) {
            pxc_cadence_window(stage, p);
            pxc_cadence_window(stage, p);
        }
    }
    stage.phase = second ? 0 : 1;
}

}  // namespace

int pxc_build_field_swap_stage(pxc_stage_t& stage, pxc_job_t& job, const route_step& step) {
    // Two phases: the first run of a pair releases nothing, the second the whole pair.
    if (pxc_stage_init(stage, job, field_swap_run, pxc_cadence_dst_single, pxc_cadence_window, 1, 2, 1, 1, 2, 0, 1) !=
        0) {
        return 1;
    }
    stage.schedule[0] = {0, 1};
    stage.schedule[1] = {2, 0};
    stage.window_offsets[0] = 0;
    stage.window_offsets[1] = 1;
    // The pair of an odd plane's last line is that line itself.
    stage.extend_last_line = 1;
    auto* block = static_cast<field_swap_block*>(job.allocate(sizeof(field_swap_block)));
    if (block == nullptr) {
        return 1;
    }
    block->rows = slot_height(step.out, step.plane, step.out.plane_height[step.plane]);
    stage.main.block = block;
    stage.main.block_size = sizeof(field_swap_block);
    const int k = step.plane;
    const plane_storage storage = step.out.storage[k];
    const std::uint32_t pixels = std::max<std::uint32_t>(storage.pixels, 1);
    stage.main.count = (slot_width(step.out, k, step.out.plane_width[k]) * storage.bytes + pixels - 1) / pixels;
    return 0;
}

}  // namespace quorvane::colour
