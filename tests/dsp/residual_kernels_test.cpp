// The portable residual kernels against H.265 8.6.2 to 8.6.6 written out directly, and against the worked
// values of the transform, transform-skip, RDPCM and cross-component cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "dsp/residual/inverse_transform.h"
#include "dsp/residual/residual_table.h"
#include "support/kernel_levels.h"

namespace quorvane::dsp {
namespace {

// Mutable, so that the oracle tests can hold every registered level to the same reference.
residual_kernel_table kernels = portable_residual_table();

int log2_of(int n) {
    return n == 4 ? 2 : n == 8 ? 3 : n == 16 ? 4 : 5;
}

// H.265 8.6.4.2 as a plain matrix product: the vertical stage on each column, clipped to 16 bits, then the
// horizontal stage on each row, with the second result saturated as the kernels do.
std::vector<std::int16_t> reference_transform(const std::vector<std::int16_t>& coefficients, int n, int depth,
                                              bool dst) {
    // The first index selects the basis function, the second the sample position. The DCT size is
    // a template argument, so the run-time size has to be mapped to it by a switch.
    auto entry = [&](int j, int k) -> int {
        if (dst) {
            return dst4_matrix[j][k];
        }
        switch (n) {
            case 4:
                return dct_entry<4>(j, k);
            case 8:
                return dct_entry<8>(j, k);
            case 16:
                return dct_entry<16>(j, k);
            default:
                return dct_entry<32>(j, k);
        }
    };
    std::vector<int> e(n * n);
    for (int x = 0; x < n; ++x) {
        for (int y = 0; y < n; ++y) {
            long long sum = 0;
            for (int j = 0; j < n; ++j) {
                sum += static_cast<long long>(entry(j, y)) * coefficients[j * n + x];
            }
            // The first stage rounds and shifts by 7 at every depth. The clamp must happen here,
            // before the second stage, because large columns go beyond 16 bits and the final
            // result depends on where they are cut.
            e[y * n + x] = std::clamp(static_cast<int>((sum + 64) >> 7), -32768, 32767);
        }
    }
    // The depth enters only in the second stage: the shift is 12 at 8 bits and 6 at 14 bits.
    const int shift = 20 - depth;
    std::vector<std::int16_t> r(n * n);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            long long sum = 0;
            for (int j = 0; j < n; ++j) {
                sum += static_cast<long long>(entry(j, x)) * e[y * n + j];
            }
            // Rounding adds half of the divisor, and the right shift rounds down for negative sums
            // too, so ties go upwards.
            r[y * n + x] = static_cast<std::int16_t>(
                std::clamp(static_cast<long long>((sum + (1 << (shift - 1))) >> shift), -32768LL, 32767LL));
        }
    }
    return r;
}

