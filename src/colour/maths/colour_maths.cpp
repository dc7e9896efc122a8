// H.273 tables and the single-precision matrix routines of the colour stages.
#include "colour/maths/colour_maths.h"

#include <algorithm>
#include <cmath>

namespace quorvane::colour {
namespace {

// Green is not stored because yuv_matrix forms it as 1 - kr - kb, which ties the three weights to
// a sum of 1.
struct luma_weights {
    float kr;
    float kb;
};

// H.273 Table 4 values; codes the converter treats alike share a row.
luma_weights weights_of(std::int32_t matrix) {
    switch (matrix) {
        case 4:
            return {0.30f, 0.11f};
        case 5:
        case 6:
            return {0.299f, 0.114f};
        case 7:
            return {0.212f, 0.087f};
        case 9:
        case 10:
            return {0.2627f, 0.0593f};
        // A code without a row of its own gets the BT.709 weights; no error is raised.
        default:
            return {0.2126f, 0.0722f};
    }
}

using chromaticity_set = std::array<float, 8>;

// H.273 Table 2: xR, yR, xG, yG, xB, yB, xW, yW.
chromaticity_set chromaticities_of(std::int32_t primaries) {
    switch (primaries) {
        case 4:
            return {0.67f, 0.33f, 0.21f, 0.71f, 0.14f, 0.08f, 0.3101f, 0.3161f};
        case 5:
            return {0.64f, 0.33f, 0.29f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.329f};
        case 6:
        case 7:
            return {0.63f, 0.34f, 0.31f, 0.595f, 0.155f, 0.07f, 0.3127f, 0.329f};
        case 8:
            return {0.681f, 0.319f, 0.243f, 0.692f, 0.145f, 0.049f, 0.31f, 0.316f};
        case 9:
            return {0.708f, 0.292f, 0.17f, 0.797f, 0.131f, 0.046f, 0.3127f, 0.329f};
        case 11:
            return {0.68f, 0.32f, 0.265f, 0.69f, 0.15f, 0.06f, 0.314f, 0.351f};
        case 12:
            return {0.68f, 0.32f, 0.265f, 0.69f, 0.15f, 0.06f, 0.3127f, 0.329f};
        case 22:
            return {0.63f, 0.34f, 0.295f, 0.605f, 0.155f, 0.077f, 0.3127f, 0.329f};
        // As with the weights, an unlisted code falls back to the BT.709 primaries and white.
        default:
            return {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.329f};
    }
}

// Determinant of the minor of an n x n matrix without row `row` and column `column`.
float minor_determinant(const float* m, int n, int row, int column) {
    // Room for an 8 x 8 minor, so n may be at most 9; nothing checks this bound.
    float sub[64];
    int k = 0;
    for (int i = 0; i < n; ++i) {
        if (i == row) {
            continue;
        }
        for (int j = 0; j < n; ++j) {
            if (j != column) {
                sub[k++] = m[i * n + j];
            }
        }
    }
    return pxc_matrix_determinant(sub, n - 1);
}

}  // namespace

// Each half is filled on its own, so a description may pair custom weights with coded primaries.
// For a custom code the values already in the record are kept, so the caller must have set them
// before the matrix routines run.
void pxc_colour_desc_derive(pxc_colour_desc_t& colour) {
    if (colour.matrix_coefficients != pxc_code_custom) {
        const luma_weights w = weights_of(colour.matrix_coefficients);
        colour.kr = w.kr;
        colour.kb = w.kb;
    }
    if (colour.colour_primaries != pxc_code_custom) {
        const chromaticity_set c = chromaticities_of(colour.colour_primaries);
        std::copy(c.begin(), c.end(), colour.chromaticities);
    }
}

// Expands along the first row with alternating signs. It and minor_determinant call each other
// with n falling by one until n is 1, so n must start at 1 or more.
float pxc_matrix_determinant(const float* m, int n) {
    if (n == 1) {
        return m[0];
    }
    float sum = 0.0f;
    for (int j = 0; j < n; ++j) {
        const float term = m[j] * minor_determinant(m, n, 0, j);
        sum = (j % 2 == 0) ? sum + term : sum - term;
    }
    return sum;
}

// Divides by the determinant without testing it. A singular matrix therefore yields infinities or
// NaN instead of an error, which all_finite can detect on the result.
mat3 pxc_matrix_inverse(const mat3& m) {
    const float d = pxc_matrix_determinant(m.data(), 3);
    mat3 out{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const float sign = ((i + j) % 2 == 0) ? 1.0f : -1.0f;
            // The adjugate is the transposed cofactor matrix.
            out[j * 3 + i] = sign * minor_determinant(m.data(), 3, i, j) / d;
        }
    }
    return out;
}

// With column vectors the right-hand factor acts first: multiply(a, b) applies b, then a.
mat3 multiply(const mat3& a, const mat3& b) {
    mat3 out{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            out[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
        }
    }
    return out;
}

