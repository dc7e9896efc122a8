#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/stream_decoder.h"

namespace dec_hevc_core {
namespace {

// Streams whose pictures need no in-loop filtering (filters off, or lossless) decode to the picture hashes they
// carry, every picture of them.
TEST(UnfilteredStreams, MatchTheirPictureHashes) {
    const char* const streams[] = {
        "intra_unfiltered.hevc", "p_unfiltered.hevc", "b_unfiltered.hevc",        "qp_0.hevc",
        "lossless.hevc",         "size_8x8.hevc",     "range_tools_lossless.hevc"};
    for (const char* name : streams) {
        test::stream_decoder decoder;
        const test::stream_report report = decoder.run(std::string(QVR_FIXTURES) + "/streams/" + name);
        EXPECT_FALSE(report.unsupported) << name;
        EXPECT_FALSE(report.slice_error) << name;
        EXPECT_GT(report.hashes_checked, 0) << name;
        EXPECT_EQ(report.first_mismatch, -1) << name << " plane " << report.mismatch_plane;
        EXPECT_EQ(report.hashes_checked, report.pictures) << name;
    }
}

}  // namespace
}  // namespace dec_hevc_core

namespace dec_hevc_core {
namespace {

// Every fixture without tiles or wavefronts parses to its end: each slice segment ends exactly where the next
// one starts, and no slice data error is raised. (Most need the in-loop filters for their picture hashes.)
TEST(SliceDataFixtures, ParseToTheirEndWithoutErrors) {
    int parsed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(QVR_FIXTURES) + "/streams")) {
        if (entry.path().extension() != ".hevc") {
            continue;
        }
        test::stream_decoder decoder;
        const test::stream_report report = decoder.run(entry.path().string());
        if (report.unsupported) {
            continue;
        }
        EXPECT_FALSE(report.slice_error) << entry.path().filename();
        EXPECT_EQ(report.hashes_checked, report.pictures) << entry.path().filename();
        ++parsed;
    }
    EXPECT_GT(parsed, 80);
}

}  // namespace
}  // namespace dec_hevc_core
