// SSE2 luma inter prediction: copies and the 8-tap filter, into the picture, the intermediate or weighted.
#include "dsp/x86/inter_sse2.h"
#include "dsp/x86/inter_x86.h"

namespace quorvane::dsp {

void register_inter_luma_sse2(inter_kernel_table& table) {
    for_each_depth([&]<int Depth>() {
        auto& row = table.row<sample_t<Depth>>(Depth);
        x86::fill_plane<Depth, 8, inter_luma_class_count, inter_luma_widths>(row.luma_pic, row.luma_tmp,
                                                                             row.luma_wpred);
    });
}

}  // namespace quorvane::dsp
