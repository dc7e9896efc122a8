// Every SIMD kernel of the cell table's format pairs against the cell's portable kernel: random pictures within
// their formats' depth, blocks from the real builders in full and legal range, counts of whole steps up to several
// hundred pixels, misaligned exact-size rows between guard bytes. The Y32F and B32F cells have their own test
// (their inputs are floats); the XYZ cells take other blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../cell_kernel_call.h"
#include "../frame_buffer.h"
#include "colour/colour_maths.h"
#include "colour/format_desc.h"
#include "colour/fourcc.h"
#include "colour/matrix_params.h"
#include "colour/table/kernel_table.h"

namespace quorvane::colour {
namespace {

using testing::fill_within_depth;
using testing::frame_buffer;
using testing::run_cell_kernel_rows;
using id = pxc_format_id;

struct blocks {
    pxc_yuv_to_rgb_params_t to_rgb;
    pxc_rgb_to_yuv_params_t to_yuv;
};

blocks blocks_for(std::uint32_t s, std::uint32_t d, bool full) {
    pxc_format_desc_t sd, dd;
    pxc_format_describe(sd, s, describe_role::source, full);
    pxc_format_describe(dd, d, describe_role::destination, full);
    pxc_colour_desc_t sc{}, dc{};
    sc.signal_range = dc.signal_range = full ? pxc_range_full : pxc_range_legal;
    pxc_colour_desc_derive(sc);
    pxc_colour_desc_derive(dc);
    pxc_step_limits limits{};
    limits.bits = dd.bits[0];
    for (int c = 0; c < 4; ++c) {
        limits.limit_min[c] = dd.lower[c], limits.limit_max[c] = dd.upper[c];
        limits.source_min[c] = sd.lower[c], limits.source_max[c] = sd.upper[c];
    }
    return {pxc_yuv_to_rgb_params(sc, dc, limits), pxc_rgb_to_yuv_params(sc, dc, limits)};
}

TEST(SimdCells, FormatPairKernelsMatchPortable) {
    const pxc_kernel_table_t& table = pxc_kernel_table();
    std::size_t count = 0;
    const pxc_cell_shape* shapes = pxc_cell_shapes(count);
    int checked = 0;
    std::uint32_t seed = 1;
    for (std::size_t i = 0; i < count; ++i) {
        const pxc_cell_shape& shape = shapes[i];
        if (shape.row == pxc_aux_row) {
            continue;
        }
        const auto s = static_cast<std::uint32_t>(shape.row), d = static_cast<std::uint32_t>(shape.column);
        pxc_format_desc_t sd, dd;
        pxc_format_describe(sd, s, describe_role::source, true);
        pxc_format_describe(dd, d, describe_role::destination, true);
        const auto sid = static_cast<id>(s), did = static_cast<id>(d);
        if (sd.model == colour_model::xyz || dd.model == colour_model::xyz || sid == id::Y32F || did == id::Y32F ||
            sid == id::B32F || did == id::B32F) {
            continue;
        }
        const std::uint32_t scode = pxc_format_fourcc(s, false), dcode = pxc_format_fourcc(d, false);
        const pxc_kernel_cell_t& cell = table.cell(shape.row, shape.column);
        for (int level = 1; level < pxc_kernel_level_count; ++level) {
            for (int g = 0; g < pxc_kernel_group_count; ++g) {
                const pxc_kernel_group_t& simd = cell.levels[level].groups[g];
                if (simd.slots[0] == nullptr) {
                    continue;
                }
                const pxc_line_kernel_fn portable = cell.levels[0].groups[g].slots[0];
                const std::string where = std::to_string(s) + " > " + std::to_string(d) + " level " +
                                          std::to_string(level) + " group " + std::to_string(g);
                ASSERT_NE(portable, nullptr) << where;
                for (const bool full : {true, false}) {
                    const blocks b = blocks_for(s, d, full);
                    const void* block = g == 2                          ? nullptr
                                        : sd.model == colour_model::yuv ? static_cast<const void*>(&b.to_rgb)
                                                                        : &b.to_yuv;
                    for (const int steps : {1, 2, 3, 17, 40}) {
                        const auto n = static_cast<std::uint32_t>(steps * simd.granularity);
                        const std::size_t shift = static_cast<std::size_t>(steps) % 3;
                        frame_buffer source(scode, n, 2, false, shift), want(dcode, n, 2),
                            got(dcode, n, 2, false, shift);
                        fill_within_depth(source, ++seed);
                        run_cell_kernel_rows(portable, want, source, block);
                        for (int slot = 0; slot < pxc_kernel_slot_count; ++slot) {
                            if (slot > 0 && simd.slots[slot] == simd.slots[slot - 1]) {
                                continue;
                            }
                            run_cell_kernel_rows(simd.slots[slot], got, source, block);
                            EXPECT_EQ(got.contents(), want.contents())
                                << where << ", " << n << " pixels, slot " << slot << (full ? ", full" : ", legal");
                            EXPECT_TRUE(got.guards_intact()) << where;
                            EXPECT_TRUE(source.guards_intact()) << where;
                        }
                    }
                }
                ++checked;
            }
        }
    }
    // The composed repacks and matrices alone fill more than a hundred groups.
    EXPECT_GT(checked, 100);
}

}  // namespace
}  // namespace quorvane::colour
