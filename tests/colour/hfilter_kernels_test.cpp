// The fixed-ratio horizontal filters of auxiliary columns 22-25 and 30-33, every level and slot that the table
// holds, against the filter written out here with the line's first and last samples repeated beyond its ends.
#include "colour/kernels/hfilter_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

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
        for (int level = 0; level < pxc_kernel_level_count; ++level) {
            const auto& group = cell.group(level, pxc_kernel_group::C);
            for (int slot = 0; slot < (level == 0 ? 1 : pxc_kernel_slot_count); ++slot) {
                const pxc_aux_lines_fn kernel = group.slots[slot];
                if (kernel == nullptr) {
                    continue;
                }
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
            }
        }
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

}  // namespace
}  // namespace quorvane::colour
