// What the decoder does with streams as some encoders write them: entry points that do not match the substreams
// of a slice segment (hints for parallel decoding, so the substreams are decoded in order), and a first slice
// segment header that cannot be used (reported, not dropped in silence). The fixtures' samples are checked with
// every other fixture's; this file holds what the host is told.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "decode_harness.h"

namespace {

size_t count_starting(const std::vector<std::string>& messages, const std::string& start) {
    return static_cast<size_t>(std::count_if(messages.begin(), messages.end(),
                                             [&](const std::string& message) { return message.rfind(start, 0) == 0; }));
}

qvr_test::DecodeResult decode_with_messages(const std::vector<uint8_t>& stream, uint32_t model) {
    hevc_host_callbacks_s host;
    std::memset(&host, 0, sizeof host);
    host.message = qvr_test::record_message;
    return qvr_test::decode(
        stream, [](size_t remaining) { return remaining; }, &host,
        [model](hevc_dec_api_s* api) {
            api->control(api, model, HEVC_CTRL_SET_THREADING_MODEL, nullptr, 0);
            api->control(api, 4, HEVC_CTRL_SET_THREAD_COUNT, nullptr, 0);
        });
}

TEST(StreamHints, EntryPointsThatMissTheSubstreamsDecodeInOrderWithOneWarning) {
    // One entry point more than each slice segment has CTU rows, and none for segments of several rows or tiles.
    for (const char* name : {"wavefront_extra_entry_points.hevc", "wavefront_without_entry_points.hevc",
                             "tiles_without_entry_points.hevc"}) {
        const std::vector<uint8_t> stream = qvr_test::read_stream(qvr_test::fixture(name));
        for (uint32_t model : {0u, 1u, 2u}) {
            SCOPED_TRACE(std::string(name) + ", threading model " + std::to_string(model));
            const qvr_test::DecodeResult result = decode_with_messages(stream, model);
            EXPECT_EQ(result.shown(), std::string(name).starts_with("tiles") ? 5u : 9u);
            EXPECT_TRUE(result.statuses.empty());
            EXPECT_EQ(count_starting(result.messages, "Warning: the entry points of a slice segment"), 1u);
        }
    }
}

TEST(StreamHints, StreamsWhoseEntryPointsMatchSayNothing) {
    for (const char* name : {"wavefront_segments.hevc", "tiles.hevc"}) {
        SCOPED_TRACE(name);
        const qvr_test::DecodeResult result = decode_with_messages(qvr_test::read_stream(qvr_test::fixture(name)), 2);
        EXPECT_TRUE(result.messages.empty());
    }
}

TEST(StreamHints, AFirstSliceSegmentWithoutItsParameterSetIsReportedByName) {
    // Without its PPS (or the SPS that the PPS names), as after a seek, every picture's first slice segment header
    // is refused, and the warning names the set that never arrived.
    const std::vector<uint8_t> stream = qvr_test::read_stream(qvr_test::fixture("intra.hevc"));
    struct Case {
        uint32_t dropped_type;
        const char* text;
    };
    const Case cases[] = {
        {34, "Warning: a picture refers to PPS 0, which has not arrived; the picture is dropped"},
        {33, "Warning: a picture refers to SPS 0, which has not arrived; the picture is dropped"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> without;
        for (size_t i = 0; i < stream.size();) {
            size_t next = i + 3;
            while (next + 3 <= stream.size() &&
                   !(stream[next] == 0 && stream[next + 1] == 0 && stream[next + 2] == 1)) {
                ++next;
            }
            next = std::min(next, stream.size());
            const bool dropped = i + 3 < stream.size() && ((stream[i + 3] >> 1) & 0x3f) == c.dropped_type;
            if (!dropped) {
                without.insert(without.end(), stream.begin() + static_cast<std::ptrdiff_t>(i),
                               stream.begin() + static_cast<std::ptrdiff_t>(next));
            }
            i = next;
        }
        ASSERT_LT(without.size(), stream.size());
        const qvr_test::DecodeResult result = decode_with_messages(without, 0);
        EXPECT_EQ(result.shown(), 0u);
        ASSERT_FALSE(result.statuses.empty());
        EXPECT_TRUE(std::all_of(result.statuses.begin(), result.statuses.end(),
                                [](uint32_t code) { return code == HEVC_STATUS_SLICE_LOST; }));
        EXPECT_EQ(count_starting(result.messages, c.text), result.statuses.size()) << c.text;
        EXPECT_EQ(result.messages.size(), result.statuses.size()) << c.text;
    }
}

}  // namespace
