// SSE2 inverse transforms: the same exact sums as the portable kernels, eight columns at a time.
//
// A stage transforms every column of its source and writes the result transposed, column c of the source becoming
// row c of the destination: the second stage reads the intermediate's rows as its columns and puts the block back
// in its own orientation. Two source rows at a time are interleaved so that one PMADDWD multiplies them by a pair
// of basis values into 32-bit sums.
//
// From 8 points on a stage is a partial butterfly. The odd rows go through the odd basis functions, the even rows
// through the transform of half the size, down to the two-point one on rows 0 and N / 2; outputs k and N - 1 - k
// are the even part plus and minus the odd part. A stage reads only the rows below a bound of 4, 8, 16 or 32 that
// holds every coded row, fixed at compile time so that the pairs past it drop out: most large blocks code only a
// few low frequencies. Columns past the last coded one are zero in both stages and are neither formed nor used.
// The caller gives the coded extent, so nothing scans the block for it.
#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <utility>

#include "dsp/residual/inverse_transform.h"
#include "dsp/x86/residual_x86.h"
#include "dsp/x86/sse2_memory.h"
#include "dsp/x86/sse2_transpose.h"

namespace quorvane::dsp {
namespace {

using namespace x86;

constexpr int first_shift = 7;

template <int Depth>
constexpr int second_shift = 20 - Depth;

// Eight columns of 32-bit sums: columns 0 to 3 in `lo`, 4 to 7 in `hi`.
struct column_sums {
    __m128i lo;
    __m128i hi;
};

column_sums operator+(column_sums a, column_sums b) {
    return {_mm_add_epi32(a.lo, b.lo), _mm_add_epi32(a.hi, b.hi)};
}
column_sums operator-(column_sums a, column_sums b) {
    return {_mm_sub_epi32(a.lo, b.lo), _mm_sub_epi32(a.hi, b.hi)};
}

// Two source rows of eight columns, interleaved: lanes 2i and 2i + 1 hold column i of the first and the second.
struct row_pair {
    __m128i lo;
    __m128i hi;
};

row_pair interleave(__m128i first, __m128i second) {
    return {_mm_unpacklo_epi16(first, second), _mm_unpackhi_epi16(first, second)};
}

// Each column's first value times basis[0] plus its second value times basis[1].
column_sums multiply(const row_pair& rows, const std::int16_t* basis) {
    const __m128i values = _mm_load_si128(reinterpret_cast<const __m128i*>(basis));
    return {_mm_madd_epi16(rows.lo, values), _mm_madd_epi16(rows.hi, values)};
}

// The butterfly levels. Level M is the M-point transform of rows 0, N / M, 2 N / M ... of the stage. Its odd rows
// pair up as (1, 3), (5, 7) ... in its own numbering; the two-point level pairs its rows 0 and 1.
template <int M>
inline constexpr int level_pairs = M == 2 ? 1 : M / 4;

// Outputs that a level forms from its pairs alone: the first half, mirrored by the butterfly, or both at two points.
template <int M>
inline constexpr int level_outputs = M == 2 ? 2 : M / 2;

template <int M>
constexpr int level_row(int pair, int second) {
    return M == 2 ? second : 4 * pair + 1 + 2 * second;
}

// The basis values of output k for pair p, the two of the pair repeated over the four lane pairs of a register.
template <int M>
struct level_basis_t {
    alignas(16) std::int16_t values[level_outputs<M>][level_pairs<M>][8];
};

template <int M>
inline constexpr level_basis_t<M> level_basis = [] {
    level_basis_t<M> basis{};
    for (int k = 0; k < level_outputs<M>; ++k) {
        for (int p = 0; p < level_pairs<M>; ++p) {
            for (int lane = 0; lane < 8; ++lane) {
                basis.values[k][p][lane] = static_cast<std::int16_t>(dct_entry<M>(level_row<M>(p, lane % 2), k));
            }
        }
    }
    return basis;
}();

// Eight columns of a stage's source, N rows with pitch N; rows from Bound on are zero and are not read. A narrow
// source forms its first four columns alone: the second half of each pair repeats the first, so that the
// compiler finds the sums of columns 4 to 7 equal to those of 0 to 3 and forms each once.
template <int N, int Bound, bool Narrow>
struct column_source {
    const std::int16_t* top;

