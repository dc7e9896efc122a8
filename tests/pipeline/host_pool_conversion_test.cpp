// Conversions into a host's frame on a worker pool of the host's: the converter's helpers wait for the done events
// of their items, which the host's pool sets.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../api/decode_harness.h"
#include "host_pool.h"
#include "quorvane/hevc.h"

namespace {

constexpr uint32_t frame_width = 1280;
constexpr uint32_t frame_height = 720;

// Every shown picture of the stream converted to BGRA of frame_width x frame_height, on the given pool (or on the
// decoder's own with four threads when there is none).
std::vector<std::vector<uint8_t>> converted_pictures(const std::vector<uint8_t>& stream, void* pool) {
    hevc_create_settings_ext_s extension;
    std::memset(&extension, 0, sizeof extension);
    extension.thread_pool = static_cast<qvr_host_pool_s*>(pool);
    hevc_create_settings_s create;
    std::memset(&create, 0, sizeof create);
    create.numa_nodes = ~uint64_t{0};
    create.ext = &extension;
    hevc_dec_api_s* api = createDecoderHEVC(nullptr, nullptr, &create);
    EXPECT_NE(api, nullptr);
    if (api == nullptr) {
        return {};
    }
    if (pool == nullptr) {
        api->control(api, 4, HEVC_CTRL_SET_THREAD_COUNT, nullptr, 0);
    }
    std::vector<std::vector<uint8_t>> frames;
    const auto take = [&] {
        const uint32_t events = api->control(api, 0, HEVC_CTRL_GET_EVENTS, nullptr, 0);
        if ((events & (HEVC_EVENT_PICTURE | HEVC_EVENT_PICTURE_SHOWN)) !=
            (HEVC_EVENT_PICTURE | HEVC_EVENT_PICTURE_SHOWN)) {
            return;
        }
        std::vector<uint8_t>& frame = frames.emplace_back(size_t{4} * frame_width * frame_height);
        hevc_plane_desc_s planes;
        std::memset(&planes, 0, sizeof planes);
        planes.width = frame_width;
        planes.height = frame_height;
        planes.fourcc = HEVC_FOURCC_BGRA;
        planes.plane[0] = frame.data();
        planes.stride[0] = 4 * frame_width;
        planes.range_mode = HEVC_RANGE_TO_FULL;
        EXPECT_EQ(api->control(api, 0, HEVC_CTRL_GET_PLANES, &planes, sizeof planes), 0u);
    };
    size_t offset = 0;
    while (offset < stream.size()) {
        offset += api->put(api, stream.data() + offset, static_cast<uint32_t>(stream.size() - offset));
        take();
    }
    while (api->put(api, nullptr, 0) != 0) {
        take();
    }
    take();
    api->release(api);
    return frames;
}

TEST(HostPoolConversion, ConvertsAsTheDecodersOwnPoolDoes) {
    const std::vector<uint8_t> stream = qvr_test::read_stream(qvr_test::fixture("intra.hevc"));
    const std::vector<std::vector<uint8_t>> expected = converted_pictures(stream, nullptr);
    ASSERT_FALSE(expected.empty());
    for (const uint32_t threads : {4u, 0u}) {
        SCOPED_TRACE(threads == 0 ? "inline" : "shuffled");
        qvr_test::HostPool pool(threads);
        EXPECT_EQ(converted_pictures(stream, pool.handle()), expected);
    }
}

}  // namespace
