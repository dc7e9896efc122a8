// The kernels that double 4:2:0 chroma rows and pack them with luma into the packed 4:2:2 layouts. The oracle is
// the two steps they fuse, each by its own portable kernel: the 16-bit vertical filter, then the YV16 pack of the
// cell table. Every vector form with the portable kernel on the pixels it leaves must give those bytes, and touch
// nothing past the line's whole pairs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "colour/kernels/families.h"
#include "colour/kernels/grid_filters.h"
#include "colour/kernels/kernel_table.h"
#include "colour/kernels/line_kernels.h"
#include "colour/kernels/vfilter_kernels.h"
#include "colour/maths/resample_filters.h"

namespace quorvane::colour {
namespace {

using u8 = std::uint8_t;

constexpr u8 guard_byte = 0x5A;
constexpr int guard = 64;

struct layout_case {
    packed422 layout;
    pxc_format_id format;
};
constexpr layout_case layouts[] = {{packed422::yuy2, pxc_format_id::YUY2},
                                   {packed422::uyvy, pxc_format_id::UYVY},
                                   {packed422::yvyu, pxc_format_id::YVYU},
                                   {packed422::vyuy, pxc_format_id::VYUY}};

struct bank_case {
    std::vector<std::int16_t> taps;
    int shift, lower, upper;
    bool vector;  // whether the vector kernels take it
};

// Four rows of Cr and four of Cb, a luma row and a destination with guards around it, aligned to 32 bytes plus
// `misalign`.
struct lines {
    std::vector<std::vector<u8>> cr, cb;
    std::vector<u8> luma;
    std::vector<u8> out;
    std::size_t offset;