    __m128i row(int r) const { return r < Bound ? load16(top + r * N) : _mm_setzero_si128(); }

    row_pair pair(int first, int second) const {
        if constexpr (Narrow) {
            const __m128i low = _mm_unpacklo_epi16(row(first), row(second));
            return {low, low};
        } else {
            return interleave(row(first), row(second));
        }
    }
};

// The pairs of level M that hold a row below the bound: a leading run, as the rows grow with the pair.
template <int N, int M, int Bound>
constexpr int used_pairs() {
    int used = 0;
    while (used < level_pairs<M> && level_row<M>(used, 0) * (N / M) < Bound) {
        ++used;
    }
    return used;
}

template <int N, int M, int Bound, bool Narrow>
struct level_rows {
    static constexpr int used = used_pairs<N, M, Bound>();
    static constexpr int stride = N / M;
    row_pair pairs[std::max(used, 1)];

    explicit level_rows(const column_source<N, Bound, Narrow>& source) {
        for (int p = 0; p < used; ++p) {
            pairs[p] = source.pair(level_row<M>(p, 0) * stride, level_row<M>(p, 1) * stride);
        }
    }

    column_sums sum(int k) const {
        column_sums sums = multiply(pairs[0], level_basis<M>.values[k][0]);
        for (int p = 1; p < used; ++p) {
            sums = sums + multiply(pairs[p], level_basis<M>.values[k][p]);
        }
        return sums;
    }
};

// Hands emit(k, sums) the M outputs of level M, each with `rounding` added: it rides in from the two-point level,
// whose outputs every other one is built on.
template <int N, int M, int Bound, bool Narrow, class Emit>
void butterfly_level(const column_source<N, Bound, Narrow>& source, __m128i rounding, Emit&& emit) {
    const level_rows<N, M, Bound, Narrow> rows(source);
    if constexpr (M == 2) {
        const column_sums offset{rounding, rounding};
        if constexpr (N / 2 < Bound) {
            for (int k = 0; k < 2; ++k) {
                emit(k, rows.sum(k) + offset);
            }
        } else {
            // Row N / 2 is zero: both outputs are 64 times row 0, and the levels above see one value.
            const column_sums only = rows.sum(0) + offset;
            emit(0, only);
            emit(1, only);
        }
    } else {
        column_sums even[M / 2];
        butterfly_level<N, M / 2, Bound, Narrow>(source, rounding, [&](int k, column_sums sums) { even[k] = sums; });
        for (int k = 0; k < M / 2; ++k) {
            if constexpr (level_rows<N, M, Bound, Narrow>::used == 0) {
                emit(k, even[k]);
                emit(M - 1 - k, even[k]);
            } else {
                const column_sums odd = rows.sum(k);
                emit(k, even[k] + odd);
                emit(M - 1 - k, even[k] - odd);
            }
        }
    }
}

// The eight rows from dst on = the transpose of the N rows of eight columns in `rows`.
template <int N>
void store_transposed(std::int16_t* dst, const __m128i (&rows)[N]) {
    for (int tile = 0; tile < N / 8; ++tile) {
        __m128i block[8];
        std::copy(rows + 8 * tile, rows + 8 * tile + 8, block);
        transpose8x8(block);
        for (int i = 0; i < 8; ++i) {
            store16(dst + i * N + 8 * tile, block[i]);
        }
    }
}

// dst = the transpose of the N-point transform of the first `columns` columns of src (a multiple of 8): rows from
// `columns` on are left unwritten. A narrow stage writes rows 4 to 7 of each eight as copies of rows 0 to 3.
template <int N, int Bound, bool Narrow>
void butterfly_stage(std::int16_t* dst, const std::int16_t* src, int shift, int columns) {
    const __m128i rounding = _mm_set1_epi32(1 << (shift - 1));
    const __m128i count = _mm_cvtsi32_si128(shift);
    for (int c = 0; c < columns; c += 8) {
        __m128i rows[N];
        butterfly_level<N, N, Bound, Narrow>(
            column_source<N, Bound, Narrow>{src + c}, rounding, [&](int k, column_sums sums) {
                rows[k] = _mm_packs_epi32(_mm_sra_epi32(sums.lo, count), _mm_sra_epi32(sums.hi, count));
            });
        store_transposed<N>(dst + c * N, rows);
    }
}

// Row bounds 4, 8 ... N of the stages, by index.
template <int N>
constexpr int bound_count = std::countr_zero(unsigned{N}) - 1;

constexpr int bound_index(int bound) {
    return std::countr_zero(static_cast<unsigned>(bound)) - 2;
}

using stage_fn = void (*)(std::int16_t* dst, const std::int16_t* src, int shift, int columns);

template <int N, bool Narrow = false>
inline constexpr auto butterfly_stages = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<stage_fn, sizeof...(I)>{&butterfly_stage<N, 4 << I, Narrow>...};
}
(std::make_index_sequence<bound_count<N>>{});

// The coded extent in the steps the stages take: `rows` the smallest row bound that holds every coded row,
// `columns` the coded columns rounded up to 4 or to a multiple of 8; 1 for row 0 or column 0 alone.
struct coded_extent {
    int rows;
    int columns;
};

constexpr coded_extent stage_extent(int columns, int rows) {
    return {rows == 1 ? 1 : coded_bound(rows), columns == 1 ? 1 : columns <= 4 ? 4 : (columns + 7) / 8 * 8};
}

// A block whose only coded row is row 0: the first stage gives every column c the value (d + 1) >> 1 of its
// coefficient d at every height, so every row of the residual is the horizontal transform of that one row. The
// second stage forms it once from four equal columns, and the other rows are copies.
template <int N>
void transform_first_row(std::int16_t* block, int columns, int shift) {
    alignas(16) std::int16_t turned[N * N];
    const int bound = std::max(4, static_cast<int>(std::bit_ceil(static_cast<unsigned>(columns))));
    for (int x = 0; x < bound; ++x) {
        store16(turned + x * N, _mm_set1_epi16(static_cast<std::int16_t>(block[x] - (block[x] >> 1))));
    }
    butterfly_stages<N, true>[bound_index(bound)](block, turned, shift, 8);
    for (int y = 8; y < N; ++y) {
        std::copy(block, block + N, block + y * N);
    }
}

// A block whose only coded column is column 0: the second stage multiplies the first stage's column by 64 alone,
// so that row y of the residual is one value from intermediate y.
template <int N>
void transform_first_column(std::int16_t* block, int rows, int shift) {
    alignas(16) std::int16_t turned[N * N];
    butterfly_stages<N, true>[bound_index(rows)](turned, block, first_shift, 8);
    const __m128i scale = _mm_set1_epi32(64);
    const __m128i rounding = _mm_set1_epi32(1 << (shift - 1));
    const __m128i count = _mm_cvtsi32_si128(shift);
    for (int y = 0; y < N; y += 8) {
        const __m128i column = load16(turned + y);
        const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(column, _mm_setzero_si128()), scale);
        const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(column, _mm_setzero_si128()), scale);
        const __m128i values = _mm_packs_epi32(_mm_sra_epi32(_mm_add_epi32(lo, rounding), count),
                                               _mm_sra_epi32(_mm_add_epi32(hi, rounding), count));
        // Each value spread over a row: pairs first, then the pair of row i over the whole register.
        const __m128i pairs[2] = {_mm_unpacklo_epi16(values, values), _mm_unpackhi_epi16(values, values)};
        static_for<8>([&]<int I>() {
            const __m128i row = _mm_shuffle_epi32(pairs[I / 4], (I % 4) * 0x55);
            for (int x = 0; x < N; x += 8) {
                store16(block + (y + I) * N + x, row);
            }
        });
    }
}

