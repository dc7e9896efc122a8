// The portable intra kernels, run through the driver's choice of kernel, smoothing and projection, against
// H.265 8.4.4.2.3 and 8.4.4.2.4 to 8.4.4.2.6 written out on p[x][y].
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "dsp/intra/intra_angular.h"
#include "dsp/intra/intra_table.h"
#include "support/kernel_levels.h"

namespace quorvane::dsp {
namespace {

// Mutable, so that the oracle tests can hold every registered level to the same reference.
intra_kernel_table kernels = portable_intra_table();

// The neighbours of one block: p[x][-1] for x = -1 .. 2N-1 and p[-1][y] for y = 0 .. 2N-1.
struct neighbours {
    // Block width and height, N. Both vectors below hold 2N + 1 entries: the corner first, then
    // the 2N samples of the run.
    int n;
    std::vector<int> above;  // above[x + 1] = p[x][-1]
    std::vector<int> side;   // side[y + 1] = p[-1][y], side[0] = the corner too
    // The offset of one turns coordinate -1 into index 0. The corner p[-1][-1] has y < 0 and so
    // comes from above[0]; side[0] is not reachable through this accessor and must be kept equal
    // by whoever fills the vectors.
    int p(int x, int y) const { return y < 0 ? above[x + 1] : side[y + 1]; }
};

struct block_options {
    bool luma;
    bool smoothing;  // luma, or chroma of 4:4:4
    // Has an effect only for 32x32 luma blocks, and only when both runs also pass the flatness
    // test.
    bool strong_smoothing;
    // Switches off the edge filters of modes 10 and 26 only; smoothing and the DC edge filter do
    // not look at it.
    bool rdpcm_bypass;  // implicit RDPCM with a transquant-bypass coding unit
};

// H.265 8.4.4.2.3: the filtering of neighbouring samples.
neighbours filtered_reference(const neighbours& in, int mode, int depth, const block_options& options) {
    const int n = in.n;
    if (!options.smoothing || mode == 1 || n == 4) {
        return in;
    }
    // The least distance from pure horizontal (10) or vertical (26) that a mode must exceed to be
    // smoothed. At N = 8 only planar and the diagonals 2, 18 and 34 pass: mode 2 is 8 away from
    // 10, mode 3 only 7. Planar is 10 away from mode 10, so it is smoothed at every size that gets
    // this far.
    const int threshold = n == 8 ? 7 : n == 16 ? 1 : 0;
    if (std::min(std::abs(mode - 26), std::abs(mode - 10)) <= threshold) {
        return in;
    }
    // Starting from a copy matters: neither filter below writes the last sample of a run, and the
    // bilinear one leaves the corner as well, so those keep their unfiltered values.
    neighbours out = in;
    // Each run is tested for flatness by how far its middle sample lies from the line between the
    // corner and the far end, counted double. At 8 bits the limit is 8, at 10 bits it is 32. Both
    // runs must pass, otherwise the three-tap filter is used for both.
    const bool bilinear = options.strong_smoothing && options.luma && n == 32 &&
                          std::abs(in.p(-1, -1) + in.p(2 * n - 1, -1) - 2 * in.p(n - 1, -1)) < (1 << (depth - 5)) &&
                          std::abs(in.p(-1, -1) + in.p(-1, 2 * n - 1) - 2 * in.p(-1, n - 1)) < (1 << (depth - 5));
    if (bilinear) {
        // Only the corner and sample 63 of each run enter the result; the samples between them are
        // replaced by a straight line. The weights add up to 64, hence the rounding term 32 and
        // the shift by 6.
        for (int i = 0; i < 63; ++i) {
            out.side[i + 1] = ((63 - i) * in.p(-1, -1) + (i + 1) * in.p(-1, 63) + 32) >> 6;
            out.above[i + 1] = ((63 - i) * in.p(-1, -1) + (i + 1) * in.p(63, -1) + 32) >> 6;
        }
        return out;
    }
    // The corner is the one sample whose two neighbours lie on different runs, so it is filtered
    // once and stored in both.
    const int corner = (in.p(-1, 0) + 2 * in.p(-1, -1) + in.p(0, -1) + 2) >> 2;
    out.above[0] = out.side[0] = corner;
    // The taps read `in`, not `out`, so a sample already filtered does not leak into the next one.
    // For i = 0 the lower neighbour is the corner; the loop stops one short because sample 2N-1
    // has no further neighbour.
    for (int i = 0; i < 2 * n - 1; ++i) {
        out.side[i + 1] = (in.p(-1, i + 1) + 2 * in.p(-1, i) + in.p(-1, i - 1) + 2) >> 2;
        out.above[i + 1] = (in.p(i + 1, -1) + 2 * in.p(i, -1) + in.p(i - 1, -1) + 2) >> 2;
    }
    return out;
}

// H.265 8.4.4.2.4 to 8.4.4.2.6; returns pred[y * N + x].
std::vector<int> reference_prediction(const neighbours& raw, int mode, int depth, const block_options& options) {
    const neighbours r = filtered_reference(raw, mode, depth, options);
    const int n = r.n;
    const int log2n = n == 4 ? 2 : n == 8 ? 3 : n == 16 ? 4 : 5;
    const int max = (1 << depth) - 1;
    std::vector<int> pred(n * n);
    auto at = [&](int x, int y) -> int& { return pred[y * n + x]; };
    if (mode == 0) {
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                // The four weights sum to 2N for any position: N for the horizontal pair and N for
                // the vertical pair. That is why the rounding term is N and the shift log2(N) + 1.
                // Besides the first N samples of each run it needs sample N, just past the block.
                at(x, y) = ((n - 1 - x) * r.p(-1, y) + (x + 1) * r.p(n, -1) + (n - 1 - y) * r.p(x, -1) +
                            (y + 1) * r.p(-1, n) + n) >>
                           (log2n + 1);
            }
        }
        return pred;
    }
    if (mode == 1) {
        // Starting at N rounds the division by the 2N samples to nearest.
        int sum = n;
        for (int i = 0; i < n; ++i) {
            sum += r.p(i, -1) + r.p(-1, i);
        }
        const int dc = sum >> (log2n + 1);
        std::fill(pred.begin(), pred.end(), dc);
        // The first row and column are blended towards their neighbours: the corner sample with
        // weights 1, 2, 1 and the rest with 1, 3. The loop starts at 1 so that it does not
        // overwrite the corner.
        if (options.luma && n < 32) {
            at(0, 0) = (r.p(-1, 0) + 2 * dc + r.p(0, -1) + 2) >> 2;
            for (int i = 1; i < n; ++i) {
                at(i, 0) = (r.p(i, -1) + 3 * dc + 2) >> 2;
                at(0, i) = (r.p(-1, i) + 3 * dc + 2) >> 2;
            }
        }
        return pred;
    }
    const int angle = intra_pred_angle_table[mode];
    const int inv_angle = intra_inv_angle_table[mode];
    std::vector<int> ref_store(3 * n + 2);
    // The pointer is set inside the storage so that negative indices are valid. ref[0] is the
    // corner and ref[k] the main run's sample k - 1.
    int* ref = ref_store.data() + n + 1;  // ref[-n - 1 .. 2n]
    const bool vertical = mode >= 18;
    // The same code serves both families: for horizontal modes the runs trade places, and x and y
    // trade places in the loop below. With k = -1 either lambda yields the corner.
    auto main_side = [&](int k) { return vertical ? r.p(k, -1) : r.p(-1, k); };
    auto other_side = [&](int k) { return vertical ? r.p(-1, k) : r.p(k, -1); };
    for (int x = 0; x <= n; ++x) {
        ref[x] = main_side(-1 + x);
    }
    if (angle < 0) {
        // For negative angles the line positions run below the corner, and those entries come from
        // the other run. If the lowest index is -1, as for N = 4 in mode 11 with (4 * -2) >> 5,
        // reads begin at ref[0] and nothing needs extending.
        if (((n * angle) >> 5) < -1) {
            for (int x = (n * angle) >> 5; x <= -1; ++x) {
                ref[x] = other_side(-1 + ((x * inv_angle + 128) >> 8));
            }
        }
    } else {
        // Non-negative angles can reach ref[2N]: in mode 34 the last line has index N and its last
        // sample reads ref[N - 1 + N + 1].
        for (int x = n + 1; x <= 2 * n; ++x) {
            ref[x] = main_side(-1 + x);
        }
    }
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            // Along the main direction the position advances with the line index.
            const int line = vertical ? y : x;
            const int along = vertical ? x : y;
            const int index = ((line + 1) * angle) >> 5;
            const int fraction = ((line + 1) * angle) & 31;
            // With no fraction a single sample is copied. The branch also keeps the read in
            // bounds: in mode 34 the second tap would be ref[2N + 1], one past the storage.
            at(x, y) = fraction != 0
                           ? ((32 - fraction) * ref[along + index + 1] + fraction * ref[along + index + 2] + 16) >> 5
                           : ref[along + index + 1];
        }
    }
    // In the two unangled modes the line next to the other run gets half of that run's change from
    // the corner added. The sum can leave the sample range, hence the clamp.
    if (options.luma && n < 32 && !options.rdpcm_bypass) {
        if (mode == 26) {
            for (int y = 0; y < n; ++y) {
                at(0, y) = std::clamp(r.p(0, -1) + ((r.p(-1, y) - r.p(-1, -1)) >> 1), 0, max);
            }
        } else if (mode == 10) {
            for (int x = 0; x < n; ++x) {
                at(x, 0) = std::clamp(r.p(-1, 0) + ((r.p(x, -1) - r.p(-1, -1)) >> 1), 0, max);
            }
        }
    }
    return pred;
}

