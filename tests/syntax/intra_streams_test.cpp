/*
 * Decodes each listed fixture with a fresh decoder and judges it by the returned report alone.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/intra_stream_decoder.h"

namespace dec_hevc_core {
namespace {

// Intra streams without in-loop filtering decode to the picture hashes they carry.
TEST(IntraStreams, MatchTheirPictureHashes) {
    const char* const streams[] = {"intra_unfiltered.hevc"};
    for (const char* name : streams) {
        test::intra_stream_decoder decoder;
        const test::stream_report report = decoder.run(std::string(QVR_FIXTURES) + "/streams/" + name);
        EXPECT_FALSE(report.unsupported) << name;
        EXPECT_FALSE(report.slice_error) << name;
        // Without this, a run with 0 pictures and 0 hashes would pass the equality below.
        EXPECT_GT(report.hashes_checked, 0) << name;
        // Expects -1, the value for no mismatch; otherwise the message names the plane.
        EXPECT_EQ(report.first_mismatch, -1) << name << " plane " << report.mismatch_plane;
        // Ties the hash count to the picture count: 3 pictures with 2 hashes checked would fail.
        EXPECT_EQ(report.hashes_checked, report.pictures) << name;
        std::printf("%s: %d pictures, %d hashes\n", name, report.pictures, report.hashes_checked);
    }
}

}  // namespace
}  // namespace dec_hevc_core
