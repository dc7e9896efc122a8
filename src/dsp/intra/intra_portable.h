// The portable intra table, built at compile time.
//
// Shared by the table's definition and by anything that needs the portable kernels in a build of its own.
#pragma once

#include "dsp/intra/intra_angular.h"
#include "dsp/intra/intra_prediction.h"
#include "dsp/intra/intra_table.h"

namespace quorvane::dsp {

constexpr intra_kernel_table build_portable_intra_table() {
    intra_kernel_table table{};
    for_each_depth([&]<int Depth>() {
        using sample = sample_t<Depth>;
        auto& row = table.row<sample>(Depth);
        static_for<intra_size_count>([&]<int S>() {
            constexpr int n = 4 << S;
            row.planar[S] = &intra_planar<sample, n>;
            row.dc[S][intra_dc_plain] = &intra_dc<sample, n>;
            // H.265 applies the DC edge filter below 32x32 only.
            if constexpr (n < 32) {
                row.dc[S][intra_dc_edge_filter] = &intra_dc_edge_filtered<sample, n>;
            } else {
                row.dc[S][intra_dc_edge_filter] = &intra_dc<sample, n>;
            }
            row.boundary_smoothed[S][intra_horizontal] = &intra_horizontal_smoothed<n, Depth>;
            row.boundary_smoothed[S][intra_vertical] = &intra_vertical_smoothed<n, Depth>;
            row.pure[S][intra_horizontal] = &intra_pure_horizontal<sample, n>;
            row.pure[S][intra_vertical] = &intra_pure_vertical<sample, n>;
            row.diagonal[S][intra_diagonal_mode2] = &intra_diagonal_down<sample, n>;
            row.diagonal[S][intra_diagonal_mode18] = &intra_diagonal_up<sample, n>;
            row.diagonal[S][intra_diagonal_mode34] = &intra_diagonal_down<sample, n>;
            row.angular[S][intra_horizontal] = &intra_angular_horizontal<sample, n>;
            row.angular[S][intra_vertical] = &intra_angular_vertical<sample, n>;
        });
        row.smooth[0] = &intra_smooth<sample, 8>;
        row.smooth[1] = &intra_smooth<sample, 16>;
        row.smooth[2] = &intra_smooth<sample, 32>;
        row.strong_smooth = &intra_strong_smooth<sample>;
    });
    return table;
}

}  // namespace quorvane::dsp
