// The kernel families of the bench, timed on blocks of the sizes and depths that decide decoding speed, through
// whichever kernel tables a build hands in. Names read family/level/shape.
//
// Included by two files: one times the library's own tables (the portable kernels as the compiler optimises them,
// and the best SIMD level this processor runs), the other times portable kernels built without vectorisation.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dsp/deblock/deblock_table.h"
#include "dsp/inter/deep_prediction.h"
#include "dsp/inter/inter_table.h"
#include "dsp/intra/intra_table.h"
#include "dsp/residual/residual_table.h"
#include "dsp/sao/sao_table.h"

namespace quorvane::dsp::bench {
namespace {

// One level's kernels in all five families. The benchmarks reach them through a pointer to this
// set, so the same bodies time portable and SIMD kernels on the same input, and a difference
// between levels comes from the kernels alone.
struct kernel_tables {
    inter_kernel_table inter;
    sao_kernel_table sao;
    residual_kernel_table residual;
    deblock_kernel_table deblock;
    intra_kernel_table intra;
};

// `kind` picks the kernel and `n` is its side; nothing checks that they agree, so the pair must
// come from the matching entries of the two arrays in register_families.
void transform(benchmark::State& state, const kernel_tables* tables, int kind, int n) {
    std::mt19937 random(1);
    std::vector<std::int16_t> coefficients(static_cast<std::size_t>(n * n));
    // A typical coded block: the low-frequency quarter filled, the rest zero.
    for (int y = 0; y < n / 2; ++y) {
        // For n = 8 this fills columns 0 to 3 of rows 0 to 3, 16 of the 64 coefficients.
        for (int x = 0; x < n / 2; ++x) {
            // The values run from -256 to 255. The remainder becomes an int before the
            // subtraction, since the generator's unsigned result would wrap below zero.
            coefficients[static_cast<std::size_t>(y * n + x)] =
                static_cast<std::int16_t>(static_cast<int>(random() % 512) - 256);
        }
    }
    // Sized for the largest transform. A smaller one uses only the first n * n values, with rows n
    // apart and no gap between them.
    alignas(16) std::int16_t block[32 * 32];
    for (auto _ : state) {
        // The kernel is given no buffer but this block, so the coefficients are laid down afresh
        // before each call. The copy is therefore part of the time: 2048 bytes for a 32x32
        // transform.
        std::copy(coefficients.begin(), coefficients.end(), block);
        // Both counts are n / 2, the width and height of the filled quarter. They must follow the
        // fill loops above if those change.
        tables->residual.transform[0][kind](block, static_cast<std::uint8_t>(n / 2), static_cast<std::uint8_t>(n / 2));
        benchmark::DoNotOptimize(block);
    }
}

// Sample must be wide enough for `depth`, as in the other templates here: the table row is chosen
// by both.
template <class Sample>
void residual_add(benchmark::State& state, const kernel_tables* tables, int depth, int size) {
    // `size` is the table's index, not a length: 0 is 4x4, 2 is 16x16, and 3 is 32x32, the largest
    // that the residual array holds.
    const int n = 4 << size;
    alignas(16) std::int16_t residual[32 * 32];
    std::mt19937 random(2);
    for (auto& r : residual) {
        // Residuals lie between -32 and 31, with both signs present.
        r = static_cast<std::int16_t>(static_cast<int>(random() % 64) - 32);
    }
    // n rows at a pitch of 64, flat at 100 to begin with. The picture is not refilled between
    // iterations, so each call works on what the last one left.
    std::vector<Sample> picture(static_cast<std::size_t>(64 * n), Sample{100});
    const auto& row = tables->residual.add.row<Sample>(depth);
    for (auto _ : state) {
        row.add[size](residual, picture.data(), 64);
        benchmark::DoNotOptimize(picture.data());
    }
}

// The fixed seed gives each level the same samples, run after run, which keeps their times
// comparable.
template <class Sample>
std::vector<Sample> random_samples(std::size_t count, int depth, unsigned seed) {
    std::vector<Sample> samples(count);
    std::mt19937 random(seed);
    for (auto& s : samples) {
        // The mask keeps the low `depth` bits, so a depth of 10 gives 0 to 1023.
        s = static_cast<Sample>(random() & ((1u << depth) - 1));
    }
    return samples;
}

// Explicit weighting with a denominator of 6 at `depth`.
wp_param_s weighting(int depth, std::int16_t weight, std::int16_t offset) {
    // The shift joins the denominator to the bits that a 14-bit intermediate has beyond the
    // picture's depth: 6 + 14 - 8 = 12 for 8-bit samples, and 10 for 10-bit ones.
    const int log2_wd = 6 + 14 - depth;
    // The initialiser goes by position, so it depends on the order of the fields in wp_param_s.
    // The third value is half of the divisor, for rounding: 2048 where the shift is 12.
    return {offset, static_cast<std::int16_t>(log2_wd), static_cast<std::int16_t>(1 << (log2_wd - 1)), weight, 1, 6};
}

// Where an inter kernel puts its prediction.
enum inter_output : int { into_picture, into_intermediate, weighted };
// Indexed by inter_output, so the order of the two must stay the same.
const char* const inter_output_names[] = {"pic", "tmp", "wpred"};

// One inter slot of class c and kind k on a block of height 16, luma or chroma.
template <class Sample>
void inter(benchmark::State& state, const kernel_tables* tables, int depth, bool luma, int output, int c, int kind) {
    const auto& row = tables->inter.row<Sample>(depth);
    constexpr int stride = 128;
    const std::vector<Sample> source = random_samples<Sample>(stride * 32, depth, 3);
    // The kernels take a single stride, so the picture shares the source's pitch of 128 and needs
    // 16 rows of it.
    std::vector<Sample> picture(static_cast<std::size_t>(stride * 16));
    inter_tmp_block tmp{};
    // The block starts at row 4, column 8 of the 32 rows, which leaves 4 rows above it, 12 below
    // it and 8 columns to its left for taps that reach outside the block.
    const Sample* src = source.data() + 4 * stride + 8;
    // One set of taps is passed for both directions, so the two-pass kind filters with the same
    // fraction across and down.
    const std::int16_t* taps = luma ? inter_luma_tap_table[2] : inter_chroma_tap_table[3];
    const wp_param_s wp = weighting(depth, 45, 5);
    for (auto _ : state) {
        // The choice of output is the same in each iteration, so the branch is well predicted and
        // adds little to the time of the call.
        if (output == into_intermediate) {
            (luma ? row.luma_tmp : row.chroma_tmp)[c][kind](tmp.values, src, 16, stride, taps, taps);
        } else if (output == into_picture) {
            (luma ? row.luma_pic : row.chroma_pic)[c][kind](picture.data(), src, 16, stride, taps, taps);
        } else {
            (luma ? row.luma_wpred : row.chroma_wpred)[c][kind](picture.data(), src, 16, stride, taps, taps, &wp);
        }
        benchmark::DoNotOptimize(tmp.values);
        benchmark::DoNotOptimize(picture.data());
    }
}

// Merges two intermediate blocks into a picture 16 rows high at a pitch of 64, by plain averaging
// or with a weight and offset for each block. The class `c` selects the kernel's width.
template <class Sample>
void bi(benchmark::State& state, const kernel_tables* tables, int depth, int c, bool weighted) {
    const auto& row = tables->inter.row<Sample>(depth);
    inter_tmp_block tmp0{};
    inter_tmp_block tmp1{};
    std::mt19937 random(8);
    for (int i = 0; i < 64 * inter_tmp_pitch; ++i) {
        // Values from -8192 to 8191 span the range of 14-bit intermediates centred on zero. The
        // two blocks draw in turn from one generator, so their contents differ.
        tmp0.values[i] = static_cast<std::int16_t>(static_cast<int>(random() % 16384) - 8192);
        tmp1.values[i] = static_cast<std::int16_t>(static_cast<int>(random() % 16384) - 8192);
    }
    const wp_param_s wp0 = weighting(depth, 45, 5);
    // The second block gets another weight and a negative offset, so the kernel cannot treat both
    // sides alike.
    const wp_param_s wp1 = weighting(depth, 80, -3);
    std::vector<Sample> picture(64 * 16);
    for (auto _ : state) {
        if (weighted) {
            row.bi_wpred[c](picture.data(), tmp0.values, tmp1.values, 16, 64, &wp0, &wp1);
        } else {
            row.bi_avg[c](picture.data(), tmp0.values, tmp1.values, 16, 64);
        }
        benchmark::DoNotOptimize(picture.data());
    }
}

// One list of 14-bit luma blocks of width and height w through the deep slot, over a 2160p reference plane in
// raster order, each block a few samples from its place: the reference is far larger than the caches, as in a
// picture, so the timing includes the waits that the kernels' source hints are for.
inline void deep_list(benchmark::State& state, const kernel_tables* tables, int w, int kind) {
    // A margin of 80 samples lies on each side of the picture: 4000 samples in a row and 2320
    // rows, about 18.5 MB at two bytes each.
    constexpr int stride = 3840 + 2 * 80;
    constexpr int rows = 2160 + 2 * 80;
    const std::vector<std::uint16_t> plane = random_samples<std::uint16_t>(std::size_t{stride} * rows, 14, 9);
    std::mt19937 random(4);
    std::vector<std::ptrdiff_t> places;
    // Only whole blocks are listed. For w = 32 that is 120 across and 67 down, 8040 places, and
    // the last 16 rows of the picture are left out.
    for (int y = 80; y + w <= rows - 80; y += w) {
        for (int x = 80; x + w <= stride - 80; x += w) {
            // Displacements run from -8 to 8, so a block starts at least 72 samples inside the
            // plane and the taps stay within the margin.
            const int dy = static_cast<int>(random() % 17) - 8;
            const int dx = static_cast<int>(random() % 17) - 8;
            // The place is kept as an offset from the plane's first sample: x = y = 80 with dy =
            // -8 and dx = 8 gives 72 * 4000 + 88 = 288088.
            places.push_back(std::ptrdiff_t{y + dy} * stride + x + dx);
        }
    }
    // Static, so all runs share this one scratch. The benchmark must stay on a single thread, or
    // its threads would write into the same buffers.
    static deep_prediction_scratch scratch;
    const std::int16_t* taps = inter_luma_tap_table[2];
    std::size_t i = 0;
    for (auto _ : state) {
        tables->inter.deep.predict(scratch.prediction[0], scratch.first_pass, plane.data() + places[i], stride, w, w,
                                   14, 8, kind, taps, taps);
        benchmark::DoNotOptimize(scratch.prediction[0]);
        // One iteration predicts one block, so the reported time is per block and not per list.
        // The index starts again at the end of the list, by a comparison that spares the timed
        // loop a division.
        i = i + 1 == places.size() ? 0 : i + 1;
    }
}

// SAO of a whole 16x16 luma unit, edge class 0 (horizontal neighbours) or band.
template <class Sample>
void sao(benchmark::State& state, const kernel_tables* tables, int depth, bool edge) {
    const auto& row = tables->sao.row<Sample>(depth);
    constexpr int stride = 32;
    // Eighteen rows are the 16 of the unit with one more above and one below.
    std::vector<Sample> plane = random_samples<Sample>(stride * 18, depth, 4);
    // Row 1, column 8: the unit has neighbours on all sides, 8 columns to its left and 8 to its
    // right.
    Sample* block = plane.data() + stride + 8;
    const std::int8_t offsets[4] = {3, 1, -1, -3};
    const std::int8_t bands[4] = {2, -2, 0, 0};
    std::int8_t work[16 * 16] = {};
    // Looked up before the timed loop. Band runs do not use it.
    const int slot = sao_edge_slot(sao_full, true, true);
    for (auto _ : state) {
        if (edge) {
            // The pointers one sample to the left and right of the block supply the neighbours
            // that edge class 0 compares with.
            row.edge[slot](work, block, block - 1, block + 1, offsets, stride, 15, 0);
        } else {
            row.band[sao_band_slot(sao_full)](block, bands, 10, stride, 15, 0);
        }
        benchmark::DoNotOptimize(plane.data());
    }
}

// A plane with one edge of 64 lines at x = 8 (vertical) or y = 8 (horizontal), its sides near-flat with a step
// across the edge, so that the luma filters run. Each segment is revisited only after the 15 others, as along a
// real edge, so that no load waits for the narrower stores of the call before.
template <class Sample>
struct deblock_plane {
    // Sixteen segments of four lines, so segment() takes 0 to 15. Segment 3 starts at sample 4 * 3
    // * 64 + 8 = 776 on the vertical edge and at 8 * 64 + 4 * 3 = 524 on the horizontal one.
    static constexpr int lines = 64;
    static constexpr int stride = 64;
    std::vector<Sample> samples;
    bool horizontal;
    deblock_plane(int depth, bool horizontal_edge) : samples(stride * stride), horizontal(horizontal_edge) {
        std::mt19937 random(5);
        // Scales the 8-bit levels to the depth, which must be at least 8. At 10 bits the factor is
        // 4: one side holds 360 or 364 and the other 400 or 404.
        const int scale = 1 << (depth - 8);
        for (int y = 0; y < stride; ++y) {
            for (int x = 0; x < stride; ++x) {
                // The coordinate that crosses the edge: below 8 is the p side, from 8 on the q
                // side.
                const int across = horizontal ? y : x;
                samples[static_cast<std::size_t>(y * stride + x)] =
                    static_cast<Sample>(((across < 8 ? 90 : 100) + static_cast<int>(random() % 2)) * scale);
            }
        }
    }
    // q0 of the first line of segment n.
    Sample* segment(int n) { return samples.data() + (horizontal ? 8 * stride + 4 * n : 4 * n * stride + 8); }
};

// The 16 luma segments of the edge through the four-line slot, or its 8 pairs through the pair slot.
template <class Sample>
void deblock(benchmark::State& state, const kernel_tables* tables, int depth, bool horizontal, bool pair, int sides) {
    const auto& row = tables->deblock.row<Sample>(depth);
    deblock_plane<Sample> plane(depth, horizontal);
    const int direction = horizontal ? deblock_horizontal_edge : deblock_vertical_edge;
    // Both kernels are fetched ahead of the loop, so the table lookup is not timed.
    const auto kernel = row.luma[direction][sides];
    const auto pair_kernel = row.luma_pair[direction][sides];
    for (auto _ : state) {
        // An iteration covers all 64 lines either way, in 16 single calls or 8 pair calls, so the
        // two figures compare directly.
        for (int n = 0; n < deblock_plane<Sample>::lines / 4; n += pair ? 2 : 1) {
            if (pair) {
                // The pair slot takes the single slot's two parameters once for each of its
                // segments. Equal values here make both ways do the same filtering.
                pair_kernel(plane.segment(n), deblock_plane<Sample>::stride, 4, 40, 4, 40);
            } else {
                kernel(plane.segment(n), deblock_plane<Sample>::stride, 4, 40);
            }
        }
        benchmark::DoNotOptimize(plane.samples.data());
    }
}

// Runs the chroma kernel over the same kind of plane and the same 16 segments as the luma
// benchmark, with both sides of the edge filtered.
template <class Sample>
void deblock_chroma(benchmark::State& state, const kernel_tables* tables, int depth, bool horizontal) {
    const auto& row = tables->deblock.row<Sample>(depth);
    deblock_plane<Sample> plane(depth, horizontal);
    const int direction = horizontal ? deblock_horizontal_edge : deblock_vertical_edge;
    const auto kernel = row.chroma[direction][deblock_both_sides];
    for (auto _ : state) {
        for (int n = 0; n < deblock_plane<Sample>::lines / 4; ++n) {
            kernel(plane.segment(n), deblock_plane<Sample>::stride, 4);
        }
        benchmark::DoNotOptimize(plane.samples.data());
    }
}

// Angular prediction of an N x N block of the vertical or horizontal class, at an angle with a fraction.
template <class Sample>
void intra_angular(benchmark::State& state, const kernel_tables* tables, int depth, int size, int direction) {
    const auto& row = tables->intra.row<Sample>(depth);
    const int n = 4 << size;
    // The kernel gets a pointer 32 samples in, so it may read from index -32 up to 95.
    const std::vector<Sample> reference = random_samples<Sample>(128, depth, 6);
    std::vector<Sample> block(static_cast<std::size_t>(64 * n));
    // One mode from each class. In HEVC's numbering they have the same angle, so the two
    // directions do mirrored work.
    const auto mode = static_cast<std::int8_t>(direction == intra_vertical ? 30 : 6);
    for (auto _ : state) {
        row.angular[size][direction](block.data(), reference.data() + 32, mode, 64);
        benchmark::DoNotOptimize(block.data());
    }
}

// The intra families around angular prediction, on a 16x16 block from a record of random references.
enum intra_family : int {
    // These values index intra_family_names and are counted by the loop to 6 in register_families;
    // a new family has to be added in all three places and in the switch.
    intra_bench_planar,
    intra_bench_dc,
    intra_bench_vertical,
    intra_bench_diagonal,
    intra_bench_smooth,
    intra_bench_strong
};
const char* const intra_family_names[] = {"planar",   "dc_filtered", "vertical_filtered",
                                          "diagonal", "smooth",      "strong_smooth"};

template <class Sample>
void intra_family_bench(benchmark::State& state, const kernel_tables* tables, int depth, int family) {
    const auto& row = tables->intra.row<Sample>(depth);
    using buffer = intra_ref_array<Sample>;
    buffer ref{};
    std::mt19937 random(7);
    // Fills the whole record, the smoothed ranges included, so no slot starts from zeros.
    for (auto& r : ref.samples) {
        r = static_cast<Sample>(random() & ((1u << depth) - 1));
    }
    Sample* top = ref.samples + buffer::top;
    Sample* left = ref.samples + buffer::left;
    constexpr int size = 2;  // 16x16
    std::vector<Sample> block(64 * 16);
    for (auto _ : state) {
        switch (family) {
            case intra_bench_planar:
                row.planar[size](block.data(), top, left, 64);
                break;
            case intra_bench_dc:
                row.dc[size][intra_dc_edge_filter](block.data(), top, left, 64);
                break;
            case intra_bench_vertical:
                row.boundary_smoothed[size][intra_vertical](block.data(), top, left, 64);
                break;
            case intra_bench_diagonal:
                row.diagonal[size][intra_diagonal_mode34](block.data(), top, 64);
                break;
            case intra_bench_smooth:
                // The smoothing slots write to the smoothed ranges of the record and leave `block`
                // alone. They read top and left, which stay as they were, so each iteration has
                // the same input.
                row.smooth[1](ref.samples + buffer::smoothed_top, ref.samples + buffer::smoothed_left, top, left);
                break;
            // Only intra_bench_strong comes here. Its slot has no size index, and
            // register_families labels it 32 rather than 16.
            default:
                row.strong_smooth(ref.samples + buffer::smoothed_top, ref.samples + buffer::smoothed_left, top, left);
                break;
        }
        benchmark::DoNotOptimize(block.data());
        benchmark::DoNotOptimize(ref.samples);
    }
}

// Indexed by the inter kind, so the order must be that of the kernel tables.
const char* const kind_names[] = {"copy", "vertical", "horizontal", "two_pass"};

// The 16-wide classes: luma class 3, chroma and bi class 5.
constexpr int luma16 = 3;
constexpr int chroma16 = 5;

// Registers every family at `level`, read from `tables`, which must outlive the benchmarks.
void register_families(const std::string& level, const kernel_tables* tables) {
    // Builds the name as family/level/shape and registers the function with its arguments. The
    // library keeps copies of them for the later run; for `tables` that copy is just the pointer.
    auto add = [&](const std::string& family, const std::string& shape, auto&&... args) {
        benchmark::RegisterBenchmark((family + "/" + level + "/" + shape).c_str(), args...);
    };
    const char* const transform_names[] = {"dct4", "dst4", "dct8", "dct16", "dct32"};
    // Runs parallel to the names above: dct4 and dst4 are both 4 wide. Both arrays must follow the
    // order of the transform kinds and have an entry for each.
    const int transform_sizes[] = {4, 4, 8, 16, 32};
    for (int kind = 0; kind < transform_kind_count; ++kind) {
        add("transform", transform_names[kind], transform, tables, kind, transform_sizes[kind]);
    }
    // Here and below, depth 8 goes with bytes and greater depths with 16-bit samples. The closing
    // 2 is the size index, 4 << 2 = 16.
    add("residual_add", "16x16_d8", residual_add<std::uint8_t>, tables, 8, 2);
    add("residual_add", "16x16_d10", residual_add<std::uint16_t>, tables, 10, 2);
    for (int output = 0; output < 3; ++output) {
        const std::string o = inter_output_names[output];
        for (int kind = 0; kind < inter_kind_count; ++kind) {
            const std::string k = kind_names[kind];
            add("inter_luma_" + o, "16x16_d8_" + k, inter<std::uint8_t>, tables, 8, true, output, luma16, kind);
            add("inter_luma_" + o, "16x16_d10_" + k, inter<std::uint16_t>, tables, 10, true, output, luma16, kind);
            add("inter_chroma_" + o, "16x16_d8_" + k, inter<std::uint8_t>, tables, 8, false, output, chroma16, kind);
            add("inter_chroma_" + o, "16x16_d10_" + k, inter<std::uint16_t>, tables, 10, false, output, chroma16, kind);
        }
    }
    for (const int w : {8, 16, 32}) {
        // Starts at 1 to leave out the copy kind, so only kinds that filter are timed on the large
        // plane.
        for (int kind = 1; kind < inter_kind_count; ++kind) {
            const std::string shape = std::to_string(w) + "x" + std::to_string(w) + "_d14_2160p_" + kind_names[kind];
            add("deep_list", shape, deep_list, tables, w, kind);
        }
    }
    add("bi_average", "16x16_d8", bi<std::uint8_t>, tables, 8, chroma16, false);
    add("bi_average", "16x16_d10", bi<std::uint16_t>, tables, 10, chroma16, false);
    add("bi_weighted", "16x16_d8", bi<std::uint8_t>, tables, 8, chroma16, true);
    add("bi_weighted", "16x16_d10", bi<std::uint16_t>, tables, 10, chroma16, true);
    add("sao_edge", "16x16_d8", sao<std::uint8_t>, tables, 8, true);
    add("sao_edge", "16x16_d10", sao<std::uint16_t>, tables, 10, true);
    add("sao_band", "16x16_d8", sao<std::uint8_t>, tables, 8, false);
    add("sao_band", "16x16_d10", sao<std::uint16_t>, tables, 10, false);
    for (int direction = 0; direction < 2; ++direction) {
        // The loop's number becomes a flag for the plane's layout, and deblock() turns it back
        // into the table's direction.
        const bool horizontal = direction == deblock_horizontal_edge;
        const std::string d = horizontal ? "horizontal" : "vertical";
        add("deblock_luma", d + "_d8", deblock<std::uint8_t>, tables, 8, horizontal, false, deblock_both_sides);
        add("deblock_luma", d + "_d10", deblock<std::uint16_t>, tables, 10, horizontal, false, deblock_both_sides);
        add("deblock_luma", d + "_d12", deblock<std::uint16_t>, tables, 12, horizontal, false, deblock_both_sides);
        add("deblock_luma", d + "_d8_q_side", deblock<std::uint8_t>, tables, 8, horizontal, false, deblock_q_side);
        add("deblock_luma_pair", d + "_d8", deblock<std::uint8_t>, tables, 8, horizontal, true, deblock_both_sides);
        add("deblock_luma_pair", d + "_d10", deblock<std::uint16_t>, tables, 10, horizontal, true, deblock_both_sides);
        add("deblock_chroma", d + "_d8", deblock_chroma<std::uint8_t>, tables, 8, horizontal);
        add("deblock_chroma", d + "_d10", deblock_chroma<std::uint16_t>, tables, 10, horizontal);
        add("deblock_chroma", d + "_d14", deblock_chroma<std::uint16_t>, tables, 14, horizontal);
    }
    // Sizes 2 and 3 are blocks of 16 and 32; the name carries the length and the call the index.
    for (int size = 2; size <= 3; ++size) {
        const std::string n = std::to_string(4 << size);
        add("intra_angular", n + "_vertical_d8", intra_angular<std::uint8_t>, tables, 8, size, intra_vertical);
        add("intra_angular", n + "_horizontal_d8", intra_angular<std::uint8_t>, tables, 8, size, intra_horizontal);
        add("intra_angular", n + "_vertical_d10", intra_angular<std::uint16_t>, tables, 10, size, intra_vertical);
    }
    for (int family = 0; family < 6; ++family) {
        const std::string f = intra_family_names[family];
        // Affects the name alone: the benchmark picks its kernel from `family`.
        const std::string n = family == intra_bench_strong ? "32" : "16";
        add("intra_" + f, n + "_d8", intra_family_bench<std::uint8_t>, tables, 8, family);
        add("intra_" + f, n + "_d10", intra_family_bench<std::uint16_t>, tables, 10, family);
    }
}

}  // namespace
}  // namespace quorvane::dsp::bench