    lines(std::uint32_t pixels, std::size_t misalign, std::mt19937& random)
        : cr(4, std::vector<u8>(pixels / 2 + 1)),
          cb(4, std::vector<u8>(pixels / 2 + 1)),
          luma(pixels),
          out(2 * pixels + 2 * guard + 64, guard_byte) {
        const auto fill = [&](std::vector<u8>& v) {
            for (u8& b : v) {
                const std::uint32_t pick = random() % 8;
                b = static_cast<u8>(pick == 0 ? 0 : pick == 1 ? 255 : random());
            }
        };
        for (auto& row : cr) {
            fill(row);
        }
        for (auto& row : cb) {
            fill(row);
        }
        fill(luma);
        const auto base = reinterpret_cast<std::uintptr_t>(out.data() + guard);
        offset = guard + (32 - base % 32) % 32 + misalign;
    }
    u8* destination() { return out.data() + offset; }
    chroma_window422 window(const bank_case& b) const {
        chroma_window422 w{};
        for (int j = 0; j < 4; ++j) {
            w.cr[j] = cr[j].data(), w.cb[j] = cb[j].data();
        }
        w.taps = static_cast<int>(b.taps.size());
        w.coefficients = b.taps.data();
        w.shift = b.shift, w.lower = b.lower, w.upper = b.upper;
        return w;
    }
};

// The filter on 16-bit rows, then the portable YV16 pack of the cell.
std::vector<u8> expected_line(const lines& l, const bank_case& b, pxc_format_id format, std::uint32_t pixels) {
    const int chroma = static_cast<int>(pixels / 2 + 1);
    std::vector<std::vector<std::uint16_t>> wide_cr, wide_cb;
    std::vector<const std::uint16_t*> cr, cb;
    for (int j = 0; j < 4; ++j) {
        wide_cr.emplace_back(l.cr[j].begin(), l.cr[j].end());
        wide_cb.emplace_back(l.cb[j].begin(), l.cb[j].end());
    }
    for (int j = 0; j < 4; ++j) {
        cr.push_back(wide_cr[j].data()), cb.push_back(wide_cb[j].data());
    }
    std::vector<std::uint16_t> filtered_cr(chroma), filtered_cb(chroma);
    const int n = static_cast<int>(b.taps.size());
    pxc_vertical_row_c(filtered_cr.data(), cr.data(), n, chroma, b.taps.data(), b.shift, b.lower, b.upper);
    pxc_vertical_row_c(filtered_cb.data(), cb.data(), n, chroma, b.taps.data(), b.shift, b.lower, b.upper);
    std::vector<u8> v(filtered_cr.size()), u(filtered_cb.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        v[i] = static_cast<u8>(filtered_cr[i]), u[i] = static_cast<u8>(filtered_cb[i]);
    }
    std::vector<u8> out(2 * pixels + 2 * guard + 64, guard_byte);
    const auto pack =
        pxc_kernel_table().cell<pxc_pair_1_3_fn>(pxc_format_id::YV16, format).kernel(0, pxc_kernel_group::C);
    pack(out.data() + l.offset, l.luma.data(), v.data(), u.data(), static_cast<std::int32_t>(pixels), nullptr);
    return out;
}

TEST(VerticalPack422, EveryFormWithThePortableRestGivesTheFilterThenThePack) {
    std::vector<bank_case> banks = {
        {{-2, 16, 54, -4}, 6, 16, 240, true},
        {{-2, 16, 54, -4}, 6, 0, 255, true},
        {{0, 64, 0, 0}, 6, 0, 255, true},
        // The shifts at both ends of what the rounding takes, and sums near both 16-bit bounds.
        {{1, 0, 0, 1}, 1, 0, 255, true},
        {{64, 0, 0, 0}, 14, 0, 255, true},
        {{-64, 64, 64, -64}, 7, 0, 255, true},
        // A tap beyond a signed byte and limits beyond a byte: the portable kernel alone.
        {{0, 128, 0, 0}, 7, 0, 255, false},
        {{-2, 16, 54, -4}, 6, 0, 1023, false},
    };
    // The doubling bank of 4:2:0 chroma, both phases.
    const filter_bank doubling = pxc_filter_bank_build(2, 4, 0.0f, 0.0f, true, pxc_filter_catmull_rom, false);
    for (int phase = 0; phase < doubling.phases; ++phase) {
        const auto first = doubling.coefficients.begin() + phase * doubling.taps;
        banks.push_back({{first, first + doubling.taps}, doubling.shift, 16, 240, true});
    }
    const pxc_kernel_table_t& table = pxc_kernel_table();
    std::mt19937 random(41);
    for (const bank_case& b : banks) {
        EXPECT_EQ(pxc_pack422_vector_bank(b.taps.data(), 1, static_cast<int>(b.taps.size()), b.shift, b.lower, b.upper),
                  b.vector)
            << "bank " << b.taps[0] << "," << b.taps[1] << " limits " << b.lower << ".." << b.upper;
    }
    for (const layout_case& layout : layouts) {
        const auto& cell = table.pack422(layout.layout);
        const pxc_pack422_fn portable = cell.kernel(0, pxc_kernel_group::C);
        ASSERT_NE(portable, nullptr);
        for (int level = 0; level < pxc_kernel_level_count; ++level) {
            const auto& group = cell.group(level, pxc_kernel_group::C);
            for (int slot = 0; slot < pxc_kernel_slot_count; ++slot) {
                const pxc_pack422_fn kernel = group.slots[slot];
                if (kernel == nullptr) {
                    continue;
                }
                // Slots 0, 1, 2, 4 and 5 store aligned or streaming: a destination on the level's alignment unit
                // (32 bytes at AVX2, 16 below), as the selection gives them.
                const bool unaligned_stores = slot == 3 || slot == 6;
                const std::size_t misalign = unaligned_stores ? 3 : level == 3 ? 0 : 16;
                for (const bank_case& b : banks) {
                    if (level > 0 && !b.vector) {
                        continue;
                    }
                    for (const std::uint32_t pixels : {2u, 31u, 32u, 63u, 64u, 65u, 130u, 191u, 1921u}) {
                        lines l(pixels, misalign, random);
                        const chroma_window422 w = l.window(b);
                        SCOPED_TRACE(testing::Message()
                                     << "layout " << static_cast<int>(layout.layout) << " level " << level << " slot "
                                     << slot << " pixels " << pixels << " bank " << b.taps[0] << "," << b.taps[1]
                                     << " limits " << b.lower << ".." << b.upper);
                        // As the stage splits a line: whole steps by the kernel, the rest by the portable one.
                        const std::uint32_t step = level == 0 ? pixels : static_cast<std::uint32_t>(group.granularity);
                        const std::uint32_t main = pixels / step * step;
                        if (main > 0) {
                            kernel(l.destination(), l.luma.data(), static_cast<std::int32_t>(main), w);
                        }
                        chroma_window422 rest = w;
                        for (int j = 0; j < 4; ++j) {
                            rest.cr[j] += main / 2, rest.cb[j] += main / 2;
                        }
                        portable(l.destination() + 2 * std::size_t{main}, l.luma.data() + main,
                                 static_cast<std::int32_t>(pixels - main), rest);
                        EXPECT_EQ(l.out, expected_line(l, b, layout.format, pixels));
                    }
                }
            }
        }
    }
}

// The vector forms exist wherever the processor has SSE2 and AVX2, as the other filters of those levels do; an
// empty slot would let the comparison above pass.
TEST(VerticalPack422, TheVectorFormsAreRegisteredWithTheOtherFiltersOfTheirLevels) {
    for (const layout_case& layout : layouts) {
        const auto& cell = pxc_kernel_table().pack422(layout.layout);
        for (const int level : {1, 3}) {
            const bool present = pxc_grid_filters().bytes.level[level] != nullptr;
            const auto& group = cell.group(level, pxc_kernel_group::C);
            for (const pxc_pack422_fn kernel : group.slots) {
                EXPECT_EQ(kernel != nullptr, present) << "level " << level;
            }
            EXPECT_EQ(group.granularity, present ? (level == 3 ? 64 : 32) : 0) << "level " << level;
        }
    }
}

}  // namespace
}  // namespace quorvane::colour
