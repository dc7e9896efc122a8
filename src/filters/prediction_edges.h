// The luma edges between the prediction blocks of one inter coding unit, deblocked or marked as soon as the coding
// unit is reconstructed.
//
// Both sides of such an edge lie in the coding unit, so its boundary strength is 1 where the motion of the two
// blocks differs (H.265 8.7.2.4) and 0 elsewhere, and its tC' and beta' follow from the coding unit's QpY. Chroma is
// left alone: an edge of strength 1 filters luma only. When the transform tree did not split, no transform edge
// crosses the coding unit: each edge's segments away from the coding unit's border are then filtered at once,
// which reads and writes only the coding unit's own samples, none of them in its last row or column, where the
// intra prediction of later blocks reads. The two end segments, which the deblocking of the coding unit's border
// changes too, stay with the filter schedule: their end units carry `coded_vertical` or `coded_horizontal`, and
// no other unit along the edge carries a mark, so the schedule filters those two segments and none in between.
// When the transform tree split, every unit on the Q side of each edge is marked for the schedule's motion test.
//
// Called by the coding-unit decoder at the end of each inter coding unit, after its QpY and leave-unchanged marks
// are stored in its unit words and before the CTU's filter schedule runs, on the thread that decodes the CTU. It
// touches only the coding unit's samples and unit words.
#pragma once

#include "filters/loop_filter_frame.h"

namespace quorvane::filters {

struct inter_coding_unit {
    int x = 0;  // luma position of the first sample in the picture
    int y = 0;
    int log2_size = 3;
    int part_mode = 0;             // PartMode, H.265 Table 7-10: 0 PART_2Nx2N to 7 PART_nRx2N
    bool transform_split = false;  // split_transform_flag of the transform tree's root, inferred or read
};

// Deblocks or marks the edges between the coding unit's prediction blocks that lie on the 8-sample grid. Does
// nothing where the coding unit's slice, or the whole picture, does not deblock, or where the coding unit's
// samples must stay as they are (cu_transquant_bypass_flag).
void deblock_prediction_edges(const loop_filter_frame& frame, const inter_coding_unit& cu);

}  // namespace quorvane::filters
