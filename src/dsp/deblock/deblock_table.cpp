// The portable content of the deblocking kernel table and its registrar.
#include "dsp/deblock/deblock_table.h"

#include "dsp/deblock/deblock_portable.h"
#include "dsp/x86/deblock_x86.h"

namespace quorvane::dsp {

constinit deblock_kernel_table deblock_table = build_portable_deblock_table();

deblock_kernel_table portable_deblock_table() {
    return build_portable_deblock_table();
}

void init_deblock_kernels(deblock_kernel_table& table, const cpu_info_s* cpu) {
    // SSE2 kernels into every slot, then the SSSE3 ones over them.
    if (cpu_has(cpu, CPU_FLAG_SSE2) == 0) {
        return;
    }
    register_deblock_sse2(table);
    if (cpu_has(cpu, CPU_FLAG_SSSE3) != 0) {
        register_deblock_ssse3(table);
    }
}

}  // namespace quorvane::dsp
