#include "core/conformance_window.h"

#include <gtest/gtest.h>

#include <cstring>

namespace dec_hevc_core {
namespace {

hevc_sps_s cropped_sps(int chroma_format_idc, int depth, int left, int top) {
    hevc_sps_s sps;
    std::memset(&sps, 0, sizeof sps);
    sps.chroma_format_idc = static_cast<std::uint8_t>(chroma_format_idc);
    sps.bit_depth_luma = static_cast<std::uint8_t>(depth);
    sps.bit_depth_chroma = static_cast<std::uint8_t>(depth);
    sps.conformance_window_flag = 1;
    sps.conf_win_left_offset = static_cast<std::uint16_t>(left);
    sps.conf_win_top_offset = static_cast<std::uint16_t>(top);
    return sps;
}

TEST(ConformanceWindow, MovesPlanesByBytesOfTheirOwnLayout) {
    struct window_case {
        const char* name;
        int chroma_format_idc;
        int depth;
        std::uint32_t fourcc;
        std::uint64_t luma_moved;
        std::uint64_t chroma_moved;
    };
    // Left offset 1 and top offset 1 with pitches 1000 (luma) and 500 (chroma) bytes.
    const window_case cases[] = {
        {"4:2:0 8-bit planar", 1, 8, 0, 2 * 1000 + 2, 500 + 1},
        {"4:2:0 8-bit NV12", 1, 8, fourcc_nv12, 2 * 1000 + 2, 500 + 2},
        {"4:2:0 10-bit P010", 1, 10, fourcc_p010, 2 * 1000 + 4, 500 + 4},
        {"4:2:2 10-bit planar", 2, 10, 0, 1000 + 4, 500 + 2},
        {"4:4:4 8-bit planar", 3, 8, 0, 1000 + 1, 500 + 1},
    };
    for (const window_case& c : cases) {
        const hevc_sps_s sps = cropped_sps(c.chroma_format_idc, c.depth, 1, 1);
        std::uint64_t planes[3] = {0x10000, 0x20000, 0x30000};
        const std::uint32_t pitches[3] = {1000, 500, 500};
        plane_layout(sps, c.fourcc, planes, pitches);
        EXPECT_EQ(planes[0] - 0x10000, c.luma_moved) << c.name;
        EXPECT_EQ(planes[1] - 0x20000, c.chroma_moved) << c.name;
    }
    hevc_sps_s uncropped = cropped_sps(1, 8, 1, 1);
    uncropped.conformance_window_flag = 0;
    std::uint64_t planes[3] = {0x10000, 0x20000, 0x30000};
    const std::uint32_t pitches[3] = {1000, 500, 500};
    plane_layout(uncropped, 0, planes, pitches);
    EXPECT_EQ(planes[0], 0x10000u);
}

}  // namespace
}  // namespace dec_hevc_core
