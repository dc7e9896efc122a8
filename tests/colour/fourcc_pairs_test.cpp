// Every pair of the FourCC table through the decoder's entry of the converter: each converts, and a request that
// route planning cannot serve is refused with a message that says why.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "colour/converter.h"
#include "frame_buffer.h"
#include "message_log.h"

namespace quorvane::colour {
namespace {

using testing::frame_buffer;
using testing::message_log;

constexpr std::uint32_t four_planes_code = 0x10594150u;  // a FourCC of the table that the frame records cannot hold

TEST(FourccPairs, EveryPairOfTheTableConverts) {
    message_log log;
    pxc_host_callbacks host = log.host();
    pxc_master_t* master = pxc_create_for_decoder(&host);
    ASSERT_NE(master, nullptr);
    // Neighbours of one family and depth share the X'Y'Z' tables that one handle keeps between requests, so that
    // the walk builds each of them a few times rather than once a pair.
    std::vector<const fourcc_info*> rows;
    for (const fourcc_info& row : fourcc_info_table) {
        if (row.code != four_planes_code) {
            rows.push_back(&row);
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [](const fourcc_info* a, const fourcc_info* b) {
        return std::pair(a->family, a->bits) < std::pair(b->family, b->bits);
    });
    int converted = 0;
    const auto convert = [&](const fourcc_info& from, const fourcc_info& to) {
        frame_buffer source(from.code, 64, 16), destination(to.code, 64, 16);
        pxc_frame_t d = destination.frame(), s = source.frame();
        pxc_settings_t settings{};
        settings.flags = pxc_flag_single_job;
        log.clear();
        const int r = pxc_convert_decoded_frame(master, &d, &s, &settings);
        EXPECT_EQ(r, pxc_ok) << from.name.data() << " to " << to.name.data() << ": "
                             << (log.errors.empty() ? std::string("no message") : log.errors.back());
        EXPECT_TRUE(destination.guards_intact()) << from.name.data() << " to " << to.name.data();
        converted += r == pxc_ok ? 1 : 0;
    };
    // Into X'Y'Z' with the destination fixed, out of it with the source fixed.
    for (const fourcc_info* to : rows) {
        for (const fourcc_info* from : rows) {
            if (from->family != fourcc_family::xyz) {
                convert(*from, *to);
            }
        }
    }
    for (const fourcc_info* from : rows) {
        if (from->family == fourcc_family::xyz) {
            for (const fourcc_info* to : rows) {
                convert(*from, *to);
            }
        }
    }
    pxc_master_destroy(master);
    EXPECT_EQ(converted, static_cast<int>(rows.size() * rows.size()));
}

// The refusals of route planning: picture adjustments and overlays that meet planar RGB, which no step turns into
// YUV before them.
TEST(FourccPairs, RefusedRequestsSayWhy) {
    const std::uint8_t ink[64 * 4] = {};
    pxc_overlay_t overlay{nullptr, OVERLAY_OSD, ink, 0, 0, 64, 4};
    struct refusal {
        const char* source;
        std::int32_t brightness, sharpness;
        pxc_overlay_t* overlays;
        const char* because;
    };
    const refusal refusals[] = {
        {"R24P", 20, 0, nullptr, "brightness and sharpness change YUV only"},
        {"R48P", 0, 30, nullptr, "brightness and sharpness change YUV only"},
        {"R24P", 0, 0, &overlay, "overlays are blended into planar YUV only"},
    };
    for (const refusal& r : refusals) {
        message_log log;
        pxc_host_callbacks host = log.host();
        pxc_master_t* master = pxc_create_for_decoder(&host);
        frame_buffer source(r.source, 64, 16), destination("BGRA", 64, 16);
        pxc_frame_t d = destination.frame(), s = source.frame();
        pxc_settings_t settings{};
        settings.brightness = r.brightness;
        settings.sharpness = r.sharpness;
        settings.overlays = r.overlays;
        EXPECT_EQ(pxc_convert_decoded_frame(master, &d, &s, &settings), pxc_refused) << r.source;
        ASSERT_FALSE(log.errors.empty()) << r.source;
        EXPECT_NE(log.errors.back().find(r.because), std::string::npos) << log.errors.back();
        pxc_master_destroy(master);
    }
}

}  // namespace
}  // namespace quorvane::colour