// Lanes 2i and 2i + 1 of values[p][g]: basis functions 2p and 2p + 1 at sample 4g + i.
template <int N>
struct four_term_basis_t {
    alignas(16) std::int16_t values[2][N / 4][8];
};

template <int N>
inline constexpr four_term_basis_t<N> four_term_basis = [] {
    four_term_basis_t<N> basis{};
    for (int p = 0; p < 2; ++p) {
        for (int g = 0; g < N / 4; ++g) {
            for (int lane = 0; lane < 8; ++lane) {
                basis.values[p][g][lane] = static_cast<std::int16_t>(dct_entry<N>(2 * p + lane % 2, 4 * g + lane / 2));
            }
        }
    }
    return basis;
}();

// The second stage of a block with four coded columns, a residual row at a time: row y is the sum of the four
// intermediate values of row y times their basis functions, two of them to a PMADDWD. Unlike the butterfly over
// the intermediate's columns it needs no transpose, which costs more there than the few products it saves.
template <int N>
void second_stage_of_four(std::int16_t* block, const std::int16_t* turned, int shift) {
    const __m128i rounding = _mm_set1_epi32(1 << (shift - 1));
    const __m128i count = _mm_cvtsi32_si128(shift);
    const auto& basis = four_term_basis<N>.values;
    for (int y0 = 0; y0 < N; y0 += 8) {
        // Row j of the transposed intermediate holds its column j: values 0 to 3 of rows y0 to y0 + 7, paired
        // (0, 1) and (2, 3) in 32-bit lanes.
        __m128i columns[4];
        for (int j = 0; j < 4; ++j) {
            columns[j] = load16(turned + j * N + y0);
        }
        const __m128i pairs[2][2] = {
            {_mm_unpacklo_epi16(columns[0], columns[1]), _mm_unpackhi_epi16(columns[0], columns[1])},
            {_mm_unpacklo_epi16(columns[2], columns[3]), _mm_unpackhi_epi16(columns[2], columns[3])}};
        static_for<8>([&]<int I>() {
            const __m128i first = _mm_shuffle_epi32(pairs[0][I / 4], (I % 4) * 0x55);
            const __m128i second = _mm_shuffle_epi32(pairs[1][I / 4], (I % 4) * 0x55);
            std::int16_t* row = block + (y0 + I) * N;
            for (int g = 0; g < N / 4; g += 2) {
                __m128i sums[2];
                for (int h = 0; h < 2; ++h) {
                    const __m128i sum = _mm_add_epi32(_mm_madd_epi16(first, load16(basis[0][g + h])),
                                                      _mm_madd_epi16(second, load16(basis[1][g + h])));
                    sums[h] = _mm_sra_epi32(_mm_add_epi32(sum, rounding), count);
                }
                store16(row + 4 * g, _mm_packs_epi32(sums[0], sums[1]));
            }
        });
    }
}

