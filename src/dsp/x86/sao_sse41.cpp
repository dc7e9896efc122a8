// SSE4.1 SAO edge, ring, band and column-pair kernels.
//
// The edge kernel reads only the block itself: the columns beside it may belong to a neighbour that another task
// is filtering. It keeps three unchanged rows in registers (bytes at 8 bits, 16-bit lanes above), finds each
// row's neighbours by moving those rows a lane along, decides a row's categories at once, looks the offsets up
// with PSHUFB and blends them over the work area's where a selected quadrant's inner position lies, and adds
// the row's offsets before the next row is read. The band kernel looks its four offsets up with one PSHUFB
// from each sample's distance to the first offset band.
//
// No kernel asks for rows ahead of the one it reads: a unit is filtered just after the last deblocking that touches
// it, which has left its rows in the cache, and asking for both ends of each row four rows on measured no faster
// while it added instructions (docs/kernel_tables.md).
#include <smmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "dsp/x86/sao_x86.h"
#include "dsp/x86/sse2_memory.h"

namespace quorvane::dsp {
namespace {

using namespace x86;

template <class Sample, int Count>
__m128i load_lanes(const Sample* p) {
    if constexpr (sizeof(Sample) == 1) {
        return _mm_cvtepu8_epi16(load_bytes<Count>(p));
    } else {
        return load_bytes<2 * Count>(p);
    }
}

// The 8-bit kernels clip by saturation. One build of each 16-bit kernel serves depths 9 to 14 and takes the
// largest sample of its depth, in every 16-bit lane, as an argument.
using sample_bound = __m128i;

inline sample_bound bound_of(int depth) {
    return _mm_set1_epi16(static_cast<std::int16_t>((1 << depth) - 1));
}

// Adds Count signed offset bytes, scaled by `shift`, to Count samples at `p`. A damaged 16-bit sample above the
// depth still ends at the top of the range: it is first lowered to a value that no offset brings back into it.
template <class Sample, int Count>
void add_offsets(Sample* p, __m128i offset_bytes, __m128i shift, [[maybe_unused]] sample_bound max) {
    const __m128i offsets = _mm_sll_epi16(_mm_cvtepi8_epi16(offset_bytes), shift);
    __m128i samples = load_lanes<Sample, Count>(p);
    if constexpr (sizeof(Sample) == 2) {
        samples = _mm_min_epu16(samples, _mm_add_epi16(max, _mm_set1_epi16(512)));
    }
    const __m128i sum = _mm_add_epi16(samples, offsets);
    if constexpr (sizeof(Sample) == 1) {
        store_bytes<Count>(p, _mm_packus_epi16(sum, sum));
    } else {
        store_bytes<2 * Count>(p, _mm_max_epi16(_mm_min_epi16(sum, max), _mm_setzero_si128()));
    }
}

// One row of a block in registers, 16 samples to a register at 8 bits and 8 above; lanes past W are zero. The
// samples are moved into the signed range (top bit flipped), so that signed compares order them.
template <class Sample, int W>
struct block_row {
    static constexpr int lanes = 16 / static_cast<int>(sizeof(Sample));
    static constexpr int count = (W + lanes - 1) / lanes;
    static constexpr int bytes = W * static_cast<int>(sizeof(Sample)) / count;
    __m128i v[count];

    static __m128i sign_bits() {
        return sizeof(Sample) == 1 ? _mm_set1_epi8(static_cast<char>(0x80))
                                   : _mm_set1_epi16(static_cast<std::int16_t>(0x8000));
    }

    static block_row load(const Sample* p) {
        block_row row;
        for (int i = 0; i < count; ++i) {
            row.v[i] = _mm_xor_si128(load_bytes<bytes>(p + i * lanes), sign_bits());
        }
        return row;
    }

    // W samples saved in a ring (sao_block_ring): stored like the block's own, so loaded alike.
    static block_row from_words(const Sample* p) { return load(p); }

    // From registers that hold the W samples in their first lanes, the unused lanes holding anything.
    static block_row from_lanes(const __m128i (&samples)[count]) {
        block_row row;
        for (int i = 0; i < count; ++i) {
            row.v[i] = _mm_xor_si128(samples[i], sign_bits());
        }
        return row;
    }

    // The row moved by `dx` columns: lane c holds column c + dx. Lanes that would come from outside the row
    // hold garbage; they are the block's first and last columns, which the ring decides.
    template <int Dx>
    block_row shifted() const {
        constexpr int size = static_cast<int>(sizeof(Sample));
        block_row row = *this;
        if constexpr (Dx < 0 && count == 1) {
            row.v[0] = _mm_slli_si128(v[0], size);
        } else if constexpr (Dx < 0) {
            row.v[0] = _mm_slli_si128(v[0], size);
            row.v[1] = _mm_alignr_epi8(v[1], v[0], 16 - size);
        } else if constexpr (Dx > 0 && count == 1) {
            row.v[0] = _mm_srli_si128(v[0], size);
        } else if constexpr (Dx > 0) {
            row.v[0] = _mm_alignr_epi8(v[1], v[0], size);
            row.v[1] = _mm_srli_si128(v[1], size);
        }
        return row;
    }

