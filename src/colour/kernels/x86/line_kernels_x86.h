// Registrars of the colour converter's SIMD line kernels. Each fills the slots of its instruction-set level with
// kernels that give the portable kernels' results exactly; the table builder calls them once, for the features the
// processor has.
#pragma once

#include <cstdint>

#include "colour/kernels/kernel_table.h"
#include "colour/kernels/line_kernels.h"

namespace quorvane::colour {

class pxc_kernel_table_t;
struct pxc_vfilter_kernel_set;
struct pxc_grid_filter_table;

// The vertical kernels take their taps in pairs by pmaddwd, with samples offset by -32768 into signed lanes and the
// offset's share, 32768 times the sum of the taps, folded into the starting sum. Their 32-bit sums are exact when
// the worst case fits 31 bits; banks that might not, or have more than `max_vector_taps` taps, go to the portable
// kernel.
inline constexpr int max_vector_taps = 16;

// Taps in pmaddwd pairs, the first of each pair in the low half, and the starting sum: rounding plus the offset's
// share. False when the worst-case sum might not fit 31 bits or there are too many taps.
struct tap_pairs {
    std::int32_t start;
    int pairs;
    std::uint32_t words[max_vector_taps / 2];
};
bool pair_taps(const std::int16_t* coefficients, int taps, int shift, tap_pairs& pairs);

// The byte-pair kernels on 8-bit samples take two taps of signed bytes in one multiply-add of unsigned samples
// (pmaddubsw). True when the taps are such bytes and every sum with 8-bit samples, the rounding term included,
// stays within 16 signed bits: then neither the multiply-adds nor the sums saturate.
bool byte_pair_taps(const std::int16_t* coefficients, int taps, int shift);

struct vertical_pair_plan {
    std::int32_t start;  // rounding term plus the offset's share
    int pairs;
    std::uint32_t words[max_vector_taps / 2];  // two taps a word, the first in the low half
    const std::uint16_t* first_row[max_vector_taps / 2];
    // The missing second tap of an odd bank has weight 0; its row is the pair's first again, never a new read.
    const std::uint16_t* second_row[max_vector_taps / 2];
};

// False when the bank must go to the portable kernel.
bool plan_vertical_pairs(const std::uint16_t* const* rows, int taps, const std::int16_t* coefficients, int shift,
                         vertical_pair_plan& plan);

// The grid filters of each level (colour/kernels/grid_filters.h): SSE2 on 16-bit samples and bytes, SSE4.1 on
// both, AVX2 on both.
void register_sse2_horizontal_filter(pxc_grid_filter_table& table);
void register_sse2_grid_filters(pxc_grid_filter_table& table);
// The SSE2 kernels of the cell table's YUV to Y32F cells and back.
void register_sse2_float_yuv_cells(pxc_kernel_table_t& table);
// The SSE2 kernels of the cell table's format pairs: every family's registrar below.
void register_sse2_pair_cells(pxc_kernel_table_t& table);
// Out of X'Y'Z' into YUV, Y32F and B32F; into X'Y'Z' from the RGB and YUV layouts, Y32F and B32F; out of X'Y'Z' into
// R'G'B'.
void register_sse2_xyz_to_yuv(pxc_kernel_table_t& table);
void register_sse2_to_xyz(pxc_kernel_table_t& table);
void register_sse2_xyz_to_rgb(pxc_kernel_table_t& table);
// The single-pass SSE2 repacks of the deep packed YUV layouts: Y410, Y416, Y210, Y216 and v216 into planes, v210
// both ways.
void register_sse2_deep_yuv_repacks(pxc_kernel_table_t& table);
// The single-pass SSE2 repacks between packed and planar X'Y'Z' (XYZ8 and PLXYZ8, XYZ12 and PLXYZ12).
void register_sse2_xyz_repacks(pxc_kernel_table_t& table);
// The single-pass SSE2 YUV repacks: semi-planar chroma in and out of planes, the 8-bit packed 4:2:2 layouts into
// one another and from and to YV16 (Y211 and 211P as YUY2 and YV16), and AYUV and VUYA into each other and into YV24,
// in their six load/store forms.
void register_sse2_yuv_repacks(pxc_kernel_table_t& table);
// The single-pass SSE2 repacks among the 8-bit RGB layouts and between R30P and its 2:10:10:10 words, in their six
// load/store forms.
void register_sse2_rgb_repacks(pxc_kernel_table_t& table);
// The single-pass SSE2 packs of planar YUV into AYUV, VUYA, Y410, Y416, Y210, Y216 and v216.
void register_sse2_yuv_packs(pxc_kernel_table_t& table);
// The single-pass fixed-point YUV to 8-bit RGB kernels of the YV24, AYUV and VUYA cells.
void register_sse2_yuv_to_rgb(pxc_kernel_table_t& table);
// The single-pass SSE2 kernels of the RGB to YUV 4:4:4 cells: from 8-bit RGB, B32F, DPX10 and the planar deep RGB
// formats, in both matrix groups.
void register_sse2_rgb_to_yuv_cells(pxc_kernel_table_t& table);
// The fixed-point kernels of the deep planar cells between YUV and RGB (W409 .. W416 with R27P .. R48P), of W410
// into DPX10 and of DPX10 into W410.
void register_sse2_deep_yuv_to_rgb(pxc_kernel_table_t& table);
void register_sse2_deep_rgb_to_yuv(pxc_kernel_table_t& table);
void register_sse2_four_one_one_cells(pxc_kernel_table_t& table);
// The brightness kernels of auxiliary columns 44 and 45.
void register_sse2_offset_kernels(pxc_kernel_table_t& table);
// The level-1 sharpening kernels of auxiliary columns 46 and 47, and the SSE2 routines behind them (`count` outputs
// of a three-line window, a multiple of 4), with which the level-3 kernels finish a run.
void register_sse2_sharpen_kernels(pxc_kernel_table_t& table);
void pxc_aux_filter46_pack_sse2(std::uint8_t* const* destination, const std::uint8_t* const* window, std::int32_t count,
                                const void* block);
void pxc_aux_filter47_pack_sse2(std::uint8_t* const* destination, const std::uint8_t* const* window, std::int32_t count,
                                const void* block);
// The level-1 fixed-ratio horizontal filter kernels of auxiliary columns 22-25 and 30-33.
void register_sse2_hfilter_kernels(pxc_kernel_table_t& table);
// The vertical filter kernels of auxiliary columns 6-17, 36 and 37 at levels 1 and 3.
pxc_vfilter_kernel_set sse2_vfilter_kernels();
pxc_vfilter_kernel_set avx2_vfilter_kernels();
// The range kernels of auxiliary columns 0-3, which take any count of samples.
range_kernel_set sse2_range_kernels();
range_kernel_set avx2_range_kernels();
void register_sse41_horizontal_filter(pxc_grid_filter_table& table);
// The 3 x 3 matrix kernels of auxiliary columns 41 and 42 at levels 1 and 2.
pxc_matrix3_kernel_set sse2_matrix3_kernels();
pxc_matrix3_kernel_set sse41_matrix3_kernels();
void register_avx2_grid_filters(pxc_grid_filter_table& table);
// The eight-tap scaling banks with their window cycle, over the level's other grid filters: after those.
void register_avx2_horizontal_filter(pxc_grid_filter_table& table);
// 4:2:0 chroma doubled vertically and packed with luma into the packed 4:2:2 layouts (pxc_pack422_fn), in all six
// slots of levels 1 and 3 of the table's pack422 cells.
void register_sse2_vertical_pack422(pxc_kernel_table_t& table);
void register_avx2_vertical_pack422(pxc_kernel_table_t& table);
// The AVX2 kernels of the cell table's format pairs: the v210 unpack.
void register_avx2_cells(pxc_kernel_table_t& table);
// The level-3 sharpening kernels of auxiliary columns 46 and 47.
void register_avx2_sharpen_kernels(pxc_kernel_table_t& table);
// The level-3 brightness kernel of auxiliary column 44 (8-bit samples) or 45 (16-bit).
pxc_aux_lines_fn avx2_offset_kernel(bool wide);
// The level-3 semi-planar repacks: chroma planes into one plane of pairs and back, 8-bit and 16-bit samples.
void register_avx2_yuv_repacks(pxc_kernel_table_t& table);
// YV24 into the four-byte RGB layouts, fixed point, 32 pixels a step.
void register_avx2_yuv_to_rgb_int(pxc_kernel_table_t& table);

}  // namespace quorvane::colour
