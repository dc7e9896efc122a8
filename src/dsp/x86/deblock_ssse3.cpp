// SSSE3 deblocking of luma four-line segments whose both sides may change, up to 11 bits.
#include "dsp/x86/deblock_segment_simd.h"
#include "dsp/x86/deblock_x86.h"

namespace quorvane::dsp {

void register_deblock_ssse3(deblock_kernel_table& table) {
    for_each_depth([&]<int Depth>() {
        if constexpr (x86::luma_fits_words<Depth>) {
            auto& row = table.row<sample_t<Depth>>(Depth);
            row.luma[deblock_vertical_edge][deblock_both_sides] = &x86::deblock_luma_simd<Depth, false>;
            row.luma[deblock_horizontal_edge][deblock_both_sides] = &x86::deblock_luma_simd<Depth, true>;
            row.luma_pair[deblock_horizontal_edge][deblock_both_sides] = &x86::deblock_luma_pair_horizontal_simd<Depth>;
        }
    });
}

}  // namespace quorvane::dsp
