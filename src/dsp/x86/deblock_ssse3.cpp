// SSSE3 deblocking of 8-bit luma four-line segments whose both sides may change.
#include "dsp/x86/deblock_segment_simd.h"
#include "dsp/x86/deblock_x86.h"

namespace quorvane::dsp {

void register_deblock_ssse3(deblock_kernel_table& table) {
    auto& row = table.d8;
    row.luma[deblock_vertical_edge][deblock_both_sides] = &x86::deblock_luma_simd<false>;
    row.luma[deblock_horizontal_edge][deblock_both_sides] = &x86::deblock_luma_simd<true>;
}

}  // namespace quorvane::dsp
