// The host's loop-filter, speed and quality controls, through the public interface: every shown picture's samples
// are kept, so that pictures can be compared one by one with a decoding at the default settings.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../api/decode_harness.h"
#include "quorvane/hevc.h"

namespace quorvane::filters {
namespace {

struct shown_picture {
    int poc = 0;
    int nal_unit_type = 0;
    std::vector<std::uint8_t> samples;  // Y, Cb and Cr, cropped, row after row
};

struct decoding {
    std::vector<shown_picture> pictures;
    bool fatal = false;
};

void keep_samples(hevc_dec_api_s* api, const qvr_test::OutputPicture& output, decoding& d) {
    if ((output.events & HEVC_EVENT_PICTURE_SHOWN) == 0) {
        return;
    }
    shown_picture picture{output.poc, output.nal_unit_type, {}};
    d.fatal = d.fatal || !qvr_test::visit_picture_rows(api, [&](const std::uint8_t* row, size_t bytes) {
                  picture.samples.insert(picture.samples.end(), row, row + bytes);
              });
    d.pictures.push_back(std::move(picture));
}

// Decodes a fixture on one thread with the controls that `configure` sends before the first byte.
decoding decode(const std::string& name, const std::function<void(hevc_dec_api_s*)>& configure = {}) {
    const auto single_thread_then_configure = [&configure](hevc_dec_api_s* api) {
        ASSERT_EQ(api->control(api, 0, HEVC_CTRL_SET_THREADING_MODEL, nullptr, 0), 0u);
        if (configure) {
            configure(api);
        }
    };
    decoding d;
    const qvr_test::DecodeResult result = qvr_test::decode(
        qvr_test::read_stream(qvr_test::fixture(name)), [](size_t remaining) { return remaining; }, nullptr,
        single_thread_then_configure,
        [&d](hevc_dec_api_s* api, const qvr_test::OutputPicture& output) { keep_samples(api, output, d); });
    d.fatal = d.fatal || result.fatal;
    return d;
}

std::function<void(hevc_dec_api_s*)> with(std::vector<std::pair<uint32_t, uint32_t>> controls) {
    return [controls](hevc_dec_api_s* api) {
        for (const auto& [command, value] : controls) {
            ASSERT_EQ(api->control(api, value, command, nullptr, 0), 0u) << std::hex << command;
        }
    };
}

// A sub-layer non-reference picture (TRAIL_N, TSA_N, ..., RASL_N): no later picture predicts from it.
bool non_reference(const shown_picture& picture) {
    return picture.nal_unit_type < 16 && picture.nal_unit_type % 2 == 0;
}

// How many pictures of `got` differ from `want`; both must show the same pictures.
int differing(const decoding& got, const decoding& want) {
    EXPECT_FALSE(got.fatal);
    EXPECT_EQ(got.pictures.size(), want.pictures.size());
    int count = 0;
    for (size_t i = 0; i < std::min(got.pictures.size(), want.pictures.size()); ++i) {
        EXPECT_EQ(got.pictures[i].poc, want.pictures[i].poc);
        count += got.pictures[i].samples != want.pictures[i].samples;
    }
    return count;
}

// This stream deblocks and applies SAO, and holds non-reference pictures between reference ones.
constexpr const char* filtered_stream = "streaming_slow.hevc";

// "Reference pictures only" filters exactly the pictures that others predict from: those stay as the default
// decoding gives them, since everything they are predicted from is filtered as usual, and the others lose their
// filters. The quality preset 1 means the same.
TEST(host_filter_controls, filter_reference_pictures_only_when_asked) {
    const decoding normal = decode(filtered_stream);
    ASSERT_FALSE(normal.fatal);
    for (const auto& controls : {with({{HEVC_CTRL_SET_LOOP_FILTER_MODE, 2}}),
                                 with({{HEVC_CTRL_SET_DEBLOCKING_MODE, 2}, {HEVC_CTRL_SET_SAO_MODE, 2}}),
                                 with({{HEVC_CTRL_SET_QUALITY_PRESET, 1}})}) {
        const decoding d = decode(filtered_stream, controls);
        int non_reference_changed = 0;
        differing(d, normal);
        for (size_t i = 0; i < d.pictures.size() && i < normal.pictures.size(); ++i) {
            const bool same = d.pictures[i].samples == normal.pictures[i].samples;
            if (non_reference(normal.pictures[i])) {
                non_reference_changed += !same;
            } else {
                EXPECT_TRUE(same) << "reference picture " << normal.pictures[i].poc;
            }
        }
        EXPECT_GT(non_reference_changed, 0);
    }
}

// Switching off a filter that the stream does not use changes nothing; switching off one that it uses changes
// every picture from the first, since later pictures predict from the unfiltered ones.
TEST(host_filter_controls, switch_off_only_the_filter_they_name) {
    struct switch_case {
        const char* stream;
        uint32_t command;
        bool stream_uses_it;
    };
    const switch_case cases[] = {
        {"intra_deblocked.hevc", HEVC_CTRL_SET_SAO_MODE, false},
        {"intra_deblocked.hevc", HEVC_CTRL_SET_DEBLOCKING_MODE, true},
        {"b_sao_only.hevc", HEVC_CTRL_SET_DEBLOCKING_MODE, false},
        {"b_sao_only.hevc", HEVC_CTRL_SET_SAO_MODE, true},
        {"b_unfiltered.hevc", HEVC_CTRL_SET_LOOP_FILTER_MODE, false},
        {filtered_stream, HEVC_CTRL_SET_DEBLOCKING_MODE, true},
        {filtered_stream, HEVC_CTRL_SET_SAO_MODE, true},
    };
    for (const switch_case& c : cases) {
        SCOPED_TRACE(std::string(c.stream) + " control " + std::to_string(c.command));
        const decoding normal = decode(c.stream);
        const decoding off = decode(c.stream, with({{c.command, 0}}));
        const int changed = differing(off, normal);
        EXPECT_EQ(changed, c.stream_uses_it ? static_cast<int>(normal.pictures.size()) : 0);
    }
}

// Speed levels round motion vectors, so they change inter pictures and never the first, intra one; quality
// presets 2 to 4 are the loop filters off with speed levels 0 to 2.
TEST(host_filter_controls, speed_and_quality_presets_do_what_they_name) {
    const decoding normal = decode(filtered_stream);
    EXPECT_EQ(differing(decode(filtered_stream, with({{HEVC_CTRL_SET_SPEED_LEVEL, 0}})), normal), 0);
    for (uint32_t speed = 1; speed <= 2; ++speed) {
        const decoding fast = decode(filtered_stream, with({{HEVC_CTRL_SET_SPEED_LEVEL, speed}}));
        EXPECT_GT(differing(fast, normal), 0) << speed;
        ASSERT_FALSE(fast.pictures.empty());
        EXPECT_EQ(fast.pictures[0].samples, normal.pictures[0].samples) << speed;
    }
    for (uint32_t preset = 2; preset <= 4; ++preset) {
        const decoding by_preset = decode(filtered_stream, with({{HEVC_CTRL_SET_QUALITY_PRESET, preset}}));
        const decoding by_parts = decode(
            filtered_stream, with({{HEVC_CTRL_SET_LOOP_FILTER_MODE, 0}, {HEVC_CTRL_SET_SPEED_LEVEL, preset - 2}}));
        EXPECT_EQ(differing(by_preset, by_parts), 0) << preset;
        EXPECT_GT(differing(by_preset, normal), 0) << preset;
    }
    EXPECT_EQ(differing(decode(filtered_stream,
                               with({{HEVC_CTRL_SET_LOOP_FILTER_MODE, 0}, {HEVC_CTRL_SET_QUALITY_PRESET, 7}})),
                        normal),
              0);
}

}  // namespace
}  // namespace quorvane::filters
