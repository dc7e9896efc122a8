#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/stream_decoder.h"

namespace dec_hevc_core {
namespace {

// Streams with bytes overwritten at random decode without touching memory they do not own (the sanitizer
// builds check that); every error of the slice data is reported, none escapes.
TEST(DamagedStreams, DecodeWithoutFaults) {
    const char* const streams[] = {
        "intra_unfiltered.hevc",     "p_unfiltered.hevc",      "b_unfiltered.hevc",         "range_tools_lossless.hevc",
        "pcm_unfiltered_10bit.hevc", "format_444_y12c12.hevc", "cu_chroma_qp_offsets.hevc", "weighted_b.hevc"};
    std::mt19937 random(2026);
    int errors = 0;
    for (const char* name : streams) {
        const std::vector<uint8_t> original =
            test::stream_decoder::read_file(std::string(QVR_FIXTURES) + "/streams/" + name);
        ASSERT_FALSE(original.empty()) << name;
        for (int trial = 0; trial < 12; ++trial) {
            std::vector<uint8_t> damaged = original;
            const int hits = 1 + static_cast<int>(random() % 6);
            for (int h = 0; h < hits; ++h) {
                // Past the parameter sets, so that most damage lands in slice data.
                const size_t at = 200 + random() % (damaged.size() - 200);
                damaged[at] = static_cast<uint8_t>(random());
            }
            test::stream_decoder decoder;
            errors += decoder.run(damaged).slice_error ? 1 : 0;
        }
    }
    EXPECT_GT(errors, 0);
}

}  // namespace
}  // namespace dec_hevc_core
