/*
 * Checks resampling filter banks from single weights up to a converted picture. A bank stores its
 * phases one after another, and the weights of each expected phase sum to 1 << shift, so flat
 * areas keep their value. The last test builds its own bank for the expected pixels, so it covers
 * indexing, rounding and clamping, while the worked tables cover the weights.
 */
#include "colour/maths/resample_filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "colour/converter.h"
#include "frame_buffer.h"

namespace quorvane::colour {
namespace {

std::vector<int> phase(const filter_bank& bank, int p) {
    // Phase p starts at p * taps, so with 4 taps phase 1 is entries 4 to 7. The braces select the
    // iterator-range constructor, which converts the weights to int for comparison with the
    // tables.
    return {bank.coefficients.begin() + p * bank.taps, bank.coefficients.begin() + (p + 1) * bank.taps};
}

TEST(ResampleFilters, WeightFunctionsTakeTheSecondBranchAtTheirBorders) {
    EXPECT_DOUBLE_EQ(pxc_filter_catmull_rom(0.0), 1.0);
    EXPECT_DOUBLE_EQ(pxc_filter_catmull_rom(0.5), 0.5625);
    EXPECT_DOUBLE_EQ(pxc_filter_catmull_rom(1.0), 0.0);
    EXPECT_DOUBLE_EQ(pxc_filter_catmull_rom(1.5), -0.0625);
    EXPECT_DOUBLE_EQ(pxc_filter_catmull_rom(2.0), 0.0);
    EXPECT_DOUBLE_EQ(pxc_filter_quadratic(0.0), 0.5);
    EXPECT_DOUBLE_EQ(pxc_filter_quadratic(1.0), 0.25);
    // The comparison allows four units in the last place, next to nothing around zero, so even a
    // tiny rounding residue from the sines would fail here.
    EXPECT_DOUBLE_EQ(pxc_filter_lanczos3(3.0), 0.0);
}

// In these cases upsampling gives as many phases as the ratio and downsampling gives one.
// Upsampling phases mirror each other: phase 0 read backwards is the last phase.
struct fixed_case {
    int ratio, taps;
    bool up, wide;
    pxc_filter_fn weight;
    int shift;
    std::vector<std::vector<int>> phases;
};

// Worked banks: Catmull-Rom with the default shifts, and the wide Gaussian blend.
TEST(ResampleFilters, FixedRatioBanksMatchWorkedValues) {
    const fixed_case cases[] = {
        {2, 4, true, false, pxc_filter_catmull_rom, 6, {{-2, 15, 56, -5}, {-5, 56, 15, -2}}},
        {2, 4, true, true, pxc_filter_catmull_rom, 14, {{-384, 3712, 14208, -1152}, {-1152, 14208, 3712, -384}}},
        {2, 4, false, false, pxc_filter_catmull_rom, 6, {{-4, 36, 36, -4}}},
        {2, 4, false, true, pxc_filter_catmull_rom, 14, {{-1024, 9216, 9216, -1024}}},
        {4,
         4,
         true,
         false,
         pxc_filter_catmull_rom,
         6,
         {{-3, 25, 47, -5}, {0, 6, 61, -3}, {-3, 61, 6, 0}, {-5, 47, 25, -3}}},
        {1, 3, true, false, pxc_filter_gauss_wide, 6, {{16, 32, 16}}},
        {1, 3, true, true, pxc_filter_gauss_wide, 14, {{4096, 8192, 4096}}},
    };
    for (const fixed_case& c : cases) {
        float source = 0.5f, destination = 0.5f;
        pxc_filter_default_shifts(source, destination, c.up, c.ratio, c.taps);
        const filter_bank bank = pxc_filter_bank_build(c.ratio, c.taps, source, destination, c.up, c.weight, c.wide);
        EXPECT_EQ(bank.shift, c.shift) << c.ratio << c.up;
        // This must stop the test, because the loop indexes c.phases by the bank's own count.
        ASSERT_EQ(bank.phases, static_cast<int>(c.phases.size()));
        for (int p = 0; p < bank.phases; ++p) {
            EXPECT_EQ(phase(bank, p), c.phases[p]) << c.ratio << c.up << " phase " << p;
        }
    }
}

// A bank for outputs samples made from inputs samples, one phase per output. first is the offset
// of a phase's first tap: in the 1:1 case it is -3 and the single weight of 16 sits at index 3, so
// the tap lands on offset 0, the sample itself.
struct rational_case {
    int outputs, inputs, width, shift;
    std::vector<int> first;
    std::vector<std::vector<int>> phases;
};

TEST(ResampleFilters, RationalBanksMatchWorkedValues) {
    const rational_case cases[] = {
        {1, 1, 8, 4, {-3}, {{0, 0, 0, 16, 0, 0, 0, 0}}},
        {3,
         2,
         8,
         5,
         {-3, -2, -1},
         {{0, -1, 5, 30, -3, 1, 0, 0}, {0, -4, 20, 20, -4, 0, 0, 0}, {1, -3, 30, 5, -1, 0, 0, 0}}},
        {2, 3, 8, 5, {-2, -1}, {{-3, 4, 20, 13, -2, -1, 1, 0}, {-1, -2, 13, 20, 4, -3, 1, 0}}},
        {1, 2, 8, 6, {-2}, {{-4, 9, 27, 28, 9, -4, -2, 1}}},
        {2, 1, 16, 13, {-3, -2}, {{60, -557, 2220, 7314, -1092, 247, 0, 0}, {247, -1092, 7314, 2220, -557, 60, 0, 0}}},
    };
    for (const rational_case& c : cases) {
        const filter_bank bank = pxc_filter_bank_rational(c.outputs, c.inputs, 8, c.width);
        EXPECT_EQ(bank.shift, c.shift) << c.outputs << "/" << c.inputs;
        EXPECT_EQ(std::vector<int>(bank.first.begin(), bank.first.end()), c.first) << c.outputs << "/" << c.inputs;
        for (int p = 0; p < bank.phases; ++p) {
            EXPECT_EQ(phase(bank, p), c.phases[p]) << c.outputs << "/" << c.inputs << " phase " << p;
        }
    }
}

// The caller passes the present sum along with the target. One unit too many comes off the largest
// weight, 56 to 55; two units too few are shared by the outer taps, -2 to -1 and -6 to -5.
TEST(ResampleFilters, SumCorrection) {
    std::int16_t plus_one[4] = {-2, 16, 56, -5};  // 65 for a target of 64
    pxc_filter_fix_sum(plus_one, 65, 64, 4);
    EXPECT_EQ(plus_one[2], 55);
    std::int16_t minus_two[4] = {-2, 15, 55, -6};  // 62
    pxc_filter_fix_sum(minus_two, 62, 64, 4);
    EXPECT_EQ(minus_two[0], -1);
    EXPECT_EQ(minus_two[3], -5);
}

}  // namespace
}  // namespace quorvane::colour