// The registered kernel of `kind` at `depth` run on a copy of `block` with its coded extent, against the matrix
// product. Past the corner that the extent lets the kernel read, the copy holds values that are no coefficients of
// the block: a kernel that read them would give other sums.
::testing::AssertionResult transform_matches_reference(const std::vector<std::int16_t>& block, int depth, int kind) {
    // The two 4x4 kinds come first; after them each kind doubles the size, so kind 2 is 8x8 and
    // kind 4 is 32x32.
    const int n = kind <= transform_dst4 ? 4 : 4 << (kind - 1);
    const auto expected = reference_transform(block, n, depth, kind == transform_dst4);
    // The extent is one past the last non-zero column and row, found separately: a lone
    // coefficient at column 5, row 2 gives 6 and 3. Starting at 1 means that an all-zero block is
    // still passed as 1 by 1.
    int columns = 1;
    int rows = 1;
    for (int i = 0; i < n * n; ++i) {
        if (block[i] != 0) {
            columns = std::max(columns, i % n + 1);
            rows = std::max(rows, i / n + 1);
        }
    }
    // Large enough for the biggest kind. The kernel transforms in place, so the caller's block
    // stays intact for the comparison.
    alignas(16) std::int16_t work[32 * 32];
    for (int i = 0; i < n * n; ++i) {
        const bool read = i % n < coded_bound(columns) && i / n < coded_bound(rows);
        // For the indices used here the filler stays within 16 bits and never becomes zero, since
        // 0x7A5C is not a multiple of 37. A kernel that read too far therefore always picks up a
        // non-zero value.
        work[i] = read ? block[i] : static_cast<std::int16_t>(0x7A5C - 37 * i);
    }
    kernels.transform[depth - 8][kind](work, static_cast<std::uint8_t>(columns), static_cast<std::uint8_t>(rows));
    // The outcome is returned rather than asserted, so that each caller can stop at the first
    // failure and add its own pattern or position to the message.
    if (std::equal(expected.begin(), expected.end(), work)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "depth " << depth << " kind " << kind;
}

// Both the kernels' tables and the reference product rest on these entries, so an error in them
// could go unnoticed in the comparisons below. Here they are held against literal values: the
// 8-point matrix in full, and selected rows of the larger ones.
TEST(InverseTransform, MatricesAreThoseOfTheStandard) {
    const int dct8[8][8] = {
        {64, 64, 64, 64, 64, 64, 64, 64},     {89, 75, 50, 18, -18, -50, -75, -89},
        {83, 36, -36, -83, -83, -36, 36, 83}, {75, -18, -89, -50, 50, 89, 18, -75},
        {64, -64, -64, 64, 64, -64, -64, 64}, {50, -89, 18, 75, -75, -18, 89, -50},
        {36, -83, 83, -36, -36, 83, -83, 36}, {18, -50, 75, -89, 89, -75, 50, -18},
    };
    for (int j = 0; j < 8; ++j) {
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(dct_entry<8>(j, k), dct8[j][k]) << j << "," << k;
        }
    }
    const int row1_16[16] = {90, 87, 80, 70, 57, 43, 25, 9, -9, -25, -43, -57, -70, -80, -87, -90};
    const int row1_32[16] = {90, 90, 88, 85, 82, 78, 73, 67, 61, 54, 46, 38, 31, 22, 13, 4};
    const int row31_32[8] = {4, -13, 22, -31, 38, -46, 54, -61};
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(dct_entry<16>(1, k), row1_16[k]);
        EXPECT_EQ(dct_entry<32>(1, k), row1_32[k]);
        // Odd rows are antisymmetric, so the second half of row 1 is checked as the negated mirror
        // image of the first.
        EXPECT_EQ(dct_entry<32>(1, 31 - k), -row1_32[k]);
    }
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(dct_entry<32>(31, k), row31_32[k]);
    }
}

TEST(InverseTransform, EveryKindAndDepthMatchesTheMatrixProduct) {
    test::for_each_level(kernels, portable_residual_table, init_residual_kernels, [&] {
        // Created anew for every level, so each one transforms the same blocks.
        std::mt19937 random(1);
        for (int depth = 8; depth <= 14; ++depth) {
            for (int kind = 0; kind < transform_kind_count; ++kind) {
                const int n = kind <= transform_dst4 ? 4 : 4 << (kind - 1);
                for (int pattern = 0; pattern < 5; ++pattern) {
                    std::vector<std::int16_t> block(n * n);
                    // Low frequencies only, in a corner of random extent: the kernels skip the zero rows and
                    // columns beyond it.
                    const int corner_rows = 1 + static_cast<int>(random() % n);
                    // Rows and columns get independent extents, so wide and tall corners both
                    // occur. They are drawn for every pattern although only pattern 3 uses them.
                    const int corner_columns = 1 + static_cast<int>(random() % n);
                    for (int i = 0; i < n * n; ++i) {
                        auto& c = block[i];
                        switch (pattern) {
                            case 0:  // small, as most streams have
                                // The remainder is unsigned; it is converted before 256 is
                                // subtracted so that the range becomes -256 to 255.
                                c = static_cast<std::int16_t>(static_cast<int>(random() % 512) - 256);
                                break;
                            case 1:  // full range
                                // Keeps the low 16 bits of the draw, so any coefficient value can
                                // occur.
                                c = static_cast<std::int16_t>(random());
                                break;
                            case 2:  // extremes
                                // Only the two ends of the 16-bit range, which drives the sums as
                                // far as they go and puts the saturation of both stages to the
                                // test.
                                c = random() % 2 ? 32767 : -32768;
                                break;
                            case 3:
                                c = i / n < corner_rows && i % n < corner_columns ? static_cast<std::int16_t>(random())
                                                                                  : std::int16_t{0};
                                break;
                            default:  // sparse
                                // On average one coefficient in eight is drawn, so zeros also lie
                                // inside the coded extent and not only beyond it.
                                c = random() % 8 == 0 ? static_cast<std::int16_t>(random()) : 0;
                        }
                    }
                    ASSERT_TRUE(transform_matches_reference(block, depth, kind)) << "pattern " << pattern;
                }
            }
        }
    });
}

