// Field pairs fetched as one frame: woven line by line from the two fields, described to the host or converted
// into its planes, and one field alone when the field mode asks for it.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "../api/decode_harness.h"
#include "field_stream.h"

namespace {

constexpr uint32_t fourcc_i420 = 0x30323449;  // "I420"

// The three planes of an 8-bit 4:2:0 picture, rows packed.
struct Planes {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t fourcc = 0;
    std::vector<uint8_t> plane[3];

    const uint8_t* row(uint32_t k, uint32_t y) const { return plane[k].data() + y * plane_width(k); }
    uint32_t plane_width(uint32_t k) const { return k == 0 ? width : width / 2; }
    uint32_t plane_height(uint32_t k) const { return k == 0 ? height : height / 2; }
};

Planes copy_planes(const hevc_plane_desc_s& desc) {
    Planes out;
    out.width = desc.width;
    out.height = desc.height;
    out.fourcc = desc.fourcc;
    for (uint32_t k = 0; k < 3; ++k) {
        for (uint32_t y = 0; y < out.plane_height(k); ++y) {
            const uint8_t* row = desc.plane[k] + static_cast<int64_t>(y) * desc.stride[k];
            out.plane[k].insert(out.plane[k].end(), row, row + out.plane_width(k));
        }
    }
    return out;
}

// Decodes the stream with the field mode and fetches every shown picture: the decoder's own planes (FourCC 0) or
// an I420 copy in planes of the test's own (double height when `woven`).
std::vector<Planes> fetch_all(const std::string& name, uint32_t field_mode, uint32_t fourcc, bool fields = true) {
    std::vector<uint8_t> stream = qvr_test::read_stream(qvr_test::fixture(name));
    if (fields) {
        stream = qvr_test::with_field_seq_flag(stream);
    }
    hevc_dec_api_s* api = createDecoderHEVC(nullptr, nullptr, nullptr);
    EXPECT_EQ(api->control(api, field_mode, HEVC_CTRL_SET_FIELD_MODE, nullptr, 0), 0u);
    std::vector<Planes> pictures;
    const auto take = [&] {
        if (!qvr_test::picture_shown(api)) {
            return;
        }
        hevc_plane_desc_s desc;
        std::memset(&desc, 0, sizeof desc);
        if (fourcc == 0) {
            if (api->control(api, 0, HEVC_CTRL_GET_PLANES, &desc, sizeof desc) == 0) {
                pictures.push_back(copy_planes(desc));
            }
            return;
        }
        hevc_plane_desc_s own;
        std::memset(&own, 0, sizeof own);
        if (api->control(api, 0, HEVC_CTRL_GET_PLANES, &own, sizeof own) != 0) {
            return;
        }
        // The decoder describes the woven pair; modes 2 and 3 deliver one field of it.
        const uint32_t height = field_mode == 2 || field_mode == 3 ? own.height / 2 : own.height;
        std::vector<uint8_t> storage(own.width * height * 3 / 2, 0xcd);
        desc.width = own.width;
        desc.height = height;
        desc.fourcc = fourcc;
        desc.plane[0] = storage.data();
        desc.plane[1] = storage.data() + own.width * height;
        desc.plane[2] = desc.plane[1] + own.width * height / 4;
        desc.stride[0] = static_cast<int32_t>(own.width);
        desc.stride[1] = desc.stride[2] = static_cast<int32_t>(own.width / 2);
        if (api->control(api, 0, HEVC_CTRL_GET_PLANES, &desc, sizeof desc) == 0) {
            pictures.push_back(copy_planes(desc));
        }
    };
    qvr_test::feed_and_drain(api, stream, take);
    api->release(api);
    return pictures;
}

bool rows_equal(const Planes& frame, uint32_t k, uint32_t frame_row, const Planes& field, uint32_t field_row) {
    return std::memcmp(frame.row(k, frame_row), field.row(k, field_row), field.plane_width(k)) == 0;
}

TEST(FieldPairOutput, WeavesTheTwoFieldsOfAPairLineByLine) {
    struct stream_case {
        const char* name;
        bool top_first;
    };
    for (const stream_case c : {stream_case{"fields_top_first.hevc", true}, {"fields_bottom_first.hevc", false}}) {
        SCOPED_TRACE(c.name);
        const std::vector<Planes> fields = fetch_all(c.name, 0, 0, false);
        ASSERT_EQ(fields.size(), 18u);
        // Without field_seq_flag the pictures are frames, whatever pic_struct says: nothing is paired.
        EXPECT_EQ(fetch_all(c.name, 1, 0, false).size(), 18u);
        // Mode 1 into a FourCC would also ask the converter to deinterlace; mode 4 keeps combine mode 0, a plain
        // weave, so both requests must give the fields' own lines.
        for (const auto& [mode, fourcc] : {std::pair{1u, 0u}, {4u, fourcc_i420}}) {
            SCOPED_TRACE(fourcc);
            const std::vector<Planes> frames = fetch_all(c.name, mode, fourcc);
            ASSERT_EQ(frames.size(), 9u);
            for (size_t i = 0; i < frames.size(); ++i) {
                const Planes& frame = frames[i];
                const Planes& top = fields[2 * i + (c.top_first ? 0 : 1)];
                const Planes& bottom = fields[2 * i + (c.top_first ? 1 : 0)];
                ASSERT_EQ(frame.width, top.width);
                ASSERT_EQ(frame.height, 2 * top.height);
                EXPECT_EQ(frame.fourcc, fourcc_i420);
                for (uint32_t k = 0; k < 3; ++k) {
                    for (uint32_t y = 0; y < top.plane_height(k); ++y) {
                        ASSERT_TRUE(rows_equal(frame, k, 2 * y, top, y)) << "frame " << i << " plane " << k;
                        ASSERT_TRUE(rows_equal(frame, k, 2 * y + 1, bottom, y)) << "frame " << i << " plane " << k;
                    }
                }
            }
        }
    }
}

TEST(FieldPairOutput, FieldModesTwoAndThreeDeliverOneFieldOfThePair) {
    const std::vector<Planes> fields = fetch_all("fields_bottom_first.hevc", 0, 0, false);
    ASSERT_EQ(fields.size(), 18u);
    for (const uint32_t mode : {2u, 3u}) {
        SCOPED_TRACE(mode);
        const std::vector<Planes> chosen = fetch_all("fields_bottom_first.hevc", mode, fourcc_i420);
        ASSERT_EQ(chosen.size(), 9u);
        for (size_t i = 0; i < chosen.size(); ++i) {
            // Bottom field first: the top field of pair i is its second picture.
            const Planes& expected = fields[2 * i + (mode == 2 ? 1 : 0)];
            ASSERT_EQ(chosen[i].height, expected.height);
            for (uint32_t k = 0; k < 3; ++k) {
                EXPECT_EQ(chosen[i].plane[k], expected.plane[k]) << "pair " << i << " plane " << k;
            }
        }
    }
}

}  // namespace
