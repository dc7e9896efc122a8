// The SIMD fixed-point kernels of the deep matrix cells (planar YUV of 9 to 16 bits into planar RGB of its depth and
// back, W410 into DPX10 and DPX10 into W410) against the cells' portable kernels, word for word: every 16-bit word in
// each plane, words at the ends of a depth and around the chroma zero level, random words above the depth, on the
// converter's blocks for BT.601, BT.709 and BT.2020 in full and limited range at every depth and on blocks past the
// bounds of the kernels' 16-bit multiplies, in every slot form at aligned and misaligned addresses.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "../cell_kernel_call.h"
#include "../frame_buffer.h"
#include "colour/frame_import.h"
#include "colour/kernels/families.h"
#include "colour/kernels/kernel_table.h"
#include "colour/maths/matrix_params.h"
#include "colour/plan/format_desc.h"

namespace quorvane::colour {
namespace {

using testing::holds_kernel;
using testing::pair_cell_group;
using testing::pair_cell_kernel;
using testing::pair_group;
using testing::pair_kernel;
using testing::placed_bytes;
using testing::run_cell_kernel;
using id = pxc_format_id;
using u8 = std::uint8_t;

// The step's limits as the converter takes them from the two formats' descriptions.
pxc_step_limits limits_of(id source, id destination, bool full) {
    pxc_format_desc_t sd, dd;
    pxc_format_describe(sd, static_cast<std::uint32_t>(source), describe_role::source, full);
    pxc_format_describe(dd, static_cast<std::uint32_t>(destination), describe_role::destination, full);
    pxc_step_limits limits{};
    limits.bits = dd.bits[0];
    for (int c = 0; c < 4; ++c) {
        limits.limit_min[c] = dd.lower[c], limits.limit_max[c] = dd.upper[c];
        limits.source_min[c] = sd.lower[c], limits.source_max[c] = sd.upper[c];
    }
    return limits;
}

pxc_colour_desc_t colour(std::int32_t matrix, bool full) {
    pxc_colour_desc_t c;
    pxc_colour_desc_defaults(c);
    c.matrix_coefficients = matrix;
    c.signal_range = full ? pxc_range_full : pxc_range_legal;
    pxc_colour_desc_derive(c);
    return c;
}

// Lines of sample words for a cell with `planes` source planes of 16-bit words (or one of DPX10 words): each plane
// in turn runs through all 65536 words while the others take random ones, then the ends of the depth and the
// neighbours of the chroma zero level in every combination, then random words within the depth and above it.
std::vector<std::vector<std::uint16_t>> sample_lines(std::uint32_t bits, int planes, std::mt19937& random) {
    const auto top = static_cast<std::uint16_t>((1u << bits) - 1);
    const auto zero = static_cast<std::uint16_t>(1u << (bits - 1));
    std::vector<std::vector<std::uint16_t>> lines;
    for (int sweep = 0; sweep < planes; ++sweep) {
        std::vector<std::uint16_t> words(3 * 65536);
        for (std::size_t i = 0; i < 65536; ++i) {
            for (int k = 0; k < 3; ++k) {
                words[3 * i + k] = k == sweep ? static_cast<std::uint16_t>(i) : static_cast<std::uint16_t>(random());
            }
        }
        lines.push_back(words);
    }
    const std::uint16_t ends[] = {0,
                                  1,
                                  static_cast<std::uint16_t>(zero - 1),
                                  zero,
                                  static_cast<std::uint16_t>(zero + 1),
                                  static_cast<std::uint16_t>(top - 1),
                                  top,
                                  static_cast<std::uint16_t>(top + 1),
                                  static_cast<std::uint16_t>(zero + 32767),
                                  static_cast<std::uint16_t>(zero + 32768),
                                  32767,
                                  32768,
                                  65535};
    std::vector<std::uint16_t> edges;
    for (const std::uint16_t a : ends) {
        for (const std::uint16_t b : ends) {
            for (const std::uint16_t c : ends) {
                edges.insert(edges.end(), {a, b, c});
            }
        }
    }
    lines.push_back(edges);
    std::vector<std::uint16_t> within(3 * 4096), above(3 * 4096);
    for (std::size_t i = 0; i < within.size(); ++i) {
        within[i] = static_cast<std::uint16_t>(random() & top);
        above[i] = static_cast<std::uint16_t>(random());
    }
    lines.push_back(within);
    lines.push_back(above);
    return lines;
}

// The source planes of a line of pixels (three words each), `count` of them, at `misalign` bytes past 32: three
// 16-bit planes, or for DPX10 one plane whose words carry the low ten bits of the three.
std::vector<placed_bytes> source_planes(const std::vector<std::uint16_t>& words, std::size_t count, bool dpx10,
                                        std::size_t misalign) {
    std::vector<placed_bytes> planes;
    if (dpx10) {
        planes.emplace_back(4 * count, misalign);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t w = (words[3 * i + 2] & 0x3FFu) << 22 | (words[3 * i + 1] & 0x3FFu) << 12 |
                                    (words[3 * i] & 0x3FFu) << 2 | (words[3 * i] >> 14);
            const u8 bytes[4] = {static_cast<u8>(w >> 24), static_cast<u8>(w >> 16), static_cast<u8>(w >> 8),
                                 static_cast<u8>(w)};
            std::memcpy(planes[0].data() + 4 * i, bytes, 4);
        }
        return planes;
    }
    for (int k = 0; k < 3; ++k) {
        planes.emplace_back(2 * count, misalign);
        for (std::size_t i = 0; i < count; ++i) {
            std::memcpy(planes[k].data() + 2 * i, &words[3 * i + k], 2);
        }
    }
    return planes;
}

// Slots 1 to 6: aligned loads in 1 to 3, aligned or streaming stores in 1, 2, 4 and 5.
bool loads_aligned(int slot) {
    return slot <= 3;
}
bool stores_aligned(int slot) {
    return slot != 3 && slot != 6;
}

// The cell's SIMD group A against its portable group A on every line, in every slot, for one pair of blocks: the
// portable kernel's and the vector form the stage hands the SIMD kernel.
void expect_cell_matches(id source, id destination, const void* block, const void* vector, std::uint32_t bits,
                         const std::vector<std::vector<std::uint16_t>>& lines, const std::string& where) {
    const int row = static_cast<int>(source), column = static_cast<int>(destination);
    const pair_kernel portable = pair_cell_kernel(row, column, 0, 0);
    ASSERT_TRUE(holds_kernel(portable)) << where;
    const bool from_dpx10 = source == id::DPX10, to_dpx10 = destination == id::DPX10;
    const std::uint32_t source_planes_count = from_dpx10 ? 1 : 3, destination_planes = to_dpx10 ? 1 : 3;
    const std::size_t out_bytes = to_dpx10 ? 4 : 2;
    for (int level = 1; level < pxc_kernel_level_count; ++level) {
        const pair_group simd = pair_cell_group(row, column, level, 0);
        if (!holds_kernel(simd.slots[0])) {
            continue;
        }
        const auto step = static_cast<std::size_t>(simd.granularity);
        for (const std::vector<std::uint16_t>& words : lines) {
            // Whole steps, with a part of one left for the portable kernel where the line has it.
            const std::size_t pixels = words.size() / 3, count = pixels / step * step;
            std::vector<placed_bytes> in = source_planes(words, pixels, from_dpx10, 0);
            std::vector<std::vector<u8>> want(destination_planes, std::vector<u8>(out_bytes * count));
            u8* want_rows[3] = {};
            const u8* in_rows[3] = {};
            for (std::uint32_t k = 0; k < destination_planes; ++k) {
                want_rows[k] = want[k].data();
            }
            for (std::uint32_t k = 0; k < source_planes_count; ++k) {
                in_rows[k] = in[k].data();
            }
            run_cell_kernel(portable, source_planes_count, destination_planes, want_rows, in_rows,
                            static_cast<int>(count), block);
            for (int slot = 1; slot < pxc_kernel_slot_count; ++slot) {
                std::vector<placed_bytes> placed =
                    source_planes(words, pixels, from_dpx10, loads_aligned(slot) ? 0 : 2);
                std::vector<placed_bytes> got;
                u8* got_rows[3] = {};
                const u8* placed_rows[3] = {};
                for (std::uint32_t k = 0; k < destination_planes; ++k) {
                    got.emplace_back(out_bytes * count, stores_aligned(slot) ? 0 : 2 + 4 * k);
                    got_rows[k] = got.back().data();
                }
                for (std::uint32_t k = 0; k < source_planes_count; ++k) {
                    placed_rows[k] = placed[k].data();
                }
                run_cell_kernel(simd.slots[slot], source_planes_count, destination_planes, got_rows, placed_rows,
                                static_cast<int>(count), vector);
                for (std::uint32_t k = 0; k < destination_planes; ++k) {
                    ASSERT_EQ(got[k].contents(), want[k])
                        << where << ", " << bits << " bits, level " << level << " slot " << slot << " plane " << k
                        << ", " << count << " pixels";
                    EXPECT_TRUE(got[k].guard_intact()) << where;
                }
            }
        }
    }
}

// Every depth's YUV format with its planar RGB format (and DPX10 at 10 bits), under BT.601, BT.709 and BT.2020 in
// both ranges, with sample lines of that depth: `check(yuv, rgb, bits, matrix, full, lines)`.
template <typename Check>
void for_each_deep_case(std::uint32_t seed, Check check) {
    std::mt19937 random(seed);
    for (std::size_t d = 0; d < std::size(deep_planar_pairs); ++d) {
        const deep_planar_pair& pair = deep_planar_pairs[d];
        const std::uint32_t bits = 9 + static_cast<std::uint32_t>(d);
        const std::vector<std::vector<std::uint16_t>> lines = sample_lines(bits, 3, random);
        const auto cells = bits == 10 ? std::vector<id>{pair.rgb, id::DPX10} : std::vector<id>{pair.rgb};
        for (const id rgb : cells) {
            for (const std::int32_t matrix : {6, 1, 9}) {
                for (const bool full : {true, false}) {
                    check(pair.yuv, rgb, bits, matrix, full, lines);
                }
            }
        }
    }
}

std::string case_name(std::int32_t matrix, bool full, const char* side, id rgb) {
    return "matrix " + std::to_string(matrix) + (full ? " full" : " limited") + side +
           std::to_string(static_cast<int>(rgb));
}

TEST(DeepMatrixCells, YuvToRgbKernelsWriteThePortableWordsForEveryWord) {
    for_each_deep_case(41, [](id yuv, id rgb, std::uint32_t bits, std::int32_t matrix, bool full,
                              const std::vector<std::vector<std::uint16_t>>& lines) {
        const pxc_step_limits limits = limits_of(yuv, rgb, full);
        const pxc_yuv_to_rgb_params_t block = pxc_yuv_to_rgb_params(colour(matrix, full), colour(matrix, full), limits);
        ASSERT_TRUE(pxc_int_matrix_wide_exact(block));
        const pxc_yuv_to_rgb_vec_wide_t vector = pxc_int_matrix_wide_params(block);
        expect_cell_matches(yuv, rgb, &block, &vector, bits, lines, case_name(matrix, full, " into ", rgb));
    });
}

// Blocks that no builder makes, at and past the bounds of the 16-bit multiplies: the largest weight they split
// and the next, pre-shifts of 15 and 16, a rounding term as large as they take and one past it, a zero weight with
// a pre-shift of 31, and limits the wrong way round.
TEST(DeepMatrixCells, YuvToRgbKernelsWriteThePortableWordsAtTheBoundsOfTheirMultiplies) {
    std::mt19937 random(43);
    const std::vector<std::vector<std::uint16_t>> lines = sample_lines(10, 1, random);
    const pxc_step_limits limits = limits_of(id::W410, id::R30P, true);
    const pxc_yuv_to_rgb_params_t built = pxc_yuv_to_rgb_params(colour(1, true), colour(1, true), limits);
    std::vector<pxc_yuv_to_rgb_params_t> blocks(8, built);
    constexpr std::int32_t largest_split = (1 << 30) + ((1 << 30) - (1 << 15) - 1);
    blocks[0].coef_fixed[0] = largest_split, blocks[0].coef_fixed[3] = std::numeric_limits<std::int32_t>::min();
    blocks[1].coef_fixed[0] = largest_split + 1, blocks[1].coef_fixed[2] = std::numeric_limits<std::int32_t>::max();
    blocks[2].pre_shift[3] = 16;
    blocks[3].pre_shift[0] = 15, blocks[3].pre_shift[2] = 15, blocks[3].pre_shift[1] = 0;
    blocks[4].round[0] = 1 << 28, blocks[4].round[1] = 1 << 27;
    blocks[5].round[0] = (1 << 28) + 1, blocks[5].round[2] = -(1 << 29);
    blocks[6].coef_fixed[1] = 0, blocks[6].pre_shift[0] = 31;
    blocks[7].min = 900, blocks[7].max = 100;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        ASSERT_TRUE(pxc_int_matrix_wide_exact(blocks[b])) << b;
        const pxc_yuv_to_rgb_vec_wide_t vector = pxc_int_matrix_wide_params(blocks[b]);
        for (const id destination : {id::R30P, id::DPX10}) {
            expect_cell_matches(id::W410, destination, &blocks[b], &vector, 10, lines, "block " + std::to_string(b));
        }
    }
}

