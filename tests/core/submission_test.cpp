// Submission judges which pictures nothing references; with deblocking set to reference pictures only, those
// are left unfiltered and every other picture is filtered as usual.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../api/decode_harness.h"

namespace {

// The luma rows of every shown picture.
std::vector<std::vector<uint8_t>> luma_of_each_picture(const std::vector<uint8_t>& stream, uint32_t deblocking) {
    hevc_dec_api_s* api = createDecoderHEVC(nullptr, nullptr, nullptr);
    EXPECT_EQ(api->control(api, deblocking, HEVC_CTRL_SET_DEBLOCKING_MODE, nullptr, 0), 0u);
    std::vector<std::vector<uint8_t>> pictures;
    qvr_test::feed_and_drain(api, stream, [&] {
        if (!qvr_test::picture_shown(api)) {
            return;
        }
        hevc_plane_desc_s desc;
        std::memset(&desc, 0, sizeof desc);
        ASSERT_EQ(api->control(api, 0, HEVC_CTRL_GET_PLANES, &desc, sizeof desc), 0u);
        std::vector<uint8_t> luma;
        for (uint32_t y = 0; y < desc.height; ++y) {
            const uint8_t* row = desc.plane[0] + static_cast<int64_t>(y) * desc.stride[0];
            luma.insert(luma.end(), row, row + desc.width);
        }
        pictures.push_back(std::move(luma));
    });
    api->release(api);
    return pictures;
}

TEST(Submission, IntraPicturesThatNothingFollowsFromAreNoReference) {
    // IDR, TRAIL_R, IDR, TRAIL_R, all intra, with a DPB of one picture: each picture is followed by an IDR
    // picture or by an intra picture of a one-picture DPB, so only the last (which nothing follows) is a
    // reference picture and filtered under "reference pictures only".
    std::vector<uint8_t> stream = qvr_test::read_stream(qvr_test::fixture("intra.hevc"));
    const std::vector<uint8_t> once = stream;
    stream.insert(stream.end(), once.begin(), once.end());
    const auto filtered = luma_of_each_picture(stream, 1);
    const auto references_only = luma_of_each_picture(stream, 2);
    ASSERT_EQ(filtered.size(), 4u);
    ASSERT_EQ(references_only.size(), 4u);
    EXPECT_EQ(filtered[0], filtered[2]);
    EXPECT_EQ(filtered[1], filtered[3]);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NE(filtered[i], references_only[i]) << "picture " << i;
    }
    EXPECT_EQ(filtered[3], references_only[3]);
}

}  // namespace