// The driver's steps: smoothing decision and kernel, pointers, projection, and the kernel by mode.
template <class Sample>
std::vector<int> predict(const neighbours& nb, int mode, int depth, const block_options& options) {
    const int n = nb.n;
    const int s = n == 4 ? 0 : n == 8 ? 1 : n == 16 ? 2 : 3;
    using buffer = intra_ref_array<Sample>;
    buffer ref{};
    // Slots not filled below hold a non-zero marker cut to the depth, 0xA5 at 8 bits, so a kernel
    // that read one is likely to show up as a mismatch.
    std::fill(std::begin(ref.samples), std::end(ref.samples), static_cast<Sample>(0xA5A5 & ((1 << depth) - 1)));
    // The corner is stored once for each run, because each run is used as a pointer whose element
    // -1 is the corner.
    ref.samples[buffer::top_corner] = ref.samples[buffer::left_corner] = static_cast<Sample>(nb.p(-1, -1));
    for (int i = 0; i < 2 * n; ++i) {
        ref.samples[buffer::top + i] = static_cast<Sample>(nb.p(i, -1));
        ref.samples[buffer::left + i] = static_cast<Sample>(nb.p(-1, i));
    }
    const auto& row = kernels.row<Sample>(depth);
    const Sample* top = ref.samples + buffer::top;
    const Sample* left = ref.samples + buffer::left;

    static constexpr int thresholds[3] = {7, 1, 0};
    // The size check has to come before the table lookup: for N = 4 the index s - 1 would be -1.
    const bool smooth = options.smoothing && n >= 8 && mode != 1 &&
                        std::min(std::abs(mode - 26), std::abs(mode - 10)) > thresholds[s - 1];
    if (smooth) {
        const bool strong = options.luma && n == 32 && options.strong_smoothing &&
                            std::abs(top[-1] + top[63] - 2 * top[31]) < (1 << (depth - 5)) &&
                            std::abs(left[-1] + left[63] - 2 * left[31]) < (1 << (depth - 5));
        auto* kernel = strong ? row.strong_smooth : row.smooth[s - 1];
        // The kernel writes to separate runs and the pointers then move to them, so from here on
        // projection and prediction see the smoothed samples only.
        kernel(ref.samples + buffer::smoothed_top, ref.samples + buffer::smoothed_left, top, left);
        top = ref.samples + buffer::smoothed_top;
        left = ref.samples + buffer::smoothed_left;
    }

    const Sample* main = mode >= 18 ? top : left;
    // These are the modes with a negative angle. The pointer is placed N elements into the
    // projected area to leave room for the entries below the corner, and the run that is not the
    // main one supplies them.
    if (mode >= 11 && mode <= 25) {
        Sample* projected = ref.samples + buffer::projected + n;
        intra_project_main_reference(projected, main, mode >= 18 ? left : top, n, mode);
        main = projected;
    }

    // Five extra columns per row hold the value 7. They reveal writes past the right edge and make
    // a kernel that ignores the pitch fail.
    const int stride = n + 5;
    std::vector<Sample> picture(stride * n, static_cast<Sample>(7));
    Sample* dst = picture.data();
    const bool edge_filters = options.luma && n < 32 && !options.rdpcm_bypass;
    const auto pitch = static_cast<std::uint16_t>(stride);
    if (mode == 0) {
        row.planar[s](dst, top, left, pitch);
    } else if (mode == 1) {
        // The slot is chosen by component alone, without regard to size. As the reference filters
        // no 32x32 block, the edge-filter slot of that size has to produce plain DC.
        row.dc[s][options.luma ? intra_dc_edge_filter : intra_dc_plain](dst, top, left, pitch);
    } else if (mode == 10 || mode == 26) {
        const int direction = mode == 26 ? intra_vertical : intra_horizontal;
        if (edge_filters) {
            row.boundary_smoothed[s][direction](dst, top, left, pitch);
        } else {
            row.pure[s][direction](dst, mode == 26 ? top : left, pitch);
        }
    } else if (mode == 2 || mode == 18 || mode == 34) {
        // In these three modes the angle is 32 or -32, so the fraction is zero on every line and
        // whole samples are copied. Mode 18 is also in the projected range and gets the projected
        // run as main.
        row.diagonal[s][mode == 2 ? 0 : mode == 18 ? 1 : 2](dst, main, pitch);
    } else {
        row.angular[s][mode >= 18 ? intra_vertical : intra_horizontal](dst, main, static_cast<std::int8_t>(mode),
                                                                       pitch);
    }
    std::vector<int> result(n * n);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < stride; ++x) {
            if (x < n) {
                result[y * n + x] = picture[y * stride + x];
            } else {
                // A non-fatal check, since the fatal ones cannot be used in a function that
                // returns a value.
                EXPECT_EQ(picture[y * stride + x], 7) << "written right of the block";
            }
        }
    }
    return result;
}

