// Import of the decoder's plane descriptions into converter frames.
#pragma once

#include <cstdint>

#include "colour/records.h"

namespace quorvane::colour {

// The part of a picture's or host buffer's plane description that the import reads, planes in the FourCC's own order.
struct pxc_plane_layout {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t fourcc;
    std::uint8_t* plane[3];
    std::int32_t stride[3];
};

// Fills `frame` with BT.709 defaults and the planes in the converter's order (U-first FourCCs get their chroma
// planes exchanged; alternative FourCCs mark legal range). Returns 0, or 2 for an unknown FourCC (the frame then
// holds id 100 and no planes).
int pxc_frame_from_layout(pxc_frame_t& frame, const pxc_plane_layout& layout);

// Resets a colour description to the import defaults: BT.709 code points, full range, nothing else set.
void pxc_colour_desc_defaults(pxc_colour_desc_t& colour);

}  // namespace quorvane::colour
