// The portable inter-prediction tables, built at compile time: every slot holds the template instance of its depth,
// width class and kind.
//
// Shared by the table's definition and by anything that needs the portable kernels in a build of its own.
#pragma once

#include "dsp/inter/deep_prediction.h"
#include "dsp/inter/inter_table.h"
#include "dsp/inter/interpolation.h"

namespace quorvane::dsp {

template <int Depth, int Taps, int Class, int Kind, int W>
constexpr void fill_portable_kind(inter_pic_fn<sample_t<Depth>> (&pic)[Class][inter_kind_count],
                                  inter_tmp_fn<sample_t<Depth>> (&tmp)[Class][inter_kind_count],
                                  inter_wpred_fn<sample_t<Depth>> (&wpred)[Class][inter_kind_count], int c) {
    // A copy reads no taps, so the luma and chroma tables share it.
    constexpr int taps = Kind == inter_copy ? 0 : Taps;
    if constexpr (Kind == inter_copy) {
        pic[c][Kind] = &inter_copy_to_pic<sample_t<Depth>, W>;
    } else if constexpr (inter_pic_slot_served(Depth, Kind)) {
        pic[c][Kind] = &inter_to_pic<Depth, taps, Kind, W>;
    }
    if constexpr (inter_row_serves_every_slot(Depth)) {
        tmp[c][Kind] = &inter_to_tmp<Depth, taps, Kind, W>;
        wpred[c][Kind] = &inter_wpred<Depth, taps, Kind, W>;
    }
}

template <int Depth, int Taps, int Classes, const int (&Widths)[Classes]>
constexpr void fill_portable_plane(inter_pic_fn<sample_t<Depth>> (&pic)[Classes][inter_kind_count],
                                   inter_tmp_fn<sample_t<Depth>> (&tmp)[Classes][inter_kind_count],
                                   inter_wpred_fn<sample_t<Depth>> (&wpred)[Classes][inter_kind_count]) {
    static_for<Classes>([&]<int C>() {
        static_for<inter_kind_count>(
            [&]<int K>() { fill_portable_kind<Depth, Taps, Classes, K, Widths[C]>(pic, tmp, wpred, C); });
    });
}

constexpr inter_kernel_table build_portable_inter_tables() {
    inter_kernel_table table{};
    for_each_depth([&]<int Depth>() {
        auto& row = table.row<sample_t<Depth>>(Depth);
        fill_portable_plane<Depth, luma_taps, inter_luma_class_count, inter_luma_widths>(row.luma_pic, row.luma_tmp,
                                                                                         row.luma_wpred);
        fill_portable_plane<Depth, chroma_taps, inter_chroma_class_count, inter_chroma_widths>(
            row.chroma_pic, row.chroma_tmp, row.chroma_wpred);
        if constexpr (inter_row_serves_every_slot(Depth)) {
            static_for<inter_chroma_class_count>([&]<int C>() {
                row.bi_avg[C] = &inter_bi_average<Depth, inter_chroma_widths[C]>;
                row.bi_wpred[C] = &inter_bi_weighted<Depth, inter_chroma_widths[C]>;
            });
        }
    });
    table.deep = {&deep_predict, &deep_uni, &deep_bi};
    return table;
}

}  // namespace quorvane::dsp