neighbours make_neighbours(int n, int depth, int pattern, std::mt19937& random) {
    const int max = (1 << depth) - 1;
    neighbours nb{n, std::vector<int>(2 * n + 1), std::vector<int>(2 * n + 1)};
    const int start = static_cast<int>(random() % (max + 1));
    // The cast precedes the subtraction because the remainder is unsigned and would wrap below
    // zero. The slope ranges from -3 to 3.
    const int slope = static_cast<int>(random() % 7) - 3;
    for (int i = 0; i <= 2 * n; ++i) {
        switch (pattern) {
            case 0:
                nb.above[i] = static_cast<int>(random() % (max + 1));
                nb.side[i] = static_cast<int>(random() % (max + 1));
                break;
            case 1:  // extremes
                nb.above[i] = random() % 2 ? max : 0;
                nb.side[i] = random() % 2 ? max : 0;
                break;
            default:  // nearly straight, so strong smoothing applies
                // On a straight line the slope cancels in the flatness test and only the random 0
                // or 1 remains, at most 2 in total, well below the limit of 8 at 8 bits. Where the
                // clamp bends the line the test may fail instead, so both outcomes can occur.
                nb.above[i] = std::clamp(start + slope * i + static_cast<int>(random() % 2), 0, max);
                nb.side[i] = std::clamp(start - slope * i + static_cast<int>(random() % 2), 0, max);
        }
    }
    // The two runs drew their first entries separately, but they stand for one sample, so one
    // value has to win.
    nb.side[0] = nb.above[0];
    return nb;
}

