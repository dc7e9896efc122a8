// The picture formats the filters are instantiated for: the two sample types and the chroma layout. Bit depths
// are run-time values inside one sample type. The work on one plane depends only on its sample type and its
// subsampling (`plane_format`): each format is a thin shell over the plane code of its luma and its chroma, so that
// 4:4:4 chroma shares the code of luma samples of its type, and no plane's code is built again for the type of
// another.
#pragma once

#include <cstdint>

#include "filters/loop_filter_frame.h"

namespace quorvane::filters {

// One plane as the filters see it: its sample type, and the right shifts from luma positions to its own.
template <class Sample, int ShiftX, int ShiftY>
struct plane_format {
    using sample = Sample;
    static constexpr int shift_x = ShiftX;
    static constexpr int shift_y = ShiftY;
};

template <class Luma, class Chroma, chroma_format Format>
struct filter_format {
    using luma = Luma;
    using chroma = Chroma;
    static constexpr chroma_format layout = Format;
    static constexpr bool has_chroma = Format != chroma_format::monochrome;
    static constexpr int shift_x = (Format == chroma_format::yuv420 || Format == chroma_format::yuv422) ? 1 : 0;
    static constexpr int shift_y = Format == chroma_format::yuv420 ? 1 : 0;
    using luma_plane = plane_format<Luma, 0, 0>;
    using chroma_plane = plane_format<Chroma, shift_x, shift_y>;
};

template <class Sample>
Sample* sample_at(const plane_ref& plane, int x, int y) {
    return static_cast<Sample*>(plane.samples) + y * plane.stride + x;
}

}  // namespace quorvane::filters
