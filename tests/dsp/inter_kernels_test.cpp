// The portable inter-prediction kernels against H.265 8.5.3.3.3 (fractional sample interpolation) and
// 8.5.3.3.4 (default and explicit weighted sample prediction) written out directly.
//
// The reference takes the intermediate precision as a parameter: H.265 keeps 14 bits up to depth 12 and
// depth + 2 bits above. Up to 12 bits every table kernel must equal H.265; at 13 and 14 bits the tables hold only
// copies and one-pass predictions into the picture, which must still equal it. The deep path, which motion
// compensation takes for the other blocks at 13 and 14 bits, must equal H.265 at every depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "dsp/inter/deep_prediction.h"
#include "dsp/inter/inter_table.h"
#include "support/kernel_levels.h"

namespace quorvane::dsp {
namespace {

// Mutable, so that the oracle tests can hold every registered level to the same reference.
inter_kernel_table kernels = portable_inter_tables();

// A block's integer samples plus the border its filter reaches, kept as plain ints so the
// reference formulas can't overflow the sample type. width and height count the predicted block;
// values holds height + taps - 1 rows of stride entries, so coordinates outside the block but
// within the filter's reach are valid.
struct source_block {
    int taps;  // 8 luma, 4 chroma
    int width;
    int height;
    int stride;
    std::vector<int> values;  // exactly the filter's support, rows and columns -before .. +after
    // Rows and columns the filter reads ahead of a sample: 3 for the 8-tap filter and 1 for the
    // 4-tap one. The reach after the sample is one larger, taps / 2.
    int before() const { return taps / 2 - 1; }
    // Coordinates are relative to the block's top left sample and may be negative down to
    // -before(). For luma, at(-3, -3) is values[0]. There is no bounds check, so a caller must
    // stay inside the support.
    int at(int x, int y) const { return values[(y + before()) * stride + x + before()]; }
};

// H.265 8.5.3.3.3.1 and 8.5.3.3.3.2 for one sample, at intermediate precision `bits`.
int reference_prediction(const source_block& src, int depth, int bits, int frac_x, int frac_y, int x, int y) {
    // One lookup serves both planes: the tap count decides which table frac indexes, 0 to 3 in
    // luma quarter samples or 0 to 7 in chroma eighths.
    auto tap = [&](int frac, int i) {
        return src.taps == 8 ? inter_luma_tap_table[frac][i] : inter_chroma_tap_table[frac][i];
    };
    // A first pass multiplies by the filter's gain of 64, so this shift leaves the sample at the
    // intermediate precision. With 14 bits it is 0 at depth 8 and 4 at depth 12; with depth + 2
    // bits it stays 4.
    const int shift1 = depth + 6 - bits;
    // A copied sample is raised to the same scale that a filtered one has, so later rounding needs
    // no knowledge of the kind. At depth 8 with 14 bits, sample 100 becomes 100 << 6 = 6400.
    const int shift3 = bits - depth;
    const int before = src.before();
    if (frac_x == 0 && frac_y == 0) {
        return src.at(x, y) << shift3;
    }
    // First pass for one sample of any row, including rows above and below the block, which the
    // two-pass case needs. Negative sums are shifted arithmetically, so they round down, as the
    // kernels must too.
    auto horizontal = [&](int row) {
        int sum = 0;
        for (int i = 0; i < src.taps; ++i) {
            sum += tap(frac_x, i) * src.at(x + i - before, row);
        }
        return sum >> shift1;
    };
    if (frac_y == 0) {
        return horizontal(y);
    }
    // A vertical-only filter reads raw samples, so it takes shift1 like a horizontal one and not
    // the second pass's fixed shift.
    if (frac_x == 0) {
        int sum = 0;
        for (int i = 0; i < src.taps; ++i) {
            sum += tap(frac_y, i) * src.at(x, y + i - before);
        }
        return sum >> shift1;
    }
    // Both fractions are nonzero: the horizontal pass runs first on taps rows around y, and its
    // already shifted results feed the vertical filter. Swapping the passes could change the
    // result, since the first shift discards low bits.
    int sum = 0;
    for (int i = 0; i < src.taps; ++i) {
        sum += tap(frac_y, i) * horizontal(y + i - before);
    }
    // The first pass has already settled the precision, so this removes just the second gain of
    // 64. A flat 8-bit area of 100 gives 6400 after the first pass and 64 * 6400 >> 6 = 6400
    // again, matching a copy.
    return sum >> 6;
}

// Results are limited to what a sample of this depth can hold, 0 to 1023 at 10 bits, because the
// filters' negative taps can push a prediction past either end.
int clip(int value, int depth) {
    return std::clamp(value, 0, (1 << depth) - 1);
}

// Default weighted sample prediction of one list.
int reference_uni(int prediction, int depth, int bits) {
    // Adding half a step before the shift rounds to nearest: at depth 8 with 14 bits, 1000 becomes
    // (1000 + 32) >> 6 = 16. Clipping comes last, after rounding, so a value rounded up past the
    // maximum is caught.
    const int shift = bits - depth;
    return clip(shift > 0 ? (prediction + (1 << (shift - 1))) >> shift : prediction, depth);
}

// One list's explicit weighting before any scaling by depth. The reference functions take this
// form and make_record turns it into what the kernels take, so the two sides derive their shifts
// and offsets separately.
struct weights {
    int weight;
    int offset;  // at 8-bit scale, as the slice header codes it
    int log2_denom;
};

// Precomputes a kernel's weighting for 14-bit intermediates. Depth 8 with log2_denom 7 gives
// log2_wd 13 and round 4096; depth 14 with log2_denom 0 gives log2_wd 0, where the guard keeps
// round at 0 rather than shifting by -1. The offset is scaled to the depth by multiplying, as it
// may be negative: -128 at 10 bits is -512.
wp_param_s make_record(const weights& w, int depth) {
    wp_param_s wp{};
    wp.log2_wd = static_cast<std::int16_t>(w.log2_denom + 14 - depth);
    wp.round = static_cast<std::int16_t>(wp.log2_wd > 0 ? 1 << (wp.log2_wd - 1) : 0);
    wp.weight = static_cast<std::int16_t>(w.weight);
    wp.offset = static_cast<std::int16_t>(w.offset * (1 << (depth - 8)));
    wp.log2_denom = static_cast<std::uint8_t>(w.log2_denom);
    wp.weight_flag = 1;
    return wp;
}

// The offset is added after the rounding shift, so it moves the result by whole samples. With
// depth 8, 14 bits, weight 64 and log2_denom 6, log2wd is 12 and a prediction of 1000 gives (64000
// + 2048) >> 12 = 16, plus the offset.
int reference_weighted_uni(int prediction, int depth, int bits, const weights& w) {
    const int log2wd = w.log2_denom + bits - depth;
    const int offset = w.offset * (1 << (depth - 8));
    if (log2wd >= 1) {
        return clip(((prediction * w.weight + (1 << (log2wd - 1))) >> log2wd) + offset, depth);
    }
    return clip(prediction * w.weight + offset, depth);
}

// The denominator is taken from w0 alone, so both lists must share it. The + 1 beside the offsets
// is the rounding half. At depth 8 with unit weights, denominator 0 and offsets 4 and 6, two
// predictions of 640 give (1280 + (11 << 6)) >> 7 = 15: sample 10 plus the mean offset 5.
int reference_weighted_bi(int p0, int p1, int depth, int bits, const weights& w0, const weights& w1) {
    const int log2wd = w0.log2_denom + bits - depth;
    const int offsets = (w0.offset + w1.offset) * (1 << (depth - 8));
    return clip((p0 * w0.weight + p1 * w1.weight + ((offsets + 1) << log2wd)) >> (log2wd + 1), depth);
}

// Holds the table slots of one depth to the reference formulas. Sample has to match the row the
// depth selects: 8-bit samples for depth 8 and 16-bit ones above. The generator is held by
// reference, so successive runners continue one random sequence and the generator must outlive
// them.
template <class Sample>
struct slot_runner {
    int depth;
    std::mt19937& random;

