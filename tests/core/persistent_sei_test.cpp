// The mastering display colour volume that an IRAP picture brings stays with the later pictures of its sequence.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../api/decode_harness.h"

namespace {

// hdr_pq_10bit.hevc: one mastering display SEI before its IDR picture and no content light level; the values are
// read by hand from the payload (G, B, R primaries, then the white point, in units of 0.00002; luminance in
// units of 0.0001 cd/m2).
TEST(PersistentSei, TheIrapsMasteringDisplayReachesEveryLaterPicture) {
    std::vector<hevc_colour_desc_s> seen;
    const qvr_test::DecodeResult result = qvr_test::decode(
        qvr_test::read_stream(qvr_test::fixture("hdr_pq_10bit.hevc")), [](size_t left) { return left; }, nullptr, {},
        [&](hevc_dec_api_s* api, const qvr_test::OutputPicture&) {
            const hevc_colour_desc_s* colour = nullptr;
            ASSERT_EQ(api->control(api, 0, HEVC_CTRL_GET_PICTURE_COLOUR, &colour, sizeof(hevc_colour_desc_s)), 0u);
            seen.push_back(*colour);
        });
    ASSERT_FALSE(result.fatal);
    ASSERT_EQ(seen.size(), 5u);
    for (size_t i = 0; i < seen.size(); ++i) {
        const hevc_colour_desc_s& c = seen[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(c.mastering_display_present, 1);
        EXPECT_EQ(std::vector<uint32_t>(c.display_primaries_x, c.display_primaries_x + 3),
                  (std::vector<uint32_t>{13250, 7500, 34000}));
        EXPECT_EQ(std::vector<uint32_t>(c.display_primaries_y, c.display_primaries_y + 3),
                  (std::vector<uint32_t>{34500, 3000, 16000}));
        EXPECT_EQ(c.white_point_x, 15635u);
        EXPECT_EQ(c.white_point_y, 16450u);
        EXPECT_EQ(c.max_display_luminance, 10000000u);
        EXPECT_EQ(c.min_display_luminance, 50u);
        EXPECT_EQ(c.light_level_present, 0);
        EXPECT_EQ(c.max_content_light_level, 0u);
    }
}

}  // namespace