    // The row moved by `Dx` columns as shifted(), with `end`, the sample beyond the row's end that the move brings
    // in, in the lane that would come from outside.
    template <int Dx>
    block_row shifted_in(int end) const {
        block_row row = shifted<Dx>();
        if constexpr (Dx != 0) {
            constexpr int lane = Dx < 0 ? 0 : W - 1;
            __m128i& edge = row.v[lane / lanes];
            if constexpr (sizeof(Sample) == 1) {
                edge = _mm_insert_epi8(edge, end ^ 0x80, lane);
            } else {
                edge = _mm_insert_epi16(edge, end ^ 0x8000, lane % lanes);
            }
        }
        return row;
    }
};

// sign(s - n) of lanes in the signed range.
template <class Sample>
__m128i sign_of_difference(__m128i s, __m128i n) {
    if constexpr (sizeof(Sample) == 1) {
        return _mm_sub_epi8(_mm_cmpgt_epi8(n, s), _mm_cmpgt_epi8(s, n));
    } else {
        return _mm_sub_epi16(_mm_cmpgt_epi16(n, s), _mm_cmpgt_epi16(s, n));
    }
}

// edgeIdx - 2 of each column of a row, as bytes: sign(s - a) + sign(s - b).
template <class Sample, int W>
__m128i edge_sums(const block_row<Sample, W>& s, const block_row<Sample, W>& a, const block_row<Sample, W>& b) {
    if constexpr (sizeof(Sample) == 1) {
        return _mm_add_epi8(sign_of_difference<Sample>(s.v[0], a.v[0]), sign_of_difference<Sample>(s.v[0], b.v[0]));
    } else {
        __m128i sums[2];
        for (int i = 0; i < block_row<Sample, W>::count; ++i) {
            sums[i] =
                _mm_add_epi16(sign_of_difference<Sample>(s.v[i], a.v[i]), sign_of_difference<Sample>(s.v[i], b.v[i]));
        }
        return _mm_packs_epi16(sums[0], block_row<Sample, W>::count == 2 ? sums[1] : sums[0]);
    }
}

// The inner positions of a row of the upper or lower quadrants: columns 1 to W - 2 of the selected quadrants, by
// the row's two quadrant bits (left in bit 0, right in bit 1), as byte masks.
template <int W>
struct inner_lane_masks_t {
    alignas(16) std::int8_t lanes[4][16];
};

template <int W>
inline constexpr inner_lane_masks_t<W> inner_lane_masks = [] {
    inner_lane_masks_t<W> masks{};
    for (int quadrants = 0; quadrants < 4; ++quadrants) {
        const int from = (quadrants & 1) != 0 ? 1 : W / 2;
        const int to = (quadrants & 2) != 0 ? W - 1 : W / 2;
        for (int c = from; c < to; ++c) {
            masks.lanes[quadrants][c] = -1;
        }
    }
    return masks;
}();

template <int W>
__m128i inner_lanes(int quadrants) {
    return load16(inner_lane_masks<W>.lanes[quadrants & 3]);
}

// Adds the row's offset bytes to it. 8-bit samples without an offset scale take a saturating byte add in the
// signed range, which is the clip to 0..255. Deeper samples take a saturating add in the signed range too, which
// clips the exact sum to 0..65535, so that only the top of the range is left to clip; a damaged sample above the
// depth ends there as well.
template <class Sample, int W>
void add_row_offsets(Sample* p, [[maybe_unused]] const block_row<Sample, W>& row, __m128i offsets, __m128i shift,
                     [[maybe_unused]] bool unscaled, sample_bound max) {
    using row_t = block_row<Sample, W>;
    if constexpr (sizeof(Sample) == 1) {
        if (unscaled) {
            store_bytes<W>(p, _mm_xor_si128(_mm_adds_epi8(row.v[0], offsets), row_t::sign_bits()));
            return;
        }
    } else {
        for (int i = 0; i < row_t::count; ++i) {
            __m128i words = _mm_cvtepi8_epi16(i == 0 ? offsets : _mm_srli_si128(offsets, 8));
            if (!unscaled) {
                words = _mm_sll_epi16(words, shift);
            }
            const __m128i sum = _mm_xor_si128(_mm_adds_epi16(row.v[i], words), row_t::sign_bits());
            store_bytes<row_t::bytes>(p + i * row_t::lanes, _mm_min_epu16(sum, max));
        }
        return;
    }
    constexpr int step = std::min(W, 8);
    for (int c = 0; c < W; c += step) {
        add_offsets<Sample, step>(p + c, c == 0 ? offsets : _mm_srli_si128(offsets, 8), shift, max);
    }
}

template <int Bytes>
__m128i load_work(const std::int8_t* p) {
    return load_bytes<Bytes>(p);
}

// Stores the low 8 bytes of `rows` at `low` and the high 8 at `high`.
inline void store_halves(void* low, void* high, __m128i rows) {
    store8(low, rows);
    store8(high, _mm_unpackhi_epi64(rows, rows));
}

// Two 8-sample rows of 8-bit samples in one register, the first in the low half, in the signed range.
inline __m128i row_pair(__m128i first, __m128i second) {
    return _mm_unpacklo_epi64(first, second);
}

// Edge offset of an 8-wide block of 8-bit samples without offset scale, two rows to a register: as
// sao_edge_class, with each row's neighbours in the same halves of the pairs above and below it. A move by a
// column brings the other row's end sample into a half's first or last lane, which the ring decides.
template <int H, int Dx, int Dy>
void sao_edge_row_pairs(std::int8_t* work, std::uint8_t* block, std::ptrdiff_t pitch, __m128i table,
                        const __m128i (&inner)[2]) {
    using row_t = block_row<std::uint8_t, 8>;
    const __m128i sign = row_t::sign_bits();
    auto load_row = [&](int r) { return row_t::load(block + r * pitch).v[0]; };
    auto add_pair = [&](int r, __m128i rows, __m128i offsets) {
        store_halves(block + r * pitch, block + (r + 1) * pitch, _mm_xor_si128(_mm_adds_epi8(rows, offsets), sign));
    };
    const __m128i two = _mm_set1_epi8(2);
    const __m128i first_row = load_row(0);
    __m128i previous = first_row;
    __m128i upper = load_row(1);
    for (int r = 1; r < H - 1; r += 2) {
        const __m128i here_rows[2] = {upper, load_row(r + 1)};
        const __m128i next = load_row(r + 2);
        const row_t here{{row_pair(here_rows[0], here_rows[1])}};
        const row_t above{{row_pair(previous, here_rows[0])}};
        const row_t below{{row_pair(here_rows[1], next)}};
        const row_t& first = Dy < 0 ? above : Dy > 0 ? below : here;
        const row_t& second = Dy < 0 ? below : Dy > 0 ? above : here;
        const __m128i sums = edge_sums(here, first.template shifted<Dx>(), second.template shifted<-Dx>());
        const __m128i chosen = _mm_shuffle_epi8(table, _mm_add_epi8(sums, two));
        const __m128i lanes = row_pair(inner[r < H / 2 ? 0 : 1], inner[r + 1 < H / 2 ? 0 : 1]);
        add_pair(r, here.v[0], _mm_blendv_epi8(load16(work + r * 8), chosen, lanes));
        previous = here_rows[1];
        upper = next;
    }
    const __m128i last_row = upper;
    // The first and last rows take the work area's offsets alone.
    const __m128i ends = row_pair(load8(work), load8(work + (H - 1) * 8));
    const __m128i rows = _mm_xor_si128(_mm_adds_epi8(row_pair(first_row, last_row), ends), sign);
    store_halves(block, block + (H - 1) * pitch, rows);
}

// Edge offset of a block for the edge class whose first neighbour lies at (Dx, Dy), the second opposite. Rows
// are decided from the unchanged samples, kept in registers while the row above is written back: each row is
// read once, and only the block's own samples are read (the columns beside it may belong to a neighbour that
// another task is filtering). The first and last row and column take the work area's offsets, as do the
// quadrants not selected.
template <class Sample, int W, int H, int Dx, int Dy>
void sao_edge_class(std::int8_t* work, Sample* block, std::ptrdiff_t pitch, __m128i table, std::uint8_t quadrant_mask,
                    std::uint8_t offset_shift, sample_bound max) {
    using row_t = block_row<Sample, W>;
    const __m128i shift = _mm_cvtsi32_si128(offset_shift);
    const __m128i inner[2] = {inner_lanes<W>(quadrant_mask), inner_lanes<W>(quadrant_mask >> 2)};
    if constexpr (sizeof(Sample) == 1 && W == 8) {
        if (offset_shift == 0) {
            return sao_edge_row_pairs<H, Dx, Dy>(work, block, pitch, table, inner);
        }
    }
    const __m128i two = _mm_set1_epi8(2);
    // The upper and the lower half of the rows each with its quadrants' lanes, and the offset scale fixed, so
    // that nothing is chosen per row.
    auto decide_rows = [&](auto unscaled) {
        row_t above = row_t::load(block);
        row_t here = row_t::load(block + pitch);
        add_row_offsets<Sample, W>(block, above, load_work<W>(work), shift, unscaled, max);
        auto decide_row = [&](int r, __m128i lanes) {
            const row_t below = row_t::load(block + (r + 1) * pitch);
            const row_t& first = Dy < 0 ? above : Dy > 0 ? below : here;
            const row_t& second = Dy < 0 ? below : Dy > 0 ? above : here;
            const __m128i sums = edge_sums(here, first.template shifted<Dx>(), second.template shifted<-Dx>());
            const __m128i chosen = _mm_shuffle_epi8(table, _mm_add_epi8(sums, two));
            const __m128i offsets = _mm_blendv_epi8(load_work<W>(work + r * W), chosen, lanes);
            add_row_offsets<Sample, W>(block + r * pitch, here, offsets, shift, unscaled, max);
            above = here;
            here = below;
        };
        for (int r = 1; r < H / 2; ++r) {
            decide_row(r, inner[0]);
        }
        for (int r = H / 2; r < H - 1; ++r) {
            decide_row(r, inner[1]);
        }
        add_row_offsets<Sample, W>(block + (H - 1) * pitch, here, load_work<W>(work + (H - 1) * W), shift, unscaled,
                                   max);
    };
    // Only 8-bit samples take another path without a scale; 16-bit ones shift by 0 instead.
    if (sizeof(Sample) == 1 && offset_shift == 0) {
        decide_rows(std::true_type{});
    } else {
        decide_rows(std::false_type{});
    }
}

// A row of a block in registers, with the row moved a column right (lane c holding column c - 1) and left, the
// samples beyond the row's ends brought in.
template <class Sample, int W>
struct ringed_row {
    using row_t = block_row<Sample, W>;
    row_t row, before, after;

