// SSE2 chroma inter prediction: copies and the 4-tap filter, into the picture, the intermediate or weighted.
#include "dsp/x86/inter_sse2.h"
#include "dsp/x86/inter_x86.h"

namespace quorvane::dsp {

void register_inter_chroma_sse2(inter_kernel_table& table) {
    for_each_depth([&]<int Depth>() {
        auto& row = table.row<sample_t<Depth>>(Depth);
        x86::fill_plane<Depth, 4, inter_chroma_class_count, inter_chroma_widths>(row.chroma_pic, row.chroma_tmp,
                                                                                 row.chroma_wpred);
    });
}

}  // namespace quorvane::dsp
