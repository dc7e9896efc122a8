// The border flags of a test picture, laid out as the decoder lays out its own: one byte per band of 8 luma rows
// (left, right) and per group of 8 luma columns (top, bottom), the border bands set for good and every other flag
// clear. The view's border sizes must be set first.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "syntax/slice_params.h"

namespace dec_hevc_core::test {

inline void lay_out_border_flags(std::vector<uint8_t>& flags, picture_view& view, int width, int height) {
    const size_t margin_bands = view.border_h / 8;
    const size_t margin_groups = view.border_w / 8;
    const size_t bands = 2 * margin_bands + size_t(height + 7) / 8;
    const size_t groups = 2 * margin_groups + size_t(width + 7) / 8;
    flags.assign(2 * bands + 2 * groups, 0);
    for (size_t i = 0; i < 2; ++i) {
        uint8_t* band = flags.data() + i * bands;
        std::fill(band, band + margin_bands, uint8_t{1});
        std::fill(band + bands - margin_bands, band + bands, uint8_t{1});
        view.band_flags[i] = band + margin_bands;
        view.group_flags[i] = flags.data() + 2 * bands + i * groups + margin_groups;
    }
}

}  // namespace dec_hevc_core::test
