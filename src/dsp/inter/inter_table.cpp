// The portable content of the inter-prediction tables and their registrar.
#include "dsp/inter/inter_table.h"

#include "dsp/inter/inter_portable.h"
#include "dsp/x86/inter_x86.h"

namespace quorvane::dsp {

constinit inter_kernel_table inter_tables = build_portable_inter_tables();

inter_kernel_table portable_inter_tables() {
    return build_portable_inter_tables();
}

void init_inter_kernels(inter_kernel_table& table, const cpu_info_s* cpu) {
    // Every inter slot has an SSE2 twin, stored here under one gate; the SSSE3 kernels then replace every 8-bit
    // luma and chroma kernel with a first pass, which they compute with byte multiply-adds. The deep slots, whose
    // second pass multiplies 32-bit values, take SSE4.1 kernels under the SSE4.2 flag, as the other SSE4.1
    // kernels do.
    if (cpu_has(cpu, CPU_FLAG_SSE2) == 0) {
        return;
    }
    register_inter_luma_sse2(table);
    register_inter_chroma_sse2(table);
    register_inter_bi_sse2(table);
    if (cpu_has(cpu, CPU_FLAG_SSSE3) != 0) {
        register_inter_ssse3(table);
    }
    if (cpu_has(cpu, CPU_FLAG_SSE42) != 0) {
        register_deep_prediction_sse41(table);
    }
}

}  // namespace quorvane::dsp
