// The picture formats the filters are instantiated for: the two sample types and the chroma layout. Bit depths
// are run-time values inside one sample type.
#pragma once

#include <cstdint>

#include "filters/loop_filter_frame.h"

namespace quorvane::filters {

template <class Luma, class Chroma, chroma_format Format>
struct filter_format {
    using luma = Luma;
    using chroma = Chroma;
    static constexpr chroma_format layout = Format;
    static constexpr bool has_chroma = Format != chroma_format::monochrome;
    static constexpr int shift_x = (Format == chroma_format::yuv420 || Format == chroma_format::yuv422) ? 1 : 0;
    static constexpr int shift_y = Format == chroma_format::yuv420 ? 1 : 0;
};

template <class Sample>
Sample* sample_at(const plane_ref& plane, int x, int y) {
    return static_cast<Sample*>(plane.samples) + y * plane.stride + x;
}

}  // namespace quorvane::filters
