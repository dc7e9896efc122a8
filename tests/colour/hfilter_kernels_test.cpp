// The fixed-ratio horizontal filters of auxiliary columns 22-25 and 30-33 and the scaling filters of columns 38 and
// 39, every level and slot that the table holds, against the filter written out here with the line's first and
// last samples repeated beyond its ends.
#include "colour/kernels/hfilter_kernels.h"
#include "colour/kernels/scale_hfilter_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "aux_kernels.h"
#include "colour/maths/resample_filters.h"

namespace quorvane::colour {
namespace {

struct filter_case {
    int factor;
    bool up;
    bool wide;
};

constexpr filter_case cases[] = {{2, false, false}, {2, false, true}, {4, false, false}, {4, false, true},
                                 {2, true, false},  {2, true, true},  {4, true, false},  {4, true, true}};

// Output o of the filter, its taps read with the index clamped to the line.
std::int64_t expected(const std::vector<std::int64_t>& s, const pxc_fixed_hfilter_params_t& p, bool up,
                      std::int64_t o) {
    const auto factor = static_cast<std::int64_t>(p.factor);
    const int phase = up ? static_cast<int>(o % factor) : 0;
    const std::int64_t first = up ? o / factor - (phase < factor / 2 ? 2 : 1) : factor * o - (factor == 2 ? 1 : 0);
    std::int64_t sum = std::int64_t{1} << (p.shift - 1);
    for (int j = 0; j < 4; ++j) {
        const std::int64_t at = std::clamp<std::int64_t>(first + j, 0, static_cast<std::int64_t>(s.size()) - 1);
        sum += p.coef[4 * phase + j] * s[static_cast<std::size_t>(at)];
    }
    return std::clamp<std::int64_t>(sum >> p.shift, p.clip_lo, p.clip_hi);
}

std::int64_t sample(const std::vector<std::uint8_t>& line, std::size_t i, bool wide) {
    if (!wide) {
        return line[i];
    }
    std::uint16_t v;
    std::memcpy(&v, line.data() + 2 * i, 2);
    return v;
}

// Lines of every length up to 150 (the short ones filtered whole, and middles ending on each step phase), random
// samples with runs at both limits, legal-range limits that clamp, each source line exactly its length so that a
// read beyond it shows under the address sanitizer, and guard bytes after the destination line.
TEST(HfilterKernels, EveryLevelAndSlotRepeatsTheEdgesAndClamps) {
    std::mt19937 random(11);
    const pxc_kernel_table_t& table = pxc_kernel_table();
    int vector_checked = 0;
    for (const filter_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.factor) + (c.up ? " up" : " down") + (c.wide ? " 16-bit" : " 8-bit"));
        const filter_bank bank = pxc_filter_bank_build(c.factor, 4, 0.5f, c.factor == 4 ? 0.25f : 0.5f, c.up,
                                                       pxc_filter_catmull_rom, c.wide);
        const std::int64_t top = c.wide ? 65535 : 255;
        const auto portable = pxc_fixed_hfilter_params(bank.coefficients.data(), c.factor, c.up, bank.shift,
                                                       c.wide ? 4096 : 16, c.wide ? 60160 : 235);
        pxc_hfilter_params_t vector;
        ASSERT_TRUE(pxc_hfilter_params_fill(vector, portable, c.up, c.wide));
        const std::size_t bytes = c.wide ? 2 : 1;
        const auto& cell = table.aux<pxc_aux_lines_fn>(pxc_hfilter_column(c.factor, c.up, c.wide));
        testing::for_each_aux_kernel(cell, [&](int level, int slot, pxc_aux_lines_fn kernel, std::int32_t) {
            vector_checked += level > 0;
            const void* block = level == 0 ? static_cast<const void*>(&portable) : &vector;
            for (std::int32_t n = 1; n <= 150; ++n) {
                std::vector<std::int64_t> s(static_cast<std::size_t>(n));
                std::vector<std::uint8_t> in(bytes * s.size());
                for (std::size_t x = 0; x < s.size(); ++x) {
                    const std::uint32_t r = random();
                    s[x] = r % 4 == 0 ? (r & 4 ? top : 0) : r % (top + 1);
                    std::memcpy(in.data() + bytes * x, &s[x], bytes);  // little-endian
                }
                const auto outputs = static_cast<std::size_t>(pxc_hfilter_outputs(n, c.factor, c.up));
                std::vector<std::uint8_t> out(bytes * outputs + 64, 0xa5);
                std::uint8_t* const d[1] = {out.data()};
                const std::uint8_t* const src[1] = {in.data()};
                kernel(d, src, n, block);
                for (std::size_t o = 0; o < outputs; ++o) {
                    ASSERT_EQ(sample(out, o, c.wide), expected(s, portable, c.up, static_cast<std::int64_t>(o)))
                        << "level " << level << " slot " << slot << " count " << n << " output " << o;
                }
                for (std::size_t i = bytes * outputs; i < out.size(); ++i) {
                    ASSERT_EQ(out[i], 0xa5) << "level " << level << " count " << n << " wrote beyond its line";
                }
            }
        });
    }
#if defined(__x86_64__) || defined(_M_X64)
    EXPECT_GE(vector_checked, 8 * pxc_kernel_slot_count);  // SSE2 is always there
#endif
}