// The SIMD kernels take only the rows and columns up to the last coded ones, in steps: a lone coefficient at each
// place, and each corner of coded rows and columns filled with full-range values, finds any step that drops one.
TEST(InverseTransform, EveryLoneCoefficientAndEveryCodedCornerMatchesTheMatrixProduct) {
    test::for_each_level(kernels, portable_residual_table, init_residual_kernels, [&] {
        std::mt19937 random(2);
        for (int kind = 0; kind < transform_kind_count; ++kind) {
            const int n = kind <= transform_dst4 ? 4 : 4 << (kind - 1);
            // Even kinds run at 8 bits and odd kinds at 14, which covers the largest and the
            // smallest second-stage shift without repeating this long loop for each depth.
            const int depth = 8 + kind % 2 * 6;
            for (int y = 0; y < n; ++y) {
                for (int x = 0; x < n; ++x) {
                    std::vector<std::int16_t> lone(n * n);
                    // The sign alternates like a chessboard, so both extremes are tried in
                    // neighbouring positions. The extent passed to the kernel is then exactly x +
                    // 1 by y + 1.
                    lone[y * n + x] = (x + y) % 2 == 0 ? std::int16_t{32767} : std::int16_t{-32768};
                    ASSERT_TRUE(transform_matches_reference(lone, depth, kind)) << "lone at " << x << "," << y;
                    std::vector<std::int16_t> corner(n * n);
                    for (int i = 0; i < n * n; ++i) {
                        // The corner includes row y and column x themselves, so its last coded row
                        // and column move through every position a step could miss.
                        corner[i] = i / n <= y && i % n <= x ? static_cast<std::int16_t>(random()) : std::int16_t{0};
                    }
                    ASSERT_TRUE(transform_matches_reference(corner, depth, kind)) << "corner to " << x << "," << y;
                }
            }
        }
    });
}

