// Each kernel family through the library's tables: the portable kernels as the compiler optimises them, and the
// best SIMD level this processor runs.
#include <cstdint>

#include "dsp_kernel_families.h"
#include "runtime/cpu_features.h"

namespace quorvane::dsp::bench {
namespace {

kernel_tables tables_at(std::uint32_t features) {
    cpu_info_s cpu{};
    cpu_info_init(&cpu);
    cpu_detect(&cpu, 0xFFFFFFFFu);
    cpu.features &= features;
    kernel_tables tables{portable_inter_tables(), portable_sao_table(), portable_residual_table(),
                         portable_deblock_table(), portable_intra_table()};
    init_inter_kernels(tables.inter, &cpu);
    init_sao_kernels(tables.sao, &cpu);
    init_residual_kernels(tables.residual, &cpu);
    init_deblock_kernels(tables.deblock, &cpu);
    init_intra_kernels(tables.intra, &cpu);
    return tables;
}

const kernel_tables portable = tables_at(0);
const kernel_tables simd = tables_at(0xFFFFFFFFu);

const int registered = [] {
    register_families("portable", &portable);
    register_families("simd", &simd);
    return 0;
}();

}  // namespace
}  // namespace quorvane::dsp::bench
