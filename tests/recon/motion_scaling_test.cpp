#include <gtest/gtest.h>

#include "core/motion_entry.h"

namespace dec_hevc_core {
namespace {

// Values worked by hand from the equations of H.265 8.5.3.2.8:
// tx = (16384 + |td| / 2) / td, distScaleFactor = Clip3(-4096, 4095, (tb * tx + 32) >> 6),
// mv' = Clip3(-32768, 32767, Sign(f * mv) * ((|f * mv| + 127) >> 8)).
TEST(MotionScaling, FollowsTheDistanceRatioWithItsRounding) {
    struct row {
        int td;
        int tb;
        motion_vector in;
        motion_vector out;
    };
    const row rows[] = {
        {2, 1, {10, -10}, {5, -5}},                  // f = 128
        {2, 1, {3, -3}, {1, -1}},                    // 511 >> 8 = 1, symmetric for negatives
        {1, 2, {7, -9}, {14, -18}},                  // f = 512
        {-3, 5, {12, 0}, {-20, 0}},                  // tx = -5461, f = -427: (5124 + 127) >> 8 = 20
        {4, 4, {-77, 31}, {-77, 31}},                // equal distances keep the vector
        {1, 127, {300, -300}, {4799, -4799}},        // f clipped to 4095: (1228500 + 127) >> 8
        {1, 127, {32767, -32768}, {32767, -32768}},  // the product clipped to 16 bits
        {200, 100, {64, 64}, {50, 50}},              // td clipped to 127: tx = 129, f = 202, 13055 >> 8
    };
    for (const auto& r : rows) {
        const motion_vector out = scale_mv(r.in, r.td, r.tb);
        EXPECT_EQ(out.x, r.out.x) << r.td << "/" << r.tb;
        EXPECT_EQ(out.y, r.out.y) << r.td << "/" << r.tb;
    }
}

}  // namespace
}  // namespace dec_hevc_core
