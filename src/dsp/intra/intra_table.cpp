// The portable content of the intra kernel table and its registrar.
#include "dsp/intra/intra_table.h"

#include "dsp/intra/intra_angular.h"
#include "dsp/intra/intra_prediction.h"
#include "dsp/x86/intra_x86.h"

namespace quorvane::dsp {
namespace {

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

}  // namespace

constinit intra_kernel_table intra_table = build_portable_intra_table();

intra_kernel_table portable_intra_table() {
    return build_portable_intra_table();
}

void register_intra_kernels(intra_kernel_table& table, const cpu_info_s* cpu) {
    // The 8-bit kernels and the [1 2 1] smoothing of every depth under SSE2; the angular kernels, strong smoothing
    // and every other 9- to 14-bit kernel under SSE4.2, the gate of the SSSE3 and SSE4.1 kernels.
    if (cpu_has(cpu, CPU_FLAG_SSE2) != 0) {
        register_intra_planar_sse2(table, false);
        register_intra_dc_sse2(table, false);
        register_intra_axis_sse2(table, false);
        register_intra_diagonal_sse2(table, false);
        register_intra_smooth_sse2(table);
    }
    if (cpu_has(cpu, CPU_FLAG_SSE42) != 0) {
        register_intra_planar_sse2(table, true);
        register_intra_dc_sse2(table, true);
        register_intra_axis_sse2(table, true);
        register_intra_diagonal_sse2(table, true);
        register_intra_angular_sse41(table);
        register_intra_strong_smooth_sse2(table);
    }
}

}  // namespace quorvane::dsp
