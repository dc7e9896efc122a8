// Which parameter sets a picture uses: pending and active sets, activation at the first slice segment, the copy of
// a PPS for a new SPS, rollback when a PPS cannot be prepared, and the store's reuse of entries.
#include <gtest/gtest.h>

#include "../support/header_feed.h"

namespace dec_hevc_core {
namespace {

using namespace qvr_test;

// Builds a P slice of a trailing, non-IRAP picture that refers to the picture one POC earlier.
// Such a picture continues the running sequence, so it cannot bring in a new SPS; the tests pair
// it with the default slice_fields, which start a sequence.
slice_fields trailing_p(std::uint32_t lsb, std::uint64_t pps_id = 0) {
    slice_fields f;
    f.nal_type = 1;
    f.slice_type = 1;
    f.poc_lsb = lsb;
    f.rps = {{1}, {}};
    f.pps_id = pps_id;
    return f;
}

TEST(ParameterSetActivation, MakesAVpsFromTheSpsWhenTheStreamHasNone) {
    header_feed feed;
    feed.sets_of();
    ASSERT_TRUE(feed.unit(write_slice({})));
    ASSERT_NE(feed.result.vps, nullptr);
    EXPECT_EQ(feed.result.vps->synthesised, 1);
    EXPECT_EQ(feed.result.vps->record.vps_max_dec_pic_buffering[0], 5);

    // The second feed gets its VPS before the other sets, so activation finds a real one and has
    // no reason to synthesise a replacement.
    header_feed with_vps;
    ASSERT_TRUE(with_vps.unit(write_vps()));
    with_vps.sets_of();
    ASSERT_TRUE(with_vps.unit(write_slice({})));
    EXPECT_EQ(with_vps.result.vps->synthesised, 0);
}

TEST(ParameterSetActivation, ActivatesANewSpsOnlyAtAnIrapPicture) {
    header_feed feed;
    feed.sets_of();
    ASSERT_TRUE(feed.unit(write_slice({})));
    // The wider SPS keeps the default id, so it competes with the active set of the same id and
    // waits as pending until an IRAP picture arrives.
    sps_fields wider;
    wider.width = 128;
    ASSERT_TRUE(feed.unit(write_sps(wider)));
    ASSERT_TRUE(feed.unit(write_slice(trailing_p(1))));
    EXPECT_EQ(feed.result.sps->record.pic_width_in_luma_samples, 64);
    // The slice is written against the wider SPS because that is the one it will be parsed under,
    // whereas the trailing slice before it was still written for the old one.
    ASSERT_TRUE(feed.unit(write_slice({}, wider)));
    EXPECT_EQ(feed.result.sps->record.pic_width_in_luma_samples, 128);
}

TEST(ParameterSetActivation, RefusesAPpsOfAnotherSpsWithinASequence) {
    header_feed feed;
    feed.sets_of();
    sps_fields second;
    second.sps_id = 1;
    pps_fields pps_of_second;
    pps_of_second.pps_id = 1;
    pps_of_second.sps_id = 1;
    ASSERT_TRUE(feed.unit(write_sps(second)));
    ASSERT_TRUE(feed.unit(write_pps(pps_of_second)));
    ASSERT_TRUE(feed.unit(write_slice({})));
    // PPS 1 parses and is stored, but it names SPS 1, and a trailing picture may not change the
    // SPS. The same picture with PPS 0 is then accepted, so the refusal must leave the active sets
    // usable.
    EXPECT_FALSE(feed.unit(write_slice(trailing_p(1, 1))));
    EXPECT_TRUE(feed.unit(write_slice(trailing_p(1, 0))));
}

TEST(ParameterSetActivation, CopiesAPpsActivatedUnderANewSps) {
    header_feed feed;
    feed.sets_of();
    ASSERT_TRUE(feed.unit(write_slice({})));
    pps_t* first = feed.result.pps;
    // The extra reference keeps this entry from being reused or changed in place, which is what
    // forces the store to make a copy.
    add_reference(first);  // a picture in flight still uses it
    const Tiles* first_tiles = first->tiles.get();
    sps_fields wider;
    wider.width = 128;
    ASSERT_TRUE(feed.unit(write_sps(wider)));
    ASSERT_TRUE(feed.unit(write_slice({}, wider)));
    // The PPS was not sent again, yet its column widths depend on the SPS: with 16-sample CTBs, 64
    // samples give 4 columns and 128 give 8. The copy gets the new values, while the held PPS
    // keeps its old widths and its own tile tables.
    EXPECT_NE(feed.result.pps, first);
    EXPECT_EQ(feed.result.pps->record.column_width[0], 8);
    EXPECT_EQ(first->record.column_width[0], 4);
    EXPECT_EQ(first->tiles.get(), first_tiles);
    EXPECT_EQ(first_tiles->width, 64);
    EXPECT_EQ(feed.result.pps->tiles->width, 128);
}

TEST(ParameterSetActivation, RollsBackWhenAPpsCannotServeItsSps) {
    header_feed feed;
    feed.sets_of();
    ASSERT_TRUE(feed.unit(write_slice({})));
    pps_t* good = feed.sets.pps.active(0);
    sps_t* sps = feed.sets.sps.active(0);
    pps_fields deep;
    deep.cu_qp_delta = true;
    deep.diff_cu_qp_delta_depth = 2;  // the CTB is only one level above the smallest coding block
    // Parsing accepts this PPS, since its depth can only be judged against an SPS. The refusal
    // therefore comes at the slice that activates it.
    ASSERT_TRUE(feed.unit(write_pps(deep)));
    EXPECT_FALSE(feed.unit(write_slice({})));
    EXPECT_EQ(feed.sets.pps.active(0), good);
    EXPECT_EQ(feed.sets.pps.current(), good);
    EXPECT_EQ(feed.sets.sps.current(), sps);
    // The failed PPS stays pending; only the active and current sets go back to what they were
    // before the slice.
    EXPECT_NE(feed.sets.pps.pending(0), nullptr);
}

TEST(ParameterSetActivation, RefusesTileGridsThePictureCannotHold) {
    struct grid_case {
        const char* name;
        std::uint64_t width;
        pps_fields pps;
        std::vector<std::uint16_t> columns;  // empty: refused
    };
    // Uniform spacing takes differences of rounded-down multiples: 10 CTBs in 3 columns give edges
    // at 3, 6 and 10, hence widths 3, 3 and 4. Five columns over 4 CTBs would leave the first one
    // empty. The explicit width of 3 + 1 = 4 CTBs uses up the whole 64-sample picture, so the
    // second column has nothing left.
    pps_fields uniform_three;
    uniform_three.tiles = true;
    uniform_three.tile_columns_minus1 = 2;
    pps_fields explicit_full = uniform_three;
    explicit_full.tile_columns_minus1 = 1;
    explicit_full.uniform_spacing = false;
    explicit_full.column_widths_minus1 = {3};
    pps_fields explicit_huge = explicit_full;
    explicit_huge.column_widths_minus1 = {0xFFFFFFFEu};
    pps_fields uniform_five = uniform_three;
    uniform_five.tile_columns_minus1 = 4;
    const grid_case cases[] = {
        {"uniform 3 over 10 CTBs", 160, uniform_three, {3, 3, 4}},
        {"explicit leaves nothing", 64, explicit_full, {}},
        {"explicit beyond 16 bits", 64, explicit_huge, {}},
        {"more uniform columns than CTBs", 64, uniform_five, {}},
    };
    for (const grid_case& c : cases) {
        header_feed feed;
        sps_fields sps;
        sps.width = c.width;
        feed.sets_of(sps, c.pps);
        const bool accepted = feed.unit(write_slice({}, sps, c.pps));
        ASSERT_EQ(accepted, !c.columns.empty()) << c.name;
        if (accepted) {
            const hevc_pps_s& pps = feed.result.pps->record;
            EXPECT_EQ(std::vector<std::uint16_t>(pps.column_width, pps.column_width + pps.num_tile_columns), c.columns)
                << c.name;
        }
    }
}

TEST(ParameterSetActivation, ReusesEntriesOfSetsNoPictureHolds) {
    header_feed feed;
    feed.sets_of();
    for (std::uint32_t picture = 0; picture < 20; ++picture) {
        // Each picture is preceded by a fresh copy of the same PPS. Two entries are enough, one
        // for the set in use and one for its successor, as long as entries that nobody holds are
        // taken again.
        ASSERT_TRUE(feed.unit(write_pps()));
        ASSERT_TRUE(feed.unit(write_slice(picture == 0 ? slice_fields{} : trailing_p(picture))));
    }
    int made = 0;
    for (const auto& entry : feed.sets.pps.entries()) {
        made += entry ? 1 : 0;
    }
    EXPECT_LE(made, 2);
}

TEST(ParameterSetActivation, ForgetsEverySetAtAReset) {
    header_feed feed;
    feed.sets_of();
    ASSERT_TRUE(feed.unit(write_slice({})));
    feed.sets.reset();
    EXPECT_EQ(feed.sets.sps.current(), nullptr);
    // The slice fails because the reset drops the pending sets along with the active ones; feeding
    // the sets again is enough to resume.
    EXPECT_FALSE(feed.unit(write_slice({})));
    feed.sets_of();
    EXPECT_TRUE(feed.unit(write_slice({})));
}

}  // namespace
}  // namespace dec_hevc_core
