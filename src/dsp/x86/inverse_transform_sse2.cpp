// SSE2 inverse transforms: the same exact sums as the portable kernels.
//
// The first stage transforms the block's columns, eight at a time, into an intermediate in the block's own
// orientation. Two source rows at a time are interleaved so that one PMADDWD multiplies them by a pair of basis
// values into 32-bit sums. From 8 points it is a partial butterfly: the odd rows go through the odd basis
// functions, the even rows through the transform of half the size, down to the two-point one on rows 0 and N / 2;
// outputs k and N - 1 - k are the even part plus and minus the odd part. It reads only the rows below a bound of
// 4, 8, 16 or 32 that holds every coded row, fixed at compile time so that the pairs past it drop out: most large
// blocks code only a few low frequencies. Columns past the last coded one are zero in both stages and are neither
// formed nor used.
//
// The second stage transforms the intermediate's rows one at a time (see second_stage_rows), over the columns up to
// a bound of 4, 8, 16 or 32 that holds every coded one, so neither stage transposes. The caller gives the coded
// extent, so nothing scans the block for it.
#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <utility>

#include "dsp/residual/inverse_transform.h"
#include "dsp/x86/residual_x86.h"
#include "dsp/x86/sse2_memory.h"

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
[[gnu::always_inline]] inline void butterfly_level(const column_source<N, Bound, Narrow>& source, __m128i rounding,
                                                   Emit&& emit) {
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

// dst = the N-point transform of the first `columns` columns of src (a multiple of 8): columns from `columns` on
// are left unwritten. A narrow stage writes columns 4 to 7 of each eight as copies of columns 0 to 3.
template <int N, int Bound, bool Narrow>
void butterfly_stage(std::int16_t* dst, const std::int16_t* src, int shift, int columns) {
    const __m128i rounding = _mm_set1_epi32(1 << (shift - 1));
    const __m128i count = _mm_cvtsi32_si128(shift);
    for (int c = 0; c < columns; c += 8) {
        butterfly_level<N, N, Bound, Narrow>(
            column_source<N, Bound, Narrow>{src + c}, rounding, [&](int k, column_sums sums) {
                store16(dst + k * N + c, _mm_packs_epi32(_mm_sra_epi32(sums.lo, count), _mm_sra_epi32(sums.hi, count)));
            });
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

// The second stage a residual row at a time: row y of the residual is the N-point transform of row y of the
// intermediate. A butterfly over the intermediate's columns would have to transpose the block back, which costs
// more than the products it saves.
//
// The row is split as the butterfly splits a column: samples x and M - 1 - x take the same even and odd parts,
// added and subtracted, so each part is multiplied over the first half of the samples only, and the second half is
// the differences in reverse order. The odd part is a direct sum; so is the even part of up to four coefficients,
// while a larger one is the half-size transform of the even coefficients, split again. Of C coded columns every
// part pairs coefficient j with j + C / 2, so that one interleave of the row's two halves makes every pair.

// The coefficients of one intermediate row of Columns coded columns (4, 8, 16 or 32): pair<J>() has coefficients
// J and J + Columns / 2 in every 32-bit lane, J < Columns / 2.
template <int Columns>
struct row_coefficients {
    __m128i pairs[std::max(1, Columns / 8)];

    explicit row_coefficients(const std::int16_t* row) {
        if constexpr (Columns == 32) {
            for (int i = 0; i < 2; ++i) {
                const __m128i low = load16(row + 8 * i);
                const __m128i high = load16(row + 16 + 8 * i);
                pairs[2 * i] = _mm_unpacklo_epi16(low, high);
                pairs[2 * i + 1] = _mm_unpackhi_epi16(low, high);
            }
        } else if constexpr (Columns == 16) {
            const __m128i low = load16(row);
            const __m128i high = load16(row + 8);
            pairs[0] = _mm_unpacklo_epi16(low, high);
            pairs[1] = _mm_unpackhi_epi16(low, high);
        } else if constexpr (Columns == 8) {
            const __m128i values = load16(row);
            pairs[0] = _mm_unpacklo_epi16(values, _mm_unpackhi_epi64(values, values));
        } else {
            const __m128i values = load8(row);
            pairs[0] = _mm_unpacklo_epi16(values, _mm_srli_si128(values, 4));
        }
    }

    template <int J>
    [[gnu::always_inline]] __m128i pair() const {
        return _mm_shuffle_epi32(pairs[J / 4], (J % 4) * 0x55);
    }
};

// A part's coefficients of level M (the M-point transform of every (N / M)-th coefficient of the stage): Count of
// them, First, First + Step, First + 2 Step ... Its pair p is coefficients p and p + Count / 2 of the part, which
// lie C / 2 apart in the stage.
template <int M, int First, int Step, int Count>
constexpr int part_coefficient(int pair, int second) {
    return First + Step * (pair + second * Count / 2);
}

// Lanes 2i and 2i + 1 of values[p][g]: the M-point basis functions of pair p at sample 4g + i.
template <int M, int First, int Step, int Count, int Outputs>
struct direct_basis_t {
    alignas(16) std::int16_t values[Count / 2][Outputs / 4][8];
};

template <int M, int First, int Step, int Count, int Outputs>
inline constexpr direct_basis_t<M, First, Step, Count, Outputs> direct_basis = [] {
    direct_basis_t<M, First, Step, Count, Outputs> basis{};
    for (int p = 0; p < Count / 2; ++p) {
        for (int g = 0; g < Outputs / 4; ++g) {
            for (int lane = 0; lane < 8; ++lane) {
                const int j = part_coefficient<M, First, Step, Count>(p, lane % 2);
                basis.values[p][g][lane] = static_cast<std::int16_t>(dct_entry<M>(j, 4 * g + lane / 2));
            }
        }
    }
    return basis;
}();

// out[g], samples 4g to 4g + 3 of the first Outputs: init plus the part's sum.
template <int N, int Columns, int M, int First, int Step, int Count, int Outputs>
[[gnu::always_inline]] inline void direct_part(const row_coefficients<Columns>& values, __m128i init, __m128i* out) {
    constexpr int stride = N / M;
    static_assert(Step * stride * Count == Columns);
    const auto& basis = direct_basis<M, First, Step, Count, Outputs>.values;
    __m128i pairs[Count / 2];
    static_for<Count / 2>(
        [&]<int P>() { pairs[P] = values.template pair<part_coefficient<M, First, Step, Count>(P, 0) * stride>(); });
    for (int g = 0; g < Outputs / 4; ++g) {
        __m128i sum = init;
        for (int p = 0; p < Count / 2; ++p) {
            sum = _mm_add_epi32(sum, _mm_madd_epi16(pairs[p], load16(basis[p][g])));
        }
        out[g] = sum;
    }
}

// out[g], samples 4g to 4g + 3 of the M-point transform of the first Columns * M / N coefficients of level M, plus
// init.
template <int N, int Columns, int M>
[[gnu::always_inline]] inline void row_level(const row_coefficients<Columns>& values, __m128i init,
                                             __m128i (&out)[M / 4]) {
    constexpr int coefficients = Columns * M / N;
    __m128i even[M / 8];
    if constexpr (coefficients / 2 > 4) {
        row_level<N, Columns, M / 2>(values, init, even);
    } else {
        direct_part<N, Columns, M, 0, 2, coefficients / 2, M / 2>(values, init, even);
    }
    __m128i odd[M / 8];
    direct_part<N, Columns, M, 1, 2, coefficients / 2, M / 2>(values, _mm_setzero_si128(), odd);
    for (int g = 0; g < M / 8; ++g) {
        out[g] = _mm_add_epi32(even[g], odd[g]);
        out[M / 4 - 1 - g] = _mm_shuffle_epi32(_mm_sub_epi32(even[g], odd[g]), 0x1B);
    }
}

// The first `rows` rows of the residual of a block of Columns coded columns, from the intermediate.
template <int N, int Columns>
void second_stage_rows(std::int16_t* block, const std::int16_t* intermediate, int shift, int rows) {
    const __m128i rounding = _mm_set1_epi32(1 << (shift - 1));
    const __m128i count = _mm_cvtsi32_si128(shift);
    for (int y = 0; y < rows; ++y) {
        __m128i sums[N / 4];
        row_level<N, Columns, N>(row_coefficients<Columns>(intermediate + y * N), rounding, sums);
        for (int g = 0; g < N / 4; g += 2) {
            store16(block + y * N + 4 * g,
                    _mm_packs_epi32(_mm_sra_epi32(sums[g], count), _mm_sra_epi32(sums[g + 1], count)));
        }
    }
}

// The same for the intermediate's first `columns` columns, 4, 8, 16 or 32 of them; the rest need not be zero.
template <int N>
void second_stage(std::int16_t* block, const std::int16_t* intermediate, int shift, int columns, int rows) {
    switch (columns) {
        case 4:
            second_stage_rows<N, 4>(block, intermediate, shift, rows);
            return;
        case 8:
            second_stage_rows<N, 8>(block, intermediate, shift, rows);
            return;
        case 16:
            if constexpr (N >= 16) {
                second_stage_rows<N, 16>(block, intermediate, shift, rows);
            }
            return;
        default:
            if constexpr (N == 32) {
                second_stage_rows<N, 32>(block, intermediate, shift, rows);
            }
            return;
    }
}

// A block whose only coded row is row 0: the first stage gives every column the value (d + 1) >> 1 of its
// coefficient d at every height, so that every row of the residual is the transform of that one row, formed once.
template <int N>
void transform_first_row(std::int16_t* block, int columns, int shift) {
    alignas(16) std::int16_t intermediate[N];
    for (int x = 0; x < N; x += 8) {
        const __m128i values = load16(block + x);
        store16(intermediate + x, _mm_sub_epi16(values, _mm_srai_epi16(values, 1)));
    }
    second_stage<N>(block, intermediate, shift, coded_bound(columns), 1);
    for (int y = 1; y < N; ++y) {
        std::copy(block, block + N, block + y * N);
    }
}

// A block whose only coded column is column 0: the second stage multiplies the first stage's column by 64 alone,
// so that row y of the residual is one value from intermediate row y.
template <int N>
void transform_first_column(std::int16_t* block, int rows, int shift) {
    alignas(16) std::int16_t intermediate[N * N];
    butterfly_stages<N, true>[bound_index(rows)](intermediate, block, first_shift, 8);
    const int rounding = 1 << (shift - 1);
    for (int y = 0; y < N; ++y) {
        const __m128i row = _mm_set1_epi16(saturate16((64 * intermediate[y * N] + rounding) >> shift));
        for (int x = 0; x < N; x += 8) {
            store16(block + y * N + x, row);
        }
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
    alignas(16) std::int16_t intermediate[N * N];
    const int formed = (extent.columns + 7) / 8 * 8;
    // With four coded columns the second stage reads only the first four columns of the intermediate.
    const auto& first = extent.columns == 4 ? butterfly_stages<N, true> : butterfly_stages<N>;
    first[bound_index(extent.rows)](intermediate, block, first_shift, formed);
    const int columns = coded_bound(extent.columns);
    // The second stage reads up to the columns' bound; those past the formed ones are zero.
    for (int x = formed; x < columns; x += 8) {
        for (int y = 0; y < N; ++y) {
            store16(intermediate + y * N + x, _mm_setzero_si128());
        }
    }
    second_stage<N>(block, intermediate, shift, columns, N);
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
