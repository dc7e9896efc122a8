/*
 * Checks which damaged neighbour samples an intra prediction mode would read. Each row sets up
 * five segments around a block and a mode, and read_by must say whether damage reaches the
 * prediction, either directly or through samples filled in for a missing segment.
 */
#include "recon/intra_damage.h"

#include <gtest/gtest.h>

namespace dec_hevc_core {
namespace {

// The first flag marks a segment as available, the second as damaged. A missing segment has no
// damage of its own and takes on that of its source.
constexpr neighbour_segment clean{true, false};
constexpr neighbour_segment damaged{true, true};
constexpr neighbour_segment missing{false, false};

struct Case {
    const char* what;
    reference_damage damage;  // below-left, left, corner, top, top-right
    int mode;
    bool read;
};

TEST(IntraDamage, AModeReadsTheDamageOfTheSegmentsItUsesAfterSubstitution) {
    // In the last row the corner is filled from the left and the top-right from the top, both
    // clean, so mode 34 reads no damage.
    const Case cases[] = {
        {"DC ignores a damaged top-right", {clean, clean, clean, clean, damaged}, 1, false},
        {"mode 34 reads the top-right", {clean, clean, clean, clean, damaged}, 34, true},
        {"planar reads the first top-right sample", {clean, clean, clean, clean, damaged}, 0, true},
        {"horizontal reads only the left", {damaged, clean, damaged, damaged, damaged}, 10, false},
        {"vertical reads only the top", {damaged, damaged, damaged, clean, damaged}, 26, false},
        {"mode 18 reads the corner", {clean, clean, damaged, clean, clean}, 18, true},
        {"mode 2 reads the below-left", {damaged, clean, clean, clean, clean}, 2, true},
        // A missing top-right is filled from the top; a missing below-left and left from the corner.
        {"a missing top-right carries the top's damage", {clean, clean, clean, damaged, missing}, 34, true},
        {"missing left segments carry the corner's damage", {missing, missing, damaged, clean, clean}, 10, true},
        {"the first available segment supplies those before it", {missing, missing, missing, damaged, clean}, 2, true},
        {"undamaged segments stay clean whatever is missing", {missing, clean, missing, clean, missing}, 34, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.damage.read_by(c.mode), c.read) << c.what;
    }
}

}  // namespace
}  // namespace dec_hevc_core
