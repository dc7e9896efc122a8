// The portable deblocking table, built at compile time.
//
// Shared by the table's definition and by anything that needs the portable kernels in a build of its own.
#pragma once

#include "dsp/deblock/deblock_segment.h"
#include "dsp/deblock/deblock_table.h"

namespace quorvane::dsp {

constexpr deblock_kernel_table build_portable_deblock_table() {
    deblock_kernel_table table{};
    for_each_depth([&]<int Depth>() {
        auto& row = table.row<sample_t<Depth>>(Depth);
        // Sides 0 stays null: callers make no call when neither side may change.
        static_for<3>([&]<int I>() {
            constexpr int sides = I + 1;
            row.luma[deblock_vertical_edge][sides] = &deblock_luma_segment<Depth, false, sides>;
            row.luma[deblock_horizontal_edge][sides] = &deblock_luma_segment<Depth, true, sides>;
            row.chroma[deblock_vertical_edge][sides] = &deblock_chroma_segment<Depth, false, sides>;
            row.chroma[deblock_horizontal_edge][sides] = &deblock_chroma_segment<Depth, true, sides>;
            row.luma_pair[deblock_vertical_edge][sides] = &deblock_luma_pair<Depth, false, sides>;
            row.luma_pair[deblock_horizontal_edge][sides] = &deblock_luma_pair<Depth, true, sides>;
            row.chroma_pair[deblock_vertical_edge][sides] = &deblock_chroma_pair<Depth, false, sides>;
            row.chroma_pair[deblock_horizontal_edge][sides] = &deblock_chroma_pair<Depth, true, sides>;
        });
    });
    return table;
}

}  // namespace quorvane::dsp
