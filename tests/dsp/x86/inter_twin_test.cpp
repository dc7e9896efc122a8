// Every SIMD inter slot against its portable twin on worst-case sources: the maximum sample where the product of
// the horizontal and vertical taps is positive and 0 elsewhere (and the reverse), which drives the two-pass value
// past 32767, with default, extreme and hostile weights. The destination is compared whole, its surroundings
// included, and each source is allocated at exactly the filter's support, so that ASan sees any read beyond it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "../support/kernel_levels.h"
#include "dsp/inter/deep_prediction.h"
#include "dsp/inter/inter_table.h"

namespace quorvane::dsp {
namespace {

// One explicit weighting for the single-list weighted slots. log2_wd is the complete final shift,
// so run_plane() adds 14 - depth to the denominator in the cases that follow the bit depth.
struct weights_case {
    std::int16_t weight;
    std::int16_t offset;
    std::int16_t log2_wd;
};

// Feeds the same input to two kernel tables of one sample type at one depth. source() builds the
// input, compare() runs a slot from each table on it, and run_plane() and run_bi() choose the
// slots. The tables are held by reference and must outlive the runner.
template <class Sample>
struct twin_runner {
    int depth;
    const inter_kernels<Sample>& simd;
    const inter_kernels<Sample>& portable;

    // Source of exactly the support of a width x height block: `before` and `after` samples around it.
    std::vector<Sample> source(int width, int height, int taps, const std::int16_t* tx, const std::int16_t* ty,
                               int pattern, int& stride, int& origin) const {
        // A filter of even length reaches one sample less before the position than after it: 8
        // taps need 3 and 4, 4 taps need 1 and 2. An 8-wide luma block therefore gets a stride of
        // 15 and starts at index 3 * 15 + 3 = 48.
        const int before = taps / 2 - 1;
        const int after = taps / 2;
        stride = width + before + after;
        origin = before * stride + before;
        std::vector<Sample> samples(static_cast<std::size_t>(stride * (height + before + after)));
        const int max = (1 << depth) - 1;
        // The seed depends on pattern and depth alone, so rebuilding the source for the same block
        // gives the same samples again.
        std::mt19937 random(static_cast<unsigned>(pattern + 17 * depth));
        for (int y = 0; y < height + before + after; ++y) {
            for (int x = 0; x < stride; ++x) {
                // Taps are counted from the corner of the support, so the filter window of the
                // block's first sample meets each tap at its own place, and so do the windows at
                // multiples of `taps` from it. Those outputs reach the extreme sums. A product of
                // zero gives sample 0 in both extreme patterns.
                const int product = tx[x % taps] * ty[y % taps];
                int value = static_cast<int>(random() % static_cast<unsigned>(max + 1));
                // With the HEVC half-sample luma taps -1, 4, -11, 40, 40, -11, 4, -1 in both
                // directions, the positive products add up to 88 * 88 + 24 * 24 = 8320. At 8 bits
                // that makes 8320 * 255 = 2121600, and the shift by 6 leaves 33150, which no
                // longer fits a signed 16-bit lane. Pattern 0 keeps the random value.
                if (pattern == 1) {
                    value = product > 0 ? max : 0;
                } else if (pattern == 2) {
                    value = product < 0 ? max : 0;
                }
                samples[static_cast<std::size_t>(y * stride + x)] = static_cast<Sample>(value);
            }
        }
        return samples;
    }