// The generator is created inside the callback with a fixed seed, so each level is given the same
// neighbours. One set of neighbours serves all variants and modes, which makes 14700 predictions
// per level.
TEST(IntraPrediction, EveryModeSizeAndDepthMatchesTheStandard) {
    test::for_each_level(kernels, portable_intra_table, init_intra_kernels, [&] {
        const block_options variants[] = {
            {true, true, true, false},     // luma with strong smoothing
            {true, true, false, false},    // luma without
            {true, true, true, true},      // luma, implicit RDPCM in a bypass coding unit
            {false, true, false, false},   // chroma of 4:4:4
            {false, false, false, false},  // chroma of 4:2:0 and 4:2:2
        };
        std::mt19937 random(3);
        for (int depth = 8; depth <= 14; ++depth) {
            for (int n = 4; n <= 32; n *= 2) {
                for (int pattern = 0; pattern < 3; ++pattern) {
                    const neighbours nb = make_neighbours(n, depth, pattern, random);
                    for (const auto& options : variants) {
                        for (int mode = 0; mode < 35; ++mode) {
                            const auto expected = reference_prediction(nb, mode, depth, options);
                            const auto actual = depth == 8 ? predict<std::uint8_t>(nb, mode, depth, options)
                                                           : predict<std::uint16_t>(nb, mode, depth, options);
                            ASSERT_EQ(actual, expected) << "depth " << depth << " N " << n << " mode " << mode
                                                        << " pattern " << pattern << " luma " << options.luma;
                        }
                    }
                }
            }
        }
    });
}

