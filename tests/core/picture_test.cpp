// Picture queries that the hardware backends and the pipelines rely on, checked on a decoded picture.
#include <gtest/gtest.h>

#include <vector>

#include "../api/decode_harness.h"
#include "api/decoder_handle.h"
#include "core/decoder.h"
#include "core/nal_unit_types.h"
#include "core/picture.h"

namespace dec_hevc_core {
namespace {

// Runs body on the first picture offered for output.
template <class Body>
void with_first_picture(const char* stream_name, Body&& body) {
    hevc_dec_api_s* api = createDecoderHEVC(nullptr, nullptr, nullptr);
    ASSERT_NE(api, nullptr);
    const std::vector<uint8_t> stream = qvr_test::read_stream(qvr_test::fixture(stream_name));
    bool seen = false;
    qvr_test::feed_and_drain(api, stream, [&] {
        if (!seen && qvr_test::picture_shown(api)) {
            seen = true;
            auto& core = *static_cast<decoder_c*>(hevc_dec_wrapper::from(api)->core());
            picture_c* picture = core.pictures().delivered_picture;
            ASSERT_NE(picture, nullptr);
            body(*picture);
        }
    });
    EXPECT_TRUE(seen);
    api->release(api);
}

// A locked surface described at its full size lands on the same window as the software record.
TEST(Picture, GpuLockPlanesCropsLikeTheSoftwareRecord) {
    with_first_picture("cropped.hevc", [](picture_c& picture) {
        hevc_plane_desc_s d{};
        d.width = picture.luma().width;
        d.height = picture.luma().height;
        d.fourcc = picture.record().fourcc;
        const PlaneGeometry* geometry[3] = {&picture.luma(), &picture.chroma(), &picture.chroma()};
        for (uint32_t i = 0; i < 3; ++i) {
            d.plane[i] = picture.plane(i);
            d.stride[i] = static_cast<int32_t>(geometry[i]->stride * geometry[i]->sample_bytes());
        }
        picture.gpu_lock_planes(d);
        EXPECT_EQ(d.width, 322u);
        EXPECT_EQ(d.height, 178u);
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(d.plane[i], picture.record().plane[i]) << "plane " << i;
        }
    });
}

TEST(Picture, AnIdrPictureIsIndependent) {
    with_first_picture("intra.hevc", [](picture_c& picture) {
        ASSERT_TRUE(is_idr(picture.nal_unit_type));
        EXPECT_TRUE(picture.is_independent());
    });
}

// After a fallback between the adapter and the software path, pictures that reference one decoded on the other
// path drop that reference, are flagged damaged and report status 6; the first picture, an IDR, reports nothing.
TEST(Picture, AReferenceFromTheOtherPathIsDroppedWithStatus6) {
    struct Seen {
        uint32_t decoded = 0;
        std::vector<std::pair<int32_t, uint32_t>> statuses;  // POC, code
    } seen;
    hevc_event_callbacks_s events{};
    events.picture_decoded = [](void* context, hevc_picture_record_s* record) {
        auto& s = *static_cast<Seen*>(context);
        if (s.decoded++ == 0) {
            // Pretend the first picture came from the adapter.
            static_cast<picture_c*>(record->picture)->set_flags(PICTURE_HARDWARE);
        }
    };
    events.status = [](void* context, hevc_picture_record_s* record, uint32_t code) {
        static_cast<Seen*>(context)->statuses.emplace_back(record != nullptr ? record->poc : -1, code);
    };
    hevc_host_callbacks_s host{};
    host.context = &seen;
    hevc_dec_api_s* api = createDecoderHEVC(&host, &events, nullptr);
    ASSERT_NE(api, nullptr);
    ASSERT_EQ(api->control(api, 0, HEVC_CTRL_SET_THREADING_MODEL, nullptr, 0), 0u);
    const std::vector<uint8_t> stream = qvr_test::read_stream(qvr_test::fixture("format_420_y8c8.hevc"));
    uint32_t damaged = 0;
    qvr_test::feed_and_drain(api, stream, [&] {
        const uint32_t word = api->control(api, 0, HEVC_CTRL_GET_EVENTS, nullptr, 0);
        damaged += (word & HEVC_EVENT_PICTURE_DAMAGED) != 0;
    });
    api->release(api);
    ASSERT_FALSE(seen.statuses.empty());
    for (const auto& [poc, code] : seen.statuses) {
        EXPECT_EQ(code, HEVC_STATUS_MIXED_REFERENCE) << "POC " << poc;
        EXPECT_NE(poc, 0);
    }
    EXPECT_GE(damaged, 1u);
}

// A decoded picture keeps its planes and the motion that temporal prediction of later pictures reads, one entry per
// 16x16 block; the motion field and unit words of its own decoding go back as it is finished, and a picture
// whose last reference has gone holds no block at all. In every threading model.
TEST(Picture, ADecodedPictureKeepsOnlyItsPlanesAndCollocatedMotion) {
    const std::vector<uint8_t> stream = qvr_test::read_stream(qvr_test::fixture("b_deblocked.hevc"));
    for (const int32_t model : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << "model " << model);
        hevc_dec_api_s* api = createDecoderHEVC(nullptr, nullptr, nullptr);
        ASSERT_NE(api, nullptr);
        api->control(api, static_cast<uint32_t>(model), HEVC_CTRL_SET_THREADING_MODEL, nullptr, 0);
        api->control(api, 3, HEVC_CTRL_SET_THREAD_COUNT, nullptr, 0);
        auto& core = *static_cast<decoder_c*>(hevc_dec_wrapper::from(api)->core());
        uint32_t shown = 0;
        qvr_test::feed_and_drain(api, stream, [&] {
            const picture_c* picture = core.pictures().delivered_picture;
            if (picture == nullptr || !qvr_test::picture_shown(api)) {
                return;
            }
            ++shown;
            ASSERT_NE(picture->coding_tree(), nullptr);
            EXPECT_NE(picture->plane(plane_y), nullptr);
            EXPECT_NE(picture->coding_tree()->collocated, nullptr);
            EXPECT_EQ(picture->coding_tree()->motion, nullptr);
            EXPECT_EQ(picture->coding_tree()->unit_words, nullptr);
        });
        EXPECT_EQ(shown, 9u);
        api->put(api, nullptr, 0);  // lets the last delivered picture go
        for (uint32_t i = 0; i < core.dpb().pool_count(); ++i) {
            const picture_c* picture = core.dpb().pool_picture(i);
            if (picture != nullptr && picture->state() == PICTURE_STATE_FREE) {
                EXPECT_EQ(picture->coding_tree(), nullptr) << "pool entry " << i;
            }
        }
        api->release(api);
    }
}

}  // namespace
}  // namespace dec_hevc_core