    source_block make_source(int taps, int width, int height, int pattern) {
        // The stride leaves no spare column: width + taps - 1 is the block plus the filter's reach
        // on both sides, 71 for a 64-wide luma block.
        source_block src{taps, width, height, width + taps - 1, {}};
        src.values.resize(static_cast<std::size_t>((height + taps - 1) * src.stride));
        const int max = (1 << depth) - 1;
        for (auto& v : src.values) {
            // Pattern 0 draws from the full sample range; another pattern picks just 0 or the
            // maximum, which drives the filter sums towards their extremes and exercises clipping
            // and intermediate width.
            v = pattern == 0 ? static_cast<int>(random() % (max + 1)) : (random() % 2 ? max : 0);
        }
        return src;
    }

    // The source as the kernels see it: allocated at exactly the filter's support, so that a read outside it
    // is a read outside the allocation.
    std::vector<Sample> samples_of(const source_block& src) {
        return std::vector<Sample>(src.values.begin(), src.values.end());
    }

    // widths[c] has to be the width of class c, because the same index picks the kernel and the
    // expected block size. The ASSERT macros leave this function at the first mismatch, which is
    // why it must return void and why the remaining classes are then not visited.
    void run_plane(bool luma, int classes, const int* widths) {
        const auto& row = kernels.row<Sample>(depth);
        const int taps = luma ? 8 : 4;
        const int fractions = luma ? 4 : 8;
        const int bits = std::max(14, depth + 2);
        const bool every_slot = inter_row_serves_every_slot(depth);
        for (int c = 0; c < classes; ++c) {
            const int width = widths[c];
            for (int kind = 0; kind < inter_kind_count; ++kind) {
                // Slots that the row does not serve at this depth are passed over before any
                // random draw, and the table entry is never called.
                if (!inter_pic_slot_served(depth, kind)) {
                    continue;
                }
                // Three shapes for each kind: a short block of random samples, a 64-row block of
                // extreme samples, and a block of 5 to 16 rows of random samples.
                for (int repeat = 0; repeat < 3; ++repeat) {
                    // Bit 2 of kind asks for a horizontal filter and bit 1 for a vertical one, so
                    // 0 is a copy and 3 takes both passes. A filtered direction draws a nonzero
                    // fraction, 1 to 3 for luma or 1 to 7 for chroma, since fraction 0 would make
                    // the reference take another path.
                    const int frac_x = kind & 2 ? 1 + static_cast<int>(random() % (fractions - 1)) : 0;
                    const int frac_y = kind & 1 ? 1 + static_cast<int>(random() % (fractions - 1)) : 0;
                    // Odd heights too: the row-pair kernels finish an odd count of rows on their own.
                    const int height = repeat == 0 ? (luma ? 4 : 2) : repeat == 1 ? 64 : 5 + random() % 12;
                    const source_block src = make_source(taps, width, height, repeat % 2);
                    const auto source = samples_of(src);
                    // Skips the rows and columns ahead of the block, so the kernel's reads at
                    // negative offsets land at the start of the allocation.
                    const Sample* origin = source.data() + src.before() * src.stride + src.before();
                    const auto stride = static_cast<std::uint16_t>(src.stride);
                    const std::int16_t* coef_x = luma ? inter_luma_tap_table[frac_x] : inter_chroma_tap_table[frac_x];
                    const std::int16_t* coef_y = luma ? inter_luma_tap_table[frac_y] : inter_chroma_tap_table[frac_y];
                    const auto label = ::testing::Message() << "depth " << depth << " luma " << luma << " width "
                                                            << width << " kind " << kind << " height " << height;

                    // Into the picture: the destination shares the source's stride.
                    std::vector<Sample> picture(static_cast<std::size_t>(height * src.stride), Sample{3});
                    (luma ? row.luma_pic : row.chroma_pic)[c][kind](
                        picture.data(), origin, static_cast<std::uint8_t>(height), stride, coef_x, coef_y);
                    for (int y = 0; y < height; ++y) {
                        for (int x = 0; x < src.stride; ++x) {
                            // The picture buffer has the source's stride, which leaves taps - 1
                            // columns right of the block. They were filled with 3 and must still
                            // hold it, so a vector store wider than the block shows up here.
                            const int i = y * src.stride + x;
                            if (x >= width) {
                                ASSERT_EQ(picture[i], 3) << label << " wrote right of the block";
                                continue;
                            }
                            const int p = reference_prediction(src, depth, bits, frac_x, frac_y, x, y);
                            ASSERT_EQ(picture[i], reference_uni(p, depth, bits)) << label << " at " << x << "," << y;
                        }
                    }
                    // Rows that don't serve every slot may hold null in the intermediate and
                    // weighted entries, so nothing below may be called for them.
                    if (!every_slot) {
                        continue;
                    }
                    // Into the intermediate, and weighted.
                    inter_tmp_block tmp;
                    // The whole block is filled with a pattern first, so that a store beyond the
                    // block's width can be told from the kernel's own output below.
                    std::fill(std::begin(tmp.values), std::end(tmp.values), std::int16_t{0x5A5A});
                    (luma ? row.luma_tmp : row.chroma_tmp)[c][kind](
                        tmp.values, origin, static_cast<std::uint8_t>(height), stride, coef_x, coef_y);
                    // Weights and offsets run from -128 to 127 and the denominator exponent from 0
                    // to 7. Braces fix the order of the three draws, so a seed gives the same
                    // weights on any compiler.
                    const weights w{static_cast<int>(random() % 256) - 128, static_cast<int>(random() % 256) - 128,
                                    static_cast<int>(random() % 8)};
                    const wp_param_s wp = make_record(w, depth);
                    std::vector<Sample> weighted(picture.size(), Sample{3});
                    (luma ? row.luma_wpred : row.chroma_wpred)[c][kind](
                        weighted.data(), origin, static_cast<std::uint8_t>(height), stride, coef_x, coef_y, &wp);
                    for (int y = 0; y < height; ++y) {
                        for (int x = 0; x < src.stride; ++x) {
                            const int i = y * src.stride + x;
                            if (x >= width) {
                                ASSERT_EQ(weighted[i], 3) << label << " wrote right of the block";
                                continue;
                            }
                            const int p = reference_prediction(src, depth, bits, frac_x, frac_y, x, y);
                            ASSERT_EQ(weighted[i], reference_weighted_uni(p, depth, bits, w)) << label;
                        }
                        // Intermediates lie at inter_tmp_pitch, not at the picture stride, and are
                        // stored 8192 lower so that the 14-bit range sits around zero in 16 bits.
                        // Depth 8 sample 255 is 16320 as a prediction and 8128 in memory; sample 0
                        // is -8192.
                        for (int x = 0; x < inter_tmp_pitch; ++x) {
                            const int expected =
                                x < width ? reference_prediction(src, depth, bits, frac_x, frac_y, x, y) - 8192
                                          : 0x5A5A;
                            ASSERT_EQ(tmp.values[y * inter_tmp_pitch + x], expected) << label << " tmp " << x;
                        }
                    }
                }
            }
        }
    }