// The projection builds the main reference down to element (N * angle) >> 5, the lowest one the kernels read, and
// takes every sample from the side run's first N.
TEST(IntraPrediction, ProjectionBuildsOnlyWhatTheKernelsRead) {
    struct projection_case {
        int n;
        int mode;
        int lowest;  // lowest element built; -1 when only the corner and the main run are copied
    };
    // The lowest element is (N * angle) >> 5. Mode 17 has angle -26, giving -26 at N = 32; mode 14
    // has -13, and -104 >> 5 rounds down to -4 at N = 8.
    const projection_case cases[] = {{4, 11, -1}, {4, 25, -1}, {32, 11, -2}, {32, 17, -26}, {4, 18, -4}, {8, 14, -4}};
    for (const auto& c : cases) {
        constexpr std::uint8_t untouched = 0xEE;
        std::vector<std::uint8_t> side(2 * c.n + 1);
        std::vector<std::uint8_t> main(2 * c.n + 1);
        for (int i = 0; i <= 2 * c.n; ++i) {
            // The value ranges do not overlap: main holds 0 to 64 at most and the side samples
            // start at 100. Any value in the result therefore tells which run and which position
            // it came from.
            side[i] = static_cast<std::uint8_t>(100 + i);  // side[0] is the corner, element -1
            main[i] = static_cast<std::uint8_t>(i);
        }
        // Side samples past the first N must never be read: they hold the marker too.
        std::fill(side.begin() + c.n + 1, side.end(), untouched);
        std::vector<std::uint8_t> projected(2 * c.n + 1, untouched);
        std::uint8_t* m = projected.data() + c.n;
        intra_project_main_reference(m, main.data() + 1, side.data() + 1, c.n, c.mode);
        // Three zones are checked: below the lowest element the marker must survive, from -1
        // upwards the main run is copied with its corner, and in between the samples come from the
        // side run through the inverse angle.
        for (int j = -c.n; j < c.n; ++j) {
            if (j < c.lowest) {
                EXPECT_EQ(m[j], untouched) << "N " << c.n << " mode " << c.mode << " j " << j;
            } else if (j >= -1) {
                EXPECT_EQ(m[j], j + 1) << "N " << c.n << " mode " << c.mode << " j " << j;
            } else {
                // Element j is entry j + 1 of the standard's reference array, hence the shift by
                // one. For mode 18 the inverse angle is -256, so j = -2 gives (384 >> 8) - 1 = 0,
                // the first side sample, 101.
                const int index = (((j + 1) * intra_inv_angle_table[c.mode] + 128) >> 8) - 1;
                EXPECT_EQ(m[j], 100 + index + 1) << "N " << c.n << " mode " << c.mode << " j " << j;
            }
        }
    }
}

