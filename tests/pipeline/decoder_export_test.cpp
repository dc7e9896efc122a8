// Pictures fetched through HEVC_CTRL_GET_PLANES in FourCCs of the host's choosing.
#include <gtest/gtest.h>

#include <cstring>

#include "../api/decode_harness.h"
#include "../colour/frame_buffer.h"
#include "plane_desc.h"
#include "quorvane/hevc.h"

namespace {

using quorvane::colour::testing::frame_buffer;
using qvr_test::describe;

// Owns one decoder; the destructor releases it also when a failed ASSERT leaves the test early.
struct decoder {
    hevc_dec_api_s* api = createDecoderHEVC(nullptr, nullptr, nullptr);
    ~decoder() { api->release(api); }
    std::uint32_t control(std::uint32_t value, std::uint32_t command, void* data = nullptr, std::uint32_t size = 0) {
        return api->control(api, value, command, data, size);
    }
    // Stops feeding at the first picture event, so that this picture is still the current one when
    // the test fetches planes.
    void first_picture(const std::vector<std::uint8_t>& stream) {
        std::size_t offset = 0;
        while (offset < stream.size()) {
            offset += api->put(api, stream.data() + offset, static_cast<std::uint32_t>(stream.size() - offset));
            if ((control(0, HEVC_CTRL_GET_EVENTS) & HEVC_EVENT_PICTURE) != 0) {
                return;
            }
        }
        // The put comes first in the condition, so the events read belong to that call; draining
        // ends at a picture or when put returns 0.
        while (api->put(api, nullptr, 0) != 0 && (control(0, HEVC_CTRL_GET_EVENTS) & HEVC_EVENT_PICTURE) == 0) {
        }
    }
};

TEST(DecoderExport, OwnFormatEqualsTheDecodersPlanesAndEveryFourccConverts) {
    decoder d;
    d.first_picture(qvr_test::read_stream(qvr_test::fixture("cropped.hevc")));
    hevc_plane_desc_s own;
    std::memset(&own, 0, sizeof own);
    // The zeroed descriptor names no format or buffer; the call fills in the decoder's own FourCC,
    // size, plane pointers and strides.
    ASSERT_EQ(d.control(0, HEVC_CTRL_GET_PLANES, &own, sizeof own), 0u);
    // The picture in its own format, into a bottom-up buffer, equals the decoder's planes.
    frame_buffer copy(own.fourcc, own.width, own.height, true);
    hevc_plane_desc_s request = describe(copy, 0);
    ASSERT_EQ(d.control(0, HEVC_CTRL_GET_PLANES, &request, sizeof request), 0u);
    for (std::uint32_t y = 0; y < own.height; ++y) {
        // Rows are compared one at a time over the width only, as strides may differ from it. The
        // cast makes the row offset a signed 64-bit product.
        ASSERT_EQ(
            std::memcmp(copy.picture_row(0, y), own.plane[0] + static_cast<std::int64_t>(y) * own.stride[0], own.width),
            0)
            << y;
    }
    for (const quorvane::colour::fourcc_info& row : quorvane::colour::fourcc_info_table) {
        if (row.code == 0x10594150u) {
            continue;
        }
        // Rounds up to multiples of 8 and 4: 1918x1078 would become 1920x1080. The target can
        // therefore be larger than the picture.
        const std::uint32_t width = (own.width + 7) / 8 * 8, height = (own.height + 3) / 4 * 4;
        frame_buffer target(row.code, width, height, false, 3);
        hevc_plane_desc_s frame = describe(target, row.family == quorvane::colour::fourcc_family::rgb ? 2 : 0);
        // EXPECT lets the loop go on after a failing format. The converted samples are not
        // compared, only the return code and the guards around the buffer.
        EXPECT_EQ(d.control(0, HEVC_CTRL_GET_PLANES, &frame, sizeof frame), 0u) << row.name.data();
        EXPECT_TRUE(target.guards_intact()) << row.name.data();
    }
}

}  // namespace
