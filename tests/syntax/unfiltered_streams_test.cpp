#include <gtest/gtest.h>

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
