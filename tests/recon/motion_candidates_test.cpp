// The candidate rules that read the reference lists, on lists of a damaged stream: an entry that holds no
// picture gives no candidate and matches nothing, while its neighbours in the lists still serve.
#include <gtest/gtest.h>

#include "recon/motion_candidates.h"

namespace dec_hevc_core {
namespace {

// A B slice at POC 8 whose lists hold pictures at POCs 4 (id 1) and 16 (id 2) in both lists, entry 2 of each
// list empty (its picture lost), and entry 3 of list 0 a long-term picture at POC 0 (id 3).
struct damaged_lists {
    picture_view pictures[4];
    slice_params p;

    damaged_lists() {
        for (uint8_t id = 0; id < 4; ++id) {
            pictures[id].id = id;
        }
        p.type = slice_kind::b;
        p.poc = 8;
        p.num_ref_idx_active = {4, 3};
        for (auto& list : p.ref_list) {
            list[0] = {&pictures[1], 4, false};
            list[1] = {&pictures[2], 16, false};
            list[2] = {nullptr, 4, false};
        }
        p.ref_list[0][3] = {&pictures[3], 0, true};
    }
};

motion_entry inter_entry(int ref0, motion_vector mv0, int ref1 = -1, motion_vector mv1 = {}) {
    motion_entry e;
    e.ref_idx[0] = static_cast<int8_t>(ref0);
    e.ref_idx[1] = static_cast<int8_t>(ref1);
    e.mvs[0] = ref0 >= 0 ? mv0 : motion_vector{};
    e.mvs[1] = ref1 >= 0 ? mv1 : motion_vector{};
    return e;
}

pu_motion uni(int list, int ref_idx, motion_vector mv) {
    pu_motion m;
    m.ref_idx[list] = static_cast<int8_t>(ref_idx);
    m.mv[list] = mv;
    return m;
}

TEST(MotionCandidates, CombinedCandidatesNeedTwoPicturesThatDiffer) {
    const damaged_lists lists;
    struct row {
        pu_motion l0;
        pu_motion l1;
        bool made;
    };
    const row rows[] = {
        {uni(0, 0, {4, 0}), uni(1, 1, {8, 0}), true},   // two pictures
        {uni(0, 0, {4, 0}), uni(1, 0, {4, 0}), false},  // one picture, one vector: nothing new
        {uni(0, 0, {4, 0}), uni(1, 0, {4, 1}), true},   // one picture, two vectors
        {uni(1, 0, {4, 0}), uni(1, 1, {8, 0}), false},  // l0Cand does not use list 0
        {uni(0, 2, {4, 0}), uni(1, 1, {8, 0}), false},  // list 0's entry empty
        {uni(0, 0, {4, 0}), uni(1, 2, {8, 0}), false},  // list 1's entry empty
        {uni(0, 2, {4, 0}), uni(1, 2, {9, 0}), false},  // both empty, although their POCs differ from nothing
    };
    for (const row& r : rows) {
        pu_motion out;
        ASSERT_EQ(combined_candidate(lists.p, r.l0, r.l1, out), r.made)
            << int(r.l0.ref_idx[0]) << "/" << int(r.l1.ref_idx[1]);
        if (r.made) {
            EXPECT_EQ(out.ref_idx[0], r.l0.ref_idx[0]);
            EXPECT_EQ(out.mv[0], r.l0.mv[0]);
            EXPECT_EQ(out.ref_idx[1], r.l1.ref_idx[1]);
            EXPECT_EQ(out.mv[1], r.l1.mv[1]);
        }
    }
}

TEST(MotionCandidates, TemporalVectorsNeedATargetPicture) {
    const damaged_lists lists;
    // A collocated block four POCs from its own short-term reference.
    motion_entry col = inter_entry(0, {16, -8});
    col.poc_distance[0] = 4;
    motion_vector mv{99, 99};
    // Target POC 4 (distance 4): unscaled; target POC 16 (distance -8): scaled by -2.
    ASSERT_TRUE(collocated_mv(lists.p, col, 0, 0, mv));
    EXPECT_EQ(mv, (motion_vector{16, -8}));
    ASSERT_TRUE(collocated_mv(lists.p, col, 1, 1, mv));
    EXPECT_EQ(mv, (motion_vector{-32, 16}));
    // The empty entry matches the collocated block's kind and distance but names no picture.
    mv = {99, 99};
    EXPECT_FALSE(collocated_mv(lists.p, col, 0, 2, mv));
    EXPECT_FALSE(collocated_mv(lists.p, col, 1, 2, mv));
    EXPECT_EQ(mv, (motion_vector{99, 99}));
    // A long-term target takes no short-term vector.
    EXPECT_FALSE(collocated_mv(lists.p, col, 0, 3, mv));
}

TEST(MotionCandidates, SpatialCandidatesSkipEmptyEntries) {
    const damaged_lists lists;
    const slice_params& p = lists.p;
    motion_vector mv{99, 99};
    // Empty target and a neighbour on another empty entry of the same POC: the same "picture" by POC, yet no
    // candidate at all, same or scaled.
    const motion_entry on_empty = inter_entry(2, {4, 4});
    EXPECT_FALSE(same_reference_mv(p, on_empty, 0, 2, mv));
    EXPECT_FALSE(same_reference_mv(p, on_empty, 1, 2, mv));
    EXPECT_FALSE(scaled_reference_mv(p, on_empty, 0, 2, mv));
    EXPECT_FALSE(scaled_reference_mv(p, on_empty, 0, 0, mv));
    EXPECT_EQ(mv, (motion_vector{99, 99}));
    // A neighbour on a real picture gives no candidate for an empty target either.
    EXPECT_FALSE(same_reference_mv(p, inter_entry(0, {4, 4}), 0, 2, mv));
    EXPECT_FALSE(scaled_reference_mv(p, inter_entry(0, {4, 4}), 0, 2, mv));

    // A neighbour whose list 0 entry is empty still serves through list 1: the target itself (POC 16 in list
    // 0 is list 1's entry 1) unscaled, and another picture scaled from distance -8 to 4.
    const motion_entry split = inter_entry(2, {1, 1}, 1, {-16, 8});
    ASSERT_TRUE(same_reference_mv(p, split, 0, 1, mv));
    EXPECT_EQ(mv, (motion_vector{-16, 8}));
    EXPECT_FALSE(same_reference_mv(p, split, 0, 0, mv));
    ASSERT_TRUE(scaled_reference_mv(p, split, 0, 0, mv));
    EXPECT_EQ(mv, (motion_vector{8, -4}));
}

}  // namespace
}  // namespace dec_hevc_core
