// Portable inverse DCT (4 to 32 points) and 4-point DST of H.265 8.6.4.2, in place on a residual block.
//
// Both stages saturate to 16 bits; the first is the standard's clipping to coeffMin..coeffMax, the second has
// no counterpart in the standard and only changes blocks whose residual leaves the 16-bit range. The SIMD
// kernels of the same slots saturate alike.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dsp/sample.h"

namespace quorvane::dsp {

// The magnitudes of the 32-point DCT basis: round(64 * sqrt(2) * cos(m * pi / 64)) as H.265 fixes them,
// m = 0 .. 32 (m = 0 and 32 carry the DC scale 64 and 0).
inline constexpr int dct_magnitudes[33] = {64, 90, 90, 90, 89, 88, 87, 85, 83, 82, 80, 78, 75, 73, 70, 67, 64,
                                           61, 57, 54, 50, 46, 43, 38, 36, 31, 25, 22, 18, 13, 9,  4,  0};

// Entry (j, k) of the 32-point DCT matrix: basis function j at sample k, with the sign of
// cos((2k + 1) j pi / 64).
constexpr int dct32_entry(int j, int k) {
    const int m = ((2 * k + 1) * j) % 128;
    if (m <= 32) {
        return dct_magnitudes[m];
    }
    if (m <= 64) {
        return -dct_magnitudes[64 - m];
    }
    if (m <= 96) {
        return -dct_magnitudes[m - 64];
    }
    return dct_magnitudes[128 - m];
}

struct dct32_matrix_t {
    std::int8_t entries[32][32];
};

inline constexpr dct32_matrix_t dct32_matrix = [] {
    dct32_matrix_t matrix{};
    for (int j = 0; j < 32; ++j) {
        for (int k = 0; k < 32; ++k) {
            matrix.entries[j][k] = static_cast<std::int8_t>(dct32_entry(j, k));
        }
    }
    return matrix;
}();

// The N-point matrix is made of every (32 / N)-th row of the 32-point one, first N columns.
template <int N>
constexpr int dct_entry(int j, int k) {
    return dct32_matrix.entries[j * (32 / N)][k];
}

inline constexpr int dst4_matrix[4][4] = {
    {29, 55, 74, 84},
    {74, 74, 0, -74},
    {84, -29, -74, 55},
    {55, -84, 74, -29},
};

// y[k] = sum over j of entry(j, k) * u[j * step], by the even/odd split: the even inputs go through the
// half-size transform, outputs k and N - 1 - k are its value plus and minus the odd part.
template <int N>
constexpr void idct_even_odd(const int* u, std::ptrdiff_t step, int* y) {
    if constexpr (N == 1) {
        y[0] = dct_magnitudes[0] * u[0];
    } else {
        int even[N / 2];
        idct_even_odd<N / 2>(u, 2 * step, even);
        for (int k = 0; k < N / 2; ++k) {
            int odd = 0;
            for (int j = 1; j < N; j += 2) {
                odd += dct_entry<N>(j, k) * u[j * step];
            }
            y[k] = even[k] + odd;
            y[N - 1 - k] = even[k] - odd;
        }
    }
}

// Transforms every column of `src` and writes it as a row of `dst`, so two calls transform both directions and
// restore the orientation.
template <int N, bool Dst>
void inverse_transform_1d(std::int16_t* dst, const std::int16_t* src, int shift) {
    const int rounding = 1 << (shift - 1);
    for (int c = 0; c < N; ++c) {
        int u[N];
        for (int j = 0; j < N; ++j) {
            u[j] = src[j * N + c];
        }
        int y[N];
        if constexpr (Dst) {
            for (int k = 0; k < N; ++k) {
                y[k] = 0;
                for (int j = 0; j < N; ++j) {
                    y[k] += dst4_matrix[j][k] * u[j];
                }
            }
        } else {
            idct_even_odd<N>(u, 1, y);
        }
        for (int k = 0; k < N; ++k) {
            dst[c * N + k] = saturate16((y[k] + rounding) >> shift);
        }
    }
}

template <int N, int Depth, bool Dst>
void inverse_transform(std::int16_t* block) {
    constexpr int first_shift = 7;
    constexpr int second_shift = 20 - Depth;
    alignas(16) std::int16_t scratch[N * N];
    inverse_transform_1d<N, Dst>(scratch, block, first_shift);
    inverse_transform_1d<N, Dst>(block, scratch, second_shift);
}

}  // namespace quorvane::dsp
