// pred_weight_table(): the order of its flags and values, the derived chroma offsets and the denominator limits.
#include <gtest/gtest.h>

#include <cstring>

#include "../support/bit_writer.h"
#include "core/slice_header.h"

namespace dec_hevc_core {
namespace {

using qvr_test::bit_writer;
using qvr_test::reader_buffer;

// Holds the few SPS and slice header fields these tests set and runs parse_pred_weight_table() on
// them. A P slice has weights for list 0 only, and 4:2:0 chroma puts a chroma denominator and
// chroma flags in the syntax. Results stay in header after the call, where the tests read them as
// pred_weight[list][entry].component[c].
struct weight_parse {
    hevc_sps_s sps;
    hevc_slice_hdr_s header;

    explicit weight_parse(int depth) {
        std::memset(&sps, 0, sizeof sps);
        std::memset(&header, 0, sizeof header);
        sps.chroma_format_idc = 1;
        sps.bit_depth_luma = static_cast<std::uint8_t>(depth);
        sps.bit_depth_chroma = static_cast<std::uint8_t>(depth);
        header.slice_type = HEVC_SLICE_P;
        header.num_ref_idx_active[0] = 2;
    }

    bool parse(const bit_writer& w) {
        reader_buffer buffer(w.data());
        bitstream_s reader;
        bitstream_init(&reader, buffer.data(), 0, buffer.length());
        // The error frame turns a refusal inside the parser into false, which the denominator
        // tests rely on.
        return run_in_error_frame([&] { parse_pred_weight_table(header, reader, sps); });
    }
};

// Two references: luma weighted on the first, chroma on the second.
bit_writer two_references(std::int64_t chroma_denom_delta) {
    bit_writer w;
    // With a delta of -1 the denominators are 6 for luma and 6 - 1 = 5 for chroma, so a weight of
    // 1.0 is 64 for luma and 32 for chroma.
    w.ue(6).se(chroma_denom_delta);
    // The flags of both entries come before any value, and only a set flag brings values: entry 0
    // carries no chroma deltas and entry 1 no luma ones.
    w.u(1, 1).u(1, 0);              // luma_weight_l0_flag of both entries
    w.u(1, 0).u(1, 1);              // chroma_weight_l0_flag of both entries
    w.se(3).se(-5);                 // entry 0: delta_luma_weight, luma_offset
    w.se(2).se(10).se(-2).se(-10);  // entry 1: Cb and Cr weight and offset deltas
    w.trailing_bits();
    return w;
}

TEST(PredWeightTable, ReadsFlagsFirstThenTheValuesOfEachEntry) {
    weight_parse p(8);
    ASSERT_TRUE(p.parse(two_references(-1)));
    const hevc_wp_param_s& luma0 = p.header.pred_weight[0][0].component[0];
    EXPECT_EQ(luma0.flag, 1);
    // The coded weight is a delta to 1.0: 64 + 3 = 67.
    EXPECT_EQ(luma0.weight, 67);
    EXPECT_EQ(luma0.offset, -5);
    EXPECT_EQ(luma0.log2_denom, 6);
    // The shift adds the 14-bit intermediate precision to the denominator: 6 + (14 - 8) = 12.
    // Rounding is half of that step, 1 << 11 = 2048.
    EXPECT_EQ(luma0.log2_wd, 12);
    EXPECT_EQ(luma0.rounding, 2048);
    const hevc_wp_param_s& luma1 = p.header.pred_weight[0][1].component[0];
    EXPECT_EQ(luma1.flag, 0);
    EXPECT_EQ(luma1.weight, 64);
    EXPECT_EQ(luma1.offset, 0);
    const hevc_wp_param_s& cb1 = p.header.pred_weight[0][1].component[1];
    const hevc_wp_param_s& cr1 = p.header.pred_weight[0][1].component[2];
    EXPECT_EQ(cb1.log2_denom, 5);
    EXPECT_EQ(cb1.weight, 34);
    EXPECT_EQ(cb1.offset, 2);  // 128 - (128 * 34 >> 5) + 10
    EXPECT_EQ(cr1.weight, 30);
    EXPECT_EQ(cr1.offset, -2);  // 128 - (128 * 30 >> 5) - 10
    // Without its chroma flag an entry still gets a usable weight, 1 << 5 = 32.
    EXPECT_EQ(p.header.pred_weight[0][0].component[1].weight, 32);
}

TEST(PredWeightTable, ScalesOffsetsToTheSampleDepth) {
    weight_parse p(10);
    ASSERT_TRUE(p.parse(two_references(-1)));
    // Offsets are coded in 8-bit units and shifted by depth - 8: -5 << 2 = -20 here, and the
    // derived Cb offset 2 << 2 = 8 below.
    EXPECT_EQ(p.header.pred_weight[0][0].component[0].offset, -20);
    EXPECT_EQ(p.header.pred_weight[0][1].component[1].offset, 8);
    // The shift shrinks as the samples get deeper: 6 + (14 - 10) = 10.
    EXPECT_EQ(p.header.pred_weight[0][0].component[0].log2_wd, 10);
}

TEST(PredWeightTable, KeepsTheChromaDenominatorWithinSeven) {
    bit_writer over;
    // 7 + 1 = 8 is one above the limit.
    over.ue(7).se(1).trailing_bits();
    weight_parse refused(8);
    EXPECT_FALSE(refused.parse(over));
    bit_writer lowest;
    // 7 - 7 = 0 is the lowest legal denominator. The four zero bits are the luma and chroma flags
    // of the two entries, so no values follow.
    lowest.ue(7).se(-7).u(4, 0).trailing_bits();
    weight_parse accepted(8);
    EXPECT_TRUE(accepted.parse(lowest));
    EXPECT_EQ(accepted.header.pred_weight[0][0].component[1].log2_denom, 0);
    bit_writer negative;
    // 3 - 4 = -1 falls below zero.
    negative.ue(3).se(-4).trailing_bits();
    weight_parse below_zero(8);
    EXPECT_FALSE(below_zero.parse(negative));
}

}  // namespace
}  // namespace dec_hevc_core