// Lanes 2i and 2i + 1 of values[p][g]: the basis functions of pair p at sample 4g + i, over the first half of the
// samples. Pairs 0 and 1 hold the even functions (0, 2) and (4, 6), pairs 2 and 3 the odd ones (1, 3) and (5, 7).
template <int N>
struct eight_term_basis_t {
    alignas(16) std::int16_t values[4][N / 8][8];
};

constexpr int eight_term_row(int pair, int second) {
    return 4 * (pair % 2) + (pair / 2) + 2 * second;
}

template <int N>
inline constexpr eight_term_basis_t<N> eight_term_basis = [] {
    eight_term_basis_t<N> basis{};
    for (int p = 0; p < 4; ++p) {
        for (int g = 0; g < N / 8; ++g) {
            for (int lane = 0; lane < 8; ++lane) {
                basis.values[p][g][lane] =
                    static_cast<std::int16_t>(dct_entry<N>(eight_term_row(p, lane % 2), 4 * g + lane / 2));
            }
        }
    }
    return basis;
}();

// The second stage of a block with five to eight coded columns, a residual row at a time as with four. Sample x and
// N - 1 - x take the same even and odd parts, added and subtracted, so only the first half of the row is multiplied;
// the second half is the differences in reverse order.
template <int N>
void second_stage_of_eight(std::int16_t* block, const std::int16_t* turned, int shift) {
    constexpr int groups = N / 8;
    const __m128i rounding = _mm_set1_epi32(1 << (shift - 1));
    const __m128i count = _mm_cvtsi32_si128(shift);
    const auto& basis = eight_term_basis<N>.values;
    for (int y0 = 0; y0 < N; y0 += 8) {
        __m128i pairs[4][2];
        for (int p = 0; p < 4; ++p) {
            const __m128i first = load16(turned + eight_term_row(p, 0) * N + y0);
            const __m128i second = load16(turned + eight_term_row(p, 1) * N + y0);
            pairs[p][0] = _mm_unpacklo_epi16(first, second);
            pairs[p][1] = _mm_unpackhi_epi16(first, second);
        }
        static_for<8>([&]<int I>() {
            __m128i values[4];
            for (int p = 0; p < 4; ++p) {
                values[p] = _mm_shuffle_epi32(pairs[p][I / 4], (I % 4) * 0x55);
            }
            __m128i front[groups];
            __m128i back[groups];
            for (int g = 0; g < groups; ++g) {
                const __m128i even = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(values[0], load16(basis[0][g])),
                                                                 _mm_madd_epi16(values[1], load16(basis[1][g]))),
                                                   rounding);
                const __m128i odd = _mm_add_epi32(_mm_madd_epi16(values[2], load16(basis[2][g])),
                                                  _mm_madd_epi16(values[3], load16(basis[3][g])));
                front[g] = _mm_sra_epi32(_mm_add_epi32(even, odd), count);
                back[g] = _mm_shuffle_epi32(_mm_sra_epi32(_mm_sub_epi32(even, odd), count), 0x1B);
            }
            std::int16_t* row = block + (y0 + I) * N;
            for (int g = 0; g < groups; g += 2) {
                store16(row + 4 * g, _mm_packs_epi32(front[g], front[g + 1]));
                store16(row + N / 2 + 4 * g, _mm_packs_epi32(back[groups - 1 - g], back[groups - 2 - g]));
            }
        });
    }
}