    // A saved ring row holds the samples beyond both ends: the moved rows start a sample earlier and later.
    static ringed_row from_ring(const Sample* saved) {
        return {row_t::from_words(saved + 1), row_t::from_words(saved), row_t::from_words(saved + 2)};
    }

    template <int Dx>
    const row_t& moved() const {
        return Dx < 0 ? before : Dx > 0 ? after : row;
    }
};

// Whether the rows and the ring's columns of a W x H block of Samples fill whole registers: such a block keeps
// each column in registers, in the signed range, and moves a row's outer samples in from them with PALIGNR.
template <class Sample, int W, int H>
constexpr bool columns_in_registers = W * sizeof(Sample) % 16 == 0 && H * sizeof(Sample) % 16 == 0;

// The ring's left or right column of an H-row block, as columns_in_registers keeps it: lane j holds row j.
template <class Sample, int H>
using ring_column = block_row<Sample, H>;

// Row R of a block with the samples beside it, from the ring's left and right columns: moved in from the column
// registers (columns_in_registers), else inserted.
template <class Sample, int W, int H, int R>
ringed_row<Sample, W> block_line(const Sample* row, const Sample* left, const Sample* right,
                                 [[maybe_unused]] const ring_column<Sample, H>& left_column,
                                 [[maybe_unused]] const ring_column<Sample, H>& right_column) {
    using row_t = block_row<Sample, W>;
    const row_t here = row_t::load(row);
    if constexpr (columns_in_registers<Sample, W, H>) {
        constexpr int size = static_cast<int>(sizeof(Sample));
        constexpr int lanes = 16 / size, lane = R % lanes, last = row_t::count - 1;
        row_t before = here.template shifted<-1>(), after = here.template shifted<1>();
        // Lane `lane` of the column's register to the top lane of the first register, or to lane 0 of the last.
        before.v[0] =
            _mm_alignr_epi8(here.v[0], _mm_slli_si128(left_column.v[R / lanes], 16 - size * (lane + 1)), 16 - size);
        after.v[last] = _mm_alignr_epi8(_mm_srli_si128(right_column.v[R / lanes], size * lane), here.v[last], size);
        return {here, before, after};
    } else {
        return {here, here.template shifted_in<-1>(left[R]), here.template shifted_in<1>(right[R])};
    }
}

// Edge offset of a whole block for the edge class whose first neighbour lies at (Dx, Dy), the second opposite:
// as sao_edge_class, with the rows above and below and the samples beside each row taken from the saved ring,
// so that every position is decided in the same pass. The unchanged rows stay in registers while the row above
// is written back; a class that reads no row beyond the block loads none. The rows are unrolled, so that the
// first and last fold their ring rows in. The ring's pointers arrive one by one, in registers: the stores into
// the block might otherwise alias them, and each row would load them again.
template <int H, int Dx, int Dy>
void sao_whole_row_pairs(std::uint8_t* block, std::ptrdiff_t pitch, const std::uint8_t* above_ring,
                         const std::uint8_t* below_ring, const std::uint8_t* left, const std::uint8_t* right,
                         __m128i table);

template <class Sample, int W, int H, int Dx, int Dy, bool Unscaled>
void sao_whole_class(Sample* block, std::ptrdiff_t pitch, const Sample* above_ring, const Sample* below_ring,
                     const Sample* left, const Sample* right, __m128i table, __m128i shift, sample_bound max) {
    if constexpr (sizeof(Sample) == 1 && W == 8 && Unscaled) {
        return sao_whole_row_pairs<H, Dx, Dy>(block, pitch, above_ring, below_ring, left, right, table);
    }
    using line_t = ringed_row<Sample, W>;
    const __m128i two = _mm_set1_epi8(2);
    ring_column<Sample, H> left_column{}, right_column{};
    if constexpr (columns_in_registers<Sample, W, H>) {
        left_column = ring_column<Sample, H>::from_words(left);
        right_column = ring_column<Sample, H>::from_words(right);
    }
    auto line = [&]<int R>() {
        return block_line<Sample, W, H, R>(block + R * pitch, left, right, left_column, right_column);
    };
    line_t above, here = line.template operator()<0>(), below;
    if constexpr (Dy != 0) {
        above = line_t::from_ring(above_ring);
    }
    static_for<H>([&]<int R>() {
        if constexpr (Dy != 0) {
            if constexpr (R + 1 < H) {
                below = line.template operator()<R + 1>();
            } else {
                below = line_t::from_ring(below_ring);
            }
        }
        const line_t& first = Dy < 0 ? above : Dy > 0 ? below : here;
        const line_t& second = Dy < 0 ? below : Dy > 0 ? above : here;
        const __m128i sums = edge_sums(here.row, first.template moved<Dx>(), second.template moved<-Dx>());
        const __m128i offsets = _mm_shuffle_epi8(table, _mm_add_epi8(sums, two));
        add_row_offsets<Sample, W>(block + R * pitch, here.row, offsets, shift, Unscaled, max);
        if constexpr (R + 1 < H) {
            if constexpr (Dy != 0) {
                above = here;
                here = below;
            } else {
                here = line.template operator()<R + 1>();
            }
        }
    });
}

// PSHUFB indices that move lane Low of a column register into the low 64-bit half's first lane and lane High into
// the high half's (Left), or into their last lanes; every other lane takes 0.
template <int Low, int High, bool Left>
__m128i side_lanes() {
    constexpr char none = -1;
    constexpr char low = static_cast<char>(Low), high = static_cast<char>(High);
    if constexpr (Left) {
        return _mm_setr_epi8(low, none, none, none, none, none, none, none, high, none, none, none, none, none, none,
                             none);
    } else {
        return _mm_setr_epi8(none, none, none, none, none, none, none, low, none, none, none, none, none, none, none,
                             high);
    }
}

// Edge offset of a whole 8-wide block of 8-bit samples without offset scale, two rows to a register: as
// sao_whole_class, each row's neighbours and moved copies paired like the rows. A pair of block rows moves a
// column within each 64-bit half, and the samples beside the two rows come in from the ring's columns, held in
// registers; only pairs with a ring row take their moved rows from the ring itself.
template <int H, int Dx, int Dy>
void sao_whole_row_pairs(std::uint8_t* block, std::ptrdiff_t pitch, const std::uint8_t* above_ring,
                         const std::uint8_t* below_ring, const std::uint8_t* left, const std::uint8_t* right,
                         __m128i table) {
    using line_t = ringed_row<std::uint8_t, 8>;
    using pair_t = block_row<std::uint8_t, 16>;
    const __m128i sign = pair_t::sign_bits();
    const ring_column<std::uint8_t, H> unused{};
    auto line = [&]<int R>() {
        if constexpr (R < 0) {
            return line_t::from_ring(above_ring);
        } else if constexpr (R >= H) {
            return line_t::from_ring(below_ring);
        } else {
            return block_line<std::uint8_t, 8, H, R>(block + R * pitch, left, right, unused, unused);
        }
    };
    auto row = [&]<int R>() {
        if constexpr (R < 0) {
            return _mm_xor_si128(load8(above_ring + 1), sign);
        } else if constexpr (R >= H) {
            return _mm_xor_si128(load8(below_ring + 1), sign);
        } else {
            return _mm_xor_si128(load8(block + R * pitch), sign);
        }
    };
    // Lane j holds row j of the column beside the block.
    const __m128i left_column = _mm_xor_si128(load_bytes<H>(left), sign);
    const __m128i right_column = _mm_xor_si128(load_bytes<H>(right), sign);
    // Rows A and A + 1, unchanged and in the signed range in `upper` and `lower`, moved by M columns.
    auto moved_pair = [&]<int A, int M>(__m128i upper, __m128i lower) {
        if constexpr (M != 0 && (A < 0 || A + 1 >= H)) {
            const line_t first = line.template operator()<A>(), second = line.template operator()<A + 1>();
            return pair_t{{row_pair(first.template moved<M>().v[0], second.template moved<M>().v[0])}};
        } else {
            const __m128i rows = row_pair(upper, lower);
            if constexpr (M < 0) {
                return pair_t{{_mm_or_si128(_mm_slli_epi64(rows, 8),
                                            _mm_shuffle_epi8(left_column, side_lanes<A, A + 1, true>()))}};
            } else if constexpr (M > 0) {
                return pair_t{{_mm_or_si128(_mm_srli_epi64(rows, 8),
                                            _mm_shuffle_epi8(right_column, side_lanes<A, A + 1, false>()))}};
            } else {
                return pair_t{{rows}};
            }
        }
    };
    const __m128i two = _mm_set1_epi8(2);
    __m128i previous = row.template operator()<-1>(), upper = row.template operator()<0>();
    static_for<H / 2>([&]<int P>() {
        constexpr int r = 2 * P;
        const __m128i lower = row.template operator()<r + 1>();
        const __m128i next = row.template operator()<r + 2>();
        const pair_t here = moved_pair.template operator()<r, 0>(upper, lower);
        pair_t first, second;
        if constexpr (Dy == 0) {
            first = moved_pair.template operator()<r, Dx>(upper, lower);
            second = moved_pair.template operator()<r, -Dx>(upper, lower);
        } else {
            // Dy is -1 in every class that reads rows: the first neighbours lie a row up, the second a row down.
            first = moved_pair.template operator()<r - 1, Dx>(previous, upper);
            second = moved_pair.template operator()<r + 1, -Dx>(lower, next);
        }
        const __m128i chosen = _mm_shuffle_epi8(table, _mm_add_epi8(edge_sums(here, first, second), two));
        store_halves(block + r * pitch, block + (r + 1) * pitch, _mm_xor_si128(_mm_adds_epi8(here.v[0], chosen), sign));
        previous = lower;
        upper = next;
    });
}

// Edge offset of the whole 8-wide Cb and Cr blocks of a unit, 8-bit samples without offset scale: row r of Cb in
// the low half of a register and row r of Cr in the high half, so that both planes take one pass. `offsets` holds
// the four offsets of Cb, then those of Cr; the table's high half is Cr's, reached by indices 8 up.
template <int H, int Dx, int Dy>
void sao_whole_chroma_rows(std::uint8_t* cb, std::uint8_t* cr, std::ptrdiff_t pitch,
                           const sao_block_ring<std::uint8_t>& cb_ring, const sao_block_ring<std::uint8_t>& cr_ring,
                           __m128i table) {
    using pair_t = block_row<std::uint8_t, 16>;
    const __m128i sign = pair_t::sign_bits();
    constexpr int column_registers = H / 8;
    // Register i holds rows 8 i to 8 i + 7 of the column beside Cb in its low half and of the one beside Cr in its
    // high half.
    __m128i left_columns[column_registers], right_columns[column_registers];
    for (int i = 0; i < column_registers; ++i) {
        left_columns[i] = _mm_xor_si128(row_pair(load8(cb_ring.left + 8 * i), load8(cr_ring.left + 8 * i)), sign);
        right_columns[i] = _mm_xor_si128(row_pair(load8(cb_ring.right + 8 * i), load8(cr_ring.right + 8 * i)), sign);
    }
    auto row = [&]<int R>() {
        if constexpr (R < 0) {
            return _mm_xor_si128(row_pair(load8(cb_ring.above + 1), load8(cr_ring.above + 1)), sign);
        } else if constexpr (R >= H) {
            return _mm_xor_si128(row_pair(load8(cb_ring.below + 1), load8(cr_ring.below + 1)), sign);
        } else {
            return _mm_xor_si128(row_pair(load8(cb + R * pitch), load8(cr + R * pitch)), sign);
        }
    };
    // Row R of both blocks, unchanged and in the signed range in `rows`, moved by M columns: a ring row is loaded
    // moved, a block row moves within each half and takes the samples beside it from the column registers.
    auto moved = [&]<int R, int M>(__m128i rows) {
        if constexpr (M == 0) {
            return pair_t{{rows}};
        } else if constexpr (R < 0 || R >= H) {
            const std::uint8_t* cb_line = R < 0 ? cb_ring.above : cb_ring.below;
            const std::uint8_t* cr_line = R < 0 ? cr_ring.above : cr_ring.below;
            return pair_t{{_mm_xor_si128(row_pair(load8(cb_line + 1 + M), load8(cr_line + 1 + M)), sign)}};
        } else if constexpr (M < 0) {
            return pair_t{{_mm_or_si128(_mm_slli_epi64(rows, 8),
                                        _mm_shuffle_epi8(left_columns[R / 8], side_lanes<R % 8, R % 8 + 8, true>()))}};
        } else {
            return pair_t{
                {_mm_or_si128(_mm_srli_epi64(rows, 8),
                              _mm_shuffle_epi8(right_columns[R / 8], side_lanes<R % 8, R % 8 + 8, false>()))}};
        }
    };
    const __m128i index_base = _mm_setr_epi8(2, 2, 2, 2, 2, 2, 2, 2, 10, 10, 10, 10, 10, 10, 10, 10);
    __m128i above = _mm_setzero_si128();
    if constexpr (Dy != 0) {
        above = row.template operator()<-1>();
    }
    __m128i here = row.template operator()<0>();
    static_for<H>([&]<int R>() {
        __m128i below = here;  // the horizontal class reads no row beyond the block
        if constexpr (Dy != 0 || R + 1 < H) {
            below = row.template operator()<R + 1>();
        }
        const pair_t centre{{here}};
        pair_t first, second;
        if constexpr (Dy == 0) {
            first = moved.template operator()<R, Dx>(here);
            second = moved.template operator()<R, -Dx>(here);
        } else {
            // Dy is -1 in every class that reads rows: the first neighbours lie a row up, the second a row down.
            first = moved.template operator()<R - 1, Dx>(above);
            second = moved.template operator()<R + 1, -Dx>(below);
        }
        const __m128i chosen = _mm_shuffle_epi8(table, _mm_add_epi8(edge_sums(centre, first, second), index_base));
        store_halves(cb + R * pitch, cr + R * pitch, _mm_xor_si128(_mm_adds_epi8(here, chosen), sign));
        above = here;
        here = below;
    });
}

// The PSHUFB table from edgeIdx 0 .. 4 to its offset: categories 1, 2, none, 3, 4; the four offsets are loaded
// at once and moved into place.
inline __m128i edge_offset_table(const std::int8_t* offsets) {
    constexpr char none = -1;  // a PSHUFB index with its top bit set gives 0
    return _mm_shuffle_epi8(load_bytes<4>(offsets), _mm_setr_epi8(0, 1, none, 2, 3, none, none, none, none, none, none,
                                                                  none, none, none, none, none));
}

// edge_offset_table of Cb's four offsets in the low half and of Cr's, which follow them, in the high half.
inline __m128i chroma_edge_offset_table(const std::int8_t* offsets) {
    constexpr char none = -1;
    return _mm_shuffle_epi8(load8(offsets),
                            _mm_setr_epi8(0, 1, none, 2, 3, none, none, none, 4, 5, none, 6, 7, none, none, none));
}

// The class follows from where the first displaced copy starts: one sample left (horizontal), one row up
// (vertical), or one row up and one sample left (135 degrees) or right (45 degrees).
template <class Sample, int W, int H>
void edge_offset(std::int8_t* work, Sample* block, const Sample* a, const std::int8_t* offsets, std::uint16_t stride,
                 std::uint8_t quadrant_mask, std::uint8_t offset_shift, sample_bound max) {
    const std::ptrdiff_t pitch = widen(stride);
    const __m128i table = edge_offset_table(offsets);
    const std::ptrdiff_t first = a - block;
    if (first == -1) {
        sao_edge_class<Sample, W, H, -1, 0>(work, block, pitch, table, quadrant_mask, offset_shift, max);
    } else if (first == -pitch) {
        sao_edge_class<Sample, W, H, 0, -1>(work, block, pitch, table, quadrant_mask, offset_shift, max);
    } else if (first == -pitch - 1) {
        sao_edge_class<Sample, W, H, -1, -1>(work, block, pitch, table, quadrant_mask, offset_shift, max);
    } else {
        sao_edge_class<Sample, W, H, 1, -1>(work, block, pitch, table, quadrant_mask, offset_shift, max);
    }
}

// The offsets of a line of N positions, one byte lane each, from the line and its two neighbours.
template <class Sample, int N>
__m128i line_offsets(const block_row<Sample, N>& s, const block_row<Sample, N>& a, const block_row<Sample, N>& b,
                     __m128i table) {
    return _mm_shuffle_epi8(table, _mm_add_epi8(edge_sums(s, a, b), _mm_set1_epi8(2)));
}

// Puts the two samples at `p` into 16-bit lane `Lane` (8-bit samples) or 32-bit lane `Lane` (deeper ones).
template <class Sample, int Lane>
__m128i insert_pair(__m128i v, const Sample* p) {
    if constexpr (sizeof(Sample) == 1) {
        std::uint16_t pair;
        std::memcpy(&pair, p, sizeof pair);
        return _mm_insert_epi16(v, pair, Lane);
    } else {
        std::int32_t pair;
        std::memcpy(&pair, p, sizeof pair);
        return _mm_insert_epi32(v, pair, Lane);
    }
}

// Columns c and c + 1 of a block's H rows, each as the first lanes of block_row registers: the pairs of samples
// are gathered a row to a lane, then parted by PSHUFB into the first column's samples in the low half of each
// register and the second's in the high half.
template <class Sample, int H>
void gather_column_pair(const Sample* block, std::ptrdiff_t pitch, int c, block_row<Sample, H>& first,
                        block_row<Sample, H>& second) {
    using column_t = block_row<Sample, H>;
    constexpr int count = column_t::count;
    constexpr int rows_per_register = 8 / static_cast<int>(sizeof(Sample));
    constexpr int registers = (H + rows_per_register - 1) / rows_per_register;
    __m128i pairs[registers] = {};
    static_for<H>([&]<int R>() {
        pairs[R / rows_per_register] =
            insert_pair<Sample, R % rows_per_register>(pairs[R / rows_per_register], block + R * pitch + c);
    });
    const __m128i part = sizeof(Sample) == 1 ? _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15)
                                             : _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    for (__m128i& p : pairs) {
        p = _mm_shuffle_epi8(p, part);
    }
    __m128i firsts[count], seconds[count];
    if constexpr (registers == 1) {
        firsts[0] = pairs[0];
        seconds[0] = _mm_srli_si128(pairs[0], 8);
    } else {
        for (int i = 0; i < count; ++i) {
            firsts[i] = _mm_unpacklo_epi64(pairs[2 * i], pairs[2 * i + 1]);
            seconds[i] = _mm_unpackhi_epi64(pairs[2 * i], pairs[2 * i + 1]);
        }
    }
    first = column_t::from_lanes(firsts);
    second = column_t::from_lanes(seconds);
}

// Columns c and c + 1 of Rows rows as 16-bit words: the pairs are gathered a row to a lane, then each lane is
// split into its two samples.
template <class Sample, int Rows>
void sao_column_pair_sse41(const Sample* columns, std::uint16_t stride, Sample* first, Sample* second) {
    const std::ptrdiff_t pitch = widen(stride);
    constexpr int rows_per_register = 8 / static_cast<int>(sizeof(Sample));
    constexpr int registers = (Rows + rows_per_register - 1) / rows_per_register;
    __m128i pairs[registers] = {};
    static_for<Rows>([&]<int R>() {
        pairs[R / rows_per_register] =
            insert_pair<Sample, R % rows_per_register>(pairs[R / rows_per_register], columns + R * pitch);
    });
    if constexpr (sizeof(Sample) == 1) {
        // A 16-bit lane holds the row's first sample in its low byte.
        constexpr int bytes = std::min(Rows, 8);
        const __m128i zero = _mm_setzero_si128();
        for (int i = 0; i < registers; ++i) {
            store_bytes<bytes>(first + 8 * i, _mm_packus_epi16(_mm_and_si128(pairs[i], _mm_set1_epi16(0xFF)), zero));
            store_bytes<bytes>(second + 8 * i, _mm_packus_epi16(_mm_srli_epi16(pairs[i], 8), zero));
        }
    } else {
        // A 32-bit lane holds the row's first sample in its low half; two registers pack into eight words.
        constexpr int bytes = 2 * std::min(Rows, 8);
        for (int i = 0; i < registers; i += 2) {
            const __m128i low = pairs[i];
            const __m128i high = i + 1 < registers ? pairs[i + 1] : low;
            const __m128i mask = _mm_set1_epi32(0xFFFF);
            store_bytes<bytes>(first + 4 * i, _mm_packus_epi32(_mm_and_si128(low, mask), _mm_and_si128(high, mask)));
            store_bytes<bytes>(second + 4 * i, _mm_packus_epi32(_mm_srli_epi32(low, 16), _mm_srli_epi32(high, 16)));
        }
    }
}

// Byte lanes of a ring row: its first and last lane from the corners' bits, the others from the row's.
template <int W>
__m128i ring_row_lanes(std::uint8_t pieces, std::uint8_t row, std::uint8_t first, std::uint8_t last) {
    __m128i lanes = _mm_set1_epi8(static_cast<char>((pieces & row) != 0 ? -1 : 0));
    lanes = _mm_insert_epi8(lanes, (pieces & first) != 0 ? -1 : 0, 0);
    return _mm_insert_epi8(lanes, (pieces & last) != 0 ? -1 : 0, W - 1);
}

// Ring offsets for the edge class whose first neighbour lies at (Dx, Dy), the second opposite. Every line is
// decided whole, from the block and the saved words; the pieces not to be filtered are masked to 0 afterwards.
template <class Sample, int W, int H, int Dx, int Dy>
void sao_ring_class(std::int8_t* work, const Sample* block, std::ptrdiff_t pitch, const sao_block_ring<Sample>& ring,
                    __m128i table, std::uint8_t pieces) {
    using row_t = block_row<Sample, W>;
    using column_t = block_row<Sample, H>;
    using namespace sao_ring_piece;
    // Row r from -1 to H, moved by `Mx` columns.
    auto row_at = [&]<int Mx>(int r) {
        if (r < 0) {
            return row_t::from_words(ring.above + 1 + Mx);
        }
        if (r >= H) {
            return row_t::from_words(ring.below + 1 + Mx);
        }
        return row_t::load(block + r * pitch).template shifted_in<Mx>(Mx < 0 ? ring.left[r] : ring.right[r]);
    };
    auto ring_row = [&](int r, std::uint8_t row, std::uint8_t first, std::uint8_t last) {
        __m128i offsets = line_offsets(row_at.template operator()<0>(r), row_at.template operator()<Dx>(r + Dy),
                                       row_at.template operator()<-Dx>(r - Dy), table);
        if (pieces != all) {
            offsets = _mm_and_si128(offsets, ring_row_lanes<W>(pieces, row, first, last));
        }
        store_bytes<W>(work + r * W, offsets);
    };
    ring_row(0, top, top_left, top_right);
    ring_row(H - 1, bottom, bottom_left, bottom_right);

    // Columns -1 to 1 and W - 2 to W, lane j holding row j; moving a column by a row moves its lanes.
    column_t columns[6];
    columns[0] = column_t::from_words(ring.left);
    gather_column_pair(block, pitch, 0, columns[1], columns[2]);
    gather_column_pair(block, pitch, W - 2, columns[3], columns[4]);
    columns[5] = column_t::from_words(ring.right);
    auto ring_column = [&](int side, std::uint8_t piece) {
        // columns[centre + dx] is column c + dx of the side's column c.
        const int centre = side == 0 ? 1 : 4;
        __m128i offsets = line_offsets(columns[centre], columns[centre + Dx].template shifted<Dy>(),
                                       columns[centre - Dx].template shifted<-Dy>(), table);
        if ((pieces & piece) == 0) {
            offsets = _mm_setzero_si128();
        }
        std::int8_t* out = work + (side == 0 ? 0 : W - 1);
        static_for<H - 2>(
            [&]<int J>() { out[(J + 1) * W] = static_cast<std::int8_t>(_mm_extract_epi8(offsets, J + 1)); });
    };
    ring_column(0, left);
    ring_column(1, right);
}

template <class Sample, int W, int H>
void sao_ring_sse41(std::int8_t* work, const Sample* block, std::uint16_t stride, const sao_block_ring<Sample>& ring,
                    const std::int8_t* offsets, std::uint8_t edge_class, std::uint8_t pieces) {
    const std::ptrdiff_t pitch = widen(stride);
    const __m128i table = edge_offset_table(offsets);
    switch (edge_class & 3) {
        case 0:
            return sao_ring_class<Sample, W, H, -1, 0>(work, block, pitch, ring, table, pieces);
        case 1:
            return sao_ring_class<Sample, W, H, 0, -1>(work, block, pitch, ring, table, pieces);
        case 2:
            return sao_ring_class<Sample, W, H, -1, -1>(work, block, pitch, ring, table, pieces);
        default:
            return sao_ring_class<Sample, W, H, 1, -1>(work, block, pitch, ring, table, pieces);
    }
}

template <class Sample, int W, int H>
void whole_edge_offset(Sample* block, std::uint16_t stride, const sao_block_ring<Sample>& ring,
                       const std::int8_t* offsets, std::uint8_t edge_class, std::uint8_t offset_shift,
                       sample_bound max) {
    const std::ptrdiff_t pitch = widen(stride);
    const __m128i table = edge_offset_table(offsets);
    const __m128i shift = _mm_cvtsi32_si128(offset_shift);
    // Only 8-bit samples take another path without a scale; 16-bit ones shift by 0 instead.
    const Sample *above = ring.above, *below = ring.below, *left = ring.left, *right = ring.right;
    auto by_class = [&](auto unscaled) {
        constexpr bool u = decltype(unscaled)::value;
        switch (edge_class & 3) {
            case 0:
                return sao_whole_class<Sample, W, H, -1, 0, u>(block, pitch, above, below, left, right, table, shift,
                                                               max);
            case 1:
                return sao_whole_class<Sample, W, H, 0, -1, u>(block, pitch, above, below, left, right, table, shift,
                                                               max);
            case 2:
                return sao_whole_class<Sample, W, H, -1, -1, u>(block, pitch, above, below, left, right, table, shift,
                                                                max);
            default:
                return sao_whole_class<Sample, W, H, 1, -1, u>(block, pitch, above, below, left, right, table, shift,
                                                               max);
        }
    };
    if (sizeof(Sample) == 1 && offset_shift == 0) {
        by_class(std::true_type{});
    } else {
        by_class(std::false_type{});
    }
}

// Lane k of the band's distance (band - first_band) mod 32 from the first of the four offset bands, plus 124,
// indexes the four offsets held in the table's lanes 12 to 15; from a distance of 4 on the index reaches 128,
// whose top bit makes PSHUFB give 0. So the table is one register, built from the offsets' 32-bit word.
template <class Sample, int W, int H>
void band_offset(Sample* block, const std::int8_t* offsets, std::uint8_t first_band, std::uint16_t stride,
                 std::uint8_t quadrant_mask, std::uint8_t offset_shift, int depth) {
    const sample_bound max = bound_of(depth);
    const __m128i band_shift = _mm_cvtsi32_si128(depth - 5);
    constexpr int half = W / 2;
    const std::ptrdiff_t pitch = widen(stride);
    const __m128i table = _mm_slli_si128(load_bytes<4>(offsets), 12);
    const __m128i first = _mm_set1_epi16(first_band);
    const __m128i shift = _mm_cvtsi32_si128(offset_shift);
    const __m128i band_mask = _mm_set1_epi16(31);
    const __m128i table_start = _mm_set1_epi16(124);
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
        if ((quadrant_mask & (1 << quadrant)) == 0) {
            continue;
        }
        const int first_row = quadrant & 2 ? H / 2 : 0;
        const int first_column = quadrant & 1 ? half : 0;
        for (int r = first_row; r < first_row + H / 2; ++r) {
            Sample* p = block + r * pitch + first_column;
            const __m128i s = load_lanes<Sample, half>(p);
            const __m128i distance = _mm_and_si128(_mm_sub_epi16(_mm_srl_epi16(s, band_shift), first), band_mask);
            const __m128i index16 = _mm_add_epi16(distance, table_start);
            const __m128i chosen = _mm_shuffle_epi8(table, _mm_packus_epi16(index16, index16));
            add_offsets<Sample, half>(p, chosen, shift, max);
        }
    }
}

