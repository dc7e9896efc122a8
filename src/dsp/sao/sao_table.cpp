// The portable content of the SAO kernel table and its registrar.
#include "dsp/sao/sao_table.h"

#include "dsp/sao/sao_portable.h"
#include "dsp/x86/sao_x86.h"

namespace quorvane::dsp {

constinit sao_kernel_table sao_table = build_portable_sao_table();

sao_kernel_table portable_sao_table() {
    return build_portable_sao_table();
}

void init_sao_kernels(sao_kernel_table& table, const cpu_info_s* cpu) {
    // The SSE4.1 SAO kernels go here, all under the SSE4.2 flag.
    if (cpu_has(cpu, CPU_FLAG_SSE42) == 0) {
        return;
    }
    register_sao_sse41(table);
}

}  // namespace quorvane::dsp
