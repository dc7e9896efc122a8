// The portable kernel families of the format-pair cells: each registers its level-0 kernels in the kernel
// table, in the groups named at its registration function.
#pragma once

#include "colour/kernels/kernel_table.h"
#include "colour/maths/xyz_pixels.h"

namespace quorvane::colour {

// Portable repack kernels between YUV layouts that move samples without arithmetic: chroma planes interleaved and
// split (NV12, NV21, NV24 and the 16-bit P0xx and P2xx families), grey to planar 4:2:2 with neutral chroma, the
// byte reversal between VUYA and AYUV, packed 4:4:4 to planar, planar to packed 4:2:2 (YUY2, Y211, Y210) and the
// 4:1:1 layouts CLJR, Y41P and 411P.

// A semi-planar layout and the planar layout whose two chroma planes it interleaves; its kernels run both ways.
struct semi_planar_pair {
    pxc_format_id planar, interleaved;
};
inline constexpr semi_planar_pair semi_planar_8bit[] = {
    {pxc_format_id::YV24, pxc_format_id::NV24},
    {pxc_format_id::YV12, pxc_format_id::NV12},
    {pxc_format_id::YV12, pxc_format_id::NV21},
};
inline constexpr semi_planar_pair semi_planar_16bit[] = {
    {pxc_format_id::W210, pxc_format_id::fmt210P}, {pxc_format_id::W216, pxc_format_id::P210},
    {pxc_format_id::W216, pxc_format_id::P216},    {pxc_format_id::W010, pxc_format_id::fmt010P},
    {pxc_format_id::W016, pxc_format_id::P010},    {pxc_format_id::W016, pxc_format_id::P016},
};
// 10-bit planes whose chroma moves into the top of the 16-bit words of a two-plane container as it is
// interleaved, in one pass from the decoder's planes into the frame: X010 into P010, X210 into P210. Their kernels
// take the shift's range block (`pxc_range_params_t` with no shift, as `pxc_range_params_exact_shift` gives it)
// and write the codes that the range kernels followed by the plain interleave write.
inline constexpr semi_planar_pair shifted_semi_planar[] = {
    {pxc_format_id::W010, pxc_format_id::P010},
    {pxc_format_id::W210, pxc_format_id::P210},
};

// The planar 4:4:4 YUV formats of 9 to 16 bits with the planar RGB format of each one's depth, by depth: the cells
// between the two of a pair share their kernels across the depths, which lie in the stage's block alone.
struct deep_planar_pair {
    pxc_format_id yuv, rgb;
};
inline constexpr deep_planar_pair deep_planar_pairs[] = {
    {pxc_format_id::W409, pxc_format_id::R27P}, {pxc_format_id::W410, pxc_format_id::R30P},
    {pxc_format_id::W411, pxc_format_id::R33P}, {pxc_format_id::W412, pxc_format_id::R36P},
    {pxc_format_id::W413, pxc_format_id::R39P}, {pxc_format_id::W414, pxc_format_id::R42P},
    {pxc_format_id::W415, pxc_format_id::R45P}, {pxc_format_id::W416, pxc_format_id::R48P},
};

// Level 0, group C, of the cells these kernels serve.
void pxc_register_yuv_repacks(pxc_kernel_table_t& table);

// Portable repack kernels between the 8-bit RGB layouts BGRA, ARGB, R555, R565, RGB3, BGR3, BGR4, R24P and RGBA.
// Alpha is copied between BGRA and ARGB and written as 255 where only the destination has it. The fourth byte of
// RGBA and BGR4 is never read; RGBA gets 255 there, BGR4 gets 0.

// Level 0, group C, of every registered cell between two of these layouts.
void pxc_register_rgb_repacks(pxc_kernel_table_t& table);

// Portable repack kernels of the deep RGB layouts (AR10, AB10, DPX10 from and to R30P; b64a and A64L from and to
// R48P), of packed and planar XYZ (XYZ8, XYZ12), of float RGB from and to R24P, and of Y41P into CLJR and 411P.

// Level 0, group C, of the cells these kernels serve.
void pxc_register_deep_repacks(pxc_kernel_table_t& table);
// The portable kernels of the pack422 cells (4:2:0 chroma doubled and packed with luma into packed 4:2:2).
void pxc_register_pack422_kernels(pxc_kernel_table_t& table);
// Whether the vector kernels of the pack422 cells take a window's bank: four taps of signed bytes whose sums stay
// within 16 signed bits, and limits within a byte. `coefficients` holds `phases` phases of four taps.
bool pxc_pack422_vector_bank(const std::int16_t* coefficients, int phases, int taps, int shift, int lower, int upper);

// Portable YUV to RGB and RGB to YUV kernels of the format-pair cells: 8-bit packed and planar YUV 4:4:4 with the
// 8-bit RGB layouts, the 16-bit planar pairs (W4nn and RnnP) and DPX10, each in fixed point (group A) and floating
// point (group B). Their parameter block is the step's pxc_yuv_to_rgb_params_t or pxc_rgb_to_yuv_params_t.

// Level 0, groups A and B, of the cells these kernels serve.
void pxc_register_matrix_kernels(pxc_kernel_table_t& table);

// Portable kernels of the cells into and out of X'Y'Z': integer YUV and RGB, B32F and Y32F to packed or planar
// X'Y'Z', and X'Y'Z' to integer YUV, RGB and Y32F. Their parameter block is an xyz_encoder or an xyz_decoder
// (colour/maths/xyz_pixels.h) with its tables built; the kernel's group, not the block, says whether the matrix runs in
// fixed or floating point. Y32F meets the X'Y'Z' codes as xyz_float_codes says.

void pxc_register_xyz_kernels(pxc_kernel_table_t& table);

}  // namespace quorvane::colour
