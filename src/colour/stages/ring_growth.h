// Ring sizes of a job. Job building gives every intermediate plane a ring of one line; a stage whose window reads
// several lines of an input at once needs that many in the input's ring, and a stage that makes lines of several
// planes at once must keep them until the slowest of its consumers has read them, so its rings hold what those
// consumers read in the runs that one of its lines serves.
#pragma once

#include <cstdint>

#include "colour/plan/format_desc.h"
#include "colour/stages/graph.h"

namespace quorvane::colour {

// Enlarges each input ring of `stage` that holds fewer lines than its link needs, or than the stage's window reads
// at once, to that many lines, the width and factors of plane `planes[i]` of `input` (plane i when `planes` is
// null). 0, or 1 out of memory; a ring whose enlargement failed keeps its old block.
int pxc_grow_input_rings(pxc_job_t& job, pxc_stage_t& stage, const pxc_format_desc_t& input, const int* planes);

// From the sink back to the source: a stage with two or more outputs gets rings of at least `lines` lines (rounded
// up to an even count, the stride kept); each producer of its inputs then gets what the stage consumes in `lines`
// runs from the start of its schedule, less one, plus its own window. Call after the band edges are set, with 0
// for the sink. 0, or 1 out of memory.
int pxc_grow_shared_rings(pxc_job_t& job, pxc_stage_t& stage, std::int32_t lines);

// Runs the band of a built job by counts alone, every stage making its lines without converting a pixel, and grows
// each ring to the most lines that were made and still to be read at one time. A stage that makes lines of several
// planes runs as far ahead as its furthest consumer pulls it, which for windows at different paces on its planes
// (chroma downsampled and then scaled, luma only scaled) is more than any rule from one consumer gives. Call after
// the band edges are set; the stages are rewound afterwards. 0, or 1 out of memory.
int pxc_grow_rings_to_live_lines(pxc_job_t& job);

}  // namespace quorvane::colour
