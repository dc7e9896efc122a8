// The portable content of the intra kernel table and its registrar.
#include "dsp/intra/intra_table.h"

#include "dsp/intra/intra_portable.h"
#include "dsp/x86/intra_x86.h"

namespace quorvane::dsp {

constinit intra_kernel_table intra_table = build_portable_intra_table();

intra_kernel_table portable_intra_table() {
    return build_portable_intra_table();
}

void init_intra_kernels(intra_kernel_table& table, const cpu_info_s* cpu) {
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