// One build of each size serves every depth, which sets the second stage's shift.
template <int N>
[[gnu::noinline]] void inverse_dct(std::int16_t* block, int shift, coded_extent extent) {
    if (extent.rows == 1) {
        transform_first_row<N>(block, extent.columns, shift);
        return;
    }
    if (extent.columns == 1) {
        transform_first_column<N>(block, extent.rows, shift);
        return;
    }
    alignas(16) std::int16_t turned[N * N];
    const int formed = (extent.columns + 7) / 8 * 8;
    // With four coded columns the second stage reads only the first four rows of the intermediate.
    const auto& first = extent.columns == 4 ? butterfly_stages<N, true> : butterfly_stages<N>;
    first[bound_index(extent.rows)](turned, block, first_shift, formed);
    if (extent.columns == 4) {
        second_stage_of_four<N>(block, turned, shift);
        return;
    }
    if constexpr (N > 8) {
        if (extent.columns == 8) {
            second_stage_of_eight<N>(block, turned, shift);
            return;
        }
    }
    // The second stage reads the rows of the transposed intermediate up to its bound; those past the formed ones
    // are zero.
    const int bound = static_cast<int>(std::bit_ceil(static_cast<unsigned>(extent.columns)));
    if (bound > formed) {
        std::fill(turned + formed * N, turned + bound * N, std::int16_t{0});
    }
    butterfly_stages<N>[bound_index(bound)](block, turned, shift, N);
}

