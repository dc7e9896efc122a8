// Plane layouts by FourCC, against hand-worked frames.
#include <gtest/gtest.h>

#include <vector>

#include "colour/plan/fourcc.h"
#include "core/frame_layout.h"

namespace {

using dec_hevc_core::fourccFrameLayout;
using dec_hevc_core::hevc_frame_layout_s;
using quorvane::colour::fourcc;

// A pitch of 0 asks for the format's default stride. A negative pitch gives negative chroma
// strides and offsets, while the total stays positive.
struct Case {
    const char* name;
    uint32_t width, height;
    int32_t pitch;
    uint32_t planes;
    std::vector<int32_t> pitches;
    std::vector<int32_t> offsets;
    uint32_t total;
};

TEST(FrameLayout, MatchesHandWorkedFrames) {
    // IMC1 aligns the row on which each chroma plane starts to 16: 1080 rows become 1088, so the
    // first offset is 1920 * 1088 = 2088960, and 540 chroma rows become 544. The last plane is not
    // padded, so the total is 1920 * (1088 + 544 + 540) = 4170240. IMC2 puts its chroma planes
    // side by side, 960 bytes apart, within one stride. For v210, 48 pixels take 128 bytes and the
    // stride rounds up to whole blocks: 1918 pixels need 40 blocks, 5120 bytes.
    const Case cases[] = {
        {"NV12", 1920, 1080, 0, 2, {1920, 1920}, {0, 2073600}, 3110400},
        {"v210", 1918, 4, 0, 1, {5120}, {0}, 5120 * 4},
        {"v210", 2, 4, 0, 1, {128}, {0}, 128 * 4},
        {"IMC1", 1920, 1080, 0, 3, {1920, 1920, 1920}, {0, 2088960, 3133440}, 4170240},
        {"IMC1", 2, 2, 0, 3, {2, 2, 2}, {0, 32, 64}, 66},
        {"IMC2", 1920, 1080, 0, 3, {1920, 1920, 1920}, {0, 2073600, 2074560}, 3110400},
        {"YV12", 64, 32, -100, 3, {-100, -50, -50}, {0, -3200, -4000}, 4800},
        {"YV12", 64, 32, 101, 3, {101, 50, 50}, {0, 3232, 4032}, 4848},
        // An odd negative stride halves toward zero; the total stays that of the whole luma pitch.
        {"I420", 64, 32, -203, 3, {-203, -101, -101}, {0, -6496, -8112}, 9744},
        {"211P", 64, 32, 0, 3, {32, 16, 16}, {0, 1024, 1536}, 2048},
        {"211P", 64, 32, 100, 3, {100, 50, 50}, {0, 3200, 4800}, 6400},
        {"YUY2", 64, 33, 0, 1, {128}, {0}, 128 * 33},
    };
    for (const Case& c : cases) {
        hevc_frame_layout_s layout;
        // The layout starts uninitialised, so a refusal has to end the test here, before the
        // fields are compared.
        ASSERT_EQ(fourccFrameLayout(&layout, c.width, c.height, fourcc(c.name), c.pitch), 0) << c.name;
        EXPECT_EQ(layout.plane_count, c.planes) << c.name;
        for (uint32_t i = 0; i < c.planes; ++i) {
            EXPECT_EQ(layout.pitch[i], c.pitches[i]) << c.name << " plane " << i;
            EXPECT_EQ(layout.offset[i], c.offsets[i]) << c.name << " plane " << i;
        }
        EXPECT_EQ(layout.total, c.total) << c.name;
    }
}

TEST(FrameLayout, RefusesSizesTheFormatCannotHold) {
    struct Refused {
        const char* name;
        uint32_t width, height;
    };
    // Subsampled formats need dimensions that divide evenly: YVU9 fails at height 30 and at width
    // 70 because neither is a multiple of 4. A zero width and an unknown code are refused in the
    // same way.
    const Refused cases[] = {{"NV12", 1920, 1081}, {"YUY2", 65, 32}, {"YVU9", 64, 30}, {"YVU9", 70, 32},
                             {"Y41P", 68, 16},     {"v210", 65, 4},  {"NV12", 0, 32},  {"ABCD", 64, 32},
                             {"I420", 63, 32},     {"GRAY", 63, 32}};
    for (const Refused& c : cases) {
        hevc_frame_layout_s layout;
        // A nonzero start value proves that the call itself clears the total when it refuses.
        layout.total = 1;
        EXPECT_EQ(fourccFrameLayout(&layout, c.width, c.height, fourcc(c.name), 0), 1) << c.name;
        EXPECT_EQ(layout.total, 0u) << c.name;
    }
    EXPECT_EQ(fourccFrameLayout(nullptr, 64, 32, fourcc("NV12"), 0), 1);
}

// Offsets are 32-bit signed and the size 32-bit unsigned: a layout beyond them is refused rather than wrapped.
TEST(FrameLayout, RefusesLayoutsBeyondThirtyTwoBits) {
    // The first case with this code has a stride of 2 * 32768 = 65536, so P h is 2^30 and the last
    // plane, at 3 P h, passes 2^31 although P h alone would fit.
    constexpr uint32_t playuv16 = 0x10594150u;
    struct Wide {
        uint32_t code;
        uint32_t width, height;
        int32_t pitch;
        int32_t result;
    };
    const Wide cases[] = {
        {fourcc("NV12"), 65536, 32768, 0, 1},          // chroma offset P h = 2^31
        {fourcc("NV12"), 65536, 32766, 0, 0},          // chroma offset 2147352576, size 3221028864
        {fourcc("YV24"), 65536, 32768, 0, 1},          // offset P h = 2^31
        {playuv16, 32768, 16384, 0, 1},                // offset 3 P h = 3 * 2^30
        {playuv16, 16384, 8192, 0, 0},                 // offset 3 * 2^28
        {fourcc("NV12"), 64, 32, -2147483647 - 1, 1},  // P h far below -2^31
        {fourcc("BGRA"), 0x20000000, 2, 0, 1},         // default pitch 4 w = 2^31
        {fourcc("YUY2"), 64, 0x10000000, 64, 1},       // size 2^34
        {fourcc("YUY2"), 64, 0x01000000, 64, 0},
    };
    for (const Wide& c : cases) {
        hevc_frame_layout_s layout;
        EXPECT_EQ(fourccFrameLayout(&layout, c.width, c.height, c.code, c.pitch), c.result)
            << std::hex << c.code << std::dec << " " << c.width << "x" << c.height;
        // Nothing was written to the layout beforehand, so these zeros must come from the refusing
        // call.
        if (c.result != 0) {
            EXPECT_EQ(layout.total, 0u) << c.width;
            EXPECT_EQ(layout.offset[1], 0) << c.width;
        }
    }
}

}  // namespace