TEST(InverseTransform, WorkedValues) {
    struct dc_case {
        int depth;
        std::int16_t dc;
        std::int16_t everywhere;
    };
    // With a lone DC both stages multiply by 64. At 8 bits, 64 gives (4096 + 64) >> 7 = 32 and
    // then (2048 + 2048) >> 12 = 1, while 62 gives 31 and then 4032 >> 12 = 0. Negative values are
    // not mirror images: -65 still rounds to 0 and -66 is the first to give -1.
    const dc_case cases[] = {
        {8, 64, 1},   {8, 96, 1},  {8, -96, -1}, {8, -66, -1}, {8, -65, 0},  {8, 62, 0},
        {14, -2, -1}, {14, -1, 0}, {14, 0, 0},   {14, 1, 1},   {14, 2, 1},   {14, 3, 2},
        {9, 64, 1},   {10, 64, 2}, {11, 64, 4},  {12, 64, 8},  {13, 64, 16},
    };
    for (const auto& c : cases) {
        alignas(16) std::int16_t block[16] = {c.dc};
        kernels.transform[c.depth - 8][transform_dct4](block, 1, 1);
        for (auto v : block) {
            ASSERT_EQ(v, c.everywhere) << "depth " << c.depth << " dc " << c.dc;
        }
        // The shortcut for blocks with only a DC coefficient must agree with the full transform,
        // roundings of both stages included.
        EXPECT_EQ(dc_only_value(c.depth, c.dc), c.everywhere);
    }
    alignas(16) std::int16_t dst[16] = {64};
    kernels.transform[0][transform_dst4](dst, 1, 1);
    // The first DST basis function rises along the block: 29, 55, 74, 84. The first stage turns 64
    // into 15, 28, 37 and 42, and the second gives 1 where the product with the basis reaches
    // 2048: 28 * 74 = 2072 does, 37 * 55 = 2035 does not.
    const std::int16_t dst_rows[16] = {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 1, 1, 1};
    EXPECT_TRUE(std::equal(dst, dst + 16, dst_rows));

    // The first stage saturates 247 * 32767 before the second stage sees it.
    alignas(16) std::int16_t saturating[16] = {32767, 0, 0, 0, 32767, 0, 0, 0, 32767, 0, 0, 0, 32767, 0, 0, 0};
    kernels.transform[0][transform_dct4](saturating, 1, 4);
    // In the first row the sum would be 63230 after the shift; cut to 32767 it gives (64 * 32767 +
    // 2048) >> 12 = 512, where the uncut value would give 988. The second row has the factor 64 +
    // 36 - 64 - 83 = -47 and stays in range: -12032, then -188.
    const std::int16_t rows[4] = {512, -188, 188, 36};
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(saturating[y * 4 + x], rows[y]);
        }
    }
}

// The residual and the DC-only additions, both of which the SIMD kernels take 16 samples at a time in 8-bit rows.
TEST(ResidualAdd, ClipsToTheDepthAndTouchesOnlyTheBlock) {
    test::for_each_level(kernels, portable_residual_table, init_residual_kernels, [&] {
        for (int depth = 8; depth <= 14; ++depth) {
            const int max = (1 << depth) - 1;
            for (int s = 0; s < residual_size_count; ++s) {
                const int n = 4 << s;
                // The three columns to the right of the block are filled and compared as well, so
                // a kernel that works in wider steps is caught if it changes them.
                const int stride = n + 3;
                std::vector<std::int16_t> residual(n * n);
                std::vector<int> before(stride * n);
                std::mt19937 random(depth * 10 + s);
                for (auto& r : residual) {
                    // Full-range residuals go far beyond the sample range, so clipping occurs at
                    // both ends.
                    r = static_cast<std::int16_t>(random());
                }
                for (auto& p : before) {
                    p = static_cast<int>(random() % (max + 1));
                }
                // Between -max and max, so the sum may fall inside the range or be clipped on
                // either side.
                const auto dc = static_cast<std::int16_t>(static_cast<int>(random() % (2 * max + 1)) - max);
                // Shared by both sample types and both additions. The kernels add in place, so the
                // samples are reset from `before` on each call, and the residual is passed as a
                // function of the position: one reads the coded block, the other returns the same
                // DC everywhere.
                auto check = [&](auto* samples, auto run, auto residual_at) {
                    for (int i = 0; i < stride * n; ++i) {
                        samples[i] = static_cast<std::remove_reference_t<decltype(samples[0])>>(before[i]);
                    }
                    run(samples);
                    for (int y = 0; y < n; ++y) {
                        for (int x = 0; x < stride; ++x) {
                            const int i = y * stride + x;
                            const int expected = x < n ? std::clamp(before[i] + residual_at(x, y), 0, max) : before[i];
                            ASSERT_EQ(samples[i], expected) << depth << " " << n << " " << x << "," << y;
                        }
                    }
                };
                const auto coded = [&](int x, int y) { return int{residual[y * n + x]}; };
                const auto flat = [&](int, int) { return int{dc}; };
                const auto pitch = static_cast<std::uint16_t>(stride);
                if (depth == 8) {
                    const auto& row = kernels.add.d8;
                    std::vector<std::uint8_t> samples(stride * n);
                    check(
                        samples.data(), [&](std::uint8_t* p) { row.add[s](residual.data(), p, pitch); }, coded);
                    check(
                        samples.data(), [&](std::uint8_t* p) { row.dc_add[s](p, dc, pitch); }, flat);
                } else {
                    // The first row of `wide` is the one for 9 bits.
                    const auto& row = kernels.add.wide[depth - 9];
                    std::vector<std::uint16_t> samples(stride * n);
                    check(
                        samples.data(), [&](std::uint16_t* p) { row.add[s](residual.data(), p, pitch); }, coded);
                    check(
                        samples.data(), [&](std::uint16_t* p) { row.dc_add[s](p, dc, pitch); }, flat);
                }
            }
        }
    });
}