TEST(DeepMatrixCells, RgbToYuvKernelsWriteThePortableWordsForEveryWord) {
    for_each_deep_case(47, [](id yuv, id rgb, std::uint32_t bits, std::int32_t matrix, bool full,
                              const std::vector<std::vector<std::uint16_t>>& lines) {
        const pxc_step_limits limits = limits_of(rgb, yuv, full);
        const pxc_rgb_to_yuv_params_t block = pxc_rgb_to_yuv_params(colour(matrix, full), colour(matrix, full), limits);
        ASSERT_TRUE(pxc_rgb_to_yuv_vec_exact(block, bits, false));
        pxc_rgb_to_yuv_vec_int_t vector;
        pxc_rgb_to_yuv_vec(block, nullptr, &vector, bits);
        expect_cell_matches(rgb, yuv, &block, &vector, bits, lines, case_name(matrix, full, " from ", rgb));
    });
}

// Blocks past the bounds of the 16-bit multiplies: negative and extreme weights, pre-shifts of 0 and past 16, a
// luma that can leave 16 bits or wraps, a chroma weight too large to split, and limits the wrong way round; and
// within them, a chroma pre-shift of 16 and other rounding terms.
TEST(DeepMatrixCells, RgbToYuvKernelsWriteThePortableWordsAtTheBoundsOfTheirMultiplies) {
    std::mt19937 random(53);
    const std::vector<std::vector<std::uint16_t>> lines = sample_lines(16, 1, random);
    const pxc_step_limits limits = limits_of(id::R48P, id::W416, true);
    const pxc_rgb_to_yuv_params_t built = pxc_rgb_to_yuv_params(colour(1, true), colour(1, true), limits);
    std::vector<pxc_rgb_to_yuv_params_t> blocks(9, built);
    blocks[0].coef_fixed[1] = -123456789;
    blocks[1].pre_shift[2] = 0;
    blocks[2].pre_shift[0] = 20, blocks[2].pre_shift[4] = 17;
    blocks[3].coef_fixed[0] = std::numeric_limits<std::int32_t>::max();
    blocks[4].coef_fixed[4] = std::numeric_limits<std::int32_t>::max();
    blocks[5].luma_round = -5, blocks[5].luma_shift = 1;
    blocks[6].min = 900, blocks[6].luma_max = 100, blocks[6].chroma_max = 50;
    blocks[7].pre_shift[3] = 16;
    blocks[8].luma_round = 0, blocks[8].chroma_round = -(1 << 13);
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        ASSERT_TRUE(pxc_rgb_to_yuv_vec_exact(blocks[b], 16, false)) << b;
        pxc_rgb_to_yuv_vec_int_t vector;
        pxc_rgb_to_yuv_vec(blocks[b], nullptr, &vector, 16);
        expect_cell_matches(id::R48P, id::W416, &blocks[b], &vector, 16, lines, "block " + std::to_string(b));
    }
}

}  // namespace
}  // namespace quorvane::colour
