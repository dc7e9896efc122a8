/*
 * Checks the arithmetic of colour conversion against numbers worked by hand. Descriptors and code
 * limits go into builders that return parameter blocks, and the blocks then drive functions that
 * convert one sample in fixed or floating point. Some tests look only at the built block and
 * others fill a block by hand, which separates an error in the parameters from one in the sample
 * arithmetic.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "colour/frame_import.h"
#include "colour/maths/colour_maths.h"
#include "colour/maths/matrix_params.h"
#include "colour/maths/range_remap.h"

namespace quorvane::colour {
namespace {

// The descriptor starts uninitialised, so the defaults must be written before the step that
// derives further values from them.
pxc_colour_desc_t bt709() {
    pxc_colour_desc_t c;
    pxc_colour_desc_defaults(c);
    pxc_colour_desc_derive(c);
    return c;
}

pxc_step_limits legal8() {
    return {8, {16, 16, 16, 0}, {235, 240, 240, 255}, {16, 16, 16, 0}, {235, 240, 240, 255}};
}

TEST(ColourMaths, FixedPointShiftAndInverse) {
    EXPECT_EQ(pxc_fixed_point_shift(0.0f, 32767, -32768), 127);
    // The result is the largest power of two that keeps the scaled value inside the limits: 1.0 x
    // 2^15 is 32768, one too many, so 14; 0.0722 x 2^18 is 18926 and doubling it would overflow,
    // so 18.
    EXPECT_EQ(pxc_fixed_point_shift(1.0f, 32767, -32768), 14);
    EXPECT_EQ(pxc_fixed_point_shift(0.7152f, 32767, -32768), 15);
    EXPECT_EQ(pxc_fixed_point_shift(0.0722f, 32767, -32768), 18);
    const pxc_colour_desc_t c = bt709();
    const mat3 to_xyz = pxc_rgb_to_xyz_matrix(c.chromaticities);
    EXPECT_NEAR(to_xyz[3], 0.2126f, 1e-4);
    EXPECT_NEAR(to_xyz[4], 0.7152f, 1e-4);
    const mat3 inverse = pxc_matrix_inverse(to_xyz);
    EXPECT_NEAR(inverse[0], 3.2405f, 1e-3);
    EXPECT_NEAR(inverse[1], -1.5371f, 1e-3);
    // From a gamut to itself the two matrices must cancel; the diagonal of the 3 x 3 result is at
    // indices 0, 4 and 8.
    const mat3 identity = pxc_gamut_matrix(c, c);
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(identity[i], i % 4 == 0 ? 1.0f : 0.0f, 1e-5);
    }
}

// Zero coefficients have no highest fitting shift (127); capped, they give pre-shifts and shifts inside the lane, and
// the identity with chroma offsets gives every sample back.
TEST(MatrixParams, TheIdentityReproducesItsInputAtEveryWidth) {
    for (const std::uint32_t bits : {8u, 10u, 16u}) {
        pxc_matrix3_params_t p{};
        p.bits = bits;
        const std::uint32_t top = (1u << bits) - 1, mid = 1u << (bits - 1);
        for (int k = 0; k < 3; ++k) {
            p.matrix[4 * k] = 1.0f;
            p.offset[k] = k == 0 ? 0 : mid;
            p.maximum[k] = top;
        }
        pxc_matrix_fixed(p);
        // Up to 8 bits the fixed form has 16-bit lanes, above that 32-bit ones, and a shift must
        // stay below its lane's width.
        const std::uint32_t lane = bits <= 8 ? 16 : 32;
        for (int e = 0; e < 9; ++e) {
            EXPECT_LT(p.pre_shift[e], lane) << bits;
            EXPECT_LT(p.shift[e], lane) << bits;
        }
        for (std::uint32_t v = 0; v <= top; v += bits <= 10 ? 1 : 97) {
            // Unequal channels make a swap between them show, and v / 2 never reaches the middle
            // code, so the third channel always lies below its offset.
            const std::int32_t in[3] = {static_cast<std::int32_t>(v), static_cast<std::int32_t>(top - v),
                                        static_cast<std::int32_t>(v / 2)};
            std::int32_t fixed[3], floating[3];
            if (bits <= 8) {
                matrix3_fixed<false>(p, in, fixed);
            } else {
                matrix3_fixed<true>(p, in, fixed);
            }
            matrix3_float(p, in, floating);
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(fixed[k], in[k]) << bits << " bits, sample " << v;
                EXPECT_EQ(floating[k], in[k]) << bits << " bits, sample " << v;
            }
        }
    }
}

TEST(MatrixParams, YuvToRgbWorkedCoefficients) {
    const pxc_colour_desc_t c = bt709();
    const pxc_yuv_to_rgb_params_t p = pxc_yuv_to_rgb_params(c, c, legal8());
    // The BT.709 factor 1.5748 for R from Cr, times 219/224 for the narrower luma span, gives
    // 1.5397. The order is R from Cr, G from Cb, G from Cr, B from Cb.
    EXPECT_NEAR(p.coef[0], 1.5397f, 1e-3);
    EXPECT_NEAR(p.coef[1], -0.1831f, 1e-3);
    EXPECT_NEAR(p.coef[2], -0.4577f, 1e-3);
    EXPECT_NEAR(p.coef[3], 1.8142f, 1e-3);
    // pre_shift is not in the order of coef: entry 3 goes with coef[0], entry 1 with coef[3]. A
    // coefficient's own fixed-point shift plus its pre-shift is 16 more than the final shift, for
    // R 14 + 7 = 16 + 5; both terms of G must reach the same 23 because they share one final
    // shift.
    EXPECT_EQ(p.pre_shift[3], 7);  // R
    EXPECT_EQ(p.shift[0], 5);
    EXPECT_EQ(p.pre_shift[0], 6);  // G from Cb
    EXPECT_EQ(p.pre_shift[2], 7);  // G from Cr
    EXPECT_EQ(p.shift[1], 7);
    EXPECT_EQ(p.pre_shift[1], 7);  // B
    EXPECT_EQ(p.shift[2], 5);
}

TEST(MatrixParams, RgbToYuvWorkedCoefficients) {
    const pxc_colour_desc_t c = bt709();
    const pxc_rgb_to_yuv_params_t p = pxc_rgb_to_yuv_params(c, c, legal8());
    // The three luma terms share one final shift, so each pre-shift makes up for its coefficient's
    // scale: 17 + 4, 15 + 6 and 18 + 3 are all 21, or 16 + 5.
    EXPECT_EQ(p.pre_shift[0], 4);
    EXPECT_EQ(p.pre_shift[1], 6);
    EXPECT_EQ(p.pre_shift[2], 3);
    EXPECT_EQ(p.luma_shift, 5);
    EXPECT_NEAR(p.coef[3], 0.5512f, 1e-3);
    EXPECT_NEAR(p.coef[4], 0.6495f, 1e-3);
    EXPECT_EQ(p.pre_shift[3], 7);
    EXPECT_EQ(p.chroma_shift, 6);
}

TEST(MatrixKernels, WorkedPixels) {
    pxc_yuv_to_rgb_params_t to_rgb{};
    const std::int32_t coef_fixed[4] = {25226, -23999, -29995, 29723};
    const std::uint16_t pre[4] = {6, 7, 7, 7};
    std::copy(std::begin(coef_fixed), std::end(coef_fixed), to_rgb.coef_fixed);
    std::copy(std::begin(pre), std::end(pre), to_rgb.pre_shift);
    to_rgb.shift[0] = 5, to_rgb.shift[1] = 7, to_rgb.shift[2] = 5;
    to_rgb.round[0] = 16, to_rgb.round[1] = 64, to_rgb.round[2] = 16;
    to_rgb.min = 16, to_rgb.max = 235;
    to_rgb.coef[0] = 1.5397f, to_rgb.coef[1] = -0.1831f, to_rgb.coef[2] = -0.4577f, to_rgb.coef[3] = 1.8142f;
    for (const rgb_sample& rgb :
         {yuv_to_rgb_fixed<false>(to_rgb, 100, 140, 160), yuv_to_rgb_float(to_rgb, 100, 140, 160, false)}) {
        // Cr is 32 above neutral: 32 x 2^7 x 25226 / 2^16 is 1576, and (1576 + 16) >> 5 adds 49 to
        // the luma of 100. In floating point 149.27 rounds to the same code.
        EXPECT_EQ(rgb.r, 149);
        EXPECT_EQ(rgb.g, 83);
        EXPECT_EQ(rgb.b, 122);
    }
    pxc_rgb_to_yuv_params_t to_yuv{};
    const std::int32_t coef_yuv[5] = {27866, 23435, 18926, 18061, 21282};
    const std::uint16_t pre_yuv[5] = {4, 6, 3, 7, 7};
    std::copy(std::begin(coef_yuv), std::end(coef_yuv), to_yuv.coef_fixed);
    std::copy(std::begin(pre_yuv), std::end(pre_yuv), to_yuv.pre_shift);
    to_yuv.luma_shift = 5, to_yuv.luma_round = 16, to_yuv.chroma_round = 32, to_yuv.chroma_shift = 6;
    to_yuv.min = 16, to_yuv.luma_max = 235, to_yuv.chroma_max = 240;
    const float coef_f[5] = {0.2126f, 0.7152f, 0.0722f, 0.5512f, 0.6495f};
    std::copy(std::begin(coef_f), std::end(coef_f), to_yuv.coef);
    for (const yuv_sample& yuv :
         {rgb_to_yuv_fixed<false>(to_yuv, 200, 100, 50), rgb_to_yuv_float(to_yuv, 200, 100, 50, false)}) {
        // Luma is 42.52 + 71.52 + 3.61 = 117.65. Blue lies 67.65 below it and red 82.35 above, so
        // Cb is 128 - 37.29 and Cr 128 + 53.49 before rounding.
        EXPECT_EQ(yuv.y, 118);
        EXPECT_EQ(yuv.cb, 91);
        EXPECT_EQ(yuv.cr, 181);
    }
}

// A neutral pixel keeps its luma, in every width and form.
TEST(MatrixKernels, NeutralChromaGivesGrey) {
    const pxc_colour_desc_t c = bt709();
    // The limits span all 10-bit codes so that luma 0 and 1023 pass unclamped; legal limits would
    // move both.
    pxc_step_limits l10 = {10, {0, 0, 0, 0}, {1023, 1023, 1023, 0}, {0, 0, 0, 0}, {1023, 1023, 1023, 0}};
    const pxc_yuv_to_rgb_params_t p = pxc_yuv_to_rgb_params(c, c, l10);
    for (std::int32_t y : {0, 64, 512, 1023}) {
        const rgb_sample s = yuv_to_rgb_fixed<true>(p, y, 512, 512);
        EXPECT_EQ(s.r, y);
        EXPECT_EQ(s.g, y);
        EXPECT_EQ(s.b, y);
    }
}

struct range_case {
    pxc_range_step_params_t step;
    std::uint16_t scale, shift, rounding;
    std::uint32_t in, out;
};

TEST(RangeRemap, WorkedParametersAndSamples) {
    const range_case cases[] = {
        {{0, 255, 8, 16, 235, 8}, 220, 8, 108, 255, 235},
        {{0, 255, 8, 16, 235, 8}, 220, 8, 108, 0, 16},
        {{16, 235, 8, 0, 255, 8}, 149, 7, 60, 235, 255},
        {{0, 255, 8, 0, 65535, 16}, 16384, 6, 32, 255, 65535 - 255},
        {{0, 255, 8, 0, 255, 8}, 128, 7, 64, 77, 77},
        // 8-bit legal 235 becomes 10-bit 937.
        {{16, 235, 8, 64, 940, 10}, 255, 6, 32, 235, 937},
        // 10-bit legal codes into 16-bit and 8-bit legal ranges: the ratio of the ranges' widths plus one, 57345/897
        // and 225/897, is a little off 64 and 1/4, so neutral chroma 512 lands on 32737 and 128, and 513 on 129.
        {{64, 960, 10, 4096, 61440, 16}, 65464, 10, 512, 512, 32737},
        {{64, 960, 10, 4096, 61440, 16}, 65464, 10, 512, 960, 61377},
        {{64, 940, 10, 4096, 60160, 16}, 65462, 10, 512, 940, 60097},
        {{64, 960, 10, 16, 240, 8}, 16439, 16, 32768, 512, 128},
        {{64, 960, 10, 16, 240, 8}, 16439, 16, 32768, 513, 129},
        {{64, 960, 10, 16, 240, 8}, 16439, 16, 32768, 940, 236},
    };
    for (const range_case& c : cases) {
        const pxc_range_params_t p = pxc_range_params(c.step);
        EXPECT_EQ(p.scale, c.scale);
        EXPECT_EQ(p.shift, c.shift);
        EXPECT_EQ(p.rounding, c.rounding);
        // First row: 255 x 220 + 108 is 56208, shifted right by 8 gives 219, and the output's
        // lower limit of 16 makes 235. In the third row the input's lower limit comes off first:
        // (219 x 149 + 60) >> 7 = 255.
        EXPECT_EQ(pxc_range_remap(p, c.in), c.out) << c.in;
    }
    // 65535 / 256 is just short of 256, so rounding to nearest would leave the 8-bit range; the
    // top code must still give 255.
    const pxc_range_params_t down = pxc_range_params({0, 65535, 16, 0, 255, 8});
    EXPECT_LE(down.shift, 16);
    EXPECT_EQ(pxc_range_remap(down, 65535), 255u);
}

TEST(RangeRemap, TenBitContainersShiftExactly) {
    const pxc_range_params_t up = pxc_range_params_exact_shift({64, 940, 10, 4096, 60160, 16});
    const pxc_range_params_t down = pxc_range_params_exact_shift({4096, 60160, 16, 64, 940, 10});
    for (std::uint32_t v = 64; v <= 940; ++v) {
        // The ordinary remap takes 940 to 60097, as in the cases above; here it must be 940 x 64 =
        // 60160, and the way back must lose nothing.
        ASSERT_EQ(pxc_range_remap(up, v), v << 6);
        ASSERT_EQ(pxc_range_remap(down, v << 6), v);
    }
    EXPECT_EQ(pxc_range_remap(pxc_range_params_exact_shift({0, 65535, 16, 0, 1023, 10}), 600u << 6), 600u);
}

// Only a change of depth between two legal ranges shifts; a full range on either side keeps the ranges' remap.
TEST(RangeRemap, OnlyLegalRangesOfTwoDepthsShift) {
    const struct {
        pxc_range_step_params_t step;
        bool shifts;
    } cases[] = {
        {{16, 235, 8, 64, 940, 10}, true}, {{64, 960, 10, 16, 240, 8}, true},  {{4096, 61440, 16, 64, 960, 10}, true},
        {{0, 255, 8, 0, 1023, 10}, false}, {{16, 235, 8, 0, 1023, 10}, false}, {{0, 1023, 10, 16, 235, 8}, false},
        {{16, 235, 8, 16, 235, 8}, false},
    };
    for (const auto& c : cases) {
        const pxc_range_params_t p = pxc_range_params_for_step(c.step, false);
        const pxc_range_params_t remap = pxc_range_params(c.step);
        // Comparing whole blocks shows only whether the step left the ordinary remap, not what it
        // chose. From 16..235 to 64..940 that remap scales by 877/220, about 3.986, where a shift
        // by 2 multiplies by exactly 4.
        EXPECT_EQ(std::memcmp(&p, &remap, sizeof p) != 0, c.shifts)
            << c.step.input_bits << " to " << c.step.output_bits;
    }
}

// Folding the shift into the scale changes no code, past the input's depth included, and takes the shift away
// where the scale allows it (8 and 12 bits into 16 at full range).
TEST(RangeRemap, FoldedShiftsGiveTheSameCodes) {
    const struct {
        pxc_range_step_params_t step;
        bool folds;
    } cases[] = {
        {{0, 4095, 12, 0, 65535, 16}, true}, {{0, 255, 8, 0, 65535, 16}, true},    {{0, 1023, 10, 0, 4095, 12}, true},
        {{16, 235, 8, 64, 940, 10}, false},  {{64, 940, 10, 0, 65535, 16}, false}, {{0, 65535, 16, 0, 255, 8}, false},
    };
    for (const auto& c : cases) {
        const pxc_range_params_t p = pxc_range_params(c.step);
        const pxc_range_params_t folded = pxc_range_params_folded(p);
        // The shift can go only when scale / 2^shift is a whole number: 8 to 16 bits has 16384 /
        // 2^6 = 256, while legal 8 to 10 bits has 255 / 2^6 and must keep its shift.
        EXPECT_EQ(folded.shift == 0, c.folds) << c.step.input_bits << " to " << c.step.output_bits;
        for (std::uint32_t v = 0; v <= 65535; ++v) {
            ASSERT_EQ(pxc_range_remap(folded, v), pxc_range_remap(p, v)) << v;
        }
    }
}

}  // namespace
}  // namespace quorvane::colour
