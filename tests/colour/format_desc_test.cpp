/*
 * Pins down what the converter derives from a format id or a FourCC: code limits, depths, plane
 * order, storage units, frame records and default row pitches. The FormatDesc cases mostly go
 * through describe(), which starts from a zeroed description and expects success, so each then
 * compares only the fields it is about. The import case keeps one layout and one frame and changes
 * just the FourCC between calls, so its null planes and zero stride also show that values of the
 * previous call do not linger. Pitch cases need no frame at all.
 */
#include "colour/plan/format_desc.h"

#include <gtest/gtest.h>

#include "colour/frame_import.h"

namespace quorvane::colour {
namespace {

// Uses EXPECT rather than ASSERT because ASSERT needs a function returning void; a failure is
// recorded and the caller's comparisons still run on whatever was filled in.
pxc_format_desc_t describe(pxc_format_id format, describe_role role, bool full) {
    pxc_format_desc_t desc{};
    EXPECT_EQ(pxc_format_describe(desc, static_cast<std::uint32_t>(format), role, full), 0);
    return desc;
}

TEST(FormatDesc, LegalLimitsScaleWithDepth) {
    // The 8-bit limits 16, 235 and 240 are shifted by the extra depth: at 10 bits 16 * 4 = 64, 235
    // * 4 = 940 for luma and 240 * 4 = 960 for chroma.
    const auto w410 = describe(pxc_format_id::W410, describe_role::destination, false);
    EXPECT_EQ(w410.lower[0], 64u);
    EXPECT_EQ(w410.lower[1], 64u);
    EXPECT_EQ(w410.upper[0], 940u);
    EXPECT_EQ(w410.upper[1], 960u);
    EXPECT_EQ(w410.upper[2], 960u);
    const auto full = describe(pxc_format_id::W410, describe_role::destination, true);
    EXPECT_EQ(full.lower[0], 0u);
    EXPECT_EQ(full.upper[2], 1023u);
    // At 16 bits the factor is 256: 16 * 256 = 4096, 235 * 256 = 60160, 240 * 256 = 61440.
    const auto p016 = describe(pxc_format_id::P016, describe_role::source, false);
    EXPECT_EQ(p016.lower[0], 4096u);
    EXPECT_EQ(p016.upper[0], 60160u);
    EXPECT_EQ(p016.upper[1], 61440u);
}

TEST(FormatDesc, RgbLegalRangeKeepsAlphaFull) {
    const auto bgra = describe(pxc_format_id::BGRA, describe_role::source, false);
    // All three colour channels stop at 235; the higher chroma limit of 240 applies to YUV only.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(bgra.lower[k], 16u);
        EXPECT_EQ(bgra.upper[k], 235u);
    }
    EXPECT_EQ(bgra.lower[3], 0u);
    EXPECT_EQ(bgra.upper[3], 255u);
    // Alpha has its own depth here, so its full range ends at 2^2 - 1 = 3 instead of following the
    // colour channels.
    const auto y410 = describe(pxc_format_id::Y410, describe_role::source, false);
    EXPECT_EQ(y410.bits[3], 2);
    EXPECT_EQ(y410.upper[3], 3u);
}

TEST(FormatDesc, CheckRoleIgnoresTheRange) {
    const auto desc = describe(pxc_format_id::YV12, describe_role::check, false);
    EXPECT_EQ(desc.lower[0], 0u);
    EXPECT_EQ(desc.upper[0], 255u);
}

TEST(FormatDesc, UnassignedIdsFail) {
    pxc_format_desc_t desc{};
    EXPECT_EQ(pxc_format_describe(desc, 52, describe_role::check, true), 2);
    // The id is stored even when the call fails, so a caller can still report which one was
    // refused.
    EXPECT_EQ(static_cast<std::uint32_t>(desc.format), 52u);
    EXPECT_EQ(pxc_format_describe(desc, 100, describe_role::check, true), 2);
}

TEST(FormatDesc, LayoutsMatchTheirStorage) {
    const auto p010 = describe(pxc_format_id::P010, describe_role::check, true);
    // P010 is described by its 16-bit container, while 010P below reports its 10 significant bits.
    EXPECT_EQ(p010.bits[0], 16);
    EXPECT_EQ(p010.plane_count, 2u);
    EXPECT_EQ(p010.planes[1], plane_code::uv);
    EXPECT_EQ(p010.storage[1].bytes, 4);
    EXPECT_EQ(describe(pxc_format_id::fmt010P, describe_role::check, true).bits[0], 10);
    const auto yv12 = describe(pxc_format_id::YV12, describe_role::check, true);
    EXPECT_EQ(yv12.plane_count, 3u);
    EXPECT_EQ(yv12.planes[1], plane_code::v);
    EXPECT_EQ(yv12.sampling[1].vertical, 2);
    const auto v210 = describe(pxc_format_id::v210, describe_role::check, true);
    // Six pixels share 16 bytes, and the mask of 127 asks for strides that are multiples of 128.
    EXPECT_EQ(v210.pixel_group, 6);
    EXPECT_EQ(v210.storage[0].bytes, 16);
    EXPECT_EQ(v210.stride_alignment_mask[0], 127);
    const auto gray = describe(pxc_format_id::GRAY, describe_role::check, true);
    // The chroma divisor is filled in although the format has a single plane, so a divisor does
    // not imply that the plane exists.
    EXPECT_EQ(gray.sampling[1].horizontal, 2);
    EXPECT_EQ(gray.plane_count, 1u);
    EXPECT_EQ(describe(pxc_format_id::Y32F, describe_role::check, true).defers_to_other_side, 1);
}

TEST(FrameImport, ExchangesUFirstPlanesAndMarksLegalCodes) {
    std::uint8_t a = 0, b = 0, c = 0;
    // Distinct addresses and the unequal strides 32 and 33 make an exchange visible in both
    // pointer and stride.
    pxc_plane_layout layout{64, 32, fourcc("I420"), {&a, &b, &c}, {64, 32, 33}};
    pxc_frame_t frame;
    ASSERT_EQ(pxc_frame_from_layout(frame, layout), 0);
    EXPECT_EQ(frame.format, 28u);
    EXPECT_EQ(static_cast<std::uint8_t*>(frame.plane[1]), &c);
    EXPECT_EQ(static_cast<std::uint8_t*>(frame.plane[2]), &b);
    EXPECT_EQ(frame.stride[1], 33);
    EXPECT_EQ(frame.colour.signal_range, 1u);
    EXPECT_EQ(frame.chroma_phase_shift[1], 0.5f);
    EXPECT_EQ(frame.progressive, 1);

    layout.fourcc = fourcc("YuYv");
    ASSERT_EQ(pxc_frame_from_layout(frame, layout), 0);
    EXPECT_EQ(frame.format, 5u);
    EXPECT_EQ(frame.colour.signal_range, 2u);
    // The layout still offers &b, but a packed format takes one plane and the rest must be
    // cleared.
    EXPECT_EQ(static_cast<std::uint8_t*>(frame.plane[1]), nullptr);

    layout.fourcc = fourcc("NV21");
    ASSERT_EQ(pxc_frame_from_layout(frame, layout), 0);
    // Interleaved chroma is a single plane, so nothing is exchanged and the third pointer and
    // stride are dropped.
    EXPECT_EQ(static_cast<std::uint8_t*>(frame.plane[1]), &b);
    EXPECT_EQ(static_cast<std::uint8_t*>(frame.plane[2]), nullptr);
    EXPECT_EQ(frame.stride[2], 0);

    layout.fourcc = fourcc("X010");
    ASSERT_EQ(pxc_frame_from_layout(frame, layout), 0);
    EXPECT_EQ(static_cast<std::uint8_t*>(frame.plane[1]), &c);

    layout.fourcc = fourcc("ABCD");
    // An unknown code fails, yet the frame still receives the unknown id, the size and the default
    // matrix.
    EXPECT_EQ(pxc_frame_from_layout(frame, layout), 2);
    EXPECT_EQ(frame.format, 100u);
    EXPECT_EQ(frame.width, 64u);
    EXPECT_EQ(frame.colour.matrix_coefficients, 1);
}

TEST(Fourcc, DefaultPitchFollowsTheFrameLayoutRules) {
    EXPECT_EQ(fourcc_default_pitch(1920, fourcc("BGRA")), 7680u);
    EXPECT_EQ(fourcc_default_pitch(1920, fourcc("NV12")), 1920u);
    EXPECT_EQ(fourcc_default_pitch(1920, fourcc("P010")), 3840u);
    EXPECT_EQ(fourcc_default_pitch(1920, fourcc("YUY2")), 3840u);
    EXPECT_EQ(fourcc_default_pitch(1920, fourcc(" Y10")), 3840u);
    EXPECT_EQ(fourcc_default_pitch(1920, fourcc("GRAY")), 1920u);
    // 1920 / 6 = 320 groups of 16 bytes give 5120.
    EXPECT_EQ(fourcc_default_pitch(1920, fourcc("v210")), 5120u);
    // Eight pixels take 12 bytes and a partial group counts whole: 12 pixels need two groups, 24
    // bytes, not the 18 that 12 bits per pixel would give.
    EXPECT_EQ(fourcc_default_pitch(12, fourcc("Y41P")), 24u);
    // Rows are not padded to four bytes: 10 * 3 stays 30.
    EXPECT_EQ(fourcc_default_pitch(10, fourcc("RGB3")), 30u);
    EXPECT_EQ(fourcc_default_pitch(10, fourcc("B32F")), 160u);
    EXPECT_EQ(fourcc_default_pitch(10, 0x0C5A5958u), 60u);
    EXPECT_EQ(fourcc_default_pitch(10, fourcc("Y416")), 80u);
    EXPECT_EQ(fourcc_default_pitch(10, fourcc("ABCD")), 0u);
}

}  // namespace
}  // namespace quorvane::colour