// A constant line keeps its value to both ends; a zero count writes nothing.
TEST(HfilterKernels, ConstantLinesStayConstantAndEmptyLinesWriteNothing) {
    for (const filter_case& c : cases) {
        const filter_bank bank = pxc_filter_bank_build(c.factor, 4, 0.0f, 0.0f, c.up, pxc_filter_mitchell, c.wide);
        const auto portable =
            pxc_fixed_hfilter_params(bank.coefficients.data(), c.factor, c.up, bank.shift, 0, c.wide ? 65535 : 255);
        pxc_hfilter_params_t vector;
        ASSERT_TRUE(pxc_hfilter_params_fill(vector, portable, c.up, c.wide));
        const auto& cell = pxc_kernel_table().aux<pxc_aux_lines_fn>(pxc_hfilter_column(c.factor, c.up, c.wide));
        for (int level = 0; level < 2; ++level) {
            const pxc_aux_lines_fn kernel = cell.kernel(level, pxc_kernel_group::C);
            if (kernel == nullptr) {
                continue;
            }
            const void* block = level == 0 ? static_cast<const void*>(&portable) : &vector;
            constexpr std::int32_t n = 300;
            const std::int64_t value = c.wide ? 40000 : 200;
            std::vector<std::uint8_t> in(2 * n);
            for (std::size_t x = 0; x < n; ++x) {
                std::memcpy(in.data() + (c.wide ? 2 : 1) * x, &value, c.wide ? 2 : 1);
            }
            std::vector<std::uint8_t> out(2 * 4 * n, 7);
            std::uint8_t* const d[1] = {out.data()};
            const std::uint8_t* const s[1] = {in.data()};
            kernel(d, s, 0, block);
            EXPECT_EQ(out[0], 7);
            kernel(d, s, n, block);
            const auto outputs = static_cast<std::size_t>(pxc_hfilter_outputs(n, c.factor, c.up));
            for (std::size_t o = 0; o < outputs; ++o) {
                ASSERT_EQ(sample(out, o, c.wide), value) << c.factor << " level " << level << " output " << o;
            }
        }
    }
}

// The SSE2 routines' lanes: an 8-bit bank whose sums leave 16 bits, and 16-bit taps that do not sum to 2^shift or
// leave -16384 .. 16383, keep the stage at the portable level.
TEST(HfilterKernels, BanksTheVectorLanesCannotHoldAreRefused) {
    pxc_hfilter_params_t vector;
    const std::int16_t flat[4] = {64, 64, 64, 64};
    EXPECT_FALSE(pxc_hfilter_params_fill(vector, pxc_fixed_hfilter_params(flat, 2, false, 8, 0, 255), false, false));
    EXPECT_TRUE(pxc_hfilter_params_fill(vector, pxc_fixed_hfilter_params(flat, 2, false, 8, 0, 65535), false, true));
    const std::int16_t uneven[4] = {100, 100, 100, 100};
    EXPECT_FALSE(pxc_hfilter_params_fill(vector, pxc_fixed_hfilter_params(uneven, 2, false, 8, 0, 65535), false, true));
    const std::int16_t wide_taps[4] = {20000, -8000, -8000, 12384};
    EXPECT_FALSE(
        pxc_hfilter_params_fill(vector, pxc_fixed_hfilter_params(wide_taps, 2, false, 14, 0, 65535), false, true));
    const std::int16_t sharp[4] = {-4, 36, 36, -4};
    EXPECT_TRUE(pxc_hfilter_params_fill(vector, pxc_fixed_hfilter_params(sharp, 2, false, 6, 0, 255), false, false));
}

