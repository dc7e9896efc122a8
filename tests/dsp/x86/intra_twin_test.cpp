// Every SIMD intra slot against its portable twin, at every depth and size, on random, flat-extreme and
// alternating-extreme references. Each block sits inside a larger plane of guard samples that is compared whole,
// and every element of the reference record that a kernel may not use is poisoned differently for the two calls,
// so a kernel that lets one of them reach its result fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "../support/kernel_levels.h"
#include "dsp/intra/intra_table.h"

namespace quorvane::dsp {
namespace {

// Width of the border around the block. A stray write up to 16 rows or columns away still lands
// inside the plane, where the comparison finds it.
constexpr int guard = 16;
// This comes to 72 samples per row and 64 rows. A 32-wide block has 16 guard columns on its left
// and 24 on its right; smaller blocks start at the same place and have more.
constexpr int plane_stride = 32 + 2 * guard + 8;
constexpr int plane_rows = 32 + 2 * guard;

// Compares two intra tables at one depth. record() builds the references, compare() checks
// predictions through the plane they write, and compare_smoothing() checks the filters through the
// record itself.
template <class Sample>
struct intra_twin {
    using buffer = intra_ref_array<Sample>;
    int depth;
    const intra_kernels<Sample>& simd;
    const intra_kernels<Sample>& portable;

    int max() const { return (1 << depth) - 1; }

    // A record whose runs and projected reference hold one pattern and whose other elements hold `poison`.
    buffer record(int n, int pattern, int poison, std::mt19937& random) const {
        // Everything is poisoned first and the valid runs are written over it, so whatever lies
        // outside those runs keeps the poison.
        buffer ref;
        std::fill(std::begin(ref.samples), std::end(ref.samples), static_cast<Sample>(poison));
        auto value = [&](int i) {
            switch (pattern) {
                case 0:
                    return static_cast<int>(random() % static_cast<unsigned>(max() + 1));
                case 1:
                    return max();
                default:
                    return (i & 1) != 0 ? max() : 0;
            }
        };
        // Index -1 is the corner, followed by 2N neighbours on each side. The left run is one step
        // out of phase with the top one: in the alternating pattern top[0] is 0 and left[0] is the
        // maximum, so a kernel that swaps the sides gives a different result.
        for (int i = -1; i < 2 * n; ++i) {
            ref.samples[buffer::top + i] = static_cast<Sample>(value(i));
            ref.samples[buffer::left + i] = static_cast<Sample>(value(i + 1));
        }
        // Both runs share one corner sample. Without this copy the alternating pattern would have
        // the maximum above and 0 on the left.
        ref.samples[buffer::left - 1] = ref.samples[buffer::top - 1];
        // Fills 2N elements, with reference index 0 at projected + N. Negative indices down to -N
        // are therefore valid for the kernels that project the side reference.
        for (int k = -n; k < n; ++k) {
            ref.samples[buffer::projected + n + k] = static_cast<Sample>(value(k));
        }
        return ref;
    }

    // Runs `call` on both tables with differently poisoned records and compares the planes and the records.
    template <class Call>
    void compare(int n, Call&& call, const char* what) const {
        for (int pattern = 0; pattern < 3; ++pattern) {
            // Two generators in the same state give both records the same random references. A
            // single shared one would have moved on before the second record.
            std::mt19937 random_simd(static_cast<unsigned>(pattern * 31 + depth * 7 + n));
            std::mt19937 random_portable = random_simd;
            // The poison is the lowest sample value for one call and the highest for the other.
            // The records differ by design, so only the planes are compared afterwards.
            buffer ref_simd = record(n, pattern, 0, random_simd);
            buffer ref_portable = record(n, pattern, max(), random_portable);
            std::vector<Sample> plane_simd(plane_stride * plane_rows, Sample{3});
            auto plane_portable = plane_simd;
            Sample* origin_simd = plane_simd.data() + guard * plane_stride + guard;
            Sample* origin_portable = plane_portable.data() + guard * plane_stride + guard;
            call(simd, origin_simd, ref_simd);
            call(portable, origin_portable, ref_portable);
            ASSERT_EQ(plane_simd, plane_portable) << what << " depth " << depth << " N " << n << " pattern " << pattern;
        }
    }