    // Tests the averaging and weighted two-list slots on made-up intermediates, without running an
    // interpolation first. The slots are indexed by the chroma classes; luma reaches them through
    // inter_bi_class_of_luma. The depth must be one whose row serves every slot, as these entries
    // are called without a null check.
    void run_bi() {
        const auto& row = kernels.row<Sample>(depth);
        const int max = (1 << depth) - 1;
        for (int c = 0; c < inter_chroma_class_count; ++c) {
            const int width = inter_chroma_widths[c];
            // Even heights from 2 to 64, so the 64 rows filled below cover the tallest block.
            const int height = 2 + 2 * static_cast<int>(random() % 32);
            inter_tmp_block tmp0, tmp1;
            for (int i = 0; i < 64 * inter_tmp_pitch; ++i) {
                // Interpolation overshoots the sample range at both ends.
                tmp0.values[i] = static_cast<std::int16_t>(static_cast<int>(random() % 28672) - 14336);
                tmp1.values[i] = static_cast<std::int16_t>(static_cast<int>(random() % 28672) - 14336);
            }
            // Two extra columns right of the block serve as guards and are compared with the fill
            // value 3.
            const int stride = width + 2;
            std::vector<Sample> average(static_cast<std::size_t>(height * stride), Sample{3});
            std::vector<Sample> weighted(average.size(), Sample{3});
            const weights w0{static_cast<int>(random() % 256) - 128, static_cast<int>(random() % 256) - 128,
                             static_cast<int>(random() % 8)};
            // The second list reuses the first one's denominator, which the weighted formula
            // relies on.
            const weights w1{static_cast<int>(random() % 256) - 128, static_cast<int>(random() % 256) - 128,
                             w0.log2_denom};
            const wp_param_s wp0 = make_record(w0, depth), wp1 = make_record(w1, depth);
            row.bi_avg[c](average.data(), tmp0.values, tmp1.values, static_cast<std::uint8_t>(height),
                          static_cast<std::uint16_t>(stride));
            row.bi_wpred[c](weighted.data(), tmp0.values, tmp1.values, static_cast<std::uint8_t>(height),
                            static_cast<std::uint16_t>(stride), &wp0, &wp1);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < stride; ++x) {
                    const int i = y * stride + x;
                    if (x >= width) {
                        ASSERT_EQ(average[i], 3);
                        ASSERT_EQ(weighted[i], 3);
                        continue;
                    }
                    // Undoes the storage bias. The stored range of -14336 to 14335 becomes
                    // predictions from -6144 to 22527, beyond both ends of the 14-bit range.
                    const int p0 = tmp0.values[y * inter_tmp_pitch + x] + 8192;
                    const int p1 = tmp1.values[y * inter_tmp_pitch + x] + 8192;
                    // Averages and drops to sample depth in one rounding shift. At depth 8,
                    // predictions 6400 and 6464, samples 100 and 101, give (12864 + 64) >> 7 =
                    // 101. Rounding each list first would lose precision.
                    ASSERT_EQ(average[i], clip((p0 + p1 + (1 << (14 - depth))) >> (15 - depth), depth))
                        << "depth " << depth << " width " << width;
                    ASSERT_EQ(weighted[i], reference_weighted_bi(p0, p1, depth, 14, w0, w1))
                        << "depth " << depth << " width " << width;
                    ASSERT_LE(average[i], max);
                }
            }
        }
    }
};

