// The portable content of the deblocking kernel table and its registrar.
#include "dsp/deblock/deblock_table.h"

#include "dsp/deblock/deblock_portable.h"
#include "dsp/x86/deblock_x86.h"

namespace quorvane::dsp {

constinit deblock_kernel_table deblock_table = build_portable_deblock_table();

deblock_kernel_table portable_deblock_table() {
    return build_portable_deblock_table();
}

void register_deblock_kernels(deblock_kernel_table& table, const cpu_info_s* cpu) {
    // The SIMD both-sides kernels and the horizontal luma pair go here under SSE2, the luma ones again under
    // SSSE3, at the depths whose sums fit 16-bit lanes (luma to 11 bits, chroma to 12); one-sided and deeper
    // segments stay portable.
    if (cpu_has(cpu, CPU_FLAG_SSE2) == 0) {
        return;
    }
    register_deblock_sse2(table);
    if (cpu_has(cpu, CPU_FLAG_SSSE3) != 0) {
        register_deblock_ssse3(table);
    }
    // A portable pair would replace two SIMD calls by two portable segments.
    constexpr deblock_kernel_table portable = build_portable_deblock_table();
    for_each_depth([&]<int Depth>() {
        auto& row = table.row<sample_t<Depth>>(Depth);
        const auto& plain = portable.row<sample_t<Depth>>(Depth);
        for (int direction = 0; direction < 2; ++direction) {
            for (int sides = 1; sides < 4; ++sides) {
                if (row.luma[direction][sides] != plain.luma[direction][sides] &&
                    row.luma_pair[direction][sides] == plain.luma_pair[direction][sides]) {
                    row.luma_pair[direction][sides] = nullptr;
                }
            }
        }
    });
}

}  // namespace quorvane::dsp