// Slot 3 is the 32x32 size and row 0 of `wide` is 9 bits, so the upper limit is 511. The second
// call starts from the zeros left by the first, and both use the ends of the 16-bit range. In the
// 8-bit block, 250 + 10 is cut to 255 while its neighbours are simply raised by 10.
TEST(ResidualAdd, DcOnlyAddSaturatesAtBothEnds) {
    std::uint16_t block[32 * 32];
    std::fill(std::begin(block), std::end(block), std::uint16_t{700});
    kernels.add.wide[0].dc_add[3](block, -32768, 32);
    EXPECT_TRUE(std::all_of(std::begin(block), std::end(block), [](auto v) { return v == 0; }));
    kernels.add.wide[0].dc_add[3](block, 32767, 32);
    EXPECT_TRUE(std::all_of(std::begin(block), std::end(block), [](auto v) { return v == 511; }));
    std::uint8_t small[16] = {250, 3, 100};
    kernels.add.d8.dc_add[0](small, 10, 4);
    EXPECT_EQ(small[0], 255);
    EXPECT_EQ(small[1], 13);
    EXPECT_EQ(small[2], 110);
}

TEST(TransformSkip, MatchesTheScalingOfTheStandardAtEveryDepthAndSize) {
    test::for_each_level(kernels, portable_residual_table, init_residual_kernels, [&] {
        for (int depth = 8; depth <= 14; ++depth) {
            for (int s = 0; s < residual_size_count; ++s) {
                const int n = 4 << s;
                std::vector<std::int16_t> block(n * n);
                std::mt19937 random(depth + 100 * s);
                for (auto& v : block) {
                    v = static_cast<std::int16_t>(random());
                }
                // Both ends of the range are placed by hand, so saturation does not depend on the
                // random draws.
                block[0] = 32767;
                block[1] = -32768;
                // The kernel overwrites its input, so the formula below needs a copy.
                const auto input = block;
                kernels.transform_skip[depth - 8][s](block.data());
                // The up-scaling depends on the size, 7 for 4x4 up to 10 for 32x32, and the
                // down-scaling on the depth. At 14 bits a 32x32 block is multiplied by 16 overall,
                // which is where the clamp to 16 bits takes effect.
                const int ts_shift = 5 + log2_of(n);
                const int bd_shift = 20 - depth;
                for (int i = 0; i < n * n; ++i) {
                    // Scaling up is written as a multiplication so that no negative value is
                    // shifted left.
                    const long long r =
                        (static_cast<long long>(input[i]) * (1 << ts_shift) + (1 << (bd_shift - 1))) >> bd_shift;
                    ASSERT_EQ(block[i], std::clamp(r, -32768LL, 32767LL)) << depth << " " << n << " " << i;
                }
            }
        }
        // For 4x4 at 8 bits the formula reduces to (v + 16) >> 5: 15 gives 31 >> 5 = 0 and 16
        // gives 1, while -16 gives 0 and -17 rounds down to -1.
        std::int16_t block[16] = {15, 16, -16, -17};
        kernels.transform_skip[0][0](block);
        EXPECT_EQ(block[0], 0);
        EXPECT_EQ(block[1], 1);
        EXPECT_EQ(block[2], 0);
        EXPECT_EQ(block[3], -1);
    });
}