// Runs one depth's slots, luma then chroma, then the two-list slots if the row has them. The order
// fixes how the shared generator's draws are spread, so changing it changes the blocks a seed
// produces.
template <class Sample>
void run_depth(int depth, std::mt19937& random) {
    slot_runner<Sample> runner{depth, random};
    runner.run_plane(true, inter_luma_class_count, inter_luma_widths);
    runner.run_plane(false, inter_chroma_class_count, inter_chroma_widths);
    if (inter_row_serves_every_slot(depth)) {
        runner.run_bi();
    }
}

TEST(InterPrediction, EverySlotMatchesTheStandard) {
    test::for_each_level(kernels, portable_inter_tables, init_inter_kernels, [&] {
        // Seeding inside the callback gives each level the same blocks, so a failure at one level
        // can be compared directly with another.
        std::mt19937 random(11);
        run_depth<std::uint8_t>(8, random);
        for (int depth = 9; depth <= 14; ++depth) {
            run_depth<std::uint16_t>(depth, random);
        }
    });
}

// Motion compensation sends blocks whose explicit weights are 1 << log2 denominator without an offset to the
// default kernels: at the tables' depths the two formulas agree for every prediction a kernel can form.
TEST(InterPrediction, WeightsOfOneWithoutOffsetGiveTheDefaultPrediction) {
    // The loop ends below the deep depths because the formulas here are evaluated at 14 bits,
    // while deeper blocks use depth + 2.
    for (int depth = 8; depth < deep_prediction_depth; ++depth) {
        for (int denom = 0; denom <= 7; ++denom) {
            // A weight of 1 << denom cancels the denominator. For depth 8, denominator 6 and
            // prediction 1000, the weighted path gives (64000 + 2048) >> 12 = 16 and the default
            // one (1000 + 32) >> 6 = 16.
            const weights unit{1 << denom, 0, denom};
            // The interpolation overshoots the 14-bit range at both ends.
            for (int p = -10000; p <= 30000; p += 7) {
                ASSERT_EQ(reference_weighted_uni(p, depth, 14, unit), reference_uni(p, depth, 14))
                    << "depth " << depth << " denominator " << denom << " prediction " << p;
                // The second list mirrors the first, so a prediction below the range is paired
                // with one above it.
                const int q = 20000 - p;
                ASSERT_EQ(reference_weighted_bi(p, q, depth, 14, unit, unit),
                          clip((p + q + (1 << (14 - depth))) >> (15 - depth), depth))
                    << "depth " << depth << " denominator " << denom << " predictions " << p << ", " << q;
            }
        }
    }
}

