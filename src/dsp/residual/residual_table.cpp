// The portable content of the residual kernel table and its registrar.
#include "dsp/residual/residual_table.h"

#include "dsp/residual/residual_portable.h"
#include "dsp/x86/residual_x86.h"

namespace quorvane::dsp {

constinit residual_kernel_table residual_table = build_portable_residual_table();

residual_kernel_table portable_residual_table() {
    return build_portable_residual_table();
}

void init_residual_kernels(residual_kernel_table& table, const cpu_info_s* cpu) {
    // Every residual slot has an SSE2 twin; they are stored here, under one gate, as they are written.
    if (cpu_has(cpu, CPU_FLAG_SSE2) == 0) {
        return;
    }
    register_inverse_transform_sse2(table);
    register_residual_tools_sse2(table);
}

}  // namespace quorvane::dsp
