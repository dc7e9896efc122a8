// Each kernel family at its portable level and at the best SIMD level this processor runs, on blocks of the
// sizes and depths that decide decoding speed. Names read family/level/shape.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dsp/deblock/deblock_table.h"
#include "dsp/inter/inter_table.h"
#include "dsp/intra/intra_table.h"
#include "dsp/residual/residual_table.h"
#include "dsp/sao/sao_table.h"
#include "runtime/cpu_features.h"

namespace quorvane::dsp {
namespace {

struct level {
    const char* name;
    std::uint32_t features;
};

// The portable kernels, then every feature this processor has.
constexpr level levels[] = {{"portable", 0}, {"simd", 0xFFFFFFFFu}};

cpu_info_s cpu_at(const level& l) {
    cpu_info_s cpu{};
    cpu_info_init(&cpu);
    cpu_detect(&cpu, 0xFFFFFFFFu);
    cpu.features &= l.features;
    return cpu;
}

template <class Table>
Table table_at(const level& l, Table (*portable)(), void (*registrar)(Table&, const cpu_info_s*)) {
    Table table = portable();
    const cpu_info_s cpu = cpu_at(l);
    registrar(table, &cpu);
    return table;
}

void transform(benchmark::State& state, level l, int kind, int n) {
    const auto table = table_at(l, portable_residual_table, register_residual_kernels);
    std::mt19937 random(1);
    std::vector<std::int16_t> coefficients(static_cast<std::size_t>(n * n));
    // A typical coded block: the low-frequency quarter filled, the rest zero.
    for (int y = 0; y < n / 2; ++y) {
        for (int x = 0; x < n / 2; ++x) {
            coefficients[static_cast<std::size_t>(y * n + x)] =
                static_cast<std::int16_t>(static_cast<int>(random() % 512) - 256);
        }
    }
    alignas(16) std::int16_t block[32 * 32];
    for (auto _ : state) {
        std::copy(coefficients.begin(), coefficients.end(), block);
        table.transform[0][kind](block);
        benchmark::DoNotOptimize(block);
    }
}

template <class Sample>
void residual_add(benchmark::State& state, level l, int depth, int size) {
    const auto table = table_at(l, portable_residual_table, register_residual_kernels);
    const int n = 4 << size;
    alignas(16) std::int16_t residual[32 * 32];
    std::mt19937 random(2);
    for (auto& r : residual) {
        r = static_cast<std::int16_t>(static_cast<int>(random() % 64) - 32);
    }
    std::vector<Sample> picture(static_cast<std::size_t>(64 * n), Sample{100});
    const auto& row = table.add.row<Sample>(depth);
    for (auto _ : state) {
        row.add[size](residual, picture.data(), 64);
        benchmark::DoNotOptimize(picture.data());
    }
}

// One inter slot of class c and kind k on a block of width w and height 16.
template <class Sample>
void inter(benchmark::State& state, level l, int depth, bool luma, bool to_tmp, int c, int kind) {
    const auto tables = table_at(l, portable_inter_tables, register_inter_kernels);
    const auto& row = tables.row<Sample>(depth);
    constexpr int stride = 128;
    std::vector<Sample> source(static_cast<std::size_t>(stride * 32));
    std::mt19937 random(3);
    for (auto& s : source) {
        s = static_cast<Sample>(random() & ((1u << depth) - 1));
    }
    std::vector<Sample> picture(static_cast<std::size_t>(stride * 16));
    inter_tmp_block tmp{};
    const Sample* src = source.data() + 4 * stride + 8;
    const std::int16_t* taps = luma ? inter_luma_taps[2] : inter_chroma_taps[3];
    for (auto _ : state) {
        if (to_tmp) {
            (luma ? row.luma_tmp : row.chroma_tmp)[c][kind](tmp.values, src, 16, stride, taps, taps);
        } else {
            (luma ? row.luma_pic : row.chroma_pic)[c][kind](picture.data(), src, 16, stride, taps, taps);
        }
        benchmark::DoNotOptimize(tmp.values);
        benchmark::DoNotOptimize(picture.data());
    }
}

template <class Sample>
void bi_average(benchmark::State& state, level l, int depth, int c) {
    const auto tables = table_at(l, portable_inter_tables, register_inter_kernels);
    const auto& row = tables.row<Sample>(depth);
    inter_tmp_block tmp0{};
    inter_tmp_block tmp1{};
    std::vector<Sample> picture(64 * 16);
    for (auto _ : state) {
        row.bi_avg[c](picture.data(), tmp0.values, tmp1.values, 16, 64);
        benchmark::DoNotOptimize(picture.data());
    }
}

// SAO of a whole 16x16 luma unit, edge class 0 (horizontal neighbours) or band.
template <class Sample>
void sao(benchmark::State& state, level l, int depth, bool edge) {
    const auto table = table_at(l, portable_sao_table, register_sao_kernels);
    const auto& row = table.row<Sample>(depth);
    constexpr int stride = 32;
    std::vector<Sample> plane(static_cast<std::size_t>(stride * 18));
    std::mt19937 random(4);
    for (auto& s : plane) {
        s = static_cast<Sample>(random() & ((1u << depth) - 1));
    }
    Sample* block = plane.data() + stride + 8;
    const std::int8_t offsets[4] = {3, 1, -1, -3};
    std::int8_t bands[32] = {};
    bands[10] = 2;
    bands[11] = -2;
    std::int8_t work[16 * 16] = {};
    const int slot = sao_edge_slot(sao_full, true, true);
    for (auto _ : state) {
        if (edge) {
            row.edge[slot](work, block, block - 1, block + 1, offsets, stride, 15, 0);
        } else {
            row.band[sao_band_slot(sao_full)](block, bands, stride, 15, 0);
        }
        benchmark::DoNotOptimize(plane.data());
    }
}

// One 8-bit luma segment across a vertical or horizontal edge, on near-flat sides that reach the filters; with
// `pair`, eight lines through the pair slot (or two four-line calls where a level leaves the pair slot empty).
void deblock(benchmark::State& state, level l, bool horizontal, bool pair) {
    const auto table = table_at(l, portable_deblock_table, register_deblock_kernels);
    constexpr int stride = 32;
    std::vector<std::uint8_t> plane(static_cast<std::size_t>(stride * 16));
    std::mt19937 random(5);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < stride; ++x) {
            plane[static_cast<std::size_t>(y * stride + x)] =
                static_cast<std::uint8_t>(((horizontal ? y : x) < 8 ? 90 : 100) + random() % 2);
        }
    }
    const auto original = plane;
    std::uint8_t* q0 = plane.data() + (horizontal ? 8 * stride + 4 : 4 * stride + 8);
    const int direction = horizontal ? deblock_horizontal_edge : deblock_vertical_edge;
    const auto kernel = table.d8.luma[direction][deblock_both_sides];
    const auto pair_kernel = table.d8.luma_pair[direction][deblock_both_sides];
    for (auto _ : state) {
        // The fresh copy costs both levels alike.
        std::copy(original.begin(), original.end(), plane.begin());
        if (!pair) {
            kernel(q0, stride, 4, 40);
        } else if (pair_kernel != nullptr) {
            pair_kernel(q0, stride, 4, 40, 4, 40);
        } else {
            kernel(q0, stride, 4, 40);
            kernel(q0 + (horizontal ? 4 : 4 * stride), stride, 4, 40);
        }
        benchmark::DoNotOptimize(plane.data());
    }
}