// One build of each 16-bit kernel serves depths 9 to 14; the slots of each depth call it, and the 8-bit slots
// hold their kernel themselves.
template <int W, int H>
struct wide_sao {
    [[gnu::noinline]] static void edge(std::int8_t* work, std::uint16_t* block, const std::uint16_t* a,
                                       const std::int8_t* offsets, std::uint16_t stride, std::uint8_t quadrant_mask,
                                       std::uint8_t offset_shift, int depth) {
        edge_offset<std::uint16_t, W, H>(work, block, a, offsets, stride, quadrant_mask, offset_shift, bound_of(depth));
    }
    [[gnu::noinline]] static void whole(std::uint16_t* block, std::uint16_t stride,
                                        const sao_block_ring<std::uint16_t>& ring, const std::int8_t* offsets,
                                        std::uint8_t edge_class, std::uint8_t offset_shift, int depth) {
        whole_edge_offset<std::uint16_t, W, H>(block, stride, ring, offsets, edge_class, offset_shift, bound_of(depth));
    }
    [[gnu::noinline]] static void band(std::uint16_t* block, const std::int8_t* offsets, std::uint8_t first_band,
                                       std::uint16_t stride, std::uint8_t quadrant_mask, std::uint8_t offset_shift,
                                       int depth) {
        band_offset<std::uint16_t, W, H>(block, offsets, first_band, stride, quadrant_mask, offset_shift, depth);
    }
};