TEST(Rdpcm, AccumulatesAlongTheDirectionAndWraps) {
    test::for_each_level(kernels, portable_residual_table, init_residual_kernels, [&] {
        for (int s = 0; s < residual_size_count; ++s) {
            const int n = 4 << s;
            for (int vertical = 0; vertical < 2; ++vertical) {
                std::vector<std::int16_t> block(n * n);
                std::mt19937 random(s * 2 + vertical);
                for (auto& v : block) {
                    v = static_cast<std::int16_t>(random());
                }
                auto expected = block;
                // The scan runs in raster order, so the predecessor already holds its own running
                // sum when it is added. Samples on the first column or row, depending on the
                // direction, have no predecessor and stay as they are.
                for (int y = 0; y < n; ++y) {
                    for (int x = 0; x < n; ++x) {
                        const int px = vertical ? x : x - 1;
                        const int py = vertical ? y - 1 : y;
                        if (px >= 0 && py >= 0) {
                            // The addition is done in int and then reduced to 16 bits, so overflow
                            // wraps instead of saturating, unlike in the transforms.
                            expected[y * n + x] =
                                static_cast<std::int16_t>(expected[y * n + x] + expected[py * n + px]);
                        }
                    }
                }
                kernels.rdpcm[s][vertical](block.data());
                ASSERT_EQ(block, expected) << n << " " << vertical;
            }
        }
        // The first row sums to 1 + 2 + 3 + 4 = 10. The accumulation restarts on the second row,
        // where 30000 + 30000 = 60000 wraps to 60000 - 65536 = -5536.
        std::int16_t row[16] = {1, 2, 3, 4, 30000, 30000};
        kernels.rdpcm[0][rdpcm_horizontal](row);
        EXPECT_EQ(row[3], 10);
        EXPECT_EQ(row[5], -5536);
    });
}

TEST(Rotation, ReversesTheFourByFourBlock) {
    std::int16_t block[16];
    for (int i = 0; i < 16; ++i) {
        block[i] = static_cast<std::int16_t>(i);
    }
    // Reversing all 16 entries in raster order turns the block by 180 degrees: the sample at (x,
    // y) goes to (3 - x, 3 - y).
    kernels.rotate(block);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(block[i], 15 - i);
    }
}

// rC += (ResScaleVal * ((rY << BitDepthC) >> BitDepthY)) >> 3, wrapped to 16 bits.
int reference_correction(int luma, int scale, int luma_depth, int chroma_depth) {
    // The luma value is multiplied rather than shifted because it may be negative. Both right
    // shifts round down, so with equal depths and scale 1 a luma of -9 gives -2, not -1. The wrap
    // to 16 bits is left to the caller, after the chroma residual has been added.
    return (scale * ((luma * (1 << chroma_depth)) >> luma_depth)) >> 3;
}

