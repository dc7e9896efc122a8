// The v210 destination stage: the format pair stage into v210, whose lines then get zeros from the last group to
// their 128-byte boundary, as the format asks.
#pragma once

#include "colour/records.h"
#include "colour/route.h"
#include "colour/stages.h"

namespace quorvane::colour {

// Whether the step packs into v210 through a cell that a pair stage can carry out.
bool pxc_v210_frame_step(const route_step& step, const pxc_settings_t& settings);

// Makes a built pair stage into v210 pad each line it writes.
void pxc_pad_v210_lines(pxc_stage_t& stage);

}  // namespace quorvane::colour
