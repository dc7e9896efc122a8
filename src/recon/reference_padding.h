// Borders of reference pictures, extended on demand.
//
// Motion vectors may reach outside a reference picture, where H.265 (8.5.3.3.3) reads the nearest picture sample.
// Every plane carries a border for that, but a picture's border is filled only where a prediction reads it: just
// before motion compensation, `pad_reference` extends the borders beside the read area, in bands of 8 luma rows
// (left and right) and groups of 8 luma columns (top and bottom), each at most once per use of the picture.
#pragma once

#include "syntax/slice_params.h"

namespace dec_hevc_core {

// What the extension needs of the reference's format; sizes in luma samples.
struct padding_format {
    int width = 0;
    int height = 0;
    int sub_width_shift = 0;
    int sub_height_shift = 0;
    bool chroma = true;
    bool wide_luma = false;    // 16-bit luma samples
    bool wide_chroma = false;  // 16-bit chroma samples
};

// A luma area of the reference: left and top the first column and row read, right and bottom one past the last.
// The caller keeps it within CtbSizeY + 8 samples of the picture on every side (its border is CtbSizeY + 16),
// so that the whole bands and groups around it stay inside the border and the flag arrays.
struct read_area {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
};

// The filling of pad_reference, for an area that reaches outside the picture.
void extend_reference_border(const picture_view& reference, const padding_format& format, const read_area& area);

// Whether the area reaches outside the picture, so that its prediction reads border samples.
inline bool reads_border(const padding_format& format, const read_area& area) {
    return area.left < 0 || area.right >= format.width || area.top < 0 || area.bottom >= format.height;
}

// Fills the borders that the area reads and that are not filled yet. Several tasks may call it on one picture
// at once: the flags are set with release stores after the samples, and tested with acquire loads; the filling
// itself runs under the picture's border lock. The samples copied must be final (the caller waits for them).
// Most areas lie inside the picture and read no border, which is told here without a call.
inline void pad_reference(const picture_view& reference, const padding_format& format, const read_area& area) {
    if (reads_border(format, area)) {
        extend_reference_border(reference, format, area);
    }
}

}  // namespace dec_hevc_core