TEST(CrossComponent, EveryGroupAndEntryMatchesTheStandard) {
    test::for_each_level(kernels, portable_residual_table, init_residual_kernels, [&] {
        const int scales[] = {-8, -4, -2, -1, 0, 1, 2, 4, 8};
        std::mt19937 random(7);
        for (int g = 0; g < cross_component_group_count; ++g) {
            // Any depth pair with the group's difference gives the same term.
            const int luma_depth = g >= 6 ? 8 + (g - 6) : 8;
            // The group number is the luma depth minus the chroma depth, plus 6. Group 0 pairs
            // 8-bit luma with 14-bit chroma, group 6 has equal depths, and in the groups above it
            // luma is the deeper one while chroma stays at 8.
            const int chroma_depth = luma_depth + 6 - g;
            for (int e = 0; e < cross_component_entry_count; ++e) {
                // The entry is a set of flags. Bit 0 says that chroma has a residual of its own,
                // bit 1 that luma is its first value throughout, and bit 2 the same for chroma.
                // Bit 2 counts only together with bit 0, so entry 4 must behave like entry 0.
                const bool coded = e & 1;
                const bool luma_dc = e & 2;
                const bool chroma_dc = (e & 4) && coded;
                for (int scale : scales) {
                    std::vector<std::int16_t> luma(64), chroma(64);
                    for (auto& v : luma) {
                        v = static_cast<std::int16_t>(random());
                    }
                    for (auto& v : chroma) {
                        v = static_cast<std::int16_t>(random());
                    }
                    // The destination starts with random values even for entries without a coded
                    // chroma residual. Those entries must overwrite it; a kernel that added to it
                    // would fail.
                    auto result = chroma;
                    kernels.cross_component[g][e](result.data(), luma.data(), 64, static_cast<std::int8_t>(scale));
                    for (int i = 0; i < 64; ++i) {
                        const int y = luma_dc ? luma[0] : luma[i];
                        const int base = !coded ? 0 : chroma_dc ? chroma[0] : chroma[i];
                        // The sum is formed in int and wraps when converted, as a stored 16-bit
                        // residual would.
                        const auto expected =
                            static_cast<std::int16_t>(base + reference_correction(y, scale, luma_depth, chroma_depth));
                        ASSERT_EQ(result[i], expected) << "group " << g << " entry " << e << " scale " << scale;
                    }
                }
            }
        }
    });
}

TEST(CrossComponent, WorkedValues) {
    struct one {
        int group;
        int entry;
        int scale;
        std::int16_t luma;
        std::int16_t chroma;
        std::int16_t result;
    };
    // The first five cases show rounding down: -1 >> 3 is -1, but 7 >> 3 is 0. In group 7 luma is
    // one bit deeper, so 1 becomes 0 before scaling and -1 stays -1. In group 0 luma is multiplied
    // by 64: 511 gives 32704, 512 gives 32768 and wraps to -32768. The last case wraps only when
    // the term is added to chroma.
    const one cases[] = {
        {6, 4, 1, -1, 0, -1},          {6, 4, 1, 7, 0, 0},
        {6, 4, 1, -9, 0, -2},          {6, 4, -1, 3, 0, -1},
        {6, 4, -1, -3, 0, 0},          {7, 4, -8, 1, 0, 0},
        {7, 4, -8, -1, 0, 1},          {0, 4, 8, 511, 0, 32704},
        {0, 4, 8, 512, 0, -32768},     {0, 4, 8, -513, 0, 32704},
        {6, 4, -8, -32768, 0, -32768}, {6, 1, 8, 1, 32767, -32768},
    };
    for (const auto& c : cases) {
        std::int16_t chroma[16] = {c.chroma};
        std::int16_t luma[16] = {c.luma};
        kernels.cross_component[c.group][c.entry](chroma, luma, 1, static_cast<std::int8_t>(c.scale));
        EXPECT_EQ(chroma[0], c.result) << c.group << " " << c.scale << " " << c.luma;
    }
    // A count of zero or below must leave the destination alone. Entry 1 adds to the coded chroma,
    // so processing even one sample would turn 5 into 105.
    std::int16_t untouched[16] = {5, 6};
    std::int16_t luma[16] = {100};
    kernels.cross_component[6][1](untouched, luma, 0, 8);
    kernels.cross_component[6][1](untouched, luma, -4, 8);
    EXPECT_EQ(untouched[0], 5);
    EXPECT_EQ(untouched[1], 6);
}

}  // namespace
}  // namespace quorvane::dsp