TEST(DeepPrediction, EveryKindListCountAndWeightingEqualsTheStandardAtEveryLevel) {
    // One scratch serves all blocks and levels, so a kernel starts with the leftovers of earlier,
    // differently sized blocks and its output must not depend on them.
    deep_prediction_scratch scratch;
    test::for_each_level(kernels, portable_inter_tables, init_inter_kernels, [&] {
        std::mt19937 random(17);
        for (int depth = 9; depth <= 14; ++depth) {
            slot_runner<std::uint16_t> runner{depth, random};
            // 14 bits up to depth 12, then 15 at depth 13 and 16 at depth 14. The depths that the
            // tables also cover are included, so the deep path is checked on both sides of the
            // change.
            const int bits = std::max(14, depth + 2);
            for (const bool luma : {true, false}) {
                const int taps = luma ? 8 : 4;
                const int fractions = luma ? 4 : 8;
                for (int kind = 0; kind < inter_kind_count; ++kind) {
                    // The first repeat uses the full 64 rows; the others draw 1 to 16, which
                    // includes single-row and odd-height blocks.
                    for (int repeat = 0; repeat < 4; ++repeat) {
                        const int width = luma ? inter_luma_widths[random() % inter_luma_class_count]
                                               : inter_chroma_widths[random() % inter_chroma_class_count];
                        const int height = repeat == 0 ? 64 : 1 + static_cast<int>(random() % 16);
                        // Extreme samples in every other block, where the intermediates are widest.
                        const source_block src[2] = {runner.make_source(taps, width, height, repeat % 2),
                                                     runner.make_source(taps, width, height, repeat % 2)};
                        // Each list has its own fractions, but both share the kind.
                        int fx[2], fy[2];
                        for (int i = 0; i < 2; ++i) {
                            fx[i] = kind & 2 ? 1 + static_cast<int>(random() % (fractions - 1)) : 0;
                            fy[i] = kind & 1 ? 1 + static_cast<int>(random() % (fractions - 1)) : 0;
                            const auto source = runner.samples_of(src[i]);
                            // Both lists use the same first_pass buffer in turn, so a prediction
                            // has to be complete when the call returns. The finished predictions
                            // go to separate buffers because the two-list calls below need both at
                            // once.
                            kernels.deep.predict(scratch.prediction[i], scratch.first_pass,
                                                 source.data() + src[i].before() * src[i].stride + src[i].before(),
                                                 src[i].stride, width, height, depth, taps, kind,
                                                 luma ? inter_luma_tap_table[fx[i]] : inter_chroma_tap_table[fx[i]],
                                                 luma ? inter_luma_tap_table[fy[i]] : inter_chroma_tap_table[fy[i]]);
                        }
                        const weights w0{static_cast<int>(random() % 256) - 128, static_cast<int>(random() % 256) - 128,
                                         static_cast<int>(random() % 8)};
                        const weights w1{static_cast<int>(random() % 256) - 128, static_cast<int>(random() % 256) - 128,
                                         w0.log2_denom};
                        // These records are built for 14-bit intermediates, while the reference
                        // below uses bits. At depth 14 with log2_denom 3, log2_wd in the record is
                        // 3 but the reference shifts by 5, and the deep slots are held to the
                        // reference.
                        const wp_param_s wp0 = make_record(w0, depth), wp1 = make_record(w1, depth);
                        const int stride = width + 1;
                        std::vector<std::uint16_t> uni(static_cast<std::size_t>(height * stride), 3);
                        std::vector<std::uint16_t> uni_weighted(uni), bi(uni), bi_weighted(uni);
                        // A null record selects default weighting and a non-null one explicit
                        // weighting; the two-list slot takes one record for each list. All four
                        // calls read the same predictions, so none may modify them.
                        kernels.deep.uni(uni.data(), stride, scratch.prediction[0], width, height, depth, nullptr);
                        kernels.deep.uni(uni_weighted.data(), stride, scratch.prediction[0], width, height, depth,
                                         &wp0);
                        kernels.deep.bi(bi.data(), stride, scratch.prediction[0], scratch.prediction[1], width, height,
                                        depth, nullptr, nullptr);
                        kernels.deep.bi(bi_weighted.data(), stride, scratch.prediction[0], scratch.prediction[1], width,
                                        height, depth, &wp0, &wp1);
                        const auto label = ::testing::Message() << "depth " << depth << " luma " << luma << " kind "
                                                                << kind << " width " << width << " height " << height;
                        for (int y = 0; y < height; ++y) {
                            for (int x = 0; x < stride; ++x) {
                                const int i = y * stride + x;
                                // The single guard column; the stride was made one wider than the
                                // block for it.
                                if (x == width) {
                                    ASSERT_TRUE(uni[i] == 3 && uni_weighted[i] == 3 && bi[i] == 3 &&
                                                bi_weighted[i] == 3)
                                        << label << " wrote right of the block";
                                    continue;
                                }
                                const int p0 = reference_prediction(src[0], depth, bits, fx[0], fy[0], x, y);
                                const int p1 = reference_prediction(src[1], depth, bits, fx[1], fy[1], x, y);
                                // Deep predictions are compared without the 8192 bias that the
                                // table intermediates carry, though they share the same row pitch.
                                ASSERT_EQ(scratch.prediction[0][y * inter_tmp_pitch + x], p0) << label << " at " << x;
                                ASSERT_EQ(uni[i], reference_uni(p0, depth, bits)) << label << " at " << x;
                                ASSERT_EQ(uni_weighted[i], reference_weighted_uni(p0, depth, bits, w0)) << label;
                                // One more than the single-list shift, for the division by two: 6
                                // at depth 9, and 3 from depth 12 up, where bits - depth stays 2.
                                const int shift = bits + 1 - depth;
                                ASSERT_EQ(bi[i], clip((p0 + p1 + (1 << (shift - 1))) >> shift, depth)) << label;
                                ASSERT_EQ(bi_weighted[i], reference_weighted_bi(p0, p1, depth, bits, w0, w1)) << label;
                            }
                        }
                    }
                }
            }
        }
    });
}