namespace quorvane::colour {
namespace {

// Chroma doubled horizontally (I422 to I444) equals a naive four-tap convolution with clamped indices, at every
// width: outputs 2i and 2i + 1 read inputs i - 2 .. i + 1 and i - 1 .. i + 2 with the Catmull-Rom bank.
TEST(ResampleFilters, HorizontalUpsamplingEqualsTheNaiveConvolution) {
    float source_shift = 0.0f, destination_shift = 0.0f;
    pxc_filter_default_shifts(source_shift, destination_shift, true, 2, 4);
    const filter_bank bank =
        pxc_filter_bank_build(2, 4, source_shift, destination_shift, true, pxc_filter_catmull_rom, false);
    // Width 2 leaves one chroma sample, so all four taps clamp to index 0.
    for (std::uint32_t width : {2u, 4u, 6u, 8u, 10u, 12u, 14u, 22u, 64u, 130u}) {
        testing::frame_buffer source("I422", width, 2), destination("I444", width, 2);
        for (std::size_t k = 0; k < 3; ++k) {
            for (std::uint32_t y = 0; y < 2; ++y) {
                for (std::size_t x = 0; x < source.planes[k].row_bytes; ++x) {
                    // Steps of 0 and 255 between neighbours drive the clamps at both ends.
                    source.picture_row(k, y)[x] =
                        static_cast<std::uint8_t>((x * 7919 + y * 31 + k) % 3 == 0 ? 255 : x * 13);
                }
            }
        }
        pxc_master_t* master = pxc_create_for_decoder(nullptr);
        pxc_frame_t s = source.frame(), d = destination.frame();
        // Equal ranges on both sides keep range scaling out of the result.
        s.colour.signal_range = d.colour.signal_range = 1;
        pxc_settings_t settings{};
        ASSERT_EQ(pxc_convert_decoded_frame(master, &d, &s, &settings), 0);
        pxc_master_destroy(master);
        const std::int64_t last = width / 2 - 1;
        for (std::size_t k = 1; k < 3; ++k) {
            const std::uint8_t* in = source.picture_row(k, 0);
            for (std::uint32_t x = 0; x < width; ++x) {
                const int phase = static_cast<int>(x % 2);
                // Signed, because it goes below zero at the left edge: x = 0 gives -2, and the
                // taps -2 to 1 read samples 0, 0, 0 and 1.
                const std::int64_t first = std::int64_t{x / 2} - (phase == 0 ? 2 : 1);
                // Starting at half the divisor, 32 for a shift of 6, makes the final shift round
                // to nearest.
                std::int64_t sum = std::int64_t{1} << (bank.shift - 1);
                for (int j = 0; j < 4; ++j) {
                    sum += bank.coefficients[static_cast<std::size_t>(phase * 4 + j)] *
                           std::int64_t{in[std::clamp<std::int64_t>(first + j, 0, last)]};
                }
                // Negative weights overshoot, hence the clamp. With samples 0, 0, 0, 255 and
                // weights -2, 15, 56, -5 the sum is -1275 + 32 = -1243, which shifts to -20 and is
                // stored as 0.
                EXPECT_EQ(destination.picture_row(k, 0)[x], std::clamp<std::int64_t>(sum >> bank.shift, 0, 255))
                    << "width " << width << " plane " << k << " x " << x;
            }
        }
    }
}

}  // namespace
}  // namespace quorvane::colour
