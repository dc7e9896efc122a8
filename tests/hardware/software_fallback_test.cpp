// Where no adapter can be used, asking for Direct3D 9Ex or Direct3D 11 decoding gives one warning through the
// message callback, status 2, and software decoding with the same output as without the request.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "../syntax/support/md5.h"
#include "fixture_output.h"
#include "host_reports.h"
#include "quorvane/hevc.h"

namespace {

struct Outcome : qvr_test::HostReports {
    std::string md5;
    int pictures = 0;
};

// Feeds the picture on offer, if there is one, into a hash that runs across the whole stream, so
// both the order of pictures and their samples affect the digest. A failed ASSERT here leaves only
// this function; decode() carries on with its loop.
void take_picture(hevc_dec_api_s* api, dec_hevc_core::test::md5& hash, Outcome& outcome) {
    const uint32_t events = api->control(api, 0, HEVC_CTRL_GET_EVENTS, nullptr, 0);
    const uint32_t shown = HEVC_EVENT_PICTURE | HEVC_EVENT_PICTURE_SHOWN;
    // Both bits must be set; with just one of them nothing is hashed or counted.
    if ((events & shown) != shown) {
        return;
    }
    hevc_plane_desc_s planes;
    std::memset(&planes, 0, sizeof planes);
    const hevc_sps_s* sps = nullptr;
    ASSERT_EQ(api->control(api, 0, HEVC_CTRL_GET_PLANES, &planes, sizeof planes), 0u);
    ASSERT_EQ(api->control(api, 0, HEVC_CTRL_GET_SPS, &sps, sizeof(hevc_sps_s)), 0u);
    ++outcome.pictures;
    const uint32_t chroma = sps->chroma_format_idc;
    // Format 0 is monochrome, so only luma is hashed. Format 1 halves chroma in both directions, 2
    // halves only the width, and 3 halves neither.
    for (uint32_t c = 0; c < (chroma == 0 ? 1u : 3u); ++c) {
        const uint32_t width = c == 0 || chroma == 3 ? planes.width : planes.width / 2;
        const uint32_t height = c == 0 || chroma != 1 ? planes.height : planes.height / 2;
        const uint32_t depth = c == 0 ? sps->bit_depth_luma : sps->bit_depth_chroma;
        // Samples deeper than 8 bits take two bytes, so a 10-bit row 64 samples wide is 128 bytes.
        // Hashing row by row keeps any stride padding out of the digest.
        const size_t row = size_t{width} * (depth > 8 ? 2 : 1);
        for (uint32_t y = 0; y < height; ++y) {
            // The signed cast keeps the offset correct if a stride is negative; plain uint32_t
            // arithmetic would wrap.
            hash.update({planes.plane[c] + static_cast<ptrdiff_t>(y) * planes.stride[c], row});
        }
    }
}

Outcome decode(const std::string& name, uint32_t acceleration) {
    const std::vector<uint8_t> stream = qvr_test::read_fixture(name);
    Outcome outcome;
    hevc_host_callbacks_s host;
    std::memset(&host, 0, sizeof host);
    // The decoder is given a pointer to this local, so it has to be released before the function
    // returns.
    host.context = &outcome;
    host.message = qvr_test::HostReports::message;
    hevc_event_callbacks_s events;
    std::memset(&events, 0, sizeof events);
    events.status = qvr_test::HostReports::status;
    hevc_dec_api_s* api = createDecoderHEVC(&host, &events, nullptr);
    EXPECT_NE(api, nullptr);
    if (api == nullptr) {
        return outcome;
    }
    EXPECT_EQ(api->control(api, acceleration, HEVC_CTRL_SET_ACCELERATION, nullptr, 0), 0u);
    dec_hevc_core::test::md5 hash;
    size_t offset = 0;
    // put() may take only part of the data, so the offset advances by what it reports, and a
    // picture is looked for after each call.
    while (offset < stream.size()) {
        const uint32_t taken = api->put(api, stream.data() + offset, static_cast<uint32_t>(stream.size() - offset));
        offset += taken;
        take_picture(api, hash, outcome);
        // Taking no bytes is not an end in itself; the loop stops early only if the fatal bit is
        // set too.
        if (taken == 0 && (api->control(api, 0, HEVC_CTRL_GET_EVENTS, nullptr, 0) & HEVC_EVENT_FATAL) != 0) {
            break;
        }
    }
    // Empty input drains the pictures still held, until put() returns 0. The guard ends the loop
    // after 10000 rounds if that never happens.
    for (int guard = 0; guard < 10000 && api->put(api, nullptr, 0) != 0; ++guard) {
        take_picture(api, hash, outcome);
    }
    api->release(api);
    outcome.md5 = qvr_test::hex(hash.finish());
    return outcome;
}

bool is_fallback_warning(const std::string& message) {
    const std::string head = "Warning: ";
    const std::string tail = " (fallback to CPU)";
    // The size check demands some text between head and tail. Without it "Warning: (fallback to
    // CPU)" would pass, as the two can share one space.
    return message.size() > head.size() + tail.size() && message.starts_with(head) && message.ends_with(tail);
}

TEST(SoftwareFallback, AdapterRequestsWithoutAnAdapterDecodeInSoftware) {
    for (const char* name : {"cropped.hevc", "slices.hevc", "hdr_pq_10bit.hevc", "long_term.hevc"}) {
        for (const uint32_t acceleration : {1u, 2u}) {
            const Outcome outcome = decode(name, acceleration);
            // Must be an ASSERT, since the next line reads messages[0].
            ASSERT_EQ(outcome.messages.size(), 1u) << name << " " << acceleration;
            EXPECT_TRUE(is_fallback_warning(outcome.messages[0])) << outcome.messages[0];
            EXPECT_EQ(std::count(outcome.statuses.begin(), outcome.statuses.end(), HEVC_STATUS_FALLBACK), 1)
                << name << " " << acceleration;
            EXPECT_EQ(outcome.md5, qvr_test::expected_md5(name)) << name << " " << acceleration;
        }
    }
}

TEST(SoftwareFallback, OtherAccelerationValuesDecodeInSoftwareSilently) {
    for (const uint32_t acceleration : {0u, 3u, 0xffffffffu}) {
        const Outcome outcome = decode("slices.hevc", acceleration);
        EXPECT_TRUE(outcome.messages.empty()) << acceleration;
        // Stricter than the adapter test, which counts just the fallback status: here no status of
        // any kind may arrive.
        EXPECT_TRUE(outcome.statuses.empty()) << acceleration;
        EXPECT_EQ(outcome.md5, qvr_test::expected_md5("slices.hevc")) << acceleration;
    }
}

}  // namespace
