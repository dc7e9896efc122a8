/*
 * Exercises the export of a decoded picture into a host's frame: the info caption, sample range,
 * depth changes, colour merging and field weaving. Tests that convert samples take the converter
 * from an export_fixture, wrap their buffers in plane descriptors, run prepareOutputFrame or
 * convertPictureToFrame, and read single samples back from the destination. Where the sample
 * values matter, the sources hold constants, so each expected result can be worked out by hand.
 * Several tests also check the destination's guards to catch writes outside the picture.
 */
#include "pipeline/picture_export.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../colour/frame_buffer.h"
#include "pipeline/picture_info_overlay.h"
#include "plane_desc.h"

namespace quorvane::pipeline {
namespace {

using colour::testing::frame_buffer;
using qvr_test::describe;

// Luma and chroma start at the same depth; a test that needs them to differ changes one
// afterwards. The memset covers every byte of the colour description, so a field not assigned
// below is zero whatever default its type has.
export_picture picture_709(std::uint32_t range, std::uint32_t bits = 8) {
    export_picture p{};
    std::memset(&p.colour, 0, sizeof(p.colour));
    p.colour.colour_primaries = p.colour.transfer_characteristics = p.colour.matrix_coefficients = 1;
    p.colour.signal_range = range;
    p.bit_depth_luma = p.bit_depth_chroma = bits;
    return p;
}

// Owns the converter and lends it to the settings, so these are usable only while the fixture
// lives. The converter member is initialised before the constructor body copies its pointer. Do
// not copy a fixture: both copies would destroy the same converter.
struct export_fixture {
    colour::pxc_master_t* converter = colour::pxc_create_for_decoder(nullptr);
    output_export_settings settings;
    export_fixture() { settings.converter = converter; }
    ~export_fixture() { colour::pxc_master_destroy(converter); }
};

// A caption has three characters besides the number, and a minus sign counts as one more. POC -5
// gives 3 + 2 = 5 and 100000 gives 3 + 6 = 9.
TEST(PictureInfoOverlay, CaptionWidthAndDigits) {
    const caption negative = build_caption(0, -5);
    EXPECT_EQ(negative.count, 5u);
    EXPECT_EQ(negative.width, 118u);
    EXPECT_EQ(build_caption(2, 0).count, 4u);
    EXPECT_EQ(build_caption(1, 100000).count, 9u);
    EXPECT_EQ(build_caption(1, 99).count, 5u);
    // Every digit of large magnitudes, the lowest POC included.
    EXPECT_EQ(build_caption(1, 1000000).count, 10u);
    EXPECT_EQ(build_caption(1, 2147483647).count, 13u);
    // The lowest value has no positive counterpart in 32 bits, so its digits cannot come from a
    // plain int32_t negation. Sign and ten digits make 3 + 11 = 14.
    EXPECT_EQ(build_caption(1, INT32_MIN).count, 14u);
}

// Samples of the picture's depth: bytes with ink 255 at depth 8, 16-bit words with ink (1 << depth) - 1 above.
TEST(PictureInfoOverlay, DrawsScaledInkAtThePictureDepth) {
    for (const std::uint32_t depth : {8u, 10u, 14u}) {
        SCOPED_TRACE(depth);
        const caption text = build_caption(2, 7);
        // Doubles the width for the horizontal scale of 2, then rounds up to a multiple of 16
        // samples: a caption 118 wide would need 236 and get 240.
        const std::uint32_t w = (text.width * 2 + 15) / 16 * 16, h = 24;
        const std::size_t bytes = depth > 8 ? 2 : 1;
        ASSERT_EQ(caption_sample_bytes(depth), bytes);
        // The fill matches neither ink nor background, so a zero read back below was written by
        // the draw call.
        std::vector<std::uint8_t> buffer(bytes * w * h, 0xEE);
        draw_picture_info_overlay(buffer, text, bytes * w, w, h, 2, 2, depth);
        const auto at = [&](std::uint32_t x, std::uint32_t y) {
            const std::uint8_t* s = &buffer[(y * w + x) * bytes];
            // Words are read low byte first, matching the sample order in 16-bit buffers.
            return bytes == 2 ? static_cast<std::uint32_t>(s[0] | s[1] << 8) : s[0];
        };
        // "I": row 1 of the glyph has ink in columns 3 to 6, so samples 6 to 13 of rows 2 and 3.
        for (std::uint32_t y : {2u, 3u}) {
            EXPECT_EQ(at(5, y), 0u);
            EXPECT_EQ(at(6, y), (1u << depth) - 1);
            EXPECT_EQ(at(13, y), (1u << depth) - 1);
            EXPECT_EQ(at(14, y), 0u);
        }
        // Zeros in opposite corners show that the background reaches the whole w by h area,
        // including the columns added by rounding the width up.
        EXPECT_EQ(at(0, 0), 0u);
        EXPECT_EQ(at(w - 1, h - 1), 0u);
    }
}

// The caption's ink is the picture's largest sample, carried to the frame's depth as every sample is (a deeper
// frame shifts it up, a shallower one rounds it down to its own largest).
TEST(PictureExport, CaptionReachesTheFrameAtEveryDepth) {
    struct depth_case {
        const char* source;
        std::uint32_t source_bits;
        const char* destination;
        std::uint32_t destination_bits;
    };
    for (const depth_case& c :
         {depth_case{"I420", 8, "I420", 8}, depth_case{"X010", 10, "X010", 10}, depth_case{"X010", 10, "I420", 8},
          depth_case{"X012", 12, "X016", 16}, depth_case{"X414", 14, "X414", 14}}) {
        SCOPED_TRACE(std::string(c.source) + " to " + c.destination);
        export_fixture f;
        f.settings.picture_info_overlay = true;
        frame_buffer source(c.source, 256, 32), destination(c.destination, 256, 32);
        export_picture picture = picture_709(1, c.source_bits);
        picture.slice_type = 2;
        ASSERT_TRUE(prepareOutputFrame(f.settings, picture, nullptr, describe(source), describe(destination)));
        const std::uint8_t* row = destination.picture_row(0, 1);
        // Sample 3 of row 1 is the first inked column of the "I" at single scale; with two bytes a
        // sample it starts at byte 6.
        const std::uint32_t ink = c.destination_bits == 8 ? row[3] : (row[6] | (row[7] << 8));
        // From 12 to 16 bits, ink 4095 is shifted by 4 to 65520. From 10 to 8 bits, 1023 / 4 would
        // round to 256, so the result has to be held at 255.
        const std::uint32_t expected = c.destination_bits >= c.source_bits
                                           ? ((1u << c.source_bits) - 1) << (c.destination_bits - c.source_bits)
                                           : (1u << c.destination_bits) - 1;
        EXPECT_EQ(ink, expected);
        EXPECT_TRUE(destination.guards_intact());
    }
}

TEST(PictureExport, SampleRangeModes) {
    export_fixture f;
    frame_buffer source("I420", 64, 16), destination("I420", 64, 16);
    std::memset(source.row(0, 0), 255, source.planes[0].row_bytes * source.planes[0].rows);
    // The picture's range and the frame's range mode 1 together compress full-range white: 255
    // becomes 16 + 219 = 235.
    ASSERT_TRUE(prepareOutputFrame(f.settings, picture_709(1), nullptr, describe(source), describe(destination, 1)));
    EXPECT_EQ(destination.picture_row(0, 0)[0], 235);
    // A range mode that is not supported must fail the export, not fall back to another mode.
    EXPECT_FALSE(prepareOutputFrame(f.settings, picture_709(1), nullptr, describe(source), describe(destination, 7)));
}

// A FourCC the converter does not know, on either side, fails both exports and leaves the frame as it was.
TEST(PictureExport, UnknownFourCcFails) {
    export_fixture f;
    // The caption's background covers sample (0, 0), so with the overlay on, a frame written
    // before the FourCC is rejected would lose its 77 there.
    f.settings.picture_info_overlay = true;
    frame_buffer source("I420", 256, 32), destination("I420", 256, 32);
    std::memset(destination.row(0, 0), 77, destination.planes[0].row_bytes * destination.planes[0].rows);
    constexpr std::uint32_t unknown = 0x21212121;  // "!!!!"
    for (const bool unknown_source : {false, true}) {
        SCOPED_TRACE(unknown_source ? "source" : "destination");
        // Both descriptors are made afresh in each pass, so exactly one side is unknown at a time.
        hevc_plane_desc_s s = describe(source), d = describe(destination);
        (unknown_source ? s : d).fourcc = unknown;
        EXPECT_FALSE(prepareOutputFrame(f.settings, picture_709(1), nullptr, s, d));
        EXPECT_FALSE(convertPictureToFrame(f.settings, nullptr, s, d));
        EXPECT_EQ(destination.picture_row(0, 0)[0], 77);
        EXPECT_TRUE(destination.guards_intact());
    }
}

TEST(PictureExport, MergeKeepsUnsetFields) {
    hevc_colour_desc_s target = picture_709(2).colour;
    hevc_colour_desc_s unset{};
    // The three colour codes use -1 for "not set", while signal_range uses the 0 left by the
    // initialiser: merging this must leave the target's range at 2.
    unset.colour_primaries = unset.transfer_characteristics = unset.matrix_coefficients = -1;
    const hevc_colour_desc_s before = target;
    mergeColorDescription(target, unset);
    EXPECT_EQ(std::memcmp(&target, &before, sizeof(target)), 0);
    // Now two fields carry values and replace the target's: matrix 1 becomes 9 and range 2 becomes
    // 1.
    unset.matrix_coefficients = 9;
    unset.signal_range = 1;
    mergeColorDescription(target, unset);
    EXPECT_EQ(target.matrix_coefficients, 9);
    EXPECT_EQ(target.signal_range, 1u);
}

TEST(PictureExport, FieldPairWeavesLineByLine) {
    export_fixture f;
    frame_buffer top("NV12", 32, 8), bottom("NV12", 32, 8), frame("NV12", 32, 16);
    std::memset(top.row(0, 0), 10, top.planes[0].row_bytes * 8);
    std::memset(bottom.row(0, 0), 20, bottom.planes[0].row_bytes * 8);
    // The callback runs for a single field: `field` describes that field's lines within the frame,
    // and is_top selects the source to convert into them.
    const bool ok = weaveFieldPair(describe(frame), 2, [&](const hevc_plane_desc_s& field, bool is_top) {
        frame_buffer& source = is_top ? top : bottom;
        return convertPictureToFrame(f.settings, nullptr, describe(source), field);
    });
    ASSERT_TRUE(ok);
    for (std::uint32_t y = 0; y < 16; ++y) {
        // Even rows come from the top field (10) and odd rows from the bottom one (20), so swapped
        // or stacked fields fail at the row printed.
        EXPECT_EQ(frame.picture_row(0, y)[5], y % 2 == 0 ? 10 : 20) << y;
    }
    EXPECT_TRUE(frame.guards_intact());
}

}  // namespace
}  // namespace quorvane::pipeline

