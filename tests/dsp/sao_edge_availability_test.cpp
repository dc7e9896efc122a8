// The SAO corner predicates on the cases that pin their rules: all open, all closed, the two diagonal rules
// and classes out of range.
#include <gtest/gtest.h>

#include "dsp/sao/sao_edge_availability.h"

namespace quorvane::dsp {
namespace {

using predicate = bool (*)(const sao_position_flags&, unsigned);
const predicate predicates[4] = {sao_edge_class_blocked_b0b2, sao_edge_class_blocked_b2b4, sao_edge_class_blocked_b0b6,
                                 sao_edge_class_blocked_b4b6};

TEST(SaoEdgeAvailability, OpenPositionsBlockNothingAndClosedOnesEverything) {
    for (auto blocked : predicates) {
        for (unsigned edge_class = 0; edge_class < 4; ++edge_class) {
            EXPECT_FALSE(blocked({0x55, 0, 0}, edge_class));
            EXPECT_TRUE(blocked({0x00, 0, 0}, edge_class));
        }
        EXPECT_FALSE(blocked({0x00, 0, 0}, 4));
        EXPECT_FALSE(blocked({0x00, 0, 0}, 200));
    }
    // Only the 45-degree rule takes the CTU corner's own answer.
    EXPECT_FALSE(sao_edge_class_blocked_b2b4({0x00, 1, 1}, sao_class_45));
    EXPECT_FALSE(sao_edge_class_blocked_b0b6({0x00, 1, 1}, sao_class_45));
    EXPECT_TRUE(sao_edge_class_blocked_b2b4({0x55, 1, 0}, sao_class_45));
}

TEST(SaoEdgeAvailability, DiagonalRules) {
    EXPECT_FALSE(sao_edge_class_blocked_b4b6({0x05, 0, 0}, sao_class_135));
    EXPECT_TRUE(sao_edge_class_blocked_b4b6({0x25, 0, 0}, sao_class_135));
    EXPECT_TRUE(sao_edge_class_blocked_b2b4({0x22, 0, 0}, sao_class_45));
    EXPECT_FALSE(sao_edge_class_blocked_b2b4({0x23, 0, 0}, sao_class_45));
    EXPECT_TRUE(sao_edge_class_blocked_b0b2({0x51, 0, 0}, sao_class_45));   // up closed
    EXPECT_TRUE(sao_edge_class_blocked_b0b6({0x15, 0, 0}, sao_class_135));  // down closed
}

}  // namespace
}  // namespace quorvane::dsp
