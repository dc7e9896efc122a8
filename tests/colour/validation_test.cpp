/*
 * Exercises the checks that decide whether a colour conversion request can run, and the black
 * stripe painter. The checks here give 0 for accepted input, 2 for a refusal and 4 when a call
 * that may adjust has changed the caller's struct, while a message log gathers the texts sent
 * through its callbacks. Adjustments are written in place and several tests carry one struct
 * through successive calls, so reordering those calls changes what the later ones test. Expected
 * message texts are compared in full, spelling included.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "colour/frame_import.h"
#include "colour/plan/colour_validation.h"
#include "colour/plan/request_validation.h"
#include "colour/stages/black_stripes.h"
#include "message_log.h"

namespace quorvane::colour {
namespace {

using testing::message_log;

pxc_colour_desc_t bt709() {
    pxc_colour_desc_t c;
    pxc_colour_desc_defaults(c);
    return c;
}

TEST(ColourValidation, EqualDescriptionsAreNotCheckedUnlessForced) {
    message_log log;
    pxc_colour_desc_t s = bt709(), d = bt709();
    // Both sides carry the same refused code, so the unforced call finds nothing to convert and
    // stays silent; the forced call below reports it.
    s.colour_primaries = d.colour_primaries = 3;
    EXPECT_EQ(pxc_colorimetry_check(log.callbacks(), &d, &s, 0, false), 0);
    EXPECT_TRUE(log.errors.empty());
    EXPECT_EQ(pxc_colorimetry_check(log.callbacks(), &d, &s, 0, true), 2);
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0], "Color primaries (3) are invalid.");
    log.clear();
    // With adjusting allowed the same input gives 4 instead of 2, and both descriptions are
    // rewritten from 3 to 1.
    EXPECT_EQ(pxc_colorimetry_check(log.callbacks(), &d, &s, pxc_check_adjust, true), 4);
    EXPECT_EQ(s.colour_primaries, 1);
    EXPECT_EQ(d.colour_primaries, 1);
    EXPECT_EQ(log.warnings[0], "Color primaries were adjusted from 3 to -1.");
}

TEST(ColourValidation, CustomValuesMustGiveFiniteMatrices) {
    message_log log;
    pxc_colour_desc_t c = bt709();
    c.matrix_coefficients = 256;
    // Kr of exactly 1 still passes, although Kr + Kb is then 1.0722: a sum above 1 is no reason
    // for refusal, whereas 1.01 on its own is out of range.
    c.kr = 1.0f;
    c.kb = 0.0722f;
    EXPECT_EQ(pxc_colorimetry_validate(log.callbacks(), c, false, true), 0);
    c.kr = 1.01f;
    EXPECT_EQ(pxc_colorimetry_validate(log.callbacks(), c, false, true), 2);
    EXPECT_EQ(log.errors.back(), "Custom matrix coefficients are invalid.");
    // Kr + Kb = 1 leaves the YUV matrix singular.
    c.kr = 0.5f;
    c.kb = 0.5f;
    EXPECT_EQ(pxc_colorimetry_validate(log.callbacks(), c, false, true), 2);
    // Starts again from the defaults, so that the singular Kr and Kb above cannot be the reason
    // for the refusal expected below.
    c = bt709();
    c.colour_primaries = 256;
    // Three identical x, y pairs put red, green and blue on one point, so their triangle has no
    // area and the RGB to XYZ matrix no inverse. The last pair is an ordinary white point.
    const float collapsed[8] = {0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3127f, 0.329f};
    std::memcpy(c.chromaticities, collapsed, sizeof(collapsed));
    EXPECT_EQ(pxc_colorimetry_validate(log.callbacks(), c, true, true), 2);
}

TEST(ColourValidation, MasteringDisplayAdjustsAnInvertedRange) {
    message_log log;
    pxc_mastering_display_t m{};
    m.min_luminance = 5000000;
    m.max_luminance = 0;
    EXPECT_EQ(pxc_mastering_display_validate(log.callbacks(), m, false), 2);
    EXPECT_EQ(log.errors.back(),
              "The nominal minimum display luminance (5000000) is more than the nominal maximum display luminance (0) "
              "of the mastering display.");
    EXPECT_EQ(pxc_mastering_display_validate(log.callbacks(), m, true), 4);
    EXPECT_EQ(m.min_luminance, 0);
    EXPECT_EQ(m.max_luminance, 65535);
    // The luminance range was put in order by the call before, so this second 4 is due to the
    // primary.
    m.primary_x[1] = 60000;
    EXPECT_EQ(pxc_mastering_display_validate(log.callbacks(), m, true), 4);
    EXPECT_EQ(m.primary_x[1], 6550u);
}

TEST(ColourValidation, PairChecksRefuseFixedCodes) {
    struct pair_case {
        int field;  // 0 primaries, 1 matrix, 2 transfer
        std::int32_t source, destination;
        int result;
        const char* message;
    };
    // Matrix code 0 is refused when the destination differs (0 to 1) but passes unchanged (0 to
    // 0). Transfer 16 may go to 18, but not to 3. A null message marks a pair that must be
    // accepted.
    const pair_case cases[] = {
        {0, 10, 1, 2, "Colorimetry transformation from 10 color primaries is unacceptable."},
        {1, 0, 1, 2, "PXC doesn't support changing of matrix coefficients from 0."},
        {1, 0, 0, 0, nullptr},
        {2, 8, 1, 2, "Transfer characteristics 8 for source frame are unacceptable."},
        {2, 16, 18, 0, nullptr},
        {2, 16, 3, 2, "Input and output transfer characteristics are incompatible."},
    };
    for (const pair_case& c : cases) {
        message_log log;
        pxc_colour_desc_t s = bt709(), d = bt709();
        // The order of these pointers must follow the numbering of pair_case::field, which indexes
        // both arrays.
        std::int32_t* fields_s[] = {&s.colour_primaries, &s.matrix_coefficients, &s.transfer_characteristics};
        std::int32_t* fields_d[] = {&d.colour_primaries, &d.matrix_coefficients, &d.transfer_characteristics};
        *fields_s[c.field] = c.source;
        *fields_d[c.field] = c.destination;
        std::uint32_t mode = 99;
        EXPECT_EQ(pxc_colorimetry_pair_check(log.callbacks(), d, s, &mode, false), c.result) << c.source;
        if (c.message != nullptr) {
            ASSERT_FALSE(log.errors.empty());
            EXPECT_EQ(log.errors.back(), c.message);
        }
    }
    message_log log;
    pxc_colour_desc_t s = bt709(), d = bt709();
    s.colour_primaries = 10;
    // The mode output may be null. Adjusting replaces the source's code 10 with 1 and reports 4.
    EXPECT_EQ(pxc_colorimetry_pair_check(log.callbacks(), d, s, nullptr, true), 4);
    EXPECT_EQ(s.colour_primaries, 1);
}

// The mode depends on the order of the two codes: 16 with 18 gives 1 and the reverse 2, 16 with 1
// gives 3 and the reverse 4. Zero does not mean that the codes are equal, since 18 with 1 and 1
// with 6 give it too.
TEST(ColourValidation, TransferModes) {
    EXPECT_EQ(pxc_transfer_mode(16, 18), 1);
    EXPECT_EQ(pxc_transfer_mode(18, 16), 2);
    EXPECT_EQ(pxc_transfer_mode(16, 1), 3);
    EXPECT_EQ(pxc_transfer_mode(18, 1), 0);
    EXPECT_EQ(pxc_transfer_mode(1, 6), 0);
    EXPECT_EQ(pxc_transfer_mode(16, 16), 0);
    EXPECT_EQ(pxc_transfer_mode(1, 16), 4);
}

// Owns the bytes that its frame's plane pointers refer to. Build it in place, as the case table
// below does: a copy would have its own vector but a frame still pointing into the first one's.
struct frame_fixture {
    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(1 << 16);
    pxc_frame_t frame;
    frame_fixture(const char* code, std::uint32_t width, std::uint32_t height, std::int32_t stride0,
                  std::int32_t stride1 = 0, std::int32_t stride2 = 0) {
        // The plane offsets are fixed whatever the size and strides, so the fixture suits checks
        // of geometry; a test that writes pixels brings its own buffers, as the painting test
        // does.
        pxc_plane_layout layout{width,
                                height,
                                fourcc(code),
                                {memory.data(), memory.data() + 20000, memory.data() + 40000},
                                {stride0, stride1, stride2}};
        pxc_frame_from_layout(frame, layout);
    }
};

TEST(RequestValidation, FrameGeometryMessages) {
    struct geometry_case {
        frame_fixture f;
        const char* message;
    };
    // Each case breaks one rule. 33 rows cannot be halved for 4:2:0 chroma; 5000 lies between 39 *
    // 128 = 4992 and 5120; 64 BGRA pixels need 256 bytes, not 200; a 64-pixel line needs 32 bytes
    // per I420 chroma plane and 128 for P010's interleaved pairs, so 31 and 127 are each one byte
    // short.
    geometry_case cases[] = {
        {{"YV12", 64, 33, 64, 32, 32}, "Either resolution or FOURCC of passed frame buffer is invalid."},
        {{"v210", 64, 8, 5000},
         "Buffer stride for V210 pixel format must be multiple of 128(bytes), but a stride of "
         "5000(bytes) was given."},
        {{"NV12", 64, 32, 64, 0}, "Zero plane[1] stride was given."},
        {{"BGRA", 64, 32, 200}, "Stride size is not enough."},
        // A short chroma stride is refused as well as a short luma stride.
        {{"I420", 64, 32, 64, 31, 32}, "Stride size is not enough."},
        {{"P010", 64, 32, 128, 127}, "Stride size is not enough."},
    };
    for (geometry_case& c : cases) {
        message_log log;
        EXPECT_EQ(pxc_frame_validate(log.callbacks(), c.f.frame, false), 2) << c.message;
        // A geometry failure logs two errors, the specific reason first and then the general one.
        ASSERT_EQ(log.errors.size(), 2u) << c.message;
        EXPECT_EQ(log.errors[0], c.message);
        EXPECT_EQ(log.errors[1], "Passed frame is not valid.");
    }
    // Negative strides are accepted, and the v210 multiple applies to their size: 256 is 2 * 128.
    frame_fixture bottom_up("v210", 64, 8, -256);
    message_log log;
    EXPECT_EQ(pxc_frame_validate(log.callbacks(), bottom_up.frame, false), 0);
    frame_fixture fine("I420", 64, 32, -64, 32, 32);
    EXPECT_EQ(pxc_frame_validate(log.callbacks(), fine.frame, false), 0);
    fine.frame.progressive = 2;
    EXPECT_EQ(pxc_frame_validate(log.callbacks(), fine.frame, false), 2);
    EXPECT_EQ(log.errors.back(), "Invalid progressive flag value: 2");
    // Puts back a valid flag, so that the phase shift alone causes the next refusal.
    fine.frame.progressive = 1;
    fine.frame.chroma_phase_shift[0] = 0.51f;
    EXPECT_EQ(pxc_frame_validate(log.callbacks(), fine.frame, false), 2);
    // One more message follows the phase shift text, hence the second from the end; the
    // progressive flag's text above was itself the last.
    EXPECT_EQ(log.errors[log.errors.size() - 2], "Phase shift for chroma is out of range [-0.5, 0.5].");
}

TEST(RequestValidation, BitDepthWarnsInTheConversionPath) {
    frame_fixture f("I420", 64, 32, 64, 32, 32);
    f.frame.colour.colour_primaries = 9;
    message_log log;
    EXPECT_EQ(pxc_frame_validate(log.callbacks(), f.frame, false), 0);
    ASSERT_EQ(log.warnings.size(), 1u);
    EXPECT_EQ(log.warnings[0],
              "Color primaries (9), transfer characteristics (1) and matrix coefficients (1) are not compatible with "
              "bit depth (8).");
    // The last argument turns the same mismatch from a warning with result 0 into a refusal.
    EXPECT_EQ(pxc_frame_validate(log.callbacks(), f.frame, true), 2);
}

TEST(RequestValidation, SettingsRangesAndAdjustments) {
    message_log log;
    pxc_settings_t s{};
    EXPECT_EQ(pxc_settings_validate(log.callbacks(), s, false), 0);
    s.brightness = 100;
    s.sharpness = -100;
    EXPECT_EQ(pxc_settings_validate(log.callbacks(), s, false), 0);
    s.brightness = 101;
    EXPECT_EQ(pxc_settings_validate(log.callbacks(), s, false), 2);
    EXPECT_EQ(log.errors.back(), "Brightness change coefficient is out of range.");
    s.brightness = 0;
    // With the flag at 2 a luminance of 60 passes untouched; once the flag is 1 below, the same 60
    // is brought down to 48.
    s.reference_luminance_given = 2;
    s.reference_luminance = 60.0f;
    EXPECT_EQ(pxc_settings_validate(log.callbacks(), s, false), 0);
    s.reference_luminance_given = 1;
    s.scaling_speed_level = 11;
    // Two fields are corrected in one call, and the result is still a single 4.
    EXPECT_EQ(pxc_settings_validate(log.callbacks(), s, true), 4);
    EXPECT_EQ(s.reference_luminance, 48.0f);
    EXPECT_EQ(s.scaling_speed_level, 10u);
    EXPECT_EQ(log.warnings.back(), "Scaling speed level is adjusted to: 10.");
}

TEST(RequestValidation, RequestRules) {
    frame_fixture src("W010", 64, 32, 128, 64, 64);
    frame_fixture dst("I420", 64, 32, 64, 32, 32);
    message_log log;
    pxc_settings_t s{};
    EXPECT_EQ(pxc_validate_conversion(log.callbacks(), &dst.frame, &src.frame, &s, 0), 0);
    src.frame.colour.transfer_characteristics = 16;
    EXPECT_EQ(pxc_validate_conversion(log.callbacks(), &dst.frame, &src.frame, &s, 0), 0);
    // Going from 16 to 18 counts as an HDR conversion, which an 8-bit I420 destination cannot
    // take; 16 to the default code was accepted just above.
    dst.frame.colour.transfer_characteristics = 18;
    EXPECT_EQ(pxc_validate_conversion(log.callbacks(), &dst.frame, &src.frame, &s, 0), 2);
    EXPECT_EQ(log.errors.back(), "HDR conversion is not available if destination frame bit depth is less than 10-bit.");
    // Equal codes on both sides leave no HDR conversion, so the interlaced destination is what
    // gets refused next.
    dst.frame.colour.transfer_characteristics = 16;
    dst.frame.progressive = 0;
    EXPECT_EQ(pxc_validate_conversion(log.callbacks(), &dst.frame, &src.frame, &s, 0), 2);
    EXPECT_EQ(log.errors.back(), "Progressive to interlaced frame conversion is not supported.");
    EXPECT_EQ(pxc_validate_conversion(log.callbacks(), nullptr, nullptr, nullptr, 0), 2);
    EXPECT_EQ(log.errors.back(), "Either config or frame must be given.");
}

TEST(RequestValidation, OverlayPlacement) {
    frame_fixture src("I420", 64, 32, 64, 32, 32);
    std::uint8_t ink[64 * 4] = {};
    pxc_overlay_t o{nullptr, OVERLAY_OSD, ink, 0, 0, 64, 4};
    message_log log;
    EXPECT_EQ(pxc_overlay_validate(log.callbacks(), o, src.frame, false), 0);
    // The overlay is as wide as the frame, so 0 is the one position that fits: 1 + 64 = 65 is past
    // 64.
    o.x = 1;
    EXPECT_EQ(pxc_overlay_validate(log.callbacks(), o, src.frame, false), 2);
    EXPECT_EQ(log.errors.back(), "Overlay x-position is out of range.");
    EXPECT_EQ(pxc_overlay_validate(log.callbacks(), o, src.frame, true), 4);
    EXPECT_EQ(o.x, 0u);
    // An unknown overlay type has no value to fall back on, so it is refused even when adjusting
    // is allowed.
    o.type = 2;
    EXPECT_EQ(pxc_overlay_validate(log.callbacks(), o, src.frame, true), 2);
}

TEST(BlackStripes, ChecksAndAdjustsCounts) {
    message_log log;
    frame_fixture nv12("NV12", 1920, 16, 1920, 1920);
    pxc_settings_t s{};
    // 960 + 960 equals the whole width of 1920, which leaves no picture and is already refused.
    // Adjusting drops both stripes rather than shrinking them.
    s.stripe_left = 960;
    s.stripe_right = 960;
    EXPECT_EQ(pxc_black_stripes_adjust(log.callbacks(), s, nv12.frame, false), 2);
    EXPECT_EQ(log.errors.back(), "Frame width less than sum of left and right black stipes.");
    EXPECT_EQ(pxc_black_stripes_adjust(log.callbacks(), s, nv12.frame, true), 4);
    EXPECT_EQ(s.stripe_left + s.stripe_right, 0u);
    // NV12 shares a chroma row between two luma rows, so an odd count is refused, or rounded down
    // from 3 to 2.
    s.stripe_top = 3;
    EXPECT_EQ(pxc_black_stripes_adjust(log.callbacks(), s, nv12.frame, false), 2);
    EXPECT_EQ(log.errors.back(), "Top black stripes count should be a multiply of 2.");
    EXPECT_EQ(pxc_black_stripes_adjust(log.callbacks(), s, nv12.frame, true), 4);
    EXPECT_EQ(s.stripe_top, 2u);
    frame_fixture v210("v210", 1920, 4, 5120);
    // Clears the top stripe of 2 left over from the NV12 part.
    s = {};
    // 1920 - 48 - 48 = 1824 is 38 * 48 and passes; with 40 on the right 1832 remains, 8 pixels
    // over.
    s.stripe_left = 48;
    s.stripe_right = 48;
    EXPECT_EQ(pxc_black_stripes_adjust(log.callbacks(), s, v210.frame, false), 0);
    s.stripe_right = 40;
    EXPECT_EQ(pxc_black_stripes_adjust(log.callbacks(), s, v210.frame, false), 2);
    EXPECT_EQ(log.errors.back(), "Visible frame width must be multiple of 48 for v210 colorspace.");
}

TEST(BlackStripes, PaintsLegalBlackAndNarrowsTheFrame) {
    // The 0xAA fill differs from both black codes, so a byte that was painted can be told from one
    // left alone.
    std::vector<std::uint8_t> luma(16 * 8, 0xAA), chroma(16 * 4, 0xAA);
    pxc_plane_layout layout{16, 8, fourcc("NV12"), {luma.data(), chroma.data(), nullptr}, {16, 16, 0}};
    pxc_frame_t f;
    pxc_frame_from_layout(f, layout);
    pxc_format_desc_t desc;
    // The false asks for legal range, which is why luma black is 16 below and not 0.
    pxc_format_describe(desc, f.format, describe_role::destination, false);
    pxc_settings_t s{};
    s.stripe_top = 2;
    s.stripe_left = 4;
    pxc_black_stripes_paint(s, desc, f);
    EXPECT_EQ(f.width, 12u);
    EXPECT_EQ(f.height, 6u);
    // The frame now starts at the visible picture, two rows of 16 bytes and 4 pixels in; the
    // stripes stay in the buffer outside it.
    EXPECT_EQ(static_cast<std::uint8_t*>(f.plane[0]), luma.data() + 2 * 16 + 4);
    EXPECT_EQ(luma[0], 16);
    // Column 3 of row 2 is the last byte of the left stripe and column 4 the first of the picture,
    // so an error of one pixel either way shows.
    EXPECT_EQ(luma[2 * 16 + 3], 16);
    EXPECT_EQ(luma[2 * 16 + 4], 0xAA);
    EXPECT_EQ(chroma[0], 0x80);
    // Two luma rows make one chroma row, and 4 luma pixels make 2 chroma pairs of 2 bytes, so in
    // chroma row 1 the stripe ends at byte 3.
    EXPECT_EQ(chroma[16 + 3], 0x80);
    EXPECT_EQ(chroma[16 + 4], 0xAA);
}

}  // namespace
}  // namespace quorvane::colour
