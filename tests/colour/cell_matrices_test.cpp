// The portable matrix kernels of the kernel table's YUV and RGB cells: worked values, alpha, and the converter's
// own output for every cell they serve.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cell_kernel_call.h"
#include "colour/converter.h"
#include "colour/kernels/kernel_table.h"
#include "colour/maths/colour_maths.h"
#include "colour/maths/matrix_params.h"
#include "frame_buffer.h"
#include "message_log.h"

namespace quorvane::colour {
namespace {

using testing::convert_full_range;
using testing::fill_within_depth;
using testing::frame_buffer;
using testing::message_log;
using testing::run_cell_kernel;
using testing::run_cell_kernel_rows;
using id = pxc_format_id;
using u8 = std::uint8_t;

// Slot 0 of level 0, the portable level, or an empty variant where the cell has no such kernel.
testing::pair_kernel kernel(id s, id d, pxc_kernel_group g) {
    return testing::pair_cell_kernel(s, d, 0, g);
}

TEST(CellMatrices, WorkedValuesAndAlpha) {
    pxc_yuv_to_rgb_params_t to_rgb{};
    const std::int32_t coef[4] = {25226, -23999, -29995, 29723};
    const std::uint16_t pre[4] = {6, 7, 7, 7};
    for (int k = 0; k < 4; ++k) {
        to_rgb.coef_fixed[k] = coef[k], to_rgb.pre_shift[k] = pre[k];
    }
    to_rgb.shift[0] = 5, to_rgb.shift[1] = 7, to_rgb.shift[2] = 5;
    // Each rounding term is half of 1 << shift (16 for 5, 64 for 7), so the closing shift rounds
    // to nearest instead of down.
    to_rgb.round[0] = 16, to_rgb.round[1] = 64, to_rgb.round[2] = 16;
    to_rgb.min = 16, to_rgb.max = 235;
    const u8 y[] = {100}, v[] = {160}, u[] = {140};
    const u8* yv24[] = {y, v, u};
    u8 rgb3[3];
    u8* out[] = {rgb3};
    // V lies 32 and U 12 above the neutral 128, which moves R by +49, G by -17 and B by +22 from
    // the luma of 100. Blue by hand: 12 << 7 is 1536, times 29723 >> 16 is 696, plus 16 and >> 5
    // is 22.
    run_cell_kernel(kernel(id::YV24, id::RGB3, pxc_kernel_group::A), 3, 1, out, yv24, 1, &to_rgb);
    EXPECT_EQ(std::vector<u8>(rgb3, rgb3 + 3), (std::vector<u8>{149, 83, 122}));

    pxc_rgb_to_yuv_params_t to_yuv{};
    const std::int32_t coef5[5] = {27866, 23435, 18926, 18061, 21282};
    const std::uint16_t pre5[5] = {4, 6, 3, 7, 7};
    for (int k = 0; k < 5; ++k) {
        to_yuv.coef_fixed[k] = coef5[k], to_yuv.pre_shift[k] = pre5[k];
    }
    to_yuv.luma_shift = 5, to_yuv.luma_round = 16, to_yuv.chroma_round = 32, to_yuv.chroma_shift = 6;
    to_yuv.min = 16, to_yuv.luma_max = 235, to_yuv.chroma_max = 240;
    const u8 pixel[] = {200, 100, 50};
    const u8* from_rgb3[] = {pixel};
    u8 py[1], pv[1], pu[1];
    u8* planes[] = {py, pv, pu};
    // Luma by hand: the weighted R, G and B come to 1360 + 2288 + 115 = 3763, plus 16 and >> 5 is
    // 118. Chroma follows from the differences to that luma: B - Y = -68 lowers U by 37 to 91, and
    // R - Y = 82 raises V by 53 to 181.
    run_cell_kernel(kernel(id::RGB3, id::YV24, pxc_kernel_group::A), 1, 3, planes, from_rgb3, 1, &to_yuv);
    // The planes are passed as Y, V, U but compared as Y, U, V.
    EXPECT_EQ((std::vector<u8>{py[0], pu[0], pv[0]}), (std::vector<u8>{118, 91, 181}));

    // Alpha: copied between packed formats that both carry it, 255 from planar YUV, 0 in BGR4's fourth byte.
    const u8 vuya[] = {128, 128, 100, 77};
    const u8* from_vuya[] = {vuya};
    u8 bgra[4];
    u8* to_bgra[] = {bgra};
    run_cell_kernel(kernel(id::VUYA, id::BGRA, pxc_kernel_group::A), 1, 1, to_bgra, from_vuya, 1, &to_rgb);
    EXPECT_EQ(std::vector<u8>(bgra, bgra + 4), (std::vector<u8>{100, 100, 100, 77}));  // neutral chroma: grey
    // Group B is the floating-point matrix, while to_rgb was filled with fixed-point figures only.
    // Just the alpha is looked at, which is byte 0 in ARGB.
    run_cell_kernel(kernel(id::YV24, id::ARGB, pxc_kernel_group::B), 3, 1, to_bgra, yv24, 1, &to_rgb);
    EXPECT_EQ(bgra[0], 255);
    run_cell_kernel(kernel(id::YV24, id::BGR4, pxc_kernel_group::A), 3, 1, to_bgra, yv24, 1, &to_rgb);
    EXPECT_EQ(bgra[3], 0);
    const u8 bgra_in[] = {50, 100, 200, 9};
    const u8* from_bgra[] = {bgra_in};
    u8 ayuv[4];
    u8* to_ayuv[] = {ayuv};
    run_cell_kernel(kernel(id::BGRA, id::AYUV, pxc_kernel_group::A), 1, 1, to_ayuv, from_bgra, 1, &to_yuv);
    // The same pixel as in the RGB3 case, now in B, G, R, A order, so the same 118, 91, 181 must
    // follow the copied alpha of 9.
    EXPECT_EQ(std::vector<u8>(ayuv, ayuv + 4), (std::vector<u8>{9, 118, 91, 181}));
    run_cell_kernel(kernel(id::YV24, id::RGB3, pxc_kernel_group::A), 3, 1, out, yv24, 0, &to_rgb);  // n = 0: nothing
}

// Each matrix kernel, with the block the converter builds, gives the converter's output line by line.
TEST(CellMatrices, AgreeWithTheConverter) {
    int checked = 0;
    for (std::uint32_t s = 0; s < pxc_format_count; ++s) {
        for (std::uint32_t d = 0; d < pxc_format_count; ++d) {
            const auto sid = static_cast<id>(s), did = static_cast<id>(d);
            const std::uint32_t scode = pxc_format_fourcc(s, false), dcode = pxc_format_fourcc(d, false);
            for (pxc_kernel_group g : {pxc_kernel_group::A, pxc_kernel_group::B}) {
                const testing::pair_kernel k = kernel(sid, did, g);
                // Most of this loop's work is skipping: a pair needs a kernel in this group, and
                // both formats need a code from which a frame can be made.
                if (!testing::holds_kernel(k) || scode == 0 || dcode == 0) {
                    continue;
                }
                pxc_format_desc_t sd, dd;
                pxc_format_describe(sd, s, describe_role::source, true);
                pxc_format_describe(dd, d, describe_role::destination, true);
                if (sd.model == colour_model::xyz || dd.model == colour_model::xyz) {
                    continue;  // their block is another: the XYZ cells' own test holds them
                }
                constexpr std::uint32_t w = 40, h = 2;
                frame_buffer source(scode, w, h), destination(dcode, w, h);
                fill_within_depth(source, 11);
                // The SIMD levels round the floating-point matrix to nearest even where the portable kernel rounds
                // half up, so group B is held to the converter's portable level.
                const std::uint32_t flags = g == pxc_kernel_group::B ? pxc_flag_float_matrix | pxc_flag_no_level1 |
                                                                           pxc_flag_no_level2 | pxc_flag_no_level3
                                                                     : 0u;
                // Group A runs with no flags, so the converter may use whichever level it picks,
                // and that level has to agree with the portable kernel to the byte.
                ASSERT_EQ(convert_full_range(destination, source, flags), 0) << s << " > " << d;
                pxc_frame_t df = destination.frame(), sf = source.frame();
                // These descriptions must equal the ones convert_full_range gives the converter,
                // full range on both sides included. Otherwise the block built below would hold
                // other coefficients and the comparison would mean nothing.
                df.colour.signal_range = sf.colour.signal_range = 1;
                pxc_colour_desc_derive(sf.colour);
                pxc_colour_desc_derive(df.colour);
                pxc_step_limits limits{};
                limits.bits = dd.bits[0];
                // The bounds come from the descriptions made for each role: the destination's say
                // where results are clamped, the source's what range the input has.
                for (int c = 0; c < 4; ++c) {
                    limits.limit_min[c] = dd.lower[c], limits.limit_max[c] = dd.upper[c];
                    limits.source_min[c] = sd.lower[c], limits.source_max[c] = sd.upper[c];
                }
                const bool to_rgb = sd.model == colour_model::yuv;
                const pxc_yuv_to_rgb_params_t rgb_block = pxc_yuv_to_rgb_params(sf.colour, df.colour, limits);
                const pxc_rgb_to_yuv_params_t yuv_block = pxc_rgb_to_yuv_params(sf.colour, df.colour, limits);
                // Kernels take the block as an untyped pointer, so nothing catches a wrong one:
                // the choice must follow the direction. With XYZ skipped above, a source that is
                // not YUV is taken as RGB.
                const void* block = to_rgb ? static_cast<const void*>(&rgb_block) : &yuv_block;
                frame_buffer lines(dcode, w, h);
                // Writes into a frame of its own, so that the converter's output stays untouched
                // for the comparison.
                run_cell_kernel_rows(k, lines, source, block);
                EXPECT_EQ(lines.contents(), destination.contents())
                    << s << " > " << d << " group " << static_cast<int>(g);
                ++checked;
            }
        }
    }
    // Without this floor the test would pass even if the table were empty and every pair skipped.
    EXPECT_GT(checked, 60);
}

}  // namespace
}  // namespace quorvane::colour