// A grid of the scaling columns with its own copies of taps and offsets.
struct poly_grid {
    std::string name;
    std::vector<std::int16_t> taps;  // phase p, tap j at p * size + j
    std::vector<std::int32_t> offsets;
    int size, stride, shift;

    horizontal_grid grid(int lower, int upper) const {
        return {taps.data(), offsets.data(), size, static_cast<int>(offsets.size()), stride, shift, lower, upper};
    }
};

poly_grid rational_grid(int outputs, int inputs, bool wide) {
    const filter_bank bank = pxc_filter_bank_rational(outputs, inputs, 8, wide ? 16 : 8);
    return {std::to_string(inputs) + " to " + std::to_string(outputs),
            {bank.coefficients.begin(), bank.coefficients.end()},
            {bank.first.begin(), bank.first.end()},
            8,
            inputs,
            bank.shift};
}

poly_grid fixed_grid(std::string name, int ratio, int taps, bool multi, std::vector<std::int32_t> offsets, int stride,
                     bool wide) {
    const filter_bank bank = pxc_filter_bank_build(ratio, taps, 0.5f, 0.25f, multi, pxc_filter_catmull_rom, wide);
    return {std::move(name), {bank.coefficients.begin(), bank.coefficients.end()}, std::move(offsets), taps, stride,
            bank.shift};
}

// Output x with the taps' reads clamped to the line.
std::int64_t poly_expected(const std::vector<std::int64_t>& s, const horizontal_grid& g, std::int64_t x) {
    const std::int64_t phase = x % g.phases;
    const std::int64_t first = x / g.phases * g.stride + g.offsets[phase];
    std::int64_t sum = std::int64_t{1} << (g.shift - 1);
    for (int j = 0; j < g.taps; ++j) {
        const std::int64_t at = std::clamp<std::int64_t>(first + j, 0, static_cast<std::int64_t>(s.size()) - 1);
        sum += g.coefficients[phase * g.taps + j] * s[static_cast<std::size_t>(at)];
    }
    return std::clamp<std::int64_t>(sum >> g.shift, g.lower, g.upper);
}

