// Colour matrix maths: luma weights and chromaticities from H.273 code points, RGB-to-XYZ matrices, 3x3 inverses and
// products, and the fixed-point form of coefficients for the integer kernels. Single precision throughout, as the
// kernels' results depend on it. Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>

#include "colour/records.h"

namespace quorvane::colour {

using mat3 = std::array<float, 9>;  // row-major, multiplies a column vector

// Fills Kr, Kb and the chromaticities from the code points unless those are custom (256).
void pxc_colour_desc_derive(pxc_colour_desc_t& colour);

mat3 pxc_rgb_to_xyz_matrix(const float (&chromaticities)[8]);
float pxc_matrix_determinant(const float* m, int n);
mat3 pxc_matrix_inverse(const mat3& m);
mat3 multiply(const mat3& a, const mat3& b);

// E(Kr, Kb): R, G, B in [0, 1] to Y in [0, 1] and Cb, Cr in [-0.5, 0.5].
mat3 yuv_matrix(float kr, float kb);

// Largest s in 0..127 for which trunc(value * 2^s + 0.5) in single precision stays within [lo, hi]; 127 when none
// leaves the range (value 0), -1 when s = 0 already leaves it.
int pxc_fixed_point_shift(float value, std::int64_t hi, std::int64_t lo);

// RGB-to-RGB between two sets of primaries, each row scaled to sum 1.
mat3 pxc_gamut_matrix(const pxc_colour_desc_t& source, const pxc_colour_desc_t& destination);

// Full YUV-to-YUV matrix between two (Kr, Kb, primaries) descriptions.
mat3 pxc_yuv_to_yuv_matrix(const pxc_colour_desc_t& source, const pxc_colour_desc_t& destination);

bool all_finite(const mat3& m);

}  // namespace quorvane::colour
