// The v210 destination stage.
#include "colour/stages/builders.h"

#include <cstddef>
#include <cstring>

#include "colour/stages/pair.h"

namespace quorvane::colour {
namespace {

// Zeros a v210 line from `written` bytes, the end of its last group, to its next multiple of 128 bytes: v210 lines
// are padded so.
void pad_v210_line(u8* line, std::size_t written) {
    constexpr std::size_t line_alignment = 128;
    const std::size_t padded = (written + line_alignment - 1) / line_alignment * line_alignment;
    std::memset(line + written, 0, padded - written);
}

// Runs the pair stage's line, then pads it: six pixels take 16 bytes, a last partial group included.
template <pxc_stage_run_fn Pair>
void padded_run(pxc_stage_t& stage) {
    // The line's start, before the cadence moves it on; a line shorter than the main kernel's granularity is the
    // remainder part's alone, and the main part's pointer then stays on the band's first line.
    u8* line = stage.main.count != 0 ? stage.main.destination_lines[0]
                                     : stage.remainder.destination_lines[0] - stage.remainder_destination_offsets[0];
    Pair(stage);
    pad_v210_line(line, (std::size_t{stage.destination_buffers[0]->width} + 5) / 6 * 16);
}

}  // namespace

bool pxc_v210_frame_step(const route_step& step, const pxc_settings_t& settings) {
    return step.out.format == pxc_format_id::v210 && pxc_pair_cell_step(step, settings);
}

void pxc_pad_v210_lines(pxc_stage_t& stage) {
    if (stage.run == pxc_pair_run_d1s3) {
        stage.run = padded_run<pxc_pair_run_d1s3>;
    } else if (stage.run == pxc_pair_run_d1s1) {
        stage.run = padded_run<pxc_pair_run_d1s1>;
    }
}

}  // namespace quorvane::colour
