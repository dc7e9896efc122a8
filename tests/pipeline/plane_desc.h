// The description of a test frame buffer that a host hands the decoder (hevc_plane_desc_s) when it asks for a
// picture in that frame.
#pragma once

#include <cstdint>

#include "../colour/frame_buffer.h"
#include "quorvane/hevc.h"

namespace qvr_test {

inline hevc_plane_desc_s describe(quorvane::colour::testing::frame_buffer& f, std::uint32_t range_mode = 0) {
    hevc_plane_desc_s d{};
    const quorvane::colour::pxc_plane_layout l = f.layout();
    d.width = l.width;
    d.height = l.height;
    d.fourcc = l.fourcc;
    for (int k = 0; k < 3; ++k) {
        d.plane[k] = l.plane[k];
        d.stride[k] = l.stride[k];
    }
    d.range_mode = range_mode;
    return d;
}

}  // namespace qvr_test