// Angular prediction of an N x N block of the vertical or horizontal class, at an angle with a fraction.
template <class Sample>
void intra_angular(benchmark::State& state, level l, int depth, int size, int direction) {
    const auto table = table_at(l, portable_intra_table, register_intra_kernels);
    const auto& row = table.row<Sample>(depth);
    const int n = 4 << size;
    std::vector<Sample> reference(128);
    std::mt19937 random(6);
    for (auto& r : reference) {
        r = static_cast<Sample>(random() & ((1u << depth) - 1));
    }
    std::vector<Sample> block(static_cast<std::size_t>(64 * n));
    const auto mode = static_cast<std::int8_t>(direction == intra_vertical ? 30 : 6);
    for (auto _ : state) {
        row.angular[size][direction](block.data(), reference.data() + 32, mode, 64);
        benchmark::DoNotOptimize(block.data());
    }
}

// The intra families around angular prediction, on a 16x16 block from a record of random references.
enum intra_family : int {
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
void intra_family_bench(benchmark::State& state, level l, int depth, int family) {
    const auto table = table_at(l, portable_intra_table, register_intra_kernels);
    const auto& row = table.row<Sample>(depth);
    using buffer = intra_ref_buffer<Sample>;
    buffer ref{};
    std::mt19937 random(7);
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
                row.smooth[1](ref.samples + buffer::smoothed_top, ref.samples + buffer::smoothed_left, top, left);
                break;
            default:
                row.strong_smooth(ref.samples + buffer::smoothed_top, ref.samples + buffer::smoothed_left, top, left);
                break;
        }
        benchmark::DoNotOptimize(block.data());
        benchmark::DoNotOptimize(ref.samples);
    }
}

const char* const kind_names[] = {"copy", "vertical", "horizontal", "two_pass"};

// The 16-wide classes: luma class 3, chroma and bi class 5.
constexpr int luma16 = 3;
constexpr int chroma16 = 5;