TEST(IntraPrediction, WorkedValues) {
    intra_ref_array<std::uint8_t> ref{};
    using buffer = intra_ref_array<std::uint8_t>;
    // Eight samples, not four, because planar also reads the one above and to the right of the
    // block. The left run and the corner stay zero.
    std::fill(ref.samples + buffer::top, ref.samples + buffer::top + 8, std::uint8_t{255});
    std::uint8_t block[16];
    kernels.d8.planar[0](block, ref.samples + buffer::top, ref.samples + buffer::left, 4);
    // The first sample is (1 * 255 + 3 * 255 + 4) >> 3 = 128 and the last of the first row (4 *
    // 255 + 3 * 255 + 4) >> 3 = 223.
    const std::uint8_t planar[16] = {128, 159, 191, 223, 96, 128, 159, 191, 64, 96, 128, 159, 32, 64, 96, 128};
    EXPECT_TRUE(std::equal(block, block + 16, planar));
    kernels.d8.dc[0][intra_dc_edge_filter](block, ref.samples + buffer::top, ref.samples + buffer::left, 4);
    // The mean is (4 * 255 + 4) >> 3 = 128. The top edge becomes (255 + 3 * 128 + 2) >> 2 = 160,
    // the left edge (0 + 384 + 2) >> 2 = 96, and the corner (0 + 256 + 255 + 2) >> 2 = 128.
    const std::uint8_t dc[16] = {128, 160, 160, 160, 96, 128, 128, 128, 96, 128, 128, 128, 96, 128, 128, 128};
    EXPECT_TRUE(std::equal(block, block + 16, dc));

    // Strong smoothing at 10 bits from 1023 down to 0.
    intra_ref_array<std::uint16_t> wide{};
    using wide_buffer = intra_ref_array<std::uint16_t>;
    std::uint16_t* top = wide.samples + wide_buffer::top;
    // Only the ends of the run are set; the samples between stay zero, and the expected ramp shows
    // that the kernel ignores them. Element 0 is (63 * 1023 + 32) >> 6 = 1007, element 31 is (32 *
    // 1023 + 32) >> 6 = 512, and element 63 is kept as it was.
    top[-1] = 1023;
    top[63] = 0;
    wide.samples[wide_buffer::left - 1] = 1023;
    kernels.wide[1].strong_smooth(wide.samples + wide_buffer::smoothed_top, wide.samples + wide_buffer::smoothed_left,
                                  top, wide.samples + wide_buffer::left);
    const std::uint16_t* smoothed = wide.samples + wide_buffer::smoothed_top;
    EXPECT_EQ(smoothed[0], 1007);
    EXPECT_EQ(smoothed[31], 512);
    EXPECT_EQ(smoothed[62], 16);
    EXPECT_EQ(smoothed[63], 0);
}

}  // namespace
}  // namespace quorvane::dsp
