/*
 * Checks the deblocking decisions for motion, chroma QP and thresholds against values worked out
 * by hand or read from the clipped tables. Motion entries come from `unit`; a table of pairs feeds
 * them to `motion_differs` and `entries_differ`, which have to agree, while the other tests
 * compare plain numbers. The tests share no mutable state, so their order does not matter.
 */
#include "filters/deblock_point.h"

#include <gtest/gtest.h>

namespace quorvane::filters {
namespace {

constexpr std::uint8_t none = 255;

// A used list gets ref_idx 0 whatever its picture, so units that differ only in ref_picture can be
// told apart by the picture, not by the index.
motion_entry unit(std::uint8_t picture0, std::int16_t x0, std::int16_t y0, std::uint8_t picture1 = none,
                  std::int16_t x1 = 0, std::int16_t y1 = 0) {
    motion_entry e{};
    e.ref_picture[0] = picture0;
    e.ref_picture[1] = picture1;
    e.ref_idx[0] = picture0 == none ? -1 : 0;
    e.ref_idx[1] = picture1 == none ? -1 : 0;
    e.mvs[0] = {x0, y0};
    e.mvs[1] = {x1, y1};
    return e;
}

struct motion_case {
    const char* what;
    motion_entry p, q;
    bool differs;
};

// Hand-worked cases of the motion conditions of bS 1 (H.265 8.7.2.4).
TEST(motion_differs, follows_the_motion_conditions_of_boundary_strength_one) {
    // Only a component difference of 4 or more counts, and x and y are judged apart: (3, -3)
    // against (0, 0) stays false. With one picture in both lists either pairing may match: (0, 0),
    // (8, 8) against (1, 1), (9, 9) is 1 apart straight, though 9 and 7 crosswise.
    const motion_case cases[] = {
        {"one vector each, 4 apart", unit(1, 0, 0), unit(1, 4, 0), true},
        {"one vector each, 3 apart", unit(1, 3, -3), unit(1, 0, 0), false},
        {"different pictures", unit(1, 0, 0), unit(2, 0, 0), true},
        {"list 0 against list 1 of one picture", unit(1, 2, 2), unit(none, 0, 0, 1, 0, 0), false},
        {"one vector against two", unit(1, 0, 0), unit(1, 0, 0, 1, 0, 0), true},
        {"two pictures, paired by picture", unit(1, 0, 0, 2, 8, 8), unit(2, 8, 8, 1, 0, 0), false},
        {"two pictures, one pair 4 apart", unit(1, 0, 0, 2, 8, 8), unit(2, 8, 4, 1, 0, 0), true},
        {"one picture twice, crosswise match", unit(1, 0, 0, 1, 8, 8), unit(1, 8, 8, 1, 0, 0), false},
        {"one picture twice, straight match", unit(1, 0, 0, 1, 8, 8), unit(1, 1, 1, 1, 9, 9), false},
        {"one picture twice, no pairing matches", unit(1, 0, 0, 1, 8, 8), unit(1, 0, 0, 1, 0, 0), true},
    };
    for (const motion_case& c : cases) {
        EXPECT_EQ(motion_differs(c.p, c.q), c.differs) << c.what;
        EXPECT_EQ(motion_differs(c.q, c.p), c.differs) << c.what << ", sides swapped";
        EXPECT_EQ(entries_differ(c.p, c.q), c.differs) << c.what << ", as the filters test it";
    }
}

TEST(motion_differs, ignores_the_vector_of_an_unused_list) {
    motion_entry p = unit(1, 0, 0), q = unit(1, 0, 0);
    // List 1 is unused on both sides, so even 100 against 0 must not count.
    p.mvs[1] = {100, -100};
    EXPECT_FALSE(motion_differs(p, q));
}

// QpC of H.265 Table 8-10 for 4:2:0, Min(qPi, 51) otherwise.
TEST(deblock_chroma_qp, maps_qpi_by_chroma_format) {
    using dsp::deblock_chroma_qp;
    const int qpi_420[][2] = {{-5, -5}, {29, 29}, {30, 29}, {34, 33}, {35, 33},
                              {42, 37}, {43, 37}, {44, 38}, {57, 51}, {58, 52}};
    for (const auto& [qpi, qpc] : qpi_420) {
        EXPECT_EQ(deblock_chroma_qp(qpi, true), qpc) << qpi;
    }
    // Outside 4:2:0 the mapping does not apply: 30 stays 30 instead of 29, and only the cap at 51
    // acts.
    EXPECT_EQ(deblock_chroma_qp(30, false), 30);
    EXPECT_EQ(deblock_chroma_qp(51, false), 51);
    EXPECT_EQ(deblock_chroma_qp(60, false), 51);
}

// An arm looks tC' and beta' up by qP_L plus the slice offset without clipping the sum; every sum that signed QP
// and offset bytes can form, damaged ones included, lands in the row and reads the clipped table's value.
TEST(deblock_thresholds, unclipped_rows_cover_every_byte_sum) {
    const int qp_bytes[] = {-128, -49, 0, 17, 51, 127};
    const int offset_bytes[] = {-128, -12, 0, 12, 127};
    for (const int qp_p : qp_bytes) {
        for (const int qp_q : qp_bytes) {
            const int qp_l = (qp_p + qp_q + 1) >> 1;
            for (const int offset : offset_bytes) {
                for (const int bs_step : {0, 2}) {
                    const int sum = qp_l + offset + bs_step;
                    // The extreme sums are -128 - 128 + 0 = -256 and 127 + 127 + 2 = 256, so the
                    // row has to span both; the assertion ends the test before an index outside it
                    // is read.
                    ASSERT_GE(sum + threshold_bias, 0) << sum;
                    ASSERT_LT(sum + threshold_bias, static_cast<int>(tc_by_sum.size())) << sum;
                    EXPECT_EQ(tc_by_sum[sum + threshold_bias], dsp::deblock_tc_table[std::clamp(sum, 0, 53)]) << sum;
                }
                const int sum = qp_l + offset;
                EXPECT_EQ(beta_by_sum[sum + threshold_bias], dsp::deblock_beta_table[std::clamp(sum, 0, 51)]) << sum;
            }
        }
    }
}

}  // namespace
}  // namespace quorvane::filters
