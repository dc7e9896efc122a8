// The portable residual table, built at compile time.
//
// Shared by the table's definition and by anything that needs the portable kernels in a build of its own.
#pragma once

#include "dsp/residual/cross_component.h"
#include "dsp/residual/inverse_transform.h"
#include "dsp/residual/residual_add.h"
#include "dsp/residual/residual_table.h"
#include "dsp/residual/residual_tools.h"

namespace quorvane::dsp {

// Fills each slot with the address of a template instance whose size, depth or shift is fixed by
// the slot's indices. Kernels of one family share a signature, so a swapped index still compiles
// and shows up only as wrong output.
constexpr residual_kernel_table build_portable_residual_table() {
    residual_kernel_table table{};
    for_each_depth([&]<int Depth>() {
        constexpr int d = Depth - min_bit_depth;
        table.transform[d][transform_dct4] = &inverse_transform<4, Depth, false>;
        table.transform[d][transform_dst4] = &inverse_transform<4, Depth, true>;
        table.transform[d][transform_dct8] = &inverse_transform<8, Depth, false>;
        table.transform[d][transform_dct16] = &inverse_transform<16, Depth, false>;
        table.transform[d][transform_dct32] = &inverse_transform<32, Depth, false>;
        // The row lookup takes the bit depth itself, unlike the arrays indexed by d, which start
        // at min_bit_depth.
        auto& add = table.add.row<sample_t<Depth>>(Depth);
        static_for<residual_size_count>([&]<int S>() {
            constexpr int n = 4 << S;
            table.transform_skip[d][S] = &transform_skip<n, Depth>;
            add.dc_add[S] = &dc_add<n, Depth>;
            add.add[S] = &residual_add<n, Depth>;
        });
    });
    table.rotate = &residual_rotate_4x4;
    static_for<residual_size_count>([&]<int S>() {
        table.rdpcm[S][rdpcm_horizontal] = &rdpcm<4 << S, false>;
        table.rdpcm[S][rdpcm_vertical] = &rdpcm<4 << S, true>;
    });
    static_for<cross_component_group_count>([&]<int G>() {
        // Groups run from the largest left shift downwards: 12-bit chroma over 8-bit luma shifts
        // by 4 and is group 2, equal depths are group 6.
        constexpr int luma_shift = 6 - G;
        auto& group = table.cross_component[G];
        // Slot bits: 1 for a chroma residual present, 2 for DC-only luma, 4 for DC-only chroma.
        // Without bit 1 the chroma form is irrelevant, so 4 repeats 0 and 6 repeats 2.
        group[0] = group[4] = &cross_component<luma_shift, false, ccp_chroma::absent>;
        group[1] = &cross_component<luma_shift, false, ccp_chroma::full>;
        group[2] = group[6] = &cross_component<luma_shift, true, ccp_chroma::absent>;
        group[3] = &cross_component<luma_shift, true, ccp_chroma::full>;
        group[5] = &cross_component<luma_shift, false, ccp_chroma::dc_only>;
        group[7] = &cross_component<luma_shift, true, ccp_chroma::dc_only>;
    });
    return table;
}

}  // namespace quorvane::dsp