    // Calls `run` once per table on one shared source and on separate, identically filled outputs.
    // A failed assertion returns from this function only, so the caller goes on with its next
    // slot; the test body looks for failures after each level.
    template <class Run>
    void compare(Run&& run, int width, int height, int taps, const std::int16_t* tx, const std::int16_t* ty,
                 const char* what) const {
        for (int pattern = 0; pattern < 3; ++pattern) {
            int stride = 0;
            int origin = 0;
            const auto src = source(width, height, taps, tx, ty, pattern, stride, origin);
            // The picture takes over the source's stride, which leaves taps - 1 samples to the
            // right of each row, 7 for luma. They must still hold the fill value 5 afterwards, or
            // the same change in both pictures.
            std::vector<Sample> picture_simd(static_cast<std::size_t>(stride * height), Sample{5});
            auto picture_portable = picture_simd;
            inter_tmp_block tmp_simd;
            // Both intermediates need equal, defined contents before the calls, because the whole
            // array is compared and not just the part a kernel writes. A slot that leaves the
            // intermediate alone then compares equal.
            std::fill(std::begin(tmp_simd.values), std::end(tmp_simd.values), std::int16_t{0x5A5A});
            inter_tmp_block tmp_portable = tmp_simd;
            run(simd, picture_simd.data(), tmp_simd.values, src.data() + origin, stride);
            run(portable, picture_portable.data(), tmp_portable.values, src.data() + origin, stride);
            ASSERT_EQ(picture_simd, picture_portable)
                << what << " depth " << depth << " width " << width << " height " << height << " pattern " << pattern;
            ASSERT_TRUE(std::equal(std::begin(tmp_simd.values), std::end(tmp_simd.values), tmp_portable.values))
                << what << " tmp, depth " << depth << " width " << width << " pattern " << pattern;
        }
    }

    // Walks through each width class, kind and fraction pair of one plane type and compares the
    // picture, intermediate and weighted slots that this depth serves.
    void run_plane(bool luma) const {
        const int taps = luma ? 8 : 4;
        const int classes = luma ? inter_luma_class_count : inter_chroma_class_count;
        const int fractions = luma ? 4 : 8;
        // Intermediates carry 14 bits, so the shift back to samples is 6 at 8 bits and 0 at 14
        // bits. The default case thus has log2_wd 12 at 8 bits, where weight 64 is a factor of
        // one.
        const int shift = 14 - depth;
        const weights_case cases[] = {
            {static_cast<std::int16_t>(64), 0, static_cast<std::int16_t>(6 + shift)},  // default
            {127, 127, static_cast<std::int16_t>(shift)},                              // extreme, log2_wd 0 at 14 bits
            {-128, -128, static_cast<std::int16_t>(7 + shift)},
            {32767, -32768, 13},  // hostile: products wrap
        };
        // Rows that leave bi-prediction and weighting to the deep slots have no weighted slots to compare.
        const bool every_slot = inter_row_serves_every_slot(depth);
        // The empty span makes the weighted loop below run zero times, so slots that the row does
        // not serve are never called.
        const std::span<const weights_case> weightings =
            every_slot ? std::span(cases) : std::span<const weights_case>();
        for (int c = 0; c < classes; ++c) {
            const int width = luma ? inter_luma_widths[c] : inter_chroma_widths[c];
            for (int kind = 0; kind < inter_kind_count; ++kind) {
                if (!inter_pic_slot_served(depth, kind)) {
                    continue;  // the deep slots serve these blocks
                }
                // Bit 1 of `kind` stands for a horizontal fraction and bit 0 for a vertical one; a
                // direction without its bit stays at fraction 0. Kind 3 therefore covers 3 * 3 = 9
                // pairs for luma and 7 * 7 = 49 for chroma, and kind 0 only the pair 0, 0.
                for (int fx = kind & 2 ? 1 : 0; fx < (kind & 2 ? fractions : 1); ++fx) {
                    for (int fy = kind & 1 ? 1 : 0; fy < (kind & 1 ? fractions : 1); ++fy) {
                        const std::int16_t* tx = luma ? inter_luma_tap_table[fx] : inter_chroma_tap_table[fx];
                        const std::int16_t* ty = luma ? inter_luma_tap_table[fy] : inter_chroma_tap_table[fy];
                        for (const int height : {luma ? 4 : 2, 64}) {
                            const auto h = static_cast<std::uint8_t>(height);
                            // One run fills both outputs, the picture through the pic slot and the
                            // intermediate through the tmp slot, so a single compare() checks the
                            // two.
                            compare(
                                [&](const inter_kernels<Sample>& k, Sample* pic, std::int16_t* tmp, const Sample* src,
                                    int stride) {
                                    const auto s = static_cast<std::uint16_t>(stride);
                                    (luma ? k.luma_pic : k.chroma_pic)[c][kind](pic, src, h, s, tx, ty);
                                    // When the tmp slot is not called, both intermediates keep
                                    // their fill and the check on them passes.
                                    if (every_slot) {
                                        (luma ? k.luma_tmp : k.chroma_tmp)[c][kind](tmp, src, h, s, tx, ty);
                                    }
                                },
                                width, height, taps, tx, ty, "pic");
                            for (const auto& w : weightings) {
                                // The third field is the rounding term, half of the divisor:
                                // log2_wd 12 gives 2048. With log2_wd 0 there is nothing to round,
                                // and the condition avoids a shift by -1.
                                const wp_param_s wp{w.offset,
                                                    w.log2_wd,
                                                    static_cast<std::int16_t>(w.log2_wd > 0 ? 1 << (w.log2_wd - 1) : 0),
                                                    w.weight,
                                                    1,
                                                    0};
                                compare(
                                    [&](const inter_kernels<Sample>& k, Sample* pic, std::int16_t*, const Sample* src,
                                        int stride) {
                                        (luma ? k.luma_wpred : k.chroma_wpred)[c][kind](
                                            pic, src, h, static_cast<std::uint16_t>(stride), tx, ty, &wp);
                                    },
                                    width, height, taps, tx, ty, "wpred");
                            }
                        }
                    }
                }
            }
        }
    }