// Size scaling's banks and the chroma grids that no fixed-ratio cell takes, on lines of every length up to 90 and
// a long one, each source line exactly its length (16-bit lines also at an odd address) and guard bytes after the
// outputs. Two grids reach past what the ends' copies of a fixed size would hold: one whose second phase's window
// starts well inside the line although the first phase's reaches left of it (its head outputs read beyond the
// line's first eight pixels), one whose window starts 20 pixels left of each output.
TEST(HfilterKernels, ScalingCellsRepeatTheEdgesAtEveryLevelAndSlot) {
    std::mt19937 random(5);
    int vector_checked = 0;
    for (const bool wide : {false, true}) {
        const std::int64_t top = wide ? 65535 : 255;
        std::vector<poly_grid> grids = {rational_grid(2, 3, wide),
                                        rational_grid(3, 2, wide),
                                        rational_grid(3, 8, wide),
                                        rational_grid(4, 1, wide),
                                        rational_grid(67, 100, wide),
                                        fixed_grid("equal, 3 taps", 1, 3, true, {-1}, 1, wide),
                                        fixed_grid("doubling, 4 taps", 2, 4, true, {-2, -1}, 1, wide),
                                        fixed_grid("halving, 4 taps", 2, 4, false, {-1}, 2, wide)};
        grids.push_back({"second phase inside", grids[0].taps, {-3, 1}, 8, 4, grids[0].shift});
        grids.push_back({"far left", {grids[0].taps.begin(), grids[0].taps.begin() + 8}, {-20}, 8, 1, grids[0].shift});
        const auto& cell = pxc_kernel_table().aux<pxc_aux_lines_fn>(pxc_poly_hfilter_column(wide));
        for (const poly_grid& pg : grids) {
            const horizontal_grid g = pg.grid(wide ? 64 : 16, wide ? 65000 : 235);
            ASSERT_TRUE(pxc_poly_hfilter_takes(g)) << pg.name;
            const int period = g.phases;
            vector_checked +=
                testing::for_each_aux_kernel(cell, [&](int level, int slot, pxc_aux_lines_fn kernel, std::int32_t) {
                    for (std::uint32_t span = 1; span <= 1000; span += span < 90 ? 1 : 910) {
                        const std::string where = pg.name + (wide ? " 16-bit" : " 8-bit") + " level " +
                                                  std::to_string(level) + " slot " + std::to_string(slot) + " span " +
                                                  std::to_string(span);
                        const std::size_t samples = pxc_poly_hfilter_scratch_samples(g, span);
                        std::vector<std::uint8_t> scratch(samples * 2);
                        std::vector<std::int16_t> rows(8 * static_cast<std::size_t>(period));
                        const pxc_poly_hfilter_params_t portable =
                            pxc_poly_hfilter_params(g, span, rows.data(), scratch.data(), samples);
                        // The vector levels with and without the window cycle a stage builds for them.
                        const std::uint32_t cycle_rows = pxc_poly_hfilter_cycle_rows(g);
                        std::vector<std::int16_t> cycle_taps(8 * std::size_t{cycle_rows} + 8);
                        std::vector<std::int32_t> cycle_start(cycle_rows), cycle_offset(cycle_rows);
                        // The rows' taps are read as aligned vectors.
                        auto* taps16 = reinterpret_cast<std::int16_t*>(
                            (reinterpret_cast<std::uintptr_t>(cycle_taps.data()) + 15) / 16 * 16);
                        const window_cycle cycle =
                            pxc_poly_hfilter_cycle(g, taps16, cycle_start.data(), cycle_offset.data());
                        horizontal_grid cycled = g;
                        cycled.cycle = cycle_rows != 0 ? &cycle : nullptr;
                        const pxc_poly_hfilter_simd_params_t vectors[2] = {{g, &portable}, {cycled, &portable}};
                        const auto n = static_cast<std::int32_t>(
                            std::max<std::int64_t>(1, std::int64_t{span} * period / std::max(g.stride, 1)));
                        const std::size_t bytes = wide ? 2 : 1;
                        for (const auto& [at, vector] :
                             {std::pair{std::size_t{0}, vectors[0]}, std::pair{std::size_t{wide ? 1u : 0u}, vectors[0]},
                              std::pair{std::size_t{0}, vectors[1]}}) {
                            std::vector<std::int64_t> s(span);
                            std::vector<std::uint8_t> in(at + bytes * span);
                            for (std::size_t x = 0; x < span; ++x) {
                                const std::uint32_t r = random();
                                s[x] = r % 4 == 0 ? (r & 4 ? top : 0) : r % (top + 1);
                                std::memcpy(in.data() + at + bytes * x, &s[x], bytes);
                            }
                            std::vector<std::uint8_t> out(at + bytes * static_cast<std::size_t>(n) + 32, 0xa5);
                            std::uint8_t* const d[1] = {out.data() + at};
                            const std::uint8_t* const src[1] = {in.data() + at};
                            kernel(d, src, n, level == 0 ? static_cast<const void*>(&portable) : &vector);
                            for (std::int32_t x = 0; x < n; ++x) {
                                std::int64_t got = 0;
                                std::memcpy(&got, out.data() + at + bytes * static_cast<std::size_t>(x), bytes);
                                ASSERT_EQ(got, poly_expected(s, g, x))
                                    << where << " address " << at << " output " << x
                                    << (vector.grid.cycle != nullptr ? " through the window cycle" : "");
                            }
                            for (std::size_t i = at + bytes * static_cast<std::size_t>(n); i < out.size(); ++i) {
                                ASSERT_EQ(out[i], 0xa5) << where << " wrote beyond its outputs";
                            }
                        }
                    }
                });
        }
    }
#if defined(__x86_64__) || defined(_M_X64)
    EXPECT_GE(vector_checked, 2 * 9 * (1 + pxc_kernel_slot_count));  // SSE2 is always there
#endif
}

}  // namespace
}  // namespace quorvane::colour
