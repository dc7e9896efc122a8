// SSE2 inverse transforms: the same exact sums as the portable kernels, eight columns at a time.
//
// Each stage is a column transform: out[k][c] = sum over j of basis_j[k] * in[j][c]. Rows j and j + 2 are
// interleaved so that one PMADDWD multiplies a pair of them by a pair of basis values into 32-bit sums. The DCT
// sums the even and the odd rows apart and forms outputs k and N - 1 - k from them. The horizontal stage is the
// column transform of the transposed intermediate, transposed back. Rows and columns past the last non-zero
// coefficient add nothing and are skipped.
#include <emmintrin.h>

#include <cstdint>

#include "dsp/residual/inverse_transform.h"
#include "dsp/x86/residual_x86.h"
#include "dsp/x86/sse2_memory.h"
#include "dsp/x86/sse2_transpose.h"

namespace quorvane::dsp {
namespace {

using namespace x86;

// The basis values multiplied with rows (j, j + 2): pair p of output k holds rows 4 * (p / 2) + p % 2 and the one
// two below it, so even pairs serve the even rows and odd pairs the odd ones. The DST pairs rows (2p, 2p + 1).
template <int N, bool Dst>
struct basis_pairs_t {
    static constexpr int pair_count = N / 2;
    alignas(16) std::int16_t values[N][pair_count][8];
};

template <int N, bool Dst>
constexpr int pair_row(int p, int second) {
    if constexpr (Dst) {
        return 2 * p + second;
    } else {
        return N == 4 ? p + 2 * second : 4 * (p / 2) + p % 2 + 2 * second;
    }
}

template <int N, bool Dst>
inline constexpr basis_pairs_t<N, Dst> basis_pairs = [] {
    basis_pairs_t<N, Dst> pairs{};
    for (int k = 0; k < N; ++k) {
        for (int p = 0; p < N / 2; ++p) {
            for (int lane = 0; lane < 8; ++lane) {
                pairs.values[k][p][lane] = basis_row<N, Dst>(pair_row<N, Dst>(p, lane % 2))[k];
            }
        }
    }
    return pairs;
}();

// Columns per group: a whole row for the 4-point transforms.
template <int N>
inline constexpr int group_width = N < 8 ? 4 : 8;

template <int N>
__m128i load_group(const std::int16_t* p) {
    return load_bytes<2 * group_width<N>>(p);
}
template <int N>
void store_group(std::int16_t* p, __m128i v) {
    store_bytes<2 * group_width<N>>(p, v);
}

// Sum of products over pairs [0, pairs) of output k, from the interleaved pairs `lo` and `hi`.
template <int N, bool Dst>
struct pair_sums {
    __m128i lo;
    __m128i hi;
};

template <int N, bool Dst, int Step>
pair_sums<N, Dst> sum_pairs(const __m128i* lo, const __m128i* hi, int k, int first, int pairs) {
    pair_sums<N, Dst> sums{_mm_setzero_si128(), _mm_setzero_si128()};
    for (int p = first; p < pairs; p += Step) {
        const __m128i coefficients = _mm_load_si128(reinterpret_cast<const __m128i*>(basis_pairs<N, Dst>.values[k][p]));
        sums.lo = _mm_add_epi32(sums.lo, _mm_madd_epi16(lo[p], coefficients));
        if constexpr (group_width<N> == 8) {
            sums.hi = _mm_add_epi32(sums.hi, _mm_madd_epi16(hi[p], coefficients));
        }
    }
    return sums;
}

template <int N>
__m128i round_pack(const pair_sums<N, false>& sums, __m128i rounding, int shift) {
    const __m128i lo = round_shift32(sums.lo, rounding, shift);
    const __m128i hi = group_width<N> == 8 ? round_shift32(sums.hi, rounding, shift) : lo;
    return _mm_packs_epi32(lo, hi);
}

// out = column transform of in, over the first `rows` rows of in (rounded up to whole pairs); the columns from
// `columns` on are zero in the input and so in the output, and are left unwritten: the caller reads none of them.
template <int N, bool Dst>
void column_stage(std::int16_t* out, const std::int16_t* in, int shift, int rows, int columns) {
    constexpr int w = group_width<N>;
    // Pairs in use: a DCT pair quad covers four rows, a DST pair two.
    const int pairs = Dst ? N / 2 : (N == 4 ? 2 : ((rows + 3) / 4) * 2);
    const __m128i rounding = _mm_set1_epi32(1 << (shift - 1));
    for (int g = 0; g < columns; g += w) {
        __m128i lo[N / 2];
        __m128i hi[N / 2];
        for (int p = 0; p < pairs; ++p) {
            const __m128i first = load_group<N>(in + pair_row<N, Dst>(p, 0) * N + g);
            const __m128i second = load_group<N>(in + pair_row<N, Dst>(p, 1) * N + g);
            lo[p] = _mm_unpacklo_epi16(first, second);
            hi[p] = _mm_unpackhi_epi16(first, second);
        }
        if constexpr (Dst) {
            for (int k = 0; k < N; ++k) {
                const auto sums = sum_pairs<N, Dst, 1>(lo, hi, k, 0, pairs);
                store_group<N>(out + k * N + g, round_pack<N>({sums.lo, sums.hi}, rounding, shift));
            }
        } else {
            for (int k = 0; k < N / 2; ++k) {
                const auto even = sum_pairs<N, Dst, 2>(lo, hi, k, 0, pairs);
                const auto odd = sum_pairs<N, Dst, 2>(lo, hi, k, 1, pairs);
                const pair_sums<N, false> front{_mm_add_epi32(even.lo, odd.lo), _mm_add_epi32(even.hi, odd.hi)};
                const pair_sums<N, false> back{_mm_sub_epi32(even.lo, odd.lo), _mm_sub_epi32(even.hi, odd.hi)};
                store_group<N>(out + k * N + g, round_pack<N>(front, rounding, shift));
                store_group<N>(out + (N - 1 - k) * N + g, round_pack<N>(back, rounding, shift));
            }
        }
    }
}

// dst = transpose of src, both N x N with pitch N.
void transpose8x8(std::int16_t* dst, const std::int16_t* src, int pitch) {
    __m128i rows[8];
    for (int i = 0; i < 8; ++i) {
        rows[i] = load16(src + i * pitch);
    }
    x86::transpose8x8(rows);
    for (int i = 0; i < 8; ++i) {
        store16(dst + i * pitch, rows[i]);
    }
}

// Only the first `columns` columns of src (a multiple of 8 from 8 points on) are read, and only the first
// `columns` rows of dst written.
template <int N>
void transpose(std::int16_t* dst, const std::int16_t* src, int columns) {
    if constexpr (N == 4) {
        const __m128i a = _mm_unpacklo_epi16(load8(src), load8(src + 4));
        const __m128i b = _mm_unpacklo_epi16(load8(src + 8), load8(src + 12));
        store16(dst, _mm_unpacklo_epi32(a, b));
        store16(dst + 8, _mm_unpackhi_epi32(a, b));
    } else {
        for (int y = 0; y < N; y += 8) {
            for (int x = 0; x < columns; x += 8) {
                transpose8x8(dst + x * N + y, src + y * N + x, N);
            }
        }
    }
}

// The extent of the non-zero coefficients: one past the last non-zero row and column, 0 for an empty block.
struct coded_extent {
    int rows;
    int columns;
};

template <int N>
coded_extent find_extent(const std::int16_t* block) {
    constexpr int w = group_width<N>;
    coded_extent extent{0, 0};
    __m128i any[N / w];
    for (auto& group : any) {
        group = _mm_setzero_si128();
    }
    const __m128i zero = _mm_setzero_si128();
    for (int y = 0; y < N; ++y) {
        __m128i row = zero;
        for (int g = 0; g < N / w; ++g) {
            const __m128i values = load_group<N>(block + y * N + g * w);
            any[g] = _mm_or_si128(any[g], values);
            row = _mm_or_si128(row, values);
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(row, zero)) != 0xFFFF) {
            extent.rows = y + 1;
        }
    }
    for (int g = N / w - 1; g >= 0; --g) {
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(any[g], zero)) != 0xFFFF) {
            extent.columns = (g + 1) * w;
            break;
        }
    }
    return extent;
}

