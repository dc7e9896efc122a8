// Every allocation of a short decode, failed in turn, under each threading model and with the pictures fetched
// both as the decoder's planes and converted into a host FourCC: the decoder must carry on or report, never let
// an exception out or keep a block after its release.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "../../fuzz/decoder_driver.h"
#include "decode_harness.h"

namespace {

struct SweepCase {
    const char* stream;
    uint8_t model;
    const char* fourcc;  // null: the decoder's own planes
};

// The header's FourCC selector: row + 1 of the converter's FourCC table, 0 for the decoder's own planes.
uint8_t fourcc_selector(const char* name) {
    if (name == nullptr) {
        return 0;
    }
    const uint32_t code = quorvane::colour::fourcc(name);
    for (size_t row = 0; row < quorvane::colour::fourcc_info_rows; ++row) {
        if (quorvane::colour::fourcc_info_table[row].code == code) {
            return static_cast<uint8_t>(row + 1);
        }
    }
    return 0;
}

class AllocationFailure : public ::testing::TestWithParam<SweepCase> {};

TEST_P(AllocationFailure, EveryFailedAllocationIsSurvivedWithoutLeaks) {
    const SweepCase& c = GetParam();
    std::vector<uint8_t> input(qvr_fuzz::decoder_header_bytes, 0);
    input[0] = c.model;
    input[3] = fourcc_selector(c.fourcc);
    const std::vector<uint8_t> stream = qvr_test::read_stream(qvr_test::fixture(c.stream));
    input.insert(input.end(), stream.begin(), stream.end());

    qvr_fuzz::DecoderDriver clean(input.data(), input.size());
    const qvr_fuzz::DecoderRun expected = clean.run();
    ASSERT_TRUE(expected.created);
    ASSERT_GT(expected.pictures, 0u);
    EXPECT_EQ(clean.allocator().live_bytes(), 0u);
    const uint64_t allocations = clean.allocator().allocations();
    // Decoders with worker threads are slow to create and release, so those sweeps sample the allocations
    // (--allocation_samples=N samples more of them in a long run).
    const uint64_t samples = qvr_test::command_line_count("allocation_samples", 48);
    const uint64_t step = c.model == 0 ? 1 : std::max<uint64_t>(1, allocations / std::max<uint64_t>(1, samples));
    uint64_t failed = 0;
    for (uint64_t ordinal = 0; ordinal < allocations; ordinal += step, ++failed) {
        SCOPED_TRACE("allocation " + std::to_string(ordinal) + " of " + std::to_string(allocations));
        for (const bool sticky : {false, true}) {
            qvr_fuzz::DecoderDriver driver(input.data(), input.size());
            driver.allocator().fail_at(ordinal, sticky);
            const qvr_fuzz::DecoderRun run = driver.run();
            EXPECT_EQ(driver.allocator().live_bytes(), 0u) << (sticky ? "every allocation from here failed" : "");
            EXPECT_LE(run.pictures, expected.pictures);
        }
    }
    std::printf("sweep: %s, model %u, %s: %llu allocations, %llu of them failed in turn, once and from there on\n",
                c.stream, c.model, c.fourcc == nullptr ? "own planes" : c.fourcc,
                static_cast<unsigned long long>(allocations), static_cast<unsigned long long>(failed));
}

INSTANTIATE_TEST_SUITE_P(Models, AllocationFailure,
                         ::testing::Values(SweepCase{"size_8x8.hevc", 0, nullptr},
                                           SweepCase{"size_8x8.hevc", 0, "BGRA"}, SweepCase{"qp_51.hevc", 1, nullptr},
                                           SweepCase{"qp_51.hevc", 2, "NV12"}));

}  // namespace