template <int Depth, int W, int H>
void sao_edge_sse41(std::int8_t* work, sample_t<Depth>* block, const sample_t<Depth>* a, const sample_t<Depth>*,
                    const std::int8_t* offsets, std::uint16_t stride, std::uint8_t quadrant_mask,
                    std::uint8_t offset_shift) {
    if constexpr (Depth == 8) {
        edge_offset<std::uint8_t, W, H>(work, block, a, offsets, stride, quadrant_mask, offset_shift, bound_of(8));
    } else {
        wide_sao<W, H>::edge(work, block, a, offsets, stride, quadrant_mask, offset_shift, Depth);
    }
}

template <int Depth, int W, int H>
void sao_whole_sse41(sample_t<Depth>* block, std::uint16_t stride, const sao_block_ring<sample_t<Depth>>& ring,
                     const std::int8_t* offsets, std::uint8_t edge_class, std::uint8_t offset_shift) {
    if constexpr (Depth == 8) {
        whole_edge_offset<std::uint8_t, W, H>(block, stride, ring, offsets, edge_class, offset_shift, bound_of(8));
    } else {
        wide_sao<W, H>::whole(block, stride, ring, offsets, edge_class, offset_shift, Depth);
    }
}

template <int Depth, int H>
void sao_whole_chroma_sse41(sample_t<Depth>* cb, sample_t<Depth>* cr, std::uint16_t stride,
                            const sao_block_ring<sample_t<Depth>>& cb_ring,
                            const sao_block_ring<sample_t<Depth>>& cr_ring, const std::int8_t* offsets,
                            std::uint8_t edge_class, std::uint8_t offset_shift) {
    if constexpr (Depth == 8) {
        if (offset_shift == 0) {
            const std::ptrdiff_t pitch = widen(stride);
            const __m128i table = chroma_edge_offset_table(offsets);
            switch (edge_class & 3) {
                case 0:
                    return sao_whole_chroma_rows<H, -1, 0>(cb, cr, pitch, cb_ring, cr_ring, table);
                case 1:
                    return sao_whole_chroma_rows<H, 0, -1>(cb, cr, pitch, cb_ring, cr_ring, table);
                case 2:
                    return sao_whole_chroma_rows<H, -1, -1>(cb, cr, pitch, cb_ring, cr_ring, table);
                default:
                    return sao_whole_chroma_rows<H, 1, -1>(cb, cr, pitch, cb_ring, cr_ring, table);
            }
        }
    }
    sao_whole_sse41<Depth, 8, H>(cb, stride, cb_ring, offsets, edge_class, offset_shift);
    sao_whole_sse41<Depth, 8, H>(cr, stride, cr_ring, offsets + 4, edge_class, offset_shift);
}