template <int N, int Depth, bool Dst>
void inverse_transform_sse2(std::int16_t* block) {
    const coded_extent extent = find_extent<N>(block);
    if (extent.rows == 0) {
        return;  // every output of an empty block is zero, as it already is
    }
    alignas(16) std::int16_t first[N * N];
    alignas(16) std::int16_t turned[N * N];
    // The intermediate's columns from extent.columns on are zero: their rows of the transposed intermediate are
    // neither formed nor read.
    column_stage<N, Dst>(first, block, 7, extent.rows, extent.columns);
    transpose<N>(turned, first, extent.columns);
    column_stage<N, Dst>(first, turned, 20 - Depth, extent.columns, N);
    transpose<N>(block, first, N);
}

}  // namespace

void register_inverse_transform_sse2(residual_kernel_table& table) {
    for_each_depth([&]<int Depth>() {
        auto& row = table.transform[Depth - min_bit_depth];
        row[transform_dct4] = &inverse_transform_sse2<4, Depth, false>;
        row[transform_dst4] = &inverse_transform_sse2<4, Depth, true>;
        row[transform_dct8] = &inverse_transform_sse2<8, Depth, false>;
        row[transform_dct16] = &inverse_transform_sse2<16, Depth, false>;
        row[transform_dct32] = &inverse_transform_sse2<32, Depth, false>;
    });
}

}  // namespace quorvane::dsp
