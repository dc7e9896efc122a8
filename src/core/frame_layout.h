// The plane layout of a frame of a given FourCC, size and pitch: plane count, pitch, offset, height and width of
// every plane and the total size. Sizes the double-height frames that two fields are woven into, and the
// layouts of mapped adapter surfaces. Pure computation; any thread.
#pragma once

#include <cstdint>

namespace dec_hevc_core {

struct hevc_frame_layout_s {
    uint32_t width;
    uint32_t height;
    uint32_t fourcc;
    uint32_t plane_count;  // 1 to 4
    int32_t pitch[4];      // bytes from one row to the next; negative for a frame stored bottom-up
    int32_t offset[4];     // of each plane's first row from the start of plane 0
    uint32_t total;        // bytes of the whole frame
    uint32_t plane_height[4];
    uint32_t plane_width[4];
};
static_assert(sizeof(hevc_frame_layout_s) == 84);
// The name the hardware buffers use for the same record.
using frame_layout_s = hevc_frame_layout_s;

// 0 when the layout was filled, 1 when the FourCC, size or pitch is refused (the record is then all zero, or
// untouched when it is null). A pitch of 0 asks for the FourCC's default pitch.
int32_t fourccFrameLayout(hevc_frame_layout_s* out, uint32_t width, uint32_t height, uint32_t fourcc, int32_t pitch);

}  // namespace dec_hevc_core
