// The 8-bit luma and chroma inter kernels built for SSSE3, whose first filter pass multiplies byte pairs with
// PMADDUBSW: one multiply-add per two taps where SSE2 needs a widening and a multiply per tap.
#include "dsp/x86/inter_sse2.h"
#include "dsp/x86/inter_x86.h"

namespace quorvane::dsp {

void register_inter_ssse3(inter_kernel_table& table) {
    auto& row = table.d8;
    x86::fill_plane<8, 8, inter_luma_class_count, inter_luma_widths>(row.luma_pic, row.luma_tmp, row.luma_wpred);
    x86::fill_plane<8, 4, inter_chroma_class_count, inter_chroma_widths>(row.chroma_pic, row.chroma_tmp,
                                                                         row.chroma_wpred);
}

}  // namespace quorvane::dsp
