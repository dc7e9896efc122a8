// Every SIMD deblocking slot against its portable twin on the segments that stress 16-bit lanes: lines 0 and 3
// (which alone decide) smooth, so that the strong or the normal filter runs, and lines 1 and 2 at random extremes
// of the sample range, with the largest tC and beta. The plane around the segment is compared whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "../support/kernel_levels.h"
#include "dsp/deblock/deblock_table.h"

namespace quorvane::dsp {
namespace {

constexpr int plane_stride = 24;

template <class Sample>
std::vector<Sample> stressed_plane(int depth, bool horizontal, bool strong, std::mt19937& random) {
    const int max = (1 << depth) - 1;
    std::vector<Sample> plane(plane_stride * plane_stride);
    const int level = static_cast<int>(random() % static_cast<unsigned>(max + 1));
    for (int y = 0; y < plane_stride; ++y) {
        for (int x = 0; x < plane_stride; ++x) {
            // The line index runs along the edge: rows for a vertical edge, columns for a horizontal one.
            const int line = (horizontal ? x : y) % 4;
            const int across = horizontal ? y : x;
            int value = (random() & 1) != 0 ? max : 0;
            if (line == 0 || line == 3) {
                // A flat side with a small step reaches the strong filter; a steep straight ramp (no second
                // difference, too steep for the strong filter) reaches the normal one.
                value = strong ? std::min(max, level + (across >= 8 ? 1 : 0))
                               : std::clamp(max / 2 + (across - 8) * (max / 16), 0, max);
            }
            plane[static_cast<std::size_t>(y * plane_stride + x)] = static_cast<Sample>(value);
        }
    }
    return plane;
}

template <class Sample>
void compare_depth(const deblock_kernels<Sample>& simd, const deblock_kernels<Sample>& portable, int depth) {
    std::mt19937 random(static_cast<unsigned>(depth));
    const int origin = 8 * plane_stride + 8;
    for (int trial = 0; trial < 40; ++trial) {
        for (int direction = 0; direction < 2; ++direction) {
            const bool horizontal = direction == deblock_horizontal_edge;
            const auto tc = static_cast<std::uint16_t>(trial % 2 == 0 ? 24 : random() % 25);
            const auto beta = static_cast<std::uint16_t>(trial % 3 == 0 ? 64 : random() % 65);
            const auto plane = stressed_plane<Sample>(depth, horizontal, trial % 4 < 2, random);
            auto check = [&](auto&& run, const char* what) {
                auto a = plane;
                auto b = plane;
                run(simd, a.data() + origin);
                run(portable, b.data() + origin);
                ASSERT_EQ(a, b) << what << " depth " << depth << " horizontal " << horizontal << " tc " << tc
                                << " beta " << beta;
            };
            for (int sides = deblock_p_side; sides <= deblock_both_sides; ++sides) {
                SCOPED_TRACE(sides);
                check([&](const deblock_kernels<Sample>& k,
                          Sample* q0) { k.luma[direction][sides](q0, plane_stride, tc, beta); },
                      "luma");
                check([&](const deblock_kernels<Sample>& k,
                          Sample* q0) { k.chroma[direction][sides](q0, plane_stride, tc); },
                      "chroma");
                check(
                    [&](const deblock_kernels<Sample>& k, Sample* q0) {
                        k.luma_pair[direction][sides](q0, plane_stride, tc, beta, static_cast<std::uint16_t>(tc / 2),
                                                      beta);
                    },
                    "pair");
                check(
                    [&](const deblock_kernels<Sample>& k, Sample* q0) {
                        k.chroma_pair[direction][sides](q0, plane_stride, tc, static_cast<std::uint16_t>(tc / 2));
                    },
                    "chroma pair");
            }
        }
    }
}

TEST(DeblockTwins, EverySlotMatchesThePortableKernelWhereLanesAreStressed) {
    const deblock_kernel_table portable = portable_deblock_table();
    for (const auto& level : test::runnable_levels()) {
        SCOPED_TRACE(level.name);
        const deblock_kernel_table simd = test::table_at(level, portable_deblock_table, init_deblock_kernels);
        for_each_depth([&]<int Depth>() {
            using sample = sample_t<Depth>;
            compare_depth<sample>(simd.row<sample>(Depth), portable.row<sample>(Depth), Depth);
        });
        if (HasFatalFailure()) {
            return;
        }
    }
}

}  // namespace
}  // namespace quorvane::dsp
