// Once-per-process registration of the SIMD kernels into every kernel table.
#include "dsp/kernel_registration.h"

#include <mutex>

#include "dsp/deblock/deblock_table.h"
#include "dsp/inter/inter_table.h"
#include "dsp/intra/intra_table.h"
#include "dsp/residual/residual_table.h"
#include "dsp/sao/sao_table.h"

namespace quorvane::dsp {

void register_decoder_kernels(std::uint32_t cpu_features) {
    // Local statics: a decoder may be constructed from the constructor of another static object.
    static std::mutex registration_mutex;
    static bool registered = false;
    const std::lock_guard lock(registration_mutex);
    if (registered) {
        return;
    }
    register_intra_kernels(intra_table, cpu_features);
    register_inter_kernels(inter_tables, cpu_features);
    register_residual_kernels(residual_table, cpu_features);
    register_deblock_kernels(deblock_table, cpu_features);
    register_sao_kernels(sao_table, cpu_features);
    registered = true;
}

}  // namespace quorvane::dsp