template <int Depth, int W, int H>
void sao_band_sse41(sample_t<Depth>* block, const std::int8_t* offsets, std::uint8_t first_band, std::uint16_t stride,
                    std::uint8_t quadrant_mask, std::uint8_t offset_shift) {
    if constexpr (Depth == 8) {
        band_offset<std::uint8_t, W, H>(block, offsets, first_band, stride, quadrant_mask, offset_shift, 8);
    } else {
        wide_sao<W, H>::band(block, offsets, first_band, stride, quadrant_mask, offset_shift, Depth);
    }
}

}  // namespace

void register_sao_sse41(sao_kernel_table& table) {
    for_each_depth([&]<int Depth>() {
        auto& row = table.row<sample_t<Depth>>(Depth);
        static_for<sao_edge_slot_count>([&]<int J>() {
            row.edge[J] = &sao_edge_sse41<Depth, sao_edge_block_width(J), sao_edge_block_height(J)>;
            row.ring[J] = &sao_ring_sse41<sample_t<Depth>, sao_edge_block_width(J), sao_edge_block_height(J)>;
        });
        static_for<sao_whole_slot_count>([&]<int J>() {
            row.whole[J] = &sao_whole_sse41<Depth, sao_whole_block_width(J), sao_whole_block_height(J)>;
        });
        row.whole_chroma[0] = &sao_whole_chroma_sse41<Depth, sao_whole_chroma_height>;
        row.band[sao_band_slot(sao_full)] = &sao_band_sse41<Depth, 16, 16>;
        row.band[sao_band_slot(sao_half_width)] = &sao_band_sse41<Depth, 8, 16>;
        row.band[sao_band_slot(sao_half_both)] = &sao_band_sse41<Depth, 8, 8>;
        static_for<sao_column_pair_slot_count>(
            [&]<int J>() { row.column_pair[J] = &sao_column_pair_sse41<sample_t<Depth>, sao_column_pair_rows(J)>; });
    });
}

}  // namespace quorvane::dsp