template <class Sample>
void run_empty_blocks(const inter_kernels<Sample>& row) {
    // A source of one sample: any read of a filter's support would leave it.
    const Sample source[1] = {};
    // One sample and one intermediate value, both 7, act as canaries: a kernel that handles a row
    // before testing the height overwrites them.
    Sample picture[1] = {Sample{7}};
    inter_tmp_block tmp{};
    tmp.values[0] = 7;
    const wp_param_s wp{0, 6, 32, 64, 1, 6};
    // Generic over the three slot arrays, so luma and chroma can go through the same code even if
    // their class counts differ.
    auto run = [&](auto& pic, auto& to_tmp, auto& wpred) {
        // Null slots (of the rows that leave blocks to the deep slots) are skipped.
        for (auto& kinds : pic) {
            for (auto* kernel : kinds) {
                if (kernel != nullptr) {
                    // Height 0 is the point of the call. The luma taps are passed for chroma slots
                    // as well, since no row exists for them to act on.
                    kernel(picture, source, 0, 1, inter_luma_tap_table[1], inter_luma_tap_table[1]);
                }
            }
        }
        for (auto& kinds : to_tmp) {
            for (auto* kernel : kinds) {
                if (kernel != nullptr) {
                    kernel(tmp.values, source, 0, 1, inter_luma_tap_table[1], inter_luma_tap_table[1]);
                }
            }
        }
        for (auto& kinds : wpred) {
            for (auto* kernel : kinds) {
                if (kernel != nullptr) {
                    kernel(picture, source, 0, 1, inter_luma_tap_table[1], inter_luma_tap_table[1], &wp);
                }
            }
        }
    };
    run(row.luma_pic, row.luma_tmp, row.luma_wpred);
    run(row.chroma_pic, row.chroma_tmp, row.chroma_wpred);
    // Stops at the first missing averaging slot, and takes a present bi_avg to mean that bi_wpred
    // of the same class is present too.
    for (int c = 0; c < inter_chroma_class_count && row.bi_avg[c] != nullptr; ++c) {
        row.bi_avg[c](picture, tmp.values, tmp.values, 0, 1);
        row.bi_wpred[c](picture, tmp.values, tmp.values, 0, 1, &wp, &wp);
    }
    // Checked once after all calls, so a failure tells that some slot of the row wrote, but not
    // which one.
    EXPECT_EQ(picture[0], 7);
    EXPECT_EQ(tmp.values[0], 7);
}

