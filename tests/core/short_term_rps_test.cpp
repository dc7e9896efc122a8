// Predicted and explicit short-term reference picture sets (H.265 7.4.8), parsed straight into a record.
#include <gtest/gtest.h>

#include <cstring>

#include "../support/bit_writer.h"
#include "core/parameter_set_parsers.h"

namespace dec_hevc_core {
namespace {

using qvr_test::bit_writer;
using qvr_test::reader_buffer;

// An SPS whose set 0 holds the given DeltaPocs, all used.
hevc_sps_s sps_with_reference(std::initializer_list<int> delta_pocs) {
    // The deltas must be listed as a record stores them, negative ones first and each group
    // closest first, since they are entered in the order given. With one set in the SPS, index 1
    // equals the set count, which is how a slice header's own set is numbered.
    hevc_sps_s sps;
    std::memset(&sps, 0, sizeof sps);
    sps.sps_max_sub_layers = 1;
    sps.sps_max_dec_pic_buffering[0] = 16;
    sps.num_short_term_ref_pic_sets = 1;
    hevc_st_ref_pic_set_s& ref = sps.st_ref_pic_set[0];
    for (int d : delta_pocs) {
        // num_delta_pocs doubles as the write index, so it relies on the record having been zeroed
        // above.
        ref.delta_poc[ref.num_delta_pocs] = d;
        ref.used_by_curr_pic[ref.num_delta_pocs] = 1;
        ++ref.num_delta_pocs;
        ++(d < 0 ? ref.num_negative_pics : ref.num_positive_pics);
    }
    return sps;
}

// A predicted set for a slice header (stRpsIdx 1) that takes every entry of set 0 and set 0's own picture.
bit_writer predicted(int ref_entries, bool negative, std::uint32_t abs_delta_rps_minus1) {
    bit_writer w;
    // In order: the prediction flag, delta_idx_minus1 = 0 for the set just before, the sign, and
    // the size of the delta less one.
    w.u(1, 1).ue(0).flag(negative).ue(abs_delta_rps_minus1);
    // One flag more than the reference has entries, the last for the reference's own picture. A
    // set used flag means no use_delta_flag follows.
    for (int j = 0; j <= ref_entries; ++j) {
        w.u(1, 1);  // used_by_curr_pic_flag
    }
    w.trailing_bits();
    return w;
}

// sps_mode 0 parses as for a slice header and 1 as for an SPS. The SPS is not const because mode 1
// can raise its DPB size.
bool parse(hevc_sps_s& sps, const bit_writer& w, hevc_st_ref_pic_set_s& rps, std::uint8_t sps_mode = 0) {
    reader_buffer buffer(w.data());
    bitstream_s reader;
    bitstream_init(&reader, buffer.data(), 0, buffer.length());
    return run_in_error_frame([&] { parse_st_ref_pic_set(sps, 1, rps, reader, sps_mode); });
}

TEST(ShortTermRps, PredictsEntriesClosestFirst) {
    hevc_sps_s sps = sps_with_reference({-1, -2, -3});
    hevc_st_ref_pic_set_s rps;
    // The delta is -1: entries -1, -2, -3 become -2, -3, -4, and the reference's own picture, at
    // 0, becomes -1 and moves to the front.
    ASSERT_TRUE(parse(sps, predicted(3, true, 0), rps));
    ASSERT_EQ(rps.num_delta_pocs, 4);
    EXPECT_EQ(rps.num_negative_pics, 4);
    const int expected[] = {-1, -2, -3, -4};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rps.delta_poc[i], expected[i]) << i;
    }
    EXPECT_EQ(rps.ref_num_delta_pocs, 3);
    // Counts the flags read, 3 entries + 1 for the reference's own picture.
    EXPECT_EQ(rps.num_lt_or_ref_flags, 4);
}

TEST(ShortTermRps, KeepsTheWholeDeltaOfAPrediction) {
    hevc_sps_s sps = sps_with_reference({-1});
    hevc_st_ref_pic_set_s rps;
    // A coded 200 means a delta of 201, more than a signed byte holds. The entry gives -1 + 201 =
    // 200 and the own picture 201, so both are now positive.
    ASSERT_TRUE(parse(sps, predicted(1, false, 200), rps));
    EXPECT_EQ(rps.abs_delta_rps, 201);
    EXPECT_EQ(rps.num_positive_pics, 2);
    EXPECT_EQ(rps.delta_poc[0], 200);
    EXPECT_EQ(rps.delta_poc[1], 201);
}

TEST(ShortTermRps, DropsAPredictedEntryThatNamesTheCurrentPicture) {
    hevc_sps_s sps = sps_with_reference({-1, 2});
    hevc_st_ref_pic_set_s rps;
    ASSERT_TRUE(parse(sps, predicted(2, false, 0), rps));  // -1 + 1 = 0 is dropped
    EXPECT_EQ(rps.num_delta_pocs, 2);
    EXPECT_EQ(rps.num_negative_pics, 0);
    // The own picture gives 0 + 1 = 1 and goes ahead of 2 + 1 = 3.
    EXPECT_EQ(rps.delta_poc[0], 1);
    EXPECT_EQ(rps.delta_poc[1], 3);
}

TEST(ShortTermRps, RefusesAPredictionBeyondSixteenEntries) {
    hevc_sps_s fifteen = sps_with_reference({-1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -11, -12, -13, -14, -15});
    hevc_st_ref_pic_set_s rps;
    // A delta of -16 yields -17 to -31 from the entries and -16 from the own picture, 16 in all.
    EXPECT_TRUE(parse(fifteen, predicted(15, true, 15), rps));
    EXPECT_EQ(rps.num_delta_pocs, 16);
    // A chain of predicted sets in an SPS can reach 16 entries in its reference; one more has no room.
    hevc_sps_s sixteen = fifteen;
    // The 16-entry result becomes the reference, so taking its own picture as well would make 17.
    std::memcpy(&sixteen.st_ref_pic_set[0], &rps, sizeof rps);
    EXPECT_FALSE(parse(sixteen, predicted(16, true, 0), rps));
}

TEST(ShortTermRps, RaisesTheDpbForAnExplicitSpsSetButRefusesItInASlice) {
    hevc_sps_s sps = sps_with_reference({-1});
    sps.sps_max_dec_pic_buffering[0] = 3;
    bit_writer w;
    // An explicit set: no prediction, 4 negative pictures, no positive ones. Each loop pass codes
    // a step of 1 and a used flag.
    w.u(1, 0).ue(4).ue(0);
    for (int i = 0; i < 4; ++i) {
        w.ue(0).u(1, 1);
    }
    w.trailing_bits();
    hevc_st_ref_pic_set_s rps;
    // The slice case runs first, while the DPB size is still 3. The SPS case then raises it to 5,
    // the 4 references plus the current picture.
    EXPECT_FALSE(parse(sps, w, rps, 0));
    EXPECT_TRUE(parse(sps, w, rps, 1));
    EXPECT_EQ(sps.sps_max_dec_pic_buffering[0], 5);
}

}  // namespace
}  // namespace dec_hevc_core
