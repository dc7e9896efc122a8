// The portable deblocking kernels against the edge decisions and sample filters of H.265 8.7.2.5.3,
// 8.7.2.5.6 and 8.7.2.5.7 written out on p[i][k] and q[i][k] (sample i from the edge, line k).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include "dsp/deblock/deblock_table.h"
#include "support/kernel_levels.h"

namespace quorvane::dsp {
namespace {

// Mutable, so that the oracle tests can hold every registered level to the same reference.
deblock_kernel_table kernels = portable_deblock_table();

// A segment as the standard sees it: p[i][k] and q[i][k], i = 0..3, k = 0..3.
struct segment {
    int p[4][4];
    int q[4][4];
};

void reference_luma(segment& s, int depth, int tc_prime, int beta_prime, bool filter_p, bool filter_q) {
    const int max = (1 << depth) - 1;
    const int beta = beta_prime * (1 << (depth - 8));
    const int tc = tc_prime * (1 << (depth - 8));
    const segment in = s;
    const int dp0 = std::abs(in.p[2][0] - 2 * in.p[1][0] + in.p[0][0]);
    const int dp3 = std::abs(in.p[2][3] - 2 * in.p[1][3] + in.p[0][3]);
    const int dq0 = std::abs(in.q[2][0] - 2 * in.q[1][0] + in.q[0][0]);
    const int dq3 = std::abs(in.q[2][3] - 2 * in.q[1][3] + in.q[0][3]);
    const int d = dp0 + dq0 + dp3 + dq3;
    if (d >= beta) {
        return;
    }
    auto dsam = [&](int k, int dpq) {
        return dpq < (beta >> 2) &&
               std::abs(in.p[3][k] - in.p[0][k]) + std::abs(in.q[0][k] - in.q[3][k]) < (beta >> 3) &&
               std::abs(in.p[0][k] - in.q[0][k]) < ((5 * tc + 1) >> 1);
    };
    const bool de_strong = dsam(0, 2 * (dp0 + dq0)) && dsam(3, 2 * (dp3 + dq3));
    const bool dep = dp0 + dp3 < ((beta + (beta >> 1)) >> 3);
    const bool deq = dq0 + dq3 < ((beta + (beta >> 1)) >> 3);
    for (int k = 0; k < 4; ++k) {
        const int p0 = in.p[0][k], p1 = in.p[1][k], p2 = in.p[2][k], p3 = in.p[3][k];
        const int q0 = in.q[0][k], q1 = in.q[1][k], q2 = in.q[2][k], q3 = in.q[3][k];
        if (de_strong) {
            auto c = [&](int x, int v) { return std::clamp(v, x - 2 * tc, x + 2 * tc); };
            if (filter_p) {
                s.p[0][k] = c(p0, (p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
                s.p[1][k] = c(p1, (p2 + p1 + p0 + q0 + 2) >> 2);
                s.p[2][k] = c(p2, (2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
            }
            if (filter_q) {
                s.q[0][k] = c(q0, (p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
                s.q[1][k] = c(q1, (p0 + q0 + q1 + q2 + 2) >> 2);
                s.q[2][k] = c(q2, (p0 + q0 + q1 + 3 * q2 + 2 * q3 + 4) >> 3);
            }
            continue;
        }
        int delta = (9 * (q0 - p0) - 3 * (q1 - p1) + 8) >> 4;
        if (std::abs(delta) >= tc * 10) {
            continue;
        }
        delta = std::clamp(delta, -tc, tc);
        if (filter_p) {
            s.p[0][k] = std::clamp(p0 + delta, 0, max);
            if (dep) {
                s.p[1][k] =
                    std::clamp(p1 + std::clamp((((p2 + p0 + 1) >> 1) - p1 + delta) >> 1, -(tc >> 1), tc >> 1), 0, max);
            }
        }
        if (filter_q) {
            s.q[0][k] = std::clamp(q0 - delta, 0, max);
            if (deq) {
                s.q[1][k] =
                    std::clamp(q1 + std::clamp((((q2 + q0 + 1) >> 1) - q1 - delta) >> 1, -(tc >> 1), tc >> 1), 0, max);
            }
        }
    }
}

void reference_chroma(segment& s, int depth, int tc_prime, bool filter_p, bool filter_q) {
    const int max = (1 << depth) - 1;
    const int tc = tc_prime * (1 << (depth - 8));
    for (int k = 0; k < 4; ++k) {
        const int p0 = s.p[0][k], p1 = s.p[1][k], q0 = s.q[0][k], q1 = s.q[1][k];
        const int delta = std::clamp((((q0 - p0) * 4) + p1 - q1 + 4) >> 3, -tc, tc);
        if (filter_p) {
            s.p[0][k] = std::clamp(p0 + delta, 0, max);
        }
        if (filter_q) {
            s.q[0][k] = std::clamp(q0 - delta, 0, max);
        }
    }
}

// Lays the segments, one after another along an edge at column (or row) 4, into a plane and runs `call` on q0 of
// the first line with the plane's stride.
template <class Sample, class Call>
std::vector<segment> run_on_plane(const std::vector<segment>& segments, bool horizontal, Call call) {
    constexpr int stride = 12;
    const int lines = 4 * static_cast<int>(segments.size());
    std::vector<Sample> plane(static_cast<std::size_t>(stride) * (lines + 8), Sample{0});
    auto index = [&](int across, int line) {
        // across: -4..3 from the edge; line along it.
        return horizontal ? (4 + across) * stride + 2 + line : (2 + line) * stride + 4 + across;
    };
    for (int n = 0; n < static_cast<int>(segments.size()); ++n) {
        for (int k = 0; k < 4; ++k) {
            for (int i = 0; i < 4; ++i) {
                plane[index(-1 - i, 4 * n + k)] = static_cast<Sample>(segments[n].p[i][k]);
                plane[index(i, 4 * n + k)] = static_cast<Sample>(segments[n].q[i][k]);
            }
        }
    }
    const auto before = plane;
    call(plane.data() + index(0, 0), stride);
    std::vector<segment> out(segments.size());
    for (int n = 0; n < static_cast<int>(segments.size()); ++n) {
        for (int k = 0; k < 4; ++k) {
            for (int i = 0; i < 4; ++i) {
                out[n].p[i][k] = plane[index(-1 - i, 4 * n + k)];
                out[n].q[i][k] = plane[index(i, 4 * n + k)];
                plane[index(-1 - i, 4 * n + k)] = before[index(-1 - i, 4 * n + k)];
                plane[index(i, 4 * n + k)] = before[index(i, 4 * n + k)];
            }
        }
    }
    EXPECT_EQ(plane, before) << "wrote outside the segments";
    return out;
}

// Runs one four-line kernel on the segment.
template <class Sample>
segment run_kernel(const segment& s, int depth, bool horizontal, bool luma, int sides, int tc, int beta) {
    const auto& row = kernels.row<Sample>(depth);
    const int direction = horizontal ? deblock_horizontal_edge : deblock_vertical_edge;
    return run_on_plane<Sample>({s}, horizontal, [&](Sample* q0, std::int32_t stride) {
        if (luma) {
            row.luma[direction][sides](q0, stride, static_cast<std::uint16_t>(tc), static_cast<std::uint16_t>(beta));
        } else {
            row.chroma[direction][sides](q0, stride, static_cast<std::uint16_t>(tc));
        }
    })[0];
}

// Near-flat sides with a step across the edge reach every decision; extremes the clipping.
segment random_segment(std::mt19937& random, int depth, bool extreme) {
    const int max = (1 << depth) - 1;
    const int scale = 1 << (depth - 8);
    segment s{};
    const int level = static_cast<int>(random() % (max + 1));
    const int step = (static_cast<int>(random() % 41) - 20) * scale;
    const int noise = static_cast<int>(random() % 4) * scale;
    for (int k = 0; k < 4; ++k) {
        for (int i = 0; i < 4; ++i) {
            s.p[i][k] = extreme ? (random() % 2 ? max : 0)
                                : std::clamp(level + static_cast<int>(random() % (noise + 1)), 0, max);
            s.q[i][k] = extreme ? (random() % 2 ? max : 0)
                                : std::clamp(level + step + static_cast<int>(random() % (noise + 1)), 0, max);
        }
    }
    return s;
}

// Linear sides (no second difference, so the edge is filtered) that start near 0 at the edge, the Q side rising
// much faster than the P side: the normal filter then drives p0 below 0, where its result must be clipped.
// Mirrored half of the time, towards the largest sample.
segment ramp_segment(std::mt19937& random, int depth) {
    const int max = (1 << depth) - 1;
    const int scale = 1 << (depth - 8);
    const bool top = random() % 2 != 0;
    const int p0 = static_cast<int>(random() % 8) * scale, q0 = static_cast<int>(random() % 4) * scale;
    const int p_slope = static_cast<int>(random() % 4) * scale,
              q_slope = (24 + static_cast<int>(random() % 40)) * scale;
    segment s{};
    for (int k = 0; k < 4; ++k) {
        for (int i = 0; i < 4; ++i) {
            const int p = std::min(p0 + i * p_slope, max), q = std::min(q0 + i * q_slope, max);
            s.p[i][k] = top ? max - p : p;
            s.q[i][k] = top ? max - q : q;
        }
    }
    return s;
}

// Whether some sample of `out` sits at 0 or the largest value where `in` did not: the filter's result was clipped
// (every filter moves a sample by less than its distance to the range's end otherwise).
bool clipped(const segment& in, const segment& out, int depth) {
    const int max = (1 << depth) - 1;
    for (int i = 0; i < 2; ++i) {
        for (int k = 0; k < 4; ++k) {
            for (const auto& [before, after] :
                 {std::pair{in.p[i][k], out.p[i][k]}, std::pair{in.q[i][k], out.q[i][k]}}) {
                if (before != after && (after == 0 || after == max)) {
                    return true;
                }
            }
        }
    }
    return false;
}

bool same(const segment& a, const segment& b) {
    return std::equal(&a.p[0][0], &a.p[0][0] + 32, &b.p[0][0]);
}

TEST(Deblocking, EveryKernelMatchesTheStandard) {
    test::for_each_level(kernels, portable_deblock_table, init_deblock_kernels, [&] {
        std::mt19937 random(5);
        int strong = 0, normal = 0;
        int clipped_at[15] = {};
        for (int depth = 8; depth <= 14; ++depth) {
            for (int trial = 0; trial < 400; ++trial) {
                const segment s =
                    trial % 10 == 5 ? ramp_segment(random, depth) : random_segment(random, depth, trial % 10 == 0);
                const int q = static_cast<int>(random() % 54);
                const int tc = deblock_tc_table[q];
                const int beta = deblock_beta_table[std::min(q, 51)];
                for (int horizontal = 0; horizontal < 2; ++horizontal) {
                    for (int sides = 1; sides <= 3; ++sides) {
                        segment luma_expected = s;
                        reference_luma(luma_expected, depth, tc, beta, sides & 1, sides & 2);
                        segment chroma_expected = s;
                        reference_chroma(chroma_expected, depth, tc, sides & 1, sides & 2);
                        const segment luma_actual =
                            depth == 8 ? run_kernel<std::uint8_t>(s, depth, horizontal, true, sides, tc, beta)
                                       : run_kernel<std::uint16_t>(s, depth, horizontal, true, sides, tc, beta);
                        const segment chroma_actual =
                            depth == 8 ? run_kernel<std::uint8_t>(s, depth, horizontal, false, sides, tc, beta)
                                       : run_kernel<std::uint16_t>(s, depth, horizontal, false, sides, tc, beta);
                        ASSERT_TRUE(same(luma_actual, luma_expected))
                            << "luma depth " << depth << " horizontal " << horizontal << " sides " << sides;
                        ASSERT_TRUE(same(chroma_actual, chroma_expected))
                            << "chroma depth " << depth << " horizontal " << horizontal << " sides " << sides;
                        if (sides == 3 && !same(luma_actual, s)) {
                            (luma_actual.p[2][0] != s.p[2][0] ? strong : normal)++;
                        }
                        clipped_at[depth] += sides == 3 && clipped(s, luma_expected, depth);
                    }
                }
            }
        }
        // The inputs must have reached both filters, and the clipping of the normal one at every depth (at 8 bits
        // the kernels leave it to the saturating byte pack of their stores).
        EXPECT_GT(strong, 50);
        EXPECT_GT(normal, 50);
        for (int depth = 8; depth <= 14; ++depth) {
            EXPECT_GT(clipped_at[depth], 3) << "depth " << depth;
        }
    });
}

TEST(Deblocking, SidesZeroIsNullAndTablesAreTheStandards) {
    for (int direction = 0; direction < 2; ++direction) {
        EXPECT_EQ(kernels.d8.luma[direction][deblock_no_side], nullptr);
        EXPECT_EQ(kernels.wide[5].chroma[direction][deblock_no_side], nullptr);
    }
    EXPECT_EQ(deblock_beta_table[16], 6);
    EXPECT_EQ(deblock_beta_table[29], 20);
    EXPECT_EQ(deblock_beta_table[51], 64);
    EXPECT_EQ(deblock_tc_table[18], 1);
    EXPECT_EQ(deblock_tc_table[27], 2);
    EXPECT_EQ(deblock_tc_table[47], 13);
    EXPECT_EQ(deblock_tc_table[53], 24);
}

// The two halves of a pair in one trial: near-flat segments, extremes in some trials and ramps in others.
std::vector<segment> pair_halves(std::mt19937& random, int depth, int trial) {
    return {trial % 10 == 5 ? ramp_segment(random, depth) : random_segment(random, depth, trial % 10 == 0),
            trial % 10 == 6 ? ramp_segment(random, depth) : random_segment(random, depth, trial % 10 == 1)};
}

// Runs the pair slot that `slot_of` picks from the depth's row on the halves laid along one edge, `call` passing
// the thresholds; nothing when the level leaves the slot empty (and pairs to its four-line kernels).
template <class SlotOf, class Call>
std::vector<segment> run_pair(int depth, const std::vector<segment>& halves, int horizontal, int sides, SlotOf slot_of,
                              Call call) {
    auto run = [&]<class Sample>(Sample*) -> std::vector<segment> {
        const auto pair = slot_of(kernels.row<Sample>(depth))[horizontal][sides];
        if (pair == nullptr) {
            return {};
        }
        return run_on_plane<Sample>(halves, horizontal,
                                    [&](Sample* q0, std::int32_t stride) { call(pair, q0, stride); });
    };
    return depth == 8 ? run(static_cast<std::uint8_t*>(nullptr)) : run(static_cast<std::uint16_t*>(nullptr));
}

// The eight-line kernels decide and filter each half with its own thresholds, as two four-line calls would; a
// half with tC' and beta' 0 is left alone. The inputs must reach pairs whose halves chose different filters, and
// pairs with one half left alone, where a kernel that decides both halves together would go wrong.
TEST(Deblocking, EveryLumaPairMatchesTwoSegmentsOfTheStandard) {
    test::for_each_level(kernels, portable_deblock_table, init_deblock_kernels, [&] {
        std::mt19937 random(9);
        int mixed_filters = 0, one_half_alone = 0;
        // 0 left alone, 1 normal filter, 2 strong filter (the normal one never changes p2).
        auto filter_of = [](const segment& in, const segment& out) {
            return same(in, out) ? 0 : in.p[2][0] != out.p[2][0] ? 2 : 1;
        };
        for (int depth = 8; depth <= 14; ++depth) {
            for (int trial = 0; trial < 200; ++trial) {
                const std::vector<segment> halves = pair_halves(random, depth, trial);
                int tc[2], beta[2];
                for (int h = 0; h < 2; ++h) {
                    const int q = trial % 7 == h ? 0 : static_cast<int>(random() % 54);
                    tc[h] = deblock_tc_table[q];
                    beta[h] = deblock_beta_table[std::min(q, 51)];
                }
                for (int horizontal = 0; horizontal < 2; ++horizontal) {
                    for (int sides = 1; sides <= 3; ++sides) {
                        const std::vector<segment> actual = run_pair(
                            depth, halves, horizontal, sides,
                            [](const auto& row) -> const auto& { return row.luma_pair; },
                            [&](auto pair, auto* q0, std::int32_t stride) {
                                pair(q0, stride, static_cast<std::uint16_t>(tc[0]), static_cast<std::uint16_t>(beta[0]),
                                     static_cast<std::uint16_t>(tc[1]), static_cast<std::uint16_t>(beta[1]));
                            });
                        for (std::size_t h = 0; h < actual.size(); ++h) {
                            segment expected = halves[h];
                            reference_luma(expected, depth, tc[h], beta[h], sides & 1, sides & 2);
                            ASSERT_TRUE(same(actual[h], expected)) << "depth " << depth << " horizontal " << horizontal
                                                                   << " sides " << sides << " half " << h;
                        }
                        if (sides == deblock_both_sides && actual.size() == 2) {
                            const int first = filter_of(halves[0], actual[0]), second = filter_of(halves[1], actual[1]);
                            mixed_filters += first != 0 && second != 0 && first != second;
                            one_half_alone += (first == 0) != (second == 0);
                        }
                    }
                }
            }
        }
        EXPECT_GT(mixed_filters, 20);
        EXPECT_GT(one_half_alone, 20);
    });
}

// The eight-line chroma kernels filter each half with its own tC', as two four-line calls would; a half with tC' 0
// is left alone. The inputs must reach pairs with one half left alone and pairs whose results were clipped.
TEST(Deblocking, EveryChromaPairMatchesTwoSegmentsOfTheStandard) {
    test::for_each_level(kernels, portable_deblock_table, init_deblock_kernels, [&] {
        std::mt19937 random(13);
        int one_half_alone = 0, clipped_pairs = 0;
        for (int depth = 8; depth <= 14; ++depth) {
            for (int trial = 0; trial < 200; ++trial) {
                const std::vector<segment> halves = pair_halves(random, depth, trial);
                int tc[2];
                for (int h = 0; h < 2; ++h) {
                    tc[h] = deblock_tc_table[trial % 7 == h ? 0 : static_cast<int>(random() % 54)];
                }
                for (int horizontal = 0; horizontal < 2; ++horizontal) {
                    for (int sides = 1; sides <= 3; ++sides) {
                        const std::vector<segment> actual = run_pair(
                            depth, halves, horizontal, sides,
                            [](const auto& row) -> const auto& { return row.chroma_pair; },
                            [&](auto pair, auto* q0, std::int32_t stride) {
                                pair(q0, stride, static_cast<std::uint16_t>(tc[0]), static_cast<std::uint16_t>(tc[1]));
                            });
                        bool changed[2] = {false, false};
                        for (std::size_t h = 0; h < actual.size(); ++h) {
                            segment expected = halves[h];
                            reference_chroma(expected, depth, tc[h], sides & 1, sides & 2);
                            ASSERT_TRUE(same(actual[h], expected)) << "depth " << depth << " horizontal " << horizontal
                                                                   << " sides " << sides << " half " << h;
                            changed[h] = !same(halves[h], expected);
                            clipped_pairs += sides == deblock_both_sides && clipped(halves[h], expected, depth);
                        }
                        if (sides == deblock_both_sides && actual.size() == 2) {
                            one_half_alone += changed[0] != changed[1];
                        }
                    }
                }
            }
        }
        EXPECT_GT(one_half_alone, 20);
        EXPECT_GT(clipped_pairs, 20);
    });
}

}  // namespace
}  // namespace quorvane::dsp
