// Asynchronous output: pictures reach the host's output callback from the output thread, in the same order and
// number as synchronous output gives them.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "decode_harness.h"

namespace {

// Decodes fixture streams with asynchronous output on and compares the POCs reaching the output
// callback with those a synchronous decode shows. The decoder gets a Collected as host context;
// the callback appends to it under its mutex, and the list is copied out after the release. A hook
// run after each put lets a test issue controls in the middle of the stream.
struct Collected {
    std::mutex mutex;
    std::vector<int32_t> shown;
};

void collect(void* context, hevc_picture_record_s* record) {
    auto* collected = static_cast<Collected*>(context);
    std::lock_guard lock(collected->mutex);
    // Pictures marked not shown are dropped here, as the synchronous side drops those without
    // HEVC_EVENT_PICTURE_SHOWN.
    if (record->not_shown == 0) {
        collected->shown.push_back(record->poc);
    }
}

std::vector<int32_t> decode_async(const std::vector<uint8_t>& stream,
                                  const std::function<void(hevc_dec_api_s*, uint32_t)>& after_put = nullptr) {
    Collected collected;
    hevc_host_callbacks_s host;
    std::memset(&host, 0, sizeof host);
    host.context = &collected;
    hevc_event_callbacks_s events;
    std::memset(&events, 0, sizeof events);
    events.picture_output = collect;
    hevc_dec_api_s* api = createDecoderHEVC(&host, &events, nullptr);
    // Set before the first put, so that no picture precedes the switch.
    EXPECT_EQ(api->control(api, 1, HEVC_CTRL_SET_ASYNC_OUTPUT, nullptr, 0), 0u);
    size_t offset = 0;
    for (uint32_t put = 0; offset < stream.size(); ++put) {
        // put may take fewer bytes than offered, so the offset moves by its result.
        offset += api->put(api, stream.data() + offset,
                           static_cast<uint32_t>(std::min<size_t>(stream.size() - offset, 4096)));
        if (after_put) {
            after_put(api, put);
        }
    }
    while (api->put(api, nullptr, 0) != 0) {
    }
    // The release precedes the copy: a picture delivered after the copy would be missing from the
    // result.
    api->release(api);
    std::lock_guard lock(collected.mutex);
    return collected.shown;
}

TEST(AsyncOutput, DeliversWhatSynchronousOutputDelivers) {
    for (const char* name : {"b_unfiltered.hevc", "open_gop.hevc", "output_flag.hevc", "poc_wrap.hevc"}) {
        const std::vector<uint8_t> stream = qvr_test::read_stream(qvr_test::fixture(name));
        const qvr_test::DecodeResult sync = qvr_test::decode_whole(stream);
        std::vector<int32_t> expected;
        for (const qvr_test::OutputPicture& picture : sync.pictures) {
            if ((picture.events & HEVC_EVENT_PICTURE_SHOWN) != 0) {
                expected.push_back(picture.poc);
            }
        }
        EXPECT_EQ(decode_async(stream), expected) << name;
    }
}

// The host may switch the field mode while the output thread delivers; frame pictures come out as before.
TEST(AsyncOutput, TakesFieldModeChangesWhileDelivering) {
    const std::vector<uint8_t> stream = qvr_test::read_stream(qvr_test::fixture("b_unfiltered.hevc"));
    const std::vector<int32_t> expected = decode_async(stream);
    const std::vector<int32_t> toggled = decode_async(stream, [](hevc_dec_api_s* api, uint32_t put) {
        // Put 0 sends mode 0, put 1 mode 1, put 2 mode 0 again.
        EXPECT_EQ(api->control(api, put % 2, HEVC_CTRL_SET_FIELD_MODE, nullptr, 0), 0u);
    });
    EXPECT_EQ(toggled, expected);
}

}  // namespace
