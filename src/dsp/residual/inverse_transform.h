// Portable inverse DCT (4 to 32 points) and 4-point DST of H.265 8.6.4.2, in place on a residual block.
//
// Both stages saturate to 16 bits; the first is the standard's clipping to coeffMin..coeffMax, the second has
// no counterpart in the standard and only changes blocks whose residual leaves the 16-bit range. The SIMD
// kernels of the same slots saturate alike.
#pragma once

#include <algorithm>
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

// Transforms every column of `src` and writes it as a row of `dst`, so two calls transform both directions and
// restore the orientation: dst[c * N + k] = sum over j of entry(j, k) * src[j * N + c], rounded and saturated.
// The sums are exact, so the order of evaluation is free: all columns advance together, rows of zeros are
// skipped, and the DCT takes its outputs in pairs k and N - 1 - k, whose basis values differ only in the sign
// of the odd rows.
template <int N, bool Dst>
void inverse_transform_1d(std::int16_t* dst, const std::int16_t* src, int shift) {
    int coded_rows[N];
    int coded_count = 0;
    for (int j = 0; j < N; ++j) {
        const std::int16_t* row = src + j * N;
        if (std::any_of(row, row + N, [](std::int16_t v) { return v != 0; })) {
            coded_rows[coded_count++] = j;
        }
    }
    const int rounding = 1 << (shift - 1);
    // Output k of every column, rounded and saturated, in a row of its own; transposed into dst at the end.
    std::int16_t outputs[N][N];
    auto store = [&](int k, const int* sums) {
        for (int c = 0; c < N; ++c) {
            outputs[k][c] = saturate16((sums[c] + rounding) >> shift);
        }
    };
    if constexpr (Dst) {
        for (int k = 0; k < N; ++k) {
            int sums[N] = {};
            for (int r = 0; r < coded_count; ++r) {
                const int j = coded_rows[r];
                for (int c = 0; c < N; ++c) {
                    sums[c] += dst4_matrix[j][k] * src[j * N + c];
                }
            }
            store(k, sums);
        }
    } else {
        int even_rows[N], odd_rows[N];
        int even_count = 0, odd_count = 0;
        for (int r = 0; r < coded_count; ++r) {
            if (coded_rows[r] % 2 == 0) {
                even_rows[even_count++] = coded_rows[r];
            } else {
                odd_rows[odd_count++] = coded_rows[r];
            }
        }
        for (int k = 0; k < N / 2; ++k) {
            int even[N] = {};
            int odd[N] = {};
            for (int r = 0; r < even_count; ++r) {
                const int j = even_rows[r];
                const int entry = dct_entry<N>(j, k);
                for (int c = 0; c < N; ++c) {
                    even[c] += entry * src[j * N + c];
                }
            }
            for (int r = 0; r < odd_count; ++r) {
                const int j = odd_rows[r];
                const int entry = dct_entry<N>(j, k);
                for (int c = 0; c < N; ++c) {
                    odd[c] += entry * src[j * N + c];
                }
            }
            int sums[N];
            for (int c = 0; c < N; ++c) {
                sums[c] = even[c] + odd[c];
            }
            store(k, sums);
            for (int c = 0; c < N; ++c) {
                sums[c] = even[c] - odd[c];
            }
            store(N - 1 - k, sums);
        }
    }
    for (int c = 0; c < N; ++c) {
        for (int k = 0; k < N; ++k) {
            dst[c * N + k] = outputs[k][c];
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