    void run_predictions() const {
        // S has to be a compile-time constant because n is derived from it: S = 0 gives 4 and S =
        // 3 gives 32.
        static_for<intra_size_count>([&]<int S>() {
            constexpr int n = 4 << S;
            auto top = [](buffer& ref) { return ref.samples + buffer::top; };
            auto left = [](buffer& ref) { return ref.samples + buffer::left; };
            auto projected = [](buffer& ref) { return ref.samples + buffer::projected + n; };
            for (int variant = 0; variant < 2; ++variant) {
                compare(
                    n,
                    [&](const intra_kernels<Sample>& k, Sample* dst, buffer& ref) {
                        k.dc[S][variant](dst, top(ref), left(ref), plane_stride);
                    },
                    "dc");
                compare(
                    n,
                    [&](const intra_kernels<Sample>& k, Sample* dst, buffer& ref) {
                        k.boundary_smoothed[S][variant](dst, top(ref), left(ref), plane_stride);
                    },
                    "boundary smoothed");
                compare(
                    n,
                    [&](const intra_kernels<Sample>& k, Sample* dst, buffer& ref) {
                        // The pure modes copy from one side only, so the variant also decides
                        // which run is passed.
                        k.pure[S][variant](dst, variant == intra_horizontal ? left(ref) : top(ref), plane_stride);
                    },
                    "pure");
            }
            compare(
                n,
                [&](const intra_kernels<Sample>& k, Sample* dst, buffer& ref) {
                    k.planar[S](dst, top(ref), left(ref), plane_stride);
                },
                "planar");
            compare(
                n,
                [&](const intra_kernels<Sample>& k, Sample* dst, buffer& ref) {
                    k.diagonal[S][intra_diagonal_mode2](dst, left(ref), plane_stride);
                    k.diagonal[S][intra_diagonal_mode34](dst, top(ref), plane_stride);
                },
                "diagonal 2 and 34");
            compare(
                n,
                [&](const intra_kernels<Sample>& k, Sample* dst, buffer& ref) {
                    // Mode 18 runs along the main diagonal and needs samples from both sides,
                    // which the projected reference holds in one row.
                    k.diagonal[S][intra_diagonal_mode18](dst, projected(ref), plane_stride);
                },
                "diagonal 18");
            for (int mode = 2; mode <= 34; ++mode) {
                const bool horizontal = mode < 18;
                const bool negative = intra_pred_angle_table[mode] < 0;
                // These modes have slots of their own, pure for 10 and 26 and diagonal for 2, 18
                // and 34, so the angular slots are not asked for them.
                if (mode == 10 || mode == 18 || mode == 26 || mode == 2 || mode == 34) {
                    continue;
                }
                compare(
                    n,
                    [&](const intra_kernels<Sample>& k, Sample* dst, buffer& ref) {
                        // A negative angle reaches past the corner and needs the projected
                        // reference. Otherwise the run of the mode's own side is enough: mode 5
                        // reads the left run, mode 14 the projected one and mode 30 the top run.
                        const Sample* main = negative ? projected(ref) : horizontal ? left(ref) : top(ref);
                        k.angular[S][horizontal ? intra_horizontal : intra_vertical](
                            dst, main, static_cast<std::int8_t>(mode), plane_stride);
                    },
                    "angular");
            }
        });
    }

    // The smoothed runs, with the elements around them, must match; the record is compared whole.
    template <class Call>
    void compare_smoothing(int n, Call&& call, const char* what) const {
        for (int pattern = 0; pattern < 3; ++pattern) {
            std::mt19937 random_simd(static_cast<unsigned>(pattern * 13 + depth));
            std::mt19937 random_portable = random_simd;
            // Both records get the same poison here, unlike in compare(), because the record is
            // also the output and is compared whole. A write outside the smoothed runs then shows
            // as a difference.
            buffer ref_simd = record(n, pattern, 1, random_simd);
            buffer ref_portable = record(n, pattern, 1, random_portable);
            call(simd, ref_simd);
            call(portable, ref_portable);
            ASSERT_TRUE(std::equal(std::begin(ref_simd.samples), std::end(ref_simd.samples), ref_portable.samples))
                << what << " depth " << depth << " N " << n << " pattern " << pattern;
        }
    }

    // The [1 2 1] slots 0 to 2 belong to sizes 8, 16 and 32. The strong filter has a single slot,
    // for size 32.
    void run_smoothing() const {
        for (int s = 0; s < 3; ++s) {
            compare_smoothing(
                8 << s,
                [&](const intra_kernels<Sample>& k, buffer& ref) {
                    k.smooth[s](ref.samples + buffer::smoothed_top, ref.samples + buffer::smoothed_left,
                                ref.samples + buffer::top, ref.samples + buffer::left);
                },
                "[1 2 1]");
        }
        compare_smoothing(
            32,
            [&](const intra_kernels<Sample>& k, buffer& ref) {
                k.strong_smooth(ref.samples + buffer::smoothed_top, ref.samples + buffer::smoothed_left,
                                ref.samples + buffer::top, ref.samples + buffer::left);
            },
            "strong");
    }
};

// The portable level is not skipped, so the first round compares the portable table with itself. A
// failed assertion leaves only the helper that raised it, and the remaining slots, depths and
// levels still run.
TEST(IntraTwins, EverySlotMatchesThePortableKernelAtEveryLevel) {
    const intra_kernel_table portable = portable_intra_table();
    for (const auto& level : test::runnable_levels()) {
        SCOPED_TRACE(level.name);
        const intra_kernel_table simd = test::table_at(level, portable_intra_table, init_intra_kernels);
        // The depth is a template argument because it selects the sample type, and with it the row
        // of the table.
        for_each_depth([&]<int Depth>() {
            using sample = sample_t<Depth>;
            const intra_twin<sample> twin{Depth, simd.row<sample>(Depth), portable.row<sample>(Depth)};
            twin.run_predictions();
            twin.run_smoothing();
        });
    }
}

}  // namespace
}  // namespace quorvane::dsp
