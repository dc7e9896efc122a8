// The sharpening stage: each luma sample plus a scaled Laplacian of its 3 x 3 neighbourhood, over a window of the
// line above, the line and the line below. The band's first and the plane's last lines repeat at the edges.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "colour/line_kernels.h"
#include "colour/picture_stages.h"
#include "colour/work_image.h"

namespace quorvane::colour {
namespace {

// 8-bit lines widened for the kernel, each kept while the window still holds it: one line is widened per run.
struct widened_lines {
    std::int64_t row[3];  // the plane row each line holds; -1 for none
    std::uint16_t* samples[3];
    std::uint16_t* output;
};

struct sharpen_block {
    sharpen_row_fn kernel;  // the widest kernel the settings allow
    pxc_widening widening;
    widened_lines* wide;  // the job's own
    std::int64_t rows;    // of the plane
    std::int32_t gain;
    std::int32_t maximum;
};

// A 16-bit sample of any alignment: a frame plane may start on an odd address.
std::int64_t sample(const u8* line, std::uint32_t i) {
    std::uint16_t v;
    std::memcpy(&v, line + std::size_t{i} * 2, 2);
    return v;
}

// Misaligned 16-bit lines, as the kernels compute them.
void sharpen_misaligned(u8* destination, const u8* const* window, std::uint32_t width, const sharpen_block& b) {
    const u8* above = window[0];
    const u8* row = window[1];
    const u8* below = window[2];
    for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint32_t l = x > 0 ? x - 1 : 0;
        const std::uint32_t r = x + 1 < width ? x + 1 : x;
        const std::int64_t centre = sample(row, x);
        const std::int64_t lap = 8 * centre - (sample(above, l) + sample(above, x) + sample(above, r) + sample(row, l) +
                                               sample(row, r) + sample(below, l) + sample(below, x) + sample(below, r));
        const auto out =
            static_cast<std::uint16_t>(std::clamp<std::int64_t>(((lap * b.gain) >> 8) + centre, 0, b.maximum));
        std::memcpy(destination + std::size_t{x} * 2, &out, 2);
    }
}

// The window's lines widened. Line m of the window holds plane row y + m - 1, clamped to the plane: the framework
// repeats the first and last lines there.
void widen_window(const pxc_stage_t& stage, const pxc_stage_part_t& p, const sharpen_block& b,
                  const std::uint16_t* (&out)[3]) {
    widened_lines& w = *b.wide;
    const std::int64_t y = stage.current_destination_row;
    if (y == stage.first_output_row) {  // a new frame
        std::fill(std::begin(w.row), std::end(w.row), -1);
    }
    std::int64_t wanted[3];
    for (int m = 0; m < 3; ++m) {
        wanted[m] = std::clamp<std::int64_t>(y + m - 1, 0, b.rows - 1);
    }
    for (int m = 0; m < 3; ++m) {
        int held = -1, spare = -1;
        for (int i = 0; i < 3; ++i) {
            if (w.row[i] == wanted[m]) {
                held = i;
            } else if (w.row[i] != wanted[0] && w.row[i] != wanted[1] && w.row[i] != wanted[2]) {
                spare = i;
            }
        }
        if (held < 0) {
            held = spare;
            b.widening.widen(w.samples[held], p.source_lines[m], p.count);
            w.row[held] = wanted[m];
        }
        out[m] = w.samples[held];
    }
}

template <bool Wide>
void sharpen_run(pxc_stage_t& stage) {
    pxc_run_parts<pxc_cadence_dst_single, pxc_cadence_window>(stage, [&](const pxc_stage_kernel&, pxc_stage_part_t& p) {
        const auto& b = *static_cast<const sharpen_block*>(p.block);
        u8* d = p.destination_lines[0];
        if constexpr (!Wide) {
            const std::uint16_t* window[3];
            widen_window(stage, p, b, window);
            b.kernel(b.wide->output, {window[0], window[1], window[2], p.count, b.gain, b.maximum}, 0, p.count);
            b.widening.narrow(d, b.wide->output, p.count);
        } else {
            const std::uintptr_t addresses = reinterpret_cast<std::uintptr_t>(d) |
                                             reinterpret_cast<std::uintptr_t>(p.source_lines[0]) |
                                             reinterpret_cast<std::uintptr_t>(p.source_lines[1]) |
                                             reinterpret_cast<std::uintptr_t>(p.source_lines[2]);
            if (addresses % alignof(std::uint16_t) != 0) {
                sharpen_misaligned(d, p.source_lines, p.count, b);
                return;
            }
            const sharpen_rows rows{reinterpret_cast<const std::uint16_t*>(p.source_lines[0]),
                                    reinterpret_cast<const std::uint16_t*>(p.source_lines[1]),
                                    reinterpret_cast<const std::uint16_t*>(p.source_lines[2]),
                                    p.count,
                                    b.gain,
                                    b.maximum};
            b.kernel(reinterpret_cast<std::uint16_t*>(d), rows, 0, p.count);
        }
    });
}

}  // namespace

int pxc_build_sharpen_stage(pxc_stage_t& stage, pxc_job_t& job, const route_step& step,
                            const pxc_settings_t& settings) {
    constexpr std::int32_t window = 3;
    const bool wide = pxc_picture_step_wide(step);
    const pxc_stage_run_fn run = wide ? sharpen_run<true> : sharpen_run<false>;
    if (pxc_stage_init(stage, job, run, pxc_cadence_dst_single, pxc_cadence_window, 1, window, 1, 1, 1, 1, 1) != 0) {
        return 1;
    }
    auto* block = static_cast<sharpen_block*>(job.allocate(sizeof(sharpen_block)));
    if (block == nullptr) {
        return 1;
    }
    const int v = settings.sharpness;
    const int strength = v < -100 ? -100 : (v <= 0 ? v : (v < 100 ? 3 * v : 300));
    // Rounds toward zero after adding a half, so that a negative strength rounds up.
    block->gain = static_cast<std::int32_t>(std::trunc(static_cast<float>(strength) * 0.32f + 0.5f));
    block->maximum = static_cast<std::int32_t>((1u << step.in.bits[step.plane]) - 1);
    const level_mask disabled = disabled_levels(settings.flags);
    block->kernel = colour_kernels().sharpen.best(disabled);
    block->widening = pxc_widening_kernels(disabled);
    const std::uint32_t samples = pxc_picture_step_samples(step);
    block->rows = slot_height(step.out, step.plane, step.out.plane_height[step.plane]);
    if (!wide) {
        std::size_t line = 0;
        std::uint16_t* lines = pxc_wide_lines(job, samples, 4, line);
        block->wide = static_cast<widened_lines*>(job.allocate(sizeof(widened_lines)));
        if (lines == nullptr || block->wide == nullptr) {
            return 1;
        }
        for (std::size_t m = 0; m < 3; ++m) {
            block->wide->samples[m] = lines + m * line;
            block->wide->row[m] = -1;
        }
        block->wide->output = lines + 3 * line;
    }
    for (std::int32_t m = 0; m < window; ++m) {
        stage.window_offsets[m] = m - 1;
    }
    // The plane's last line stands in for the one below it.
    stage.extend_last_line = 1;
    stage.main.block = block;
    stage.main.block_size = sizeof(sharpen_block);
    stage.main.count = samples;
    return 0;
}

}  // namespace quorvane::colour