template <int N, int Depth>
void inverse_dct_sse2(std::int16_t* block, std::uint8_t columns, std::uint8_t rows) {
    inverse_dct<N>(block, second_shift<Depth>, stage_extent(columns, rows));
}

// The 4-point transforms multiply by the whole matrix, a whole row of four columns at once: the DCT pairs its rows
// (0, 2) and (1, 3), the DST (0, 1) and (2, 3).
template <bool Dst>
constexpr int row4(int pair, int second) {
    return Dst ? 2 * pair + second : pair + 2 * second;
}

template <bool Dst>
struct basis4_t {
    alignas(16) std::int16_t values[4][2][8];
};

template <bool Dst>
inline constexpr basis4_t<Dst> basis4 = [] {
    basis4_t<Dst> basis{};
    for (int k = 0; k < 4; ++k) {
        for (int p = 0; p < 2; ++p) {
            for (int lane = 0; lane < 8; ++lane) {
                basis.values[k][p][lane] = basis_row<4, Dst>(row4<Dst>(p, lane % 2))[k];
            }
        }
    }
    return basis;
}();

// dst = the transpose of the 4-point transform of each column of src.
template <bool Dst>
void stage4(std::int16_t* dst, const std::int16_t* src, int shift) {
    const __m128i rounding = _mm_set1_epi32(1 << (shift - 1));
    __m128i pairs[2];
    for (int p = 0; p < 2; ++p) {
        pairs[p] = _mm_unpacklo_epi16(load8(src + 4 * row4<Dst>(p, 0)), load8(src + 4 * row4<Dst>(p, 1)));
    }
    __m128i outputs[4];
    for (int k = 0; k < 4; ++k) {
        const auto& basis = basis4<Dst>.values[k];
        const __m128i sum =
            _mm_add_epi32(_mm_madd_epi16(pairs[0], _mm_load_si128(reinterpret_cast<const __m128i*>(basis[0]))),
                          _mm_madd_epi16(pairs[1], _mm_load_si128(reinterpret_cast<const __m128i*>(basis[1]))));
        outputs[k] = round_shift32(sum, rounding, shift);
    }
    // Outputs 0 and 1, then 2 and 3, four columns each, turned so that column c becomes row c.
    const __m128i front = _mm_packs_epi32(outputs[0], outputs[1]);
    const __m128i back = _mm_packs_epi32(outputs[2], outputs[3]);
    const __m128i even = _mm_unpacklo_epi16(front, back);
    const __m128i odd = _mm_unpackhi_epi16(front, back);
    store16(dst, _mm_unpacklo_epi16(even, odd));
    store16(dst + 8, _mm_unpackhi_epi16(even, odd));
}

// The whole 4x4 block is the cleared corner: the extent changes nothing here.
template <int Depth, bool Dst>
void inverse_transform4_sse2(std::int16_t* block, std::uint8_t, std::uint8_t) {
    alignas(16) std::int16_t turned[16];
    stage4<Dst>(turned, block, first_shift);
    stage4<Dst>(block, turned, second_shift<Depth>);
}

}  // namespace

void register_inverse_transform_sse2(residual_kernel_table& table) {
    for_each_depth([&]<int Depth>() {
        auto& row = table.transform[Depth - min_bit_depth];
        row[transform_dct4] = &inverse_transform4_sse2<Depth, false>;
        row[transform_dst4] = &inverse_transform4_sse2<Depth, true>;
        row[transform_dct8] = &inverse_dct_sse2<8, Depth>;
        row[transform_dct16] = &inverse_dct_sse2<16, Depth>;
        row[transform_dct32] = &inverse_dct_sse2<32, Depth>;
    });
}

}  // namespace quorvane::dsp