// The columns of p are the primaries' xyz coordinates, z being 1 - x - y. Solving p * scale =
// white and scaling each column makes RGB (1, 1, 1) land exactly on the white point, up to
// rounding.
mat3 pxc_rgb_to_xyz_matrix(const float (&c)[8]) {
    const float xr = c[0], yr = c[1], xg = c[2], yg = c[3], xb = c[4], yb = c[5], xw = c[6], yw = c[7];
    const mat3 p = {xr, xg, xb, yr, yg, yb, 1.0f - xr - yr, 1.0f - xg - yg, 1.0f - xb - yb};
    // White is normalised to Y = 1, so yw must not be 0. For x = 0.3127, y = 0.329 this gives
    // about (0.9505, 1, 1.0891).
    const float white[3] = {xw / yw, 1.0f, (1.0f - xw - yw) / yw};
    const mat3 inverse = pxc_matrix_inverse(p);
    float scale[3];
    for (int i = 0; i < 3; ++i) {
        scale[i] = inverse[i * 3] * white[0] + inverse[i * 3 + 1] * white[1] + inverse[i * 3 + 2] * white[2];
    }
    mat3 out{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            out[i * 3 + j] = p[i * 3 + j] * scale[j];
        }
    }
    return out;
}

mat3 yuv_matrix(float kr, float kb) {
    const float kg = 1.0f - kr - kb;
    // The larger of |kb| and |1 - kb| is at least 0.5, so the divisor is never 0. With kb = 0.0722
    // the factor is 0.5 / 0.9278, and the blue coefficient of Cb becomes exactly the 0.5 limit.
    const float sb = 0.5f / std::max(std::fabs(kb), std::fabs(1.0f - kb));
    const float sr = 0.5f / std::max(std::fabs(kr), std::fabs(1.0f - kr));
    // Each chroma row sums to 0, so equal R, G and B give no chroma.
    return {kr, kg, kb, -kr * sb, -kg * sb, (1.0f - kb) * sb, (1.0f - kr) * sr, -kg * sr, -kb * sr};
}

int pxc_fixed_point_shift(float value, std::int64_t hi, std::int64_t lo) {
    for (int s = 0; s < 128; ++s) {
        // The power of two is formed in 64 bits, so from s = 64 the powers repeat.
        const std::uint64_t power = std::uint64_t{1} << (s % 64);
        const float scale = static_cast<float>(static_cast<std::int64_t>(power));
        const float t = scale * value + 0.5f;
        // Tested before the cast, because converting a float outside the 64-bit range, or a NaN,
        // to an integer is undefined.
        if (!std::isfinite(t) || t >= 9.2e18f || t <= -9.2e18f) {
            return s - 1;
        }
        // The cast drops the fraction towards zero, so the signs differ at the limits. For the
        // range -32768..32767, value 1 fails at s = 15 with 32768 and returns 14, while -1 gives
        // -32767 there and returns 15.
        const auto truncated = static_cast<std::int64_t>(t);
        if (truncated > hi || truncated < lo) {
            return s - 1;
        }
    }
    return 127;
}

// Goes from source RGB to XYZ and back through the inverse of the destination's matrix.
mat3 pxc_gamut_matrix(const pxc_colour_desc_t& source, const pxc_colour_desc_t& destination) {
    mat3 g = multiply(pxc_matrix_inverse(pxc_rgb_to_xyz_matrix(destination.chromaticities)),
                      pxc_rgb_to_xyz_matrix(source.chromaticities));
    for (int i = 0; i < 3; ++i) {
        // A row's sum is what source white gives in that channel. Dividing by it keeps (1, 1, 1)
        // at (1, 1, 1) even when the two white points differ.
        const float sum = g[i * 3] + g[i * 3 + 1] + g[i * 3 + 2];
        for (int j = 0; j < 3; ++j) {
            g[i * 3 + j] /= sum;
        }
    }
    return g;
}

mat3 pxc_yuv_to_yuv_matrix(const pxc_colour_desc_t& source, const pxc_colour_desc_t& destination) {
    const mat3 a = pxc_rgb_to_xyz_matrix(source.chromaticities);
    const mat3 b = pxc_rgb_to_xyz_matrix(destination.chromaticities);
    // Unlike pxc_gamut_matrix, the rows are not rescaled here, so differing white points remain
    // visible in the result.
    const mat3 gamut = multiply(pxc_matrix_inverse(b), a);
    // Read from the right: source YUV to RGB, change of primaries, then RGB to destination YUV.
    // Equal descriptions give the identity up to rounding.
    return multiply(yuv_matrix(destination.kr, destination.kb),
                    multiply(gamut, pxc_matrix_inverse(yuv_matrix(source.kr, source.kb))));
}

bool all_finite(const mat3& m) {
    return std::all_of(m.begin(), m.end(), [](float v) { return std::isfinite(v); });
}

}  // namespace quorvane::colour