TEST(InterPrediction, NoRowsReadAndWriteNothing) {
    test::for_each_level(kernels, portable_inter_tables, init_inter_kernels, [&] {
        run_empty_blocks(kernels.d8);
        for (const auto& row : kernels.wide) {
            run_empty_blocks(row);
        }
    });
}

// Motion compensation predicts a block whose two lists name one picture and one vector once, from list 0, when
// no weighting applies: averaging the prediction with itself must give the uni-prediction back. The tables
// average up to 12 bits; deeper blocks take the deep slots.
template <class Sample>
void run_self_average(const inter_kernels<Sample>& row, int depth, std::mt19937& random) {
    // Sized for the widest and most demanding case: a 64-wide luma block reads 3 columns before
    // and 4 after, 71 in all, and 8 rows need 15. The source has 72 columns and 16 rows, with the
    // origin three in from both edges.
    constexpr int stride = 64 + 8;
    constexpr int height = 8;
    std::vector<Sample> source(stride * (height + 8));
    std::uniform_int_distribution<int> value(0, (1 << depth) - 1);
    for (auto& v : source) {
        v = static_cast<Sample>(value(random));
    }
    const Sample* origin = source.data() + 3 * stride + 3;
    // Averaging p with itself gives (2p + 2^(14-depth)) >> (15-depth), which is the single-list
    // rounding with both sides doubled. At depth 12, p = 157 gives (314 + 4) >> 3 = 39 and (157 +
    // 2) >> 2 = 39.
    auto check = [&](const auto& pic, const auto& to_tmp, auto avg_class, const int* widths, int classes, int fractions,
                     const auto& taps) {
        for (int c = 0; c < classes; ++c) {
            for (int kind = 0; kind < inter_kind_count; ++kind) {
                const std::int16_t* coef_x = taps[kind & 2 ? 1 + random() % (fractions - 1) : 0];
                const std::int16_t* coef_y = taps[kind & 1 ? 1 + random() % (fractions - 1) : 0];
                std::vector<Sample> uni(stride * height), bi(stride * height);
                inter_tmp_block tmp0, tmp1;
                pic[c][kind](uni.data(), origin, height, stride, coef_x, coef_y);
                // The same prediction is made twice into separate blocks, as two lists would do,
                // rather than passing one block for both inputs.
                to_tmp[c][kind](tmp0.values, origin, height, stride, coef_x, coef_y);
                to_tmp[c][kind](tmp1.values, origin, height, stride, coef_x, coef_y);
                // avg_class translates the plane's class into the two-list slot of the same width;
                // chroma classes already use that numbering.
                row.bi_avg[avg_class(c)](bi.data(), tmp0.values, tmp1.values, height, stride);
                for (int y = 0; y < height; ++y) {
                    // Compares just the block's own columns; what lies to the right in the 72-wide
                    // rows is not looked at.
                    ASSERT_TRUE(std::equal(uni.begin() + y * stride, uni.begin() + y * stride + widths[c],
                                           bi.begin() + y * stride))
                        << "depth " << depth << " width " << widths[c] << " kind " << kind << " row " << y;
                }
            }
        }
    };
    check(row.luma_pic, row.luma_tmp, inter_bi_class_of_luma, inter_luma_widths, inter_luma_class_count, 4,
          inter_luma_tap_table);
    check(
        row.chroma_pic, row.chroma_tmp, [](int c) { return c; }, inter_chroma_widths, inter_chroma_class_count, 8,
        inter_chroma_tap_table);
}

TEST(InterPrediction, AveragingAPredictionWithItselfGivesItsUniPrediction) {
    test::for_each_level(kernels, portable_inter_tables, init_inter_kernels, [&] {
        std::mt19937 random(5);
        run_self_average(kernels.d8, 8, random);
        for (int depth = 9; depth < deep_prediction_depth; ++depth) {
            // The wide rows start at depth 9, hence the index of depth - 9.
            run_self_average(kernels.wide[depth - 9], depth, random);
        }
    });
}

