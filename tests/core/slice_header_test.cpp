// Slice segment headers: picture order count, reference picture sets, refusals, the record kept across segments,
// and the selection and activation of parameter sets.
#include "core/slice_header.h"

#include <gtest/gtest.h>

#include <string>

#include "../support/header_feed.h"
#include "core/slice_header_steps.h"

namespace dec_hevc_core {
namespace {

using namespace qvr_test;

// Gives a P slice (slice_type 1), by default in a TRAIL_R picture (NAL type 1), whose explicit
// reference picture set holds one entry, the picture one count back. Tests change fields on the
// copy it returns.
slice_fields trailing(std::uint32_t lsb, int nal_type = 1) {
    slice_fields f;
    f.nal_type = nal_type;
    f.slice_type = 1;
    f.poc_lsb = lsb;
    f.rps = {{1}, {}};
    return f;
}

// The count is the coded lsb plus an msb picked so that the result lies near the anchor. With a
// modulus of 16, an lsb that is 8 or more below the anchor's moves up by 16: from anchor 14, lsb 1
// is 13 lower, so it becomes 16 + 1 = 17.
TEST(SliceHeader, DerivesPictureOrderCountFromTheLastTemporalAnchor) {
    sps_fields sps;
    sps.log2_poc_lsb_minus4 = 0;  // MaxPicOrderCntLsb 16
    header_feed feed;
    feed.sets_of(sps);
    ASSERT_TRUE(feed.unit(write_slice({}, sps)));
    EXPECT_EQ(feed.record.pic_order_cnt, 0);
    EXPECT_EQ(feed.record.rps->num_delta_pocs, 0);
    struct step {
        std::uint32_t lsb;
        int nal_type;
        int poc;
    };
    // 0 -> 6 -> 12 -> 14 wraps forward to 17, then 15 lies behind it; a TRAIL_N picture never anchors.
    for (const step s : {step{6, 1, 6}, step{12, 1, 12}, step{14, 1, 14}, step{1, 1, 17}, step{15, 1, 15},
                         step{6, 0, 22}, step{9, 1, 9}}) {
        // The last two steps hold the anchor rule. From anchor 15, lsb 6 is 9 lower and gives 22.
        // That picture is TRAIL_N (type 0), so the anchor stays at 15 and lsb 9 gives 9; with 22
        // as the anchor it would give 25.
        ASSERT_TRUE(feed.unit(write_slice(trailing(s.lsb, s.nal_type), sps))) << s.lsb;
        EXPECT_EQ(feed.record.pic_order_cnt, s.poc) << s.lsb;
    }
}

TEST(SliceHeader, RestartsThePictureOrderCountAtACraAfterAReset) {
    sps_fields sps;
    sps.log2_poc_lsb_minus4 = 0;
    sps.rps = {{{1}, {}}};
    header_feed feed;
    feed.sets_of(sps);
    ASSERT_TRUE(feed.unit(write_slice({}, sps)));
    ASSERT_TRUE(feed.unit(write_slice(trailing(6), sps)));
    ASSERT_TRUE(feed.unit(write_slice(trailing(12), sps)));
    slice_fields cra;
    // NAL type 21 is a CRA, which unlike an IDR carries a POC lsb and a reference picture set.
    // Against anchor 12, lsb 2 is 10 lower, hence 16 + 2 = 18.
    cra.nal_type = 21;
    cra.poc_lsb = 2;
    cra.rps_from_sps = true;
    ASSERT_TRUE(feed.unit(write_slice(cra, sps)));
    EXPECT_EQ(feed.record.pic_order_cnt, 18);  // in mid-stream the CRA continues the count
    EXPECT_EQ(feed.result.no_rasl_output_flag, 0);
    // The caller reports the reset through the picture view. The same CRA then starts a new
    // sequence: its msb is 0, so the count is the bare lsb 2.
    feed.picture.starts_after_reset = true;
    ASSERT_TRUE(feed.unit(write_slice(cra, sps)));
    EXPECT_EQ(feed.record.pic_order_cnt, 2);
    EXPECT_EQ(feed.result.no_rasl_output_flag, 1);
}

// Each case changes one field of the default IDR slice, so the outcome can be put down to that
// field. The QP cases pair the last accepted value with the first refused one: the base is 26, so
// deltas -26 and 25 reach QP 0 and 51, and one step further is refused.
TEST(SliceHeader, RefusesHeadersOutsideTheirRanges) {
    struct refusal {
        const char* name;
        std::function<void(slice_fields&)> change;
        bool accepted;
    };
    const refusal cases[] = {
        {"P slice in an IDR", [](slice_fields& f) { f.slice_type = 1; }, false},
        {"slice type 3", [](slice_fields& f) { f.slice_type = 3; }, false},
        {"lowest QP", [](slice_fields& f) { f.slice_qp_delta = -26; }, true},
        {"QP below the lowest", [](slice_fields& f) { f.slice_qp_delta = -27; }, false},
        {"QP 51", [](slice_fields& f) { f.slice_qp_delta = 25; }, true},
        {"QP 52", [](slice_fields& f) { f.slice_qp_delta = 26; }, false},
        {"no slice data", [](slice_fields& f) { f.data_bytes = 0; }, false},
        {"missing PPS", [](slice_fields& f) { f.pps_id = 1; }, false},
    };
    for (const refusal& c : cases) {
        // A fresh feed per case keeps the sets and the record of one case from affecting the next.
        header_feed feed;
        feed.sets_of();
        slice_fields fields;
        c.change(fields);
        EXPECT_EQ(feed.unit(write_slice(fields)), c.accepted) << c.name;
    }
}

TEST(SliceHeader, RefusesSlicesOfSeparatelyCodedColourPlanes) {
    sps_fields sps;
    // An SPS codes the colour plane flag only for 4:4:4 (chroma_format_idc 3), so the test needs
    // this format.
    sps.chroma_format_idc = 3;
    sps.separate_colour_planes = true;
    header_feed feed;
    feed.sets_of(sps);
    // The SPS itself is stored with its flag set, which shows that the slice is refused for the
    // flag and not for want of an SPS.
    EXPECT_EQ(feed.sets.sps.pending(0)->record.separate_colour_plane_flag, 1);
    EXPECT_FALSE(feed.unit(write_slice({}, sps)));
    // The same 4:4:4 format passes with the flag off, so the format alone is no ground for
    // refusal.
    sps.separate_colour_planes = false;
    header_feed joint;
    joint.sets_of(sps);
    EXPECT_TRUE(joint.unit(write_slice({}, sps)));
}

TEST(SliceHeader, RefusesReferenceControlsBeyondTheirLists) {
    struct refusal {
        const char* name;
        std::function<void(slice_fields&)> change;
        bool accepted;
    };
    const refusal cases[] = {
        {"16 references",
         [](slice_fields& f) {
             // The field holds the count minus one, so 15 asks for 16 references and 16 for 17.
             // The override is needed because the counts otherwise come from the PPS.
             f.override_refs = true;
             f.num_ref_idx_minus1[0] = 15;
         },
         true},
        {"17 references",
         [](slice_fields& f) {
             f.override_refs = true;
             f.num_ref_idx_minus1[0] = 16;
         },
         false},
        {"five merge candidates", [](slice_fields&) {}, true},
        {"no merge candidate", [](slice_fields& f) { f.five_minus_max_num_merge_cand = 5; }, false},
        {"collocated picture in the list",
         [](slice_fields& f) {
             // A collocated index is coded only with temporal motion vector prediction on and more
             // than one reference, so the list is given two entries. Its indices are 0 and 1;
             // index 2 in the next case points past it.
             f.temporal_mvp = true;
             f.override_refs = true;
             f.num_ref_idx_minus1[0] = 1;
             f.collocated_ref_idx = 1;
         },
         true},
        {"collocated picture past the list",
         [](slice_fields& f) {
             f.temporal_mvp = true;
             f.override_refs = true;
             f.num_ref_idx_minus1[0] = 1;
             f.collocated_ref_idx = 2;
         },
         false},
    };
    for (const refusal& c : cases) {
        header_feed feed;
        feed.sets_of();
        // The cases build on a trailing P picture, so an IDR goes first to start the sequence.
        ASSERT_TRUE(feed.unit(write_slice({})));
        slice_fields fields = trailing(1);
        c.change(fields);
        EXPECT_EQ(feed.unit(write_slice(fields)), c.accepted) << c.name;
    }
}

TEST(SliceHeader, KeepsShortAndLongTermEntriesWithinSixteen) {
    sps_fields sps;
    sps.long_term = true;
    // A DPB of sixteen pictures leaves room for the fifteen short-term entries below.
    sps.dpb_minus1 = 15;
    header_feed feed;
    feed.sets_of(sps);
    ASSERT_TRUE(feed.unit(write_slice({}, sps)));
    slice_fields fifteen_and_one = trailing(20);
    // Each number is the step from the entry before it, so fifteen ones stand for deltas -1 to
    // -15.
    fifteen_and_one.rps = {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {}};
    fifteen_and_one.long_term_lsb = {100};
    ASSERT_TRUE(feed.unit(write_slice(fifteen_and_one, sps)));
    const hevc_st_ref_pic_set_s& rps = *feed.record.rps;
    // Long-term entries go behind the short-term ones, here at index 15 after 0 to 14, so the
    // record must point at a set of its own. That entry's delta is 80, as 20 + 80 = 100.
    EXPECT_EQ(feed.record.rps, &feed.record.st_ref_pic_set);
    EXPECT_EQ(rps.num_delta_pocs, 16);
    EXPECT_EQ(rps.num_lt_or_ref_flags, 1);
    EXPECT_EQ(feed.record.pic_order_cnt + rps.delta_poc[15], 100);  // POC lsb of the long-term picture

    slice_fields fifteen_and_two = fifteen_and_one;
    fifteen_and_two.poc_lsb = 21;
    // A second long-term entry makes 15 + 2 = 17, one past the limit.
    fifteen_and_two.long_term_lsb = {100, 101};
    EXPECT_FALSE(feed.unit(write_slice(fifteen_and_two, sps)));
    EXPECT_EQ(feed.record.pic_order_cnt, 20);  // the refused header left the record as it was
}

TEST(SliceHeader, PointsAtTheSpsSetUnlessLongTermEntriesNeedACopy) {
    sps_fields sps;
    sps.rps = {{{1, 2}, {}}};
    header_feed feed;
    feed.sets_of(sps);
    ASSERT_TRUE(feed.unit(write_slice({}, sps)));
    slice_fields from_sps = trailing(3);
    from_sps.rps_from_sps = true;
    ASSERT_TRUE(feed.unit(write_slice(from_sps, sps)));
    // The record points into the SPS instead of holding a copy, so rps is valid only as long as
    // that SPS record lives.
    EXPECT_EQ(feed.record.rps, &feed.result.sps->record.st_ref_pic_set[0]);
    EXPECT_EQ(feed.record.st_ref_pic_set_bits, 0u);  // one set: the index takes no bits

    sps.long_term = true;
    header_feed with_long_term;
    with_long_term.sets_of(sps);
    ASSERT_TRUE(with_long_term.unit(write_slice({}, sps)));
    ASSERT_TRUE(with_long_term.unit(write_slice(from_sps, sps)));
    // This slice sets no long-term entry itself; an SPS that allows them is enough for the set to
    // be copied. The steps 1 and 2 add up to deltas -1 and -3.
    EXPECT_EQ(with_long_term.record.rps, &with_long_term.record.st_ref_pic_set);
    EXPECT_EQ(with_long_term.record.rps->delta_poc[1], -3);
}

TEST(SliceHeader, ChecksLaterSegmentsAgainstTheirPicture) {
    pps_fields pps;
    // Without this PPS flag a slice header has no field to mark it as dependent.
    pps.dependent_slices = true;
    header_feed feed;
    feed.sets_of({}, pps);
    ASSERT_TRUE(feed.unit(write_slice({}, {}, pps)));
    slice_fields second;
    second.first = false;
    second.address = 4;
    ASSERT_TRUE(feed.unit(write_slice(second, {}, pps)));
    slice_fields dependent = second;
    dependent.dependent = true;
    dependent.address = 8;
    ASSERT_TRUE(feed.unit(write_slice(dependent, {}, pps)));
    EXPECT_EQ(feed.record.slice_type, HEVC_SLICE_I);  // inherited from the independent segment
    EXPECT_EQ(feed.record.dependent_slice_segment_flag, 1);
    slice_fields same_address = second;
    // Addresses must rise within a picture, and 8 only equals that of the last accepted segment.
    same_address.address = 8;
    EXPECT_FALSE(feed.unit(write_slice(same_address, {}, pps)));
    slice_fields other_picture = second;
    other_picture.address = 10;
    // Address 10 would be in order, but all slice segments of a picture share one NAL type, and 20
    // is not the type this picture began with.
    other_picture.nal_type = 20;
    EXPECT_FALSE(feed.unit(write_slice(other_picture, {}, pps)));

    // An independent segment that is refused takes its dependent segments with it.
    slice_fields broken = second;
    broken.address = 12;
    broken.slice_qp_delta = 40;
    EXPECT_FALSE(feed.unit(write_slice(broken, {}, pps)));
    // Address 13 is in order too, yet the segment may not fall back on the older independent
    // header at address 4, since it belongs to the refused one at 12.
    dependent.address = 13;
    EXPECT_FALSE(feed.unit(write_slice(dependent, {}, pps)));
    EXPECT_EQ(feed.record.slice_segment_address, 8u);
}

TEST(SliceHeader, CorrectsEntryPointsForEmulationPrevention) {
    pps_fields pps;
    // Entry point offsets are coded only when the PPS turns on wavefronts or tiles.
    pps.wavefront = true;
    header_feed feed;
    feed.sets_of({}, pps);
    slice_fields fields;
    fields.entry_offsets = {10, 10};
    fields.data_bytes = 40;
    const auto bytes = write_slice(fields, {}, pps);
    // The header is all before the data; an emulation prevention byte inside the first substream (received
    // position data start + 4) shifts only the second entry.
    reader_buffer probe(bytes);
    ASSERT_TRUE(feed.unit(bytes, {}));
    const std::uint32_t data_start = feed.result.data_start;
    EXPECT_EQ(feed.record.entry_point[1], 10u);
    EXPECT_EQ(feed.record.entry_point[2], 20u);
    header_feed shifted;
    shifted.sets_of({}, pps);
    // The coded offsets count bytes as received, while the record counts them with the emulation
    // prevention bytes removed. The byte dropped at position 4 of the data lies before both entry
    // points, so 10 and 20 become 9 and 19.
    ASSERT_TRUE(shifted.unit(bytes, {data_start + 4}));
    EXPECT_EQ(shifted.record.entry_point[1], 9u);
    EXPECT_EQ(shifted.record.entry_point[2], 19u);

    // The 2047 sizes of 1 fit well within 2100 data bytes, so the refusal at 2048 comes from the
    // number of offsets and not from their reach.
    fields.entry_offsets.assign(2047, 1);
    fields.data_bytes = 2100;
    header_feed many;
    many.sets_of({}, pps);
    EXPECT_TRUE(many.unit(write_slice(fields, {}, pps)));
    fields.entry_offsets.assign(2048, 1);
    EXPECT_FALSE(many.unit(write_slice(fields, {}, pps)));
    // Entry points only locate substreams: one beyond the unit refuses nothing and stays at the data's end.
    fields.entry_offsets = {5000};
    ASSERT_TRUE(many.unit(write_slice(fields, {}, pps)));
    EXPECT_EQ(many.record.entry_point[1], 2100u);
}

// The precomputed tC' and beta' of a slice with uniform QP: the chroma values map qPi = 42 through the 4:2:0
// table (QpC 37) but not in 4:2:2 (QpC 42), and the sums clamp at both ends of the tables.
TEST(SliceHeader, PrecomputesDeblockingThresholdsByChromaFormat) {
    struct threshold_case {
        int qp, beta_offset, tc_offset, chroma_format_idc;
        int beta, tc, tc_intra, tc_cb, tc_cr;
    };
    // tC' is looked up at the QP plus its offset, the intra value two entries higher: in the first
    // row 37 gives 4 and 39 gives 5. In the third row 51 + 2 = 53 is the last tC' entry, while
    // beta' ends at 51, so 51 + 12 = 63 is cut to 51.
    const threshold_case cases[] = {
        {37, 0, 0, 1, 36, 4, 5, 5, 4},       // Cb qPi 42 -> 37 + 2, Cr qPi 36 -> 34 + 2
        {37, 0, 0, 2, 36, 4, 5, 9, 5},       // Cb qPi 42 -> 42 + 2, Cr qPi 36 -> 36 + 2
        {51, 12, 0, 1, 64, 20, 24, 22, 11},  // beta clamped at 51; Cb qPi 56 -> 50 + 2, Cr qPi 50 -> 44 + 2
        {10, -12, -12, 1, 0, 0, 0, 0, 0},    // every sum below the first non-zero entry
    };
    for (const threshold_case& c : cases) {
        hevc_sps_s sps{};
        sps.chroma_format_idc = static_cast<std::uint8_t>(c.chroma_format_idc);
        hevc_pps_s pps{};
        // Unequal offsets tell the chroma planes apart: swapping Cb and Cr would fail every row
        // but the last, where both are 0.
        pps.pps_cb_qp_offset = 5;
        pps.pps_cr_qp_offset = -1;
        hevc_slice_hdr_s hdr{};
        hdr.slice_qp_y = static_cast<decltype(hdr.slice_qp_y)>(c.qp);
        hdr.slice_beta_offset = static_cast<decltype(hdr.slice_beta_offset)>(c.beta_offset);
        hdr.slice_tc_offset = static_cast<decltype(hdr.slice_tc_offset)>(c.tc_offset);
        derive_deblocking_thresholds(hdr, pps, sps);
        const std::string where = "qp " + std::to_string(c.qp) + " format " + std::to_string(c.chroma_format_idc);
        EXPECT_EQ(hdr.beta_prime, c.beta) << where;
        EXPECT_EQ(hdr.tc_prime, c.tc) << where;
        EXPECT_EQ(hdr.tc_prime_qp2, c.tc_intra) << where;
        EXPECT_EQ(hdr.tc_prime_cb, c.tc_cb) << where;
        EXPECT_EQ(hdr.tc_prime_cr, c.tc_cr) << where;
    }
}

}  // namespace
}  // namespace dec_hevc_core
