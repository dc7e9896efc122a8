// Portable inverse DCT (4 to 32 points) and 4-point DST of H.265 8.6.4.2, in place on a residual block.
//
// Both stages saturate to 16 bits; the first is the standard's clipping to coeffMin..coeffMax, the second has
// no counterpart in the standard and only changes blocks whose residual leaves the 16-bit range. The SIMD
// kernels of the same slots saturate alike.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "dsp/residual/residual_table.h"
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
    std::int16_t entries[32][32];
};

inline constexpr dct32_matrix_t dct32_matrix = [] {
    dct32_matrix_t matrix{};
    for (int j = 0; j < 32; ++j) {
        for (int k = 0; k < 32; ++k) {
            matrix.entries[j][k] = static_cast<std::int16_t>(dct32_entry(j, k));
        }
    }
    return matrix;
}();

// The N-point matrix is made of every (32 / N)-th row of the 32-point one, first N columns.
template <int N>
constexpr int dct_entry(int j, int k) {
    return dct32_matrix.entries[j * (32 / N)][k];
}

inline constexpr std::int16_t dst4_matrix[4][4] = {
    {29, 55, 74, 84},
    {74, 74, 0, -74},
    {84, -29, -74, 55},
    {55, -84, 74, -29},
};

// Basis function j of the N-point transform as a row of N values, basis[k] its value at sample k.
template <int N, bool Dst>
constexpr const std::int16_t* basis_row(int j) {
    if constexpr (Dst) {
        return dst4_matrix[j];
    } else {
        return dct32_matrix.entries[j * (32 / N)];
    }
}

// The indices of the rows of `block` that hold a non-zero value: zero rows add nothing to the exact sums.
template <int N>
int coded_rows(const std::int16_t* block, int (&rows)[N]) {
    int count = 0;
    for (int j = 0; j < N; ++j) {
        const std::int16_t* row = block + j * N;
        if (std::any_of(row, row + N, [](std::int16_t v) { return v != 0; })) {
            rows[count++] = j;
        }
    }
    return count;
}

template <int N>
void store_rounded(std::int16_t* out, const int* sums, int shift) {
    const int rounding = 1 << (shift - 1);
    for (int i = 0; i < N; ++i) {
        out[i] = saturate16((sums[i] + rounding) >> shift);
    }
}

// The vertical stage: out[k][c] = sum over j of basis_j[k] * in[j][c], each row of outputs at once over all
// columns. The DCT takes outputs k and N - 1 - k together: their basis values differ only in the sign of the
// odd rows.
template <int N, bool Dst>
void vertical_stage(std::int16_t* out, const std::int16_t* in, int shift) {
    int rows[N];
    const int count = coded_rows<N>(in, rows);
    if constexpr (Dst) {
        for (int k = 0; k < N; ++k) {
            int sums[N] = {};
            for (int r = 0; r < count; ++r) {
                const int j = rows[r];
                const int entry = basis_row<N, Dst>(j)[k];
                for (int c = 0; c < N; ++c) {
                    sums[c] += entry * in[j * N + c];
                }
            }
            store_rounded<N>(out + k * N, sums, shift);
        }
    } else {
        for (int k = 0; k < N / 2; ++k) {
            int even[N] = {};
            int odd[N] = {};
            for (int r = 0; r < count; ++r) {
                const int j = rows[r];
                const int entry = basis_row<N, Dst>(j)[k];
                int* part = j % 2 == 0 ? even : odd;
                for (int c = 0; c < N; ++c) {
                    part[c] += entry * in[j * N + c];
                }
            }
            int sums[N];
            for (int c = 0; c < N; ++c) {
                sums[c] = even[c] + odd[c];
            }
            store_rounded<N>(out + k * N, sums, shift);
            for (int c = 0; c < N; ++c) {
                sums[c] = even[c] - odd[c];
            }
            store_rounded<N>(out + (N - 1 - k) * N, sums, shift);
        }
    }
}

// The horizontal stage: out[k][x] = sum over j of in[k][j] * basis_j[x], adding whole basis rows scaled by
// each coefficient. The DCT forms the first half of the row and mirrors it, the odd rows with their sign
// turned.
template <int N, bool Dst>
void horizontal_stage(std::int16_t* out, const std::int16_t* in, int shift) {
    // Columns of zeros add nothing; the coefficients are sparse in high frequencies.
    int any[N] = {};
    for (int k = 0; k < N; ++k) {
        for (int j = 0; j < N; ++j) {
            any[j] |= in[k * N + j];
        }
    }
    int columns[N];
    int count = 0;
    for (int j = 0; j < N; ++j) {
        if (any[j] != 0) {
            columns[count++] = j;
        }
    }
    for (int k = 0; k < N; ++k) {
        const std::int16_t* coefficients = in + k * N;
        int sums[N];
        if constexpr (Dst) {
            std::fill(sums, sums + N, 0);
            for (int i = 0; i < count; ++i) {
                const int j = columns[i];
                const int v = coefficients[j];
                const std::int16_t* basis = basis_row<N, Dst>(j);
                for (int x = 0; x < N; ++x) {
                    sums[x] += v * basis[x];
                }
            }
        } else {
            int even[N / 2] = {};
            int odd[N / 2] = {};
            for (int i = 0; i < count; ++i) {
                const int j = columns[i];
                const int v = coefficients[j];
                const std::int16_t* basis = basis_row<N, Dst>(j);
                int* part = j % 2 == 0 ? even : odd;
                for (int x = 0; x < N / 2; ++x) {
                    part[x] += v * basis[x];
                }
            }
            for (int x = 0; x < N / 2; ++x) {
                sums[x] = even[x] + odd[x];
                sums[N - 1 - x] = even[x] - odd[x];
            }
        }
        store_rounded<N>(out + k * N, sums, shift);
    }
}

// Zeroes what lies beyond the corner that an inverse transform of a block of side n may read for the extent given
// (see inverse_transform_fn): those elements are no coefficients of the block. One copy serves every kernel.
[[gnu::noinline]] inline void clear_beyond_corner(std::int16_t* block, int n, int columns, int rows) {
    const int cleared_columns = std::min(n, coded_bound(columns));
    const int cleared_rows = std::min(n, coded_bound(rows));
    for (int y = 0; y < n; ++y) {
        std::fill(block + y * n + (y < cleared_rows ? cleared_columns : 0), block + (y + 1) * n, std::int16_t{0});
    }
}

// The kernel of a slot: the whole block is transformed, once what lies beyond the coded corner is zero.
template <int N, int Depth, bool Dst>
void inverse_transform(std::int16_t* block, std::uint8_t columns, std::uint8_t rows) {
    clear_beyond_corner(block, N, columns, rows);
    constexpr int first_shift = 7;
    constexpr int second_shift = 20 - Depth;
    alignas(16) std::int16_t intermediate[N * N];
    vertical_stage<N, Dst>(intermediate, block, first_shift);
    horizontal_stage<N, Dst>(block, intermediate, second_shift);
}

}  // namespace quorvane::dsp