namespace quorvane::pipeline {
namespace {

// A picture whose chroma is deeper than its luma is converted at the FourCC's (the luma's) depth.
TEST(PictureExport, ChromaOfAnotherDepthIsBroughtToTheLumaDepth) {
    export_fixture f;
    std::vector<std::uint8_t> luma(32 * 8, 100);
    std::vector<std::uint16_t> cb(16 * 4, 600), cr(16 * 4, 400);  // 10-bit chroma
    hevc_plane_desc_s source{};
    source.width = 32;
    source.height = 8;
    // The FourCC alone would promise 8-bit chroma; only bit_depth_chroma tells the exporter that
    // these planes hold 16-bit words.
    source.fourcc = colour::fourcc("I420");
    source.plane[0] = luma.data();
    source.plane[1] = reinterpret_cast<std::uint8_t*>(cb.data());
    source.plane[2] = reinterpret_cast<std::uint8_t*>(cr.data());
    source.stride[0] = 32;
    // Strides are in bytes: 16 chroma samples of two bytes take 32, the same as 32 luma samples of
    // one byte.
    source.stride[1] = source.stride[2] = 32;
    frame_buffer destination("I420", 32, 8);
    export_picture picture = picture_709(1);
    picture.bit_depth_chroma = 10;
    ASSERT_TRUE(prepareOutputFrame(f.settings, picture, nullptr, source, describe(destination)));
    EXPECT_EQ(destination.picture_row(0, 0)[0], 100);
    EXPECT_EQ(destination.picture_row(1, 0)[0], 150);  // 600 / 4
    EXPECT_EQ(destination.picture_row(2, 0)[0], 100);  // 400 / 4
}

}  // namespace
}  // namespace quorvane::pipeline