TEST(InterPrediction, CopiesAreSharedByPlanesAndWideDepths) {
    for (int c = 0; c < inter_luma_class_count; ++c) {
        // A copy applies no taps, so equal widths need just one function for both planes.
        // Comparing the pointers pins the sharing itself, which a comparison of outputs could not
        // show.
        EXPECT_EQ(kernels.d8.luma_pic[c][inter_copy], kernels.d8.chroma_pic[inter_bi_class_of_luma(c)][inter_copy]);
        EXPECT_EQ(kernels.wide[0].luma_tmp[c][inter_copy],
                  kernels.wide[0].chroma_tmp[inter_bi_class_of_luma(c)][inter_copy]);
        for (int d = 1; d < wide_depth_count; ++d) {
            // Copying into the picture raises a sample and rounds it straight back, (s << 2 + 2)
            // >> 2 style, so it is independent of depth. The intermediate copy is left out of this
            // loop because its shift is 14 - depth, 5 at depth 9 but 2 at depth 12.
            EXPECT_EQ(kernels.wide[d].luma_pic[c][inter_copy], kernels.wide[0].luma_pic[c][inter_copy]);
        }
    }
    // The pointer comparisons above mean something only if the class mapping preserves width, so
    // two classes are spot-checked here.
    EXPECT_EQ(inter_luma_widths[3], inter_chroma_widths[inter_bi_class_of_luma(3)]);
    EXPECT_EQ(inter_luma_widths[0], inter_chroma_widths[inter_bi_class_of_luma(0)]);
}

TEST(InterPrediction, WorkedValues) {
    // The 12-bit average rounds: P0 = 1000 and P1 = 1004 give (2004 + 4) >> 3 = 251.
    std::int16_t a[64] = {1000 - 8192}, b[64] = {1004 - 8192};
    std::uint16_t out[2] = {};
    // Index 3 is the 12-bit row. Just the first intermediate of each list is set; the zeros after
    // it are the stored form of prediction 8192 and play no part in out[0].
    kernels.wide[3].bi_avg[0](out, a, b, 1, 2);
    EXPECT_EQ(out[0], 251);
    // 12-bit two-pass luma, half-sample rows, a single 100 at the block's origin: the first pass gives
    // 40 * 100 >> 4 = 250, the second 40 * 250 >> 6 = 156 at 14 bits, the sample (156 + 2) >> 2 = 39.
    std::vector<std::uint16_t> source(15 * 11, 0);
    // The lone sample sits three rows and three columns in, exactly at the origin passed below.
    // The 11 columns are a 4-wide block plus the 7 extra that an 8-tap filter needs.
    source[3 * 11 + 3] = 100;
    inter_tmp_block tmp{};
    std::uint16_t pic[4 * 11] = {};
    kernels.wide[3].luma_tmp[0][inter_two_pass](tmp.values, source.data() + 3 * 11 + 3, 4, 11, inter_luma_tap_table[2],
                                                inter_luma_tap_table[2]);
    kernels.wide[3].luma_pic[0][inter_two_pass](pic, source.data() + 3 * 11 + 3, 4, 11, inter_luma_tap_table[2],
                                                inter_luma_tap_table[2]);
    EXPECT_EQ(tmp.values[0], 156 - 8192);
    EXPECT_EQ(pic[0], 39);
    // Weighted bi-prediction rounds at log2_wd 0 too: P0 = 1, P1 = 2 with unit weights give 2.
    const wp_param_s unit{0, 0, 0, 1, 1, 0};
    std::int16_t c[64] = {1 - 8192}, d[64] = {2 - 8192};
    // The sum is (1 + 2 + 1) >> 1 = 2. Without the rounding term it would be 3 >> 1 = 1, so this
    // catches a kernel that skips rounding when log2_wd is 0.
    kernels.wide[3].bi_wpred[0](out, c, d, 1, 2, &unit, &unit);
    EXPECT_EQ(out[0], 2);
}

TEST(InterPrediction, HostileWeightsStayInTheSampleRange) {
    // 71 rows and columns are a 64 by 64 block plus the 8-tap filter's border, with all samples at
    // the 12-bit maximum.
    std::vector<std::uint16_t> source(71 * 71, 4095);
    std::uint16_t pic[64 * 71];
    const wp_param_s hostile{-32768, 0, 0, 32767, 1, 7};
    for (int kind = 0; kind < inter_kind_count; ++kind) {
        kernels.wide[3].luma_wpred[7][kind](pic, source.data() + 3 * 71 + 3, 64, 71, inter_luma_tap_table[2],
                                            inter_luma_tap_table[2], &hostile);
        // Samples are unsigned, so the upper bound is enough: a negative result stored without
        // clamping would wrap to a large value, -1 to 65535. The first row is the part examined.
        EXPECT_TRUE(std::all_of(pic, pic + 64, [](auto v) { return v <= 4095; }));
    }
    inter_tmp_block tmp;
    // Stored 14334 stands for prediction 22526, well above the 14-bit range, and both lists read
    // it, so the two weighted products add up instead of cancelling.
    std::fill(std::begin(tmp.values), std::end(tmp.values), std::int16_t{14334});
    kernels.wide[3].bi_wpred[9](pic, tmp.values, tmp.values, 64, 71, &hostile, &hostile);
    EXPECT_TRUE(std::all_of(pic, pic + 64, [](auto v) { return v <= 4095; }));
}

}  // namespace
}  // namespace quorvane::dsp
