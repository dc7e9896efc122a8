// Once-per-process registration of the SIMD kernels into every kernel table.
#include "dsp/kernel_registration.h"

#include <mutex>

#include "dsp/deblock/deblock_table.h"
#include "dsp/inter/inter_table.h"
#include "dsp/intra/intra_table.h"
#include "dsp/residual/residual_table.h"
#include "dsp/sao/sao_table.h"

namespace quorvane::dsp {

void register_decoder_kernels(const cpu_info_s* cpu) {
    // Local statics: a decoder may be constructed from the constructor of another static object.
    static std::mutex registration_mutex;
    static bool registered = false;
    const std::lock_guard lock(registration_mutex);
    if (registered) {
        return;
    }
    init_intra_kernels(intra_table, cpu);
    init_inter_kernels(inter_tables, cpu);
    init_residual_kernels(residual_table, cpu);
    init_deblock_kernels(deblock_table, cpu);
    init_sao_kernels(sao_table, cpu);
    registered = true;
}

}  // namespace quorvane::dsp
