// The overlay stage: logos and on-screen graphics drawn over every plane of a planar YUV picture, one line of each
// plane per run. The overlay kernel works on aligned 16-bit samples; other lines are taken into a 16-bit line of
// the job's own, drawn on there and stored back in the plane's samples.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "colour/kernels/aux_kernels.h"
#include "colour/kernels/line_kernels.h"
#include "colour/plan/work_image.h"
#include "colour/stages/picture.h"

namespace quorvane::colour {
namespace {

// Draws the overlay over one line of every plane of a stage per run. The builder fills one block
// in the job's memory with each plane's kernel, conversions, parameters and sample count, plus two
// scratch lines that all the planes share. The run function only reads that block: for each plane
// it either calls the kernel straight from source line to destination line, or goes source, first
// scratch line, kernel, second scratch line, destination. The step test belongs before building,
// since the builder does not repeat its checks on plane counts and sample sizes.
struct overlay_block {
    pxc_aux_row_fn kernel[pxc_stage_planes];
    pxc_widening widening[pxc_stage_planes];
    pxc_overlay_line_params_t plane[pxc_stage_planes];  // the row is set for each line
    std::uint32_t count[pxc_stage_planes];
    std::uint32_t bytes[pxc_stage_planes];  // a sample
    std::uint16_t* line[2];                 // the job's own: a plane's line taken in, and drawn on
    std::int32_t planes;
};

void overlay_run(pxc_stage_t& stage) {
    pxc_stage_part_t& p = stage.main;
    const auto& b = *static_cast<const overlay_block*>(p.block);
    for (int k = 0; k < b.planes; ++k) {
        const std::uint32_t n = b.count[k];
        // The row goes into a local copy because the block is const here and serves every line.
        // All planes get the same destination row, and each plane's parameters carry its own
        // sampling factors.
        pxc_overlay_line_params_t at_row = b.plane[k];
        at_row.row = static_cast<std::uint32_t>(stage.current_destination_row);
        u8* d = p.destination_lines[k];
        const u8* s = p.source_lines[k];
        // OR-ing the two addresses leaves the low bit set if either is odd, so one misaligned
        // pointer is enough to send the plane through the scratch lines.
        if (b.bytes[k] == 2 &&
            ((reinterpret_cast<std::uintptr_t>(d) | reinterpret_cast<std::uintptr_t>(s)) & 1u) == 0) {
            const std::uint16_t* in[] = {reinterpret_cast<const std::uint16_t*>(s)};
            std::uint16_t* out[] = {reinterpret_cast<std::uint16_t*>(d)};
            b.kernel[k](out, in, static_cast<std::int32_t>(n), &at_row);
            continue;
        }
        if (b.bytes[k] == 1) {
            b.widening[k].widen(b.line[0], s, n);
        } else {
            std::memcpy(b.line[0], s, std::size_t{n} * 2);  // misaligned 16-bit samples
        }
        const std::uint16_t* in[] = {b.line[0]};
        std::uint16_t* out[] = {b.line[1]};
        b.kernel[k](out, in, static_cast<std::int32_t>(n), &at_row);
        if (b.bytes[k] == 1) {
            b.widening[k].narrow(d, b.line[1], n);
        } else {
            std::memcpy(d, b.line[1], std::size_t{n} * 2);
        }
    }
    // The lines move on only after the loop, as every plane reads its current pointers from the
    // part.
    pxc_cadence_dst_multi(stage, p);
    pxc_cadence_src_multi(stage, p);
}

}  // namespace

bool pxc_overlay_frame_step(const route_step& step) {
    if (step.kind != step_kind::overlay || step.plane >= 0 || step.in.plane_count != step.out.plane_count ||
        step.in.plane_count == 0 || step.in.plane_count > 3) {
        return false;
    }
    for (int k = 0; k < static_cast<int>(step.in.plane_count); ++k) {
        // Equal sample sizes matter because the run applies the output's byte count to the source
        // line as well.
        if (!pxc_copyable_plane_at_its_rate(step.in, k) || !pxc_copyable_plane_at_its_rate(step.out, k) ||
            step.in.storage[k].bytes != step.out.storage[k].bytes) {
            return false;
        }
    }
    return true;
}

int pxc_build_overlay_stage(pxc_stage_t& stage, pxc_job_t& job, const route_step& step, const pxc_settings_t& settings,
                            int first_plane, int plane_count) {
    const auto planes = static_cast<std::int32_t>(plane_count);
    if (pxc_stage_init(stage, job, overlay_run, pxc_cadence_dst_multi, pxc_cadence_src_multi, 1, 1, planes, planes, 1,
                       1, 1) != 0) {
        return 1;
    }
    auto* block = static_cast<overlay_block*>(job.allocate(sizeof(overlay_block)));
    if (block == nullptr) {
        return 1;
    }
    const level_mask disabled = disabled_levels(settings.flags);
    block->planes = planes;
    std::uint32_t widest = 0;
    for (int i = 0; i < planes; ++i) {
        // Block entries count from zero while the format's arrays use the plane's own number: with
        // first_plane 1 and two planes, entries 0 and 1 describe planes 1 and 2.
        const int k = first_plane + i;
        const std::uint32_t bits = step.in.bits[k];
        block->kernel[i] =
            pxc_aux_row_kernel(bits > 8 ? pxc_aux_column::overlay_16 : pxc_aux_column::overlay_8, disabled);
        block->plane[i] = {settings.overlays,
                           bits,
                           step.in.planes[k] == plane_code::y ? 1u : 0u,
                           0,
                           step.in.sampling[k].horizontal,
                           step.in.sampling[k].vertical,
                           step.osd_bits};
        block->count[i] = slot_width(step.out, k, step.out.plane_width[k]);
        block->bytes[i] = step.out.storage[k].bytes;
        // The stage's source and destination buffers are read here, so they must be linked before
        // this builder is called.
        block->widening[i] = pxc_widening_kernels(disabled, stage.source_buffers[i], stage.destination_buffers[i],
                                                  block->count[i], block->count[i]);
        widest = std::max(widest, block->count[i]);
    }
    // Both scratch lines are sized for the widest plane, so counts of 1920, 960 and 960 give lines
    // for 1920 samples.
    std::size_t line = 0;
    std::uint16_t* lines = pxc_wide_lines(job, widest, 2, line);
    if (lines == nullptr) {
        return 1;
    }
    block->line[0] = lines;
    block->line[1] = lines + line;
    stage.main.block = block;
    stage.main.block_size = sizeof(overlay_block);
    stage.main.count = block->count[0];
    return 0;
}

}  // namespace quorvane::colour