    // The two intermediates at their extremes, and random, under the average and hostile weights.
    void run_bi() const {
        // The bi-prediction slots read finished intermediates, so these are written directly here,
        // without a first filter pass. That allows values across the full 16-bit range.
        std::mt19937 random(static_cast<unsigned>(depth));
        for (int c = 0; c < inter_chroma_class_count; ++c) {
            const int width = inter_chroma_widths[c];
            for (int pattern = 0; pattern < 3; ++pattern) {
                inter_tmp_block tmp0;
                inter_tmp_block tmp1;
                for (int i = 0; i < 64 * inter_tmp_pitch; ++i) {
                    const auto r = static_cast<std::int16_t>(random());
                    // Pattern 0 fills the two intermediates independently. Patterns 1 and 2 give
                    // both the same extreme, so the plain sum is 65534 or -65536, outside 16 bits
                    // either way.
                    tmp0.values[i] = pattern == 0 ? r : pattern == 1 ? std::int16_t{32767} : std::int16_t{-32768};
                    tmp1.values[i] = pattern == 0 ? static_cast<std::int16_t>(random()) : tmp0.values[i];
                }
                // Three spare columns to the right of the block expose a write that is too wide.
                const int stride = width + 3;
                std::vector<Sample> a(static_cast<std::size_t>(stride * 64), Sample{9});
                auto b = a;
                // The weights have opposite signs, so two products near 2^30 nearly cancel: with
                // both inputs at 32767 the sum is 32767 * 32767 - 32767 * 32768 = -32767. The
                // rounding term 4096 is half of 1 << 13.
                const wp_param_s wp0{-32768, 13, 4096, 32767, 1, 0};
                const wp_param_s wp1{32767, 13, 4096, -32768, 1, 0};
                // The buffers are not refilled between calls. The short height comes first, while
                // rows 2 to 63 still hold 9 and show a write below the block.
                for (const int height : {2, 64}) {
                    const auto h = static_cast<std::uint8_t>(height);
                    const auto s = static_cast<std::uint16_t>(stride);
                    simd.bi_avg[c](a.data(), tmp0.values, tmp1.values, h, s);
                    portable.bi_avg[c](b.data(), tmp0.values, tmp1.values, h, s);
                    ASSERT_EQ(a, b) << "average depth " << depth << " width " << width << " pattern " << pattern;
                    simd.bi_wpred[c](a.data(), tmp0.values, tmp1.values, h, s, &wp0, &wp1);
                    portable.bi_wpred[c](b.data(), tmp0.values, tmp1.values, h, s, &wp0, &wp1);
                    ASSERT_EQ(a, b) << "weighted depth " << depth << " width " << width << " pattern " << pattern;
                }
            }
        }
    }
};

// The deep slots of 13 and 14 bits on the same worst-case sources, at every width, kind and list count, with
// default, extreme and hostile weights; the predictions, the blocks and their surroundings are compared whole.
void run_deep(const deep_kernels& simd, const deep_kernels& portable, int depth) {
    // Carries the plain denominator. The deep slots receive the depth as an argument of their own,
    // so no depth-dependent shift is added here as in weights_case.
    struct weighting {
        std::int16_t weight;
        std::int16_t offset;
        std::uint8_t log2_denom;
    };
    const weighting cases[] = {{64, 0, 6}, {127, 127, 0}, {-128, -128, 7}, {32767, -32768, 7}, {-32768, 32767, 1}};
    for (const bool luma : {true, false}) {
        const int taps = luma ? 8 : 4;
        const int classes = luma ? inter_luma_class_count : inter_chroma_class_count;
        // The vertical fraction is one less than the horizontal, 1 against 2 for luma and 2
        // against 3 for chroma, so a kernel that mixes up the two filters uses different taps.
        const int fraction = luma ? 2 : 3;
        for (int c = 0; c < classes; ++c) {
            const int width = luma ? inter_luma_widths[c] : inter_chroma_widths[c];
            for (int kind = 0; kind < inter_kind_count; ++kind) {
                const std::int16_t* tx = luma ? inter_luma_tap_table[kind & 2 ? fraction : 0]
                                              : inter_chroma_tap_table[kind & 2 ? fraction : 0];
                const std::int16_t* ty = luma ? inter_luma_tap_table[kind & 1 ? fraction - 1 : 0]
                                              : inter_chroma_tap_table[kind & 1 ? fraction - 1 : 0];
                // The odd height makes a kernel that handles rows in pairs deal with a single last
                // row.
                for (const int height : {2, 3, 64}) {
                    // Only source() is used, and it reads nothing but the depth. The two
                    // references bind to empty tables, whose lifetime the brace initialisation
                    // extends to that of `sources`.
                    const twin_runner<std::uint16_t> sources{depth, {}, {}};
                    int stride[2] = {};
                    int origin[2] = {};
                    // List 0 gets the positive extreme and list 1 the negative one, so
                    // bi-prediction combines opposite extremes.
                    const std::vector<std::uint16_t> src[2] = {
                        sources.source(width, height, taps, tx, ty, 1, stride[0], origin[0]),
                        sources.source(width, height, taps, tx, ty, 2, stride[1], origin[1])};
                    // Each side has its own scratch, so first-pass rows left by one kernel cannot
                    // feed the other.
                    auto simd_scratch = std::make_unique<deep_prediction_scratch>();
                    auto portable_scratch = std::make_unique<deep_prediction_scratch>();
                    for (int i = 0; i < 2; ++i) {
                        simd.predict(simd_scratch->prediction[i], simd_scratch->first_pass, src[i].data() + origin[i],
                                     stride[i], width, height, depth, taps, kind, tx, ty);
                        portable.predict(portable_scratch->prediction[i], portable_scratch->first_pass,
                                         src[i].data() + origin[i], stride[i], width, height, depth, taps, kind, tx,
                                         ty);
                        // Rows lie inter_tmp_pitch apart, and only the width x height samples of
                        // the prediction are compared. A failed assertion here leaves run_deep()
                        // altogether.
                        for (int y = 0; y < height; ++y) {
                            for (int x = 0; x < width; ++x) {
                                const int at = y * inter_tmp_pitch + x;
                                ASSERT_EQ(simd_scratch->prediction[i][at], portable_scratch->prediction[i][at])
                                    << "depth " << depth << " taps " << taps << " kind " << kind << " width " << width
                                    << " height " << height << " at " << x << ", " << y;
                            }
                        }
                    }
                    const int pitch = width + 3;
                    for (const auto& w : cases) {
                        const wp_param_s wp0{w.offset, 0, 0, w.weight, 1, w.log2_denom};
                        // The second list gets different parameters derived from the first: weight
                        // 64 becomes 31 and -128 becomes -65. The offset changes sign, except that
                        // -32768 wraps back to itself in 16 bits.
                        const wp_param_s wp1{static_cast<std::int16_t>(-w.offset),        0, 0,
                                             static_cast<std::int16_t>(w.weight / 2 - 1), 1, w.log2_denom};
                        for (const bool weighted : {false, true}) {
                            // Null pointers request the unweighted form of the same slots.
                            const wp_param_s* first = weighted ? &wp0 : nullptr;
                            const wp_param_s* second = weighted ? &wp1 : nullptr;
                            std::vector<std::uint16_t> a(static_cast<std::size_t>(pitch * height), 7);
                            auto b = a;
                            // Both sides read the SIMD prediction, already shown equal to the
                            // portable one, so a difference here comes from the output stage.
                            simd.uni(a.data(), pitch, simd_scratch->prediction[0], width, height, depth, first);
                            portable.uni(b.data(), pitch, simd_scratch->prediction[0], width, height, depth, first);
                            ASSERT_EQ(a, b) << "uni depth " << depth << " width " << width << " weight " << w.weight;
                            // The result overwrites that of the single-list call. Both blocks were
                            // equal before, so a mismatch now belongs to this slot.
                            simd.bi(a.data(), pitch, simd_scratch->prediction[0], simd_scratch->prediction[1], width,
                                    height, depth, first, second);
                            portable.bi(b.data(), pitch, simd_scratch->prediction[0], simd_scratch->prediction[1],
                                        width, height, depth, first, second);
                            ASSERT_EQ(a, b) << "bi depth " << depth << " width " << width << " weight " << w.weight;
                        }
                    }
                }
            }
        }
    }
}

// One test per bit depth, so that the sanitizer builds spread them over the test shards.
class InterTwins : public ::testing::TestWithParam<int> {};

TEST_P(InterTwins, EverySimdSlotEqualsThePortableOneOnWorstCaseInput) {
    const int depth = GetParam();
    const auto portable = portable_inter_tables();
    for (const auto& level : test::runnable_levels()) {
        if (level.cpu.features == 0) {
            continue;  // the portable table is its own twin
        }
        SCOPED_TRACE(level.name);
        const auto simd = test::table_at(level, portable_inter_tables, init_inter_kernels);
        // The sample type is deduced from the table row passed in, which lets one body serve the
        // 8-bit row and the wider ones.
        auto run = [&]<class Sample>(const inter_kernels<Sample>& s, const inter_kernels<Sample>& p) {
            const twin_runner<Sample> runner{depth, s, p};
            runner.run_plane(true);
            runner.run_plane(false);
            if (inter_row_serves_every_slot(depth)) {
                runner.run_bi();
            }
        };
        if (depth == 8) {
            run(simd.d8, portable.d8);
        } else {
            // The wide rows start at 9 bits, so depth 9 uses index 0 and depth 14 index 5.
            run(simd.wide[depth - 9], portable.wide[depth - 9]);
        }
        // The deep slots are one set for all the depths that use them and are tested in addition
        // to the row's own slots.
        if (depth >= deep_prediction_depth) {
            run_deep(simd.deep, portable.deep, depth);
        }
        // Assertions in the helpers return only from the helper, so this check is what keeps a
        // failing level from being followed by the next.
        if (HasFatalFailure()) {
            return;
        }
    }
}

// The end of Range is exclusive, hence the + 1 to include the greatest depth.
INSTANTIATE_TEST_SUITE_P(Depths, InterTwins, ::testing::Range(min_bit_depth, max_bit_depth + 1),
                         ::testing::PrintToStringParamName());

}  // namespace
}  // namespace quorvane::dsp
