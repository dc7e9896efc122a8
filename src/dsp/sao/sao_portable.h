// The portable SAO table, built at compile time.
//
// Shared by the table's definition and by anything that needs the portable kernels in a build of its own.
#pragma once

#include "dsp/sao/sao_kernels.h"
#include "dsp/sao/sao_table.h"

namespace quorvane::dsp {

constexpr sao_kernel_table build_portable_sao_table() {
    sao_kernel_table table{};
    for_each_depth([&]<int Depth>() {
        auto& row = table.row<sample_t<Depth>>(Depth);
        static_for<sao_edge_slot_count>([&]<int J>() {
            row.edge[J] = &sao_edge<Depth, sao_edge_block_width(J), sao_edge_block_height(J)>;
            row.ring[J] = &sao_ring<Depth, sao_edge_block_width(J), sao_edge_block_height(J)>;
        });
        static_for<sao_whole_slot_count>(
            [&]<int J>() { row.whole[J] = &sao_whole<Depth, sao_whole_block_width(J), sao_whole_block_height(J)>; });
        row.whole_chroma[0] = &sao_whole_chroma<Depth, sao_whole_chroma_height>;
        row.band[sao_band_slot(sao_full)] = &sao_band<Depth, 16, 16>;
        row.band[sao_band_slot(sao_half_width)] = &sao_band<Depth, 8, 16>;
        row.band[sao_band_slot(sao_half_both)] = &sao_band<Depth, 8, 8>;
        static_for<sao_column_pair_slot_count>(
            [&]<int J>() { row.column_pair[J] = &sao_column_pair<Depth, sao_column_pair_rows(J)>; });
    });
    return table;
}

}  // namespace quorvane::dsp