int register_all() {
    for (const level& l : levels) {
        const std::string at = l.name;
        const char* const transform_names[] = {"dct4", "dst4", "dct8", "dct16", "dct32"};
        const int transform_sizes[] = {4, 4, 8, 16, 32};
        for (int kind = 0; kind < transform_kind_count; ++kind) {
            benchmark::RegisterBenchmark(("transform/" + at + "/" + transform_names[kind]).c_str(), transform, l, kind,
                                         transform_sizes[kind]);
        }
        benchmark::RegisterBenchmark(("residual_add/" + at + "/16x16_d8").c_str(), residual_add<std::uint8_t>, l, 8, 2);
        benchmark::RegisterBenchmark(("residual_add/" + at + "/16x16_d10").c_str(), residual_add<std::uint16_t>, l, 10,
                                     2);
        for (int kind = 0; kind < inter_kind_count; ++kind) {
            const std::string k = kind_names[kind];
            benchmark::RegisterBenchmark(("inter_luma_pic/" + at + "/16x16_d8_" + k).c_str(), inter<std::uint8_t>, l, 8,
                                         true, false, luma16, kind);
            benchmark::RegisterBenchmark(("inter_luma_tmp/" + at + "/16x16_d8_" + k).c_str(), inter<std::uint8_t>, l, 8,
                                         true, true, luma16, kind);
            benchmark::RegisterBenchmark(("inter_luma_pic/" + at + "/16x16_d10_" + k).c_str(), inter<std::uint16_t>, l,
                                         10, true, false, luma16, kind);
            benchmark::RegisterBenchmark(("inter_luma_tmp/" + at + "/16x16_d10_" + k).c_str(), inter<std::uint16_t>, l,
                                         10, true, true, luma16, kind);
            benchmark::RegisterBenchmark(("inter_chroma_tmp/" + at + "/16x16_d8_" + k).c_str(), inter<std::uint8_t>, l,
                                         8, false, true, chroma16, kind);
        }
        benchmark::RegisterBenchmark(("sao_edge/" + at + "/16x16_d8").c_str(), sao<std::uint8_t>, l, 8, true);
        benchmark::RegisterBenchmark(("sao_edge/" + at + "/16x16_d10").c_str(), sao<std::uint16_t>, l, 10, true);
        benchmark::RegisterBenchmark(("sao_band/" + at + "/16x16_d8").c_str(), sao<std::uint8_t>, l, 8, false);
        benchmark::RegisterBenchmark(("sao_band/" + at + "/16x16_d10").c_str(), sao<std::uint16_t>, l, 10, false);
        benchmark::RegisterBenchmark(("deblock_luma/" + at + "/vertical_d8").c_str(), deblock, l, false, false);
        benchmark::RegisterBenchmark(("deblock_luma/" + at + "/horizontal_d8").c_str(), deblock, l, true, false);
        benchmark::RegisterBenchmark(("deblock_luma_pair/" + at + "/vertical_d8").c_str(), deblock, l, false, true);
        benchmark::RegisterBenchmark(("deblock_luma_pair/" + at + "/horizontal_d8").c_str(), deblock, l, true, true);
        for (int size = 2; size <= 3; ++size) {
            const std::string n = std::to_string(4 << size);
            benchmark::RegisterBenchmark(("intra_angular/" + at + "/" + n + "_vertical_d8").c_str(),
                                         intra_angular<std::uint8_t>, l, 8, size, intra_vertical);
            benchmark::RegisterBenchmark(("intra_angular/" + at + "/" + n + "_horizontal_d8").c_str(),
                                         intra_angular<std::uint8_t>, l, 8, size, intra_horizontal);
            benchmark::RegisterBenchmark(("intra_angular/" + at + "/" + n + "_vertical_d10").c_str(),
                                         intra_angular<std::uint16_t>, l, 10, size, intra_vertical);
        }
        for (int family = 0; family < 6; ++family) {
            const std::string f = intra_family_names[family];
            const std::string n = family == intra_bench_strong ? "32" : "16";
            benchmark::RegisterBenchmark(("intra_" + f + "/" + at + "/" + n + "_d8").c_str(),
                                         intra_family_bench<std::uint8_t>, l, 8, family);
            benchmark::RegisterBenchmark(("intra_" + f + "/" + at + "/" + n + "_d10").c_str(),
                                         intra_family_bench<std::uint16_t>, l, 10, family);
        }
        benchmark::RegisterBenchmark(("bi_average/" + at + "/16x16_d8").c_str(), bi_average<std::uint8_t>, l, 8,
                                     chroma16);
        benchmark::RegisterBenchmark(("bi_average/" + at + "/16x16_d10").c_str(), bi_average<std::uint16_t>, l, 10,
                                     chroma16);
    }
    return 0;
}

const int registered = register_all();

}  // namespace
}  // namespace quorvane::dsp
