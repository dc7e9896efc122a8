// The portable content of the SAO kernel table and its registrar.
#include "dsp/sao/sao_table.h"

#include "dsp/sao/sao_kernels.h"
#include "dsp/x86/sao_x86.h"

namespace quorvane::dsp {
namespace {

constexpr sao_kernel_table build_portable_sao_table() {
    sao_kernel_table table{};
    for_each_depth([&]<int Depth>() {
        auto& row = table.row<sample_t<Depth>>(Depth);
        static_for<sao_edge_slot_count>(
            [&]<int J>() { row.edge[J] = &sao_edge<Depth, sao_edge_block_width(J), sao_edge_block_height(J)>; });
        row.band[sao_band_slot(sao_full)] = &sao_band<Depth, 16, 16>;
        row.band[sao_band_slot(sao_half_width)] = &sao_band<Depth, 8, 16>;
        row.band[sao_band_slot(sao_half_both)] = &sao_band<Depth, 8, 8>;
        row.add_row = &sao_add_row<Depth>;
        row.add_col = &sao_add_col<Depth>;
    });
    return table;
}

}  // namespace

constinit sao_kernel_table sao_table = build_portable_sao_table();

sao_kernel_table portable_sao_table() {
    return build_portable_sao_table();
}

void register_sao_kernels(sao_kernel_table& table, const cpu_info_s* cpu) {
    // The SSE4.1 edge and band kernels go here, all under the SSE4.2 flag.
    if (cpu_has(cpu, CPU_FLAG_SSE42) == 0) {
        return;
    }
    register_sao_sse41(table);
}

}  // namespace quorvane::dsp
