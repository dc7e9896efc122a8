// The vector a block is predicted with: the decoded vector clamped to CtbSizeY + 7 samples left of and above the
// picture and 7 past its right and bottom edges, then rounded by the speed level. Expected values are worked by
// hand from those bounds.
#include <gtest/gtest.h>

#include <string>

#include "recon/prediction_vector.h"

namespace dec_hevc_core {
namespace {

TEST(PredictionVector, IsClampedBeforeTheSpeedLevelRoundsIt) {
    // A 64x48 picture of 16x16 CTBs and a block at (32, 16): in quarter samples mvx lies in -4 * (16 + 7 + 32) =
    // -220 .. 4 * (64 - 32) + 28 = 156, and mvy in -4 * (16 + 7 + 16) = -156 .. 4 * (48 - 16) + 28 = 156.
    struct vector_case {
        int speed;
        motion_vector decoded;
        motion_vector used;
    };
    const vector_case cases[] = {
        {1, {5, 6}, {5, 4}},
        {1, {4, 6}, {4, 6}},
        {2, {-5, 6}, {-8, 4}},
        {1, {155, 6}, {155, 4}},    // inside the bound: the horizontal fraction drops the vertical one
        {1, {161, 6}, {156, 6}},    // 8 samples past the right edge: moved to the bound, whole, and mvy stays
        {1, {157, 7}, {156, 7}},    // a quarter past the bound
        {1, {-222, 6}, {-220, 6}},  // more than CtbSizeY + 7 left of the picture
        {2, {-223, 7}, {-220, 4}},
        {0, {6, 161}, {6, 156}},
        {1, {1, -160}, {1, -156}},  // above: moved to a whole row, which level 1 leaves as it is
        {0, {32767, -32768}, {156, -156}},
    };
    for (const vector_case& c : cases) {
        SCOPED_TRACE("speed " + std::to_string(c.speed) + ", (" + std::to_string(c.decoded.x) + ", " +
                     std::to_string(c.decoded.y) + ")");
        slice_params p;
        p.width = 64;
        p.height = 48;
        p.ctb_log2 = 4;
        p.speed_level = static_cast<uint8_t>(c.speed);
        const motion_vector used = vector_for_prediction(c.decoded, 32, 16, p);
        EXPECT_EQ(used.x, c.used.x);
        EXPECT_EQ(used.y, c.used.y);
    }
}

}  // namespace
}  // namespace dec_hevc_core
