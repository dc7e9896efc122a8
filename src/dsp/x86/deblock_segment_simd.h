// The SIMD deblocking of four-line segments and of eight-line pairs of them, luma and chroma, at every depth and
// for every set of writable sides, for the SSE2 and SSSE3 files.
//
// The samples p3 .. q3 of the lines are gathered into one register per position, one line per lane (interleaved
// from rows across vertical edges). Lanes are 16 bits wide where every sum of the filters fits them (luma to 11
// bits, chroma at every depth) and 32 bits wide above; a register of 32-bit lanes holds the four lines of one
// segment. The decisions of all segments in a register are made together in its lanes, each from the segment's
// lines 0 and 3 as the portable kernel makes them; the filters run on all lines at once. Only the samples that a
// filter may change, on the sides it may write, are stored back, except that eight lines across a vertical edge
// are written back as whole rows holding their old values elsewhere. Built for SSSE3, absolute values take PABSW and
// PABSD; the results are the same. Positions are walked with compile-time indices (static_for), so that the
// compiler keeps each in a register rather than in an array on the stack.
//
// Included only by files built for an x86 instruction set; everything has internal linkage.
#pragma once

#include <emmintrin.h>
#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "dsp/deblock/deblock_table.h"
#include "dsp/sample.h"
#include "dsp/x86/sse2_memory.h"
#include "dsp/x86/sse2_transpose.h"

namespace quorvane::dsp::x86 {
namespace {

inline __m128i select(__m128i mask, __m128i chosen, __m128i other) {
    return _mm_or_si128(_mm_and_si128(mask, chosen), _mm_andnot_si128(mask, other));
}

// Eight lines in signed 16-bit lanes.
struct word_lanes {
    static __m128i set(int v) { return _mm_set1_epi16(static_cast<std::int16_t>(v)); }
    // Lanes 0 to 3 (the first segment) hold `first`, lanes 4 to 7 `second`.
    static __m128i halves(int first, int second) {
        const auto a = static_cast<std::int16_t>(first);
        const auto b = static_cast<std::int16_t>(second);
        return _mm_set_epi16(b, b, b, b, a, a, a, a);
    }
    static __m128i add(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
    static __m128i sub(__m128i a, __m128i b) { return _mm_sub_epi16(a, b); }
    template <int N>
    static __m128i shr(__m128i v) {
        return _mm_srai_epi16(v, N);
    }
    template <int N>
    static __m128i shl(__m128i v) {
        return _mm_slli_epi16(v, N);
    }
    static __m128i min(__m128i a, __m128i b) { return _mm_min_epi16(a, b); }
    static __m128i max(__m128i a, __m128i b) { return _mm_max_epi16(a, b); }
    static __m128i greater(__m128i a, __m128i b) { return _mm_cmpgt_epi16(a, b); }
#if defined(__SSSE3__)
    static __m128i abs(__m128i v) {
        return _mm_abs_epi16(v);
    }
#else
    static __m128i abs(__m128i v) {
        return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
    }
#endif
    // The last line of each segment (lanes 3 and 7) moved to its first line's lane (0 and 4), zeros elsewhere.
    static __m128i last_line(__m128i v) {
        return _mm_srli_epi64(v, 48);
    }
    // Each segment's first lane copied over all of its lines.
    static __m128i spread_first(__m128i v) {
        return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0), 0);
    }
    // The _mm_movemask_epi8 bits of the segments' first lanes.
    static constexpr int first_lane_bits = 0x0101;
    // From and to the 16-bit lanes that loads and stores use, four lines per position; a pair register holds one
    // position in lanes 0 to 3 and the next in lanes 4 to 7.
    static __m128i widen(__m128i words) {
        return words;
    }
    static __m128i narrow(__m128i v) {
        return v;
    }
    static __m128i low_of_pair(__m128i pair) {
        return pair;
    }
    static __m128i high_of_pair(__m128i pair) {
        return _mm_unpackhi_epi64(pair, pair);
    }
    static __m128i pair_of(__m128i low, __m128i high) {
        return _mm_unpacklo_epi64(low, high);
    }
};

// The four lines of one segment in signed 32-bit lanes.
struct dword_lanes {
    static __m128i set(int v) { return _mm_set1_epi32(v); }
    static __m128i halves(int first, int) { return _mm_set1_epi32(first); }
    static __m128i add(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }
    static __m128i sub(__m128i a, __m128i b) { return _mm_sub_epi32(a, b); }
    template <int N>
    static __m128i shr(__m128i v) {
        return _mm_srai_epi32(v, N);
    }
    template <int N>
    static __m128i shl(__m128i v) {
        return _mm_slli_epi32(v, N);
    }
    static __m128i min(__m128i a, __m128i b) { return select(_mm_cmpgt_epi32(a, b), b, a); }
    static __m128i max(__m128i a, __m128i b) { return select(_mm_cmpgt_epi32(a, b), a, b); }
    static __m128i greater(__m128i a, __m128i b) { return _mm_cmpgt_epi32(a, b); }
#if defined(__SSSE3__)
    static __m128i abs(__m128i v) {
        return _mm_abs_epi32(v);
    }
#else
    static __m128i abs(__m128i v) {
        const __m128i sign = _mm_srai_epi32(v, 31);
        return _mm_sub_epi32(_mm_xor_si128(v, sign), sign);
    }
#endif
    static __m128i last_line(__m128i v) {
        return _mm_srli_si128(v, 12);
    }
    static __m128i spread_first(__m128i v) {
        return _mm_shuffle_epi32(v, 0);
    }
    static constexpr int first_lane_bits = 0x0001;
    // Samples are never negative, so words widen with zeros; results are samples, which the signed pack keeps.
    static __m128i widen(__m128i words) {
        return _mm_unpacklo_epi16(words, _mm_setzero_si128());
    }
    static __m128i narrow(__m128i v) {
        return _mm_packs_epi32(v, v);
    }
    static __m128i low_of_pair(__m128i pair) {
        return _mm_unpacklo_epi16(pair, _mm_setzero_si128());
    }
    static __m128i high_of_pair(__m128i pair) {
        return _mm_unpackhi_epi16(pair, _mm_setzero_si128());
    }
    static __m128i pair_of(__m128i low, __m128i high) {
        return _mm_packs_epi32(low, high);
    }
};

// The lane width that the sums of the luma filters (9 (q0 - p0) - 3 (q1 - p1) + 8, and the strong filter's sums
// of eight weights) need at a depth. The chroma filter fits 16-bit lanes at every depth (see there).
template <int Depth>
using luma_lanes = std::conditional_t<Depth <= 11, word_lanes, dword_lanes>;

// Registers of positions p_(Half-1) .. p0, q0 .. q_(Half-1): index Half - 1 - k holds p_k, Half + k holds q_k.
template <int Half>
struct segment_samples {
    __m128i at[2 * Half];
    __m128i p(int k) const { return at[Half - 1 - k]; }
    __m128i q(int k) const { return at[Half + k]; }
};

// The positions [First, Last] that a kernel writing `Sides` stores: the changed positions of the P side, the Q
// side or both, Half positions in all on each side; p_(Half-1) and q_(Half-1) never change.
template <int Half, int Sides>
inline constexpr int first_stored = (Sides & deblock_p_side) != 0 ? 1 : Half;
template <int Half, int Sides>
inline constexpr int last_stored = (Sides & deblock_q_side) != 0 ? 2 * Half - 2 : Half - 1;

// Four lines across a vertical edge, two positions per register: pairs[i] holds position 2i in 16-bit lanes 0
// to 3 and position 2i + 1 in lanes 4 to 7, line k in lane k of each half.
template <int Half>
void load_column_pairs(const std::uint8_t* q0, std::ptrdiff_t stride, __m128i (&pairs)[Half]) {
    const __m128i zero = _mm_setzero_si128();
    __m128i rows[4];
    for (int i = 0; i < 4; ++i) {
        rows[i] = load_bytes<2 * Half>(q0 - Half + i * stride);
    }
    // Each position's four lines become four adjacent bytes: positions 0 to 3, then 4 to 7.
    const __m128i r01 = _mm_unpacklo_epi8(rows[0], rows[1]);
    const __m128i r23 = _mm_unpacklo_epi8(rows[2], rows[3]);
    const __m128i quads[2] = {_mm_unpacklo_epi16(r01, r23), _mm_unpackhi_epi16(r01, r23)};
    for (int i = 0; i < Half; ++i) {
        pairs[i] = i % 2 == 0 ? _mm_unpacklo_epi8(quads[i / 2], zero) : _mm_unpackhi_epi8(quads[i / 2], zero);
    }
}

template <int Half>
void load_column_pairs(const std::uint16_t* q0, std::ptrdiff_t stride, __m128i (&pairs)[Half]) {
    __m128i rows[4];
    for (int i = 0; i < 4; ++i) {
        rows[i] = load_bytes<4 * Half>(q0 - Half + i * stride);
    }
    // Lines 0 and 1, and 2 and 3, interleaved: positions 0 to 3, then 4 to 7.
    const __m128i a[4] = {_mm_unpacklo_epi16(rows[0], rows[1]), _mm_unpacklo_epi16(rows[2], rows[3]),
                          _mm_unpackhi_epi16(rows[0], rows[1]), _mm_unpackhi_epi16(rows[2], rows[3])};
    for (int i = 0; i < Half; ++i) {
        const int half = i / 2;
        pairs[i] = i % 2 == 0 ? _mm_unpacklo_epi32(a[2 * half], a[2 * half + 1])
                              : _mm_unpackhi_epi32(a[2 * half], a[2 * half + 1]);
    }
}

// Stores positions [First, Last] of the four lines of a luma segment from pairs laid out as load_column_pairs
// reads them.
template <int First, int Last>
void store_column_pairs(std::uint8_t* q0, std::ptrdiff_t stride, const __m128i (&pairs)[4]) {
    // A 4x4 byte transpose turns four positions of four lines (position-major) into four lines of them.
    auto lines_of = [](__m128i quad) {
        const __m128i u = _mm_unpacklo_epi8(quad, _mm_srli_si128(quad, 8));
        return _mm_unpacklo_epi8(u, _mm_srli_si128(u, 8));
    };
    const __m128i left = lines_of(_mm_packus_epi16(pairs[0], pairs[1]));
    const __m128i right = lines_of(_mm_packus_epi16(pairs[2], pairs[3]));
    const __m128i lines01 = _mm_unpacklo_epi32(left, right);
    const __m128i lines23 = _mm_unpackhi_epi32(left, right);
    const __m128i rows[4] = {lines01, _mm_srli_si128(lines01, 8), lines23, _mm_srli_si128(lines23, 8)};
    for (int i = 0; i < 4; ++i) {
        store_prefix<Last - First + 1>(q0 - 4 + i * stride + First, _mm_srli_si128(rows[i], First));
    }
}

template <int First, int Last>
void store_column_pairs(std::uint16_t* q0, std::ptrdiff_t stride, const __m128i (&pairs)[4]) {
    // Positions 0 to 3 of lines 0 and 1 in `near[0]`, of lines 2 and 3 in `near[1]`; positions 4 to 7 in `far`.
    auto lines_of = [](__m128i first, __m128i second, __m128i(&out)[2]) {
        const __m128i c0 = _mm_unpacklo_epi16(first, second);
        const __m128i c1 = _mm_unpackhi_epi16(first, second);
        out[0] = _mm_unpacklo_epi16(c0, c1);
        out[1] = _mm_unpackhi_epi16(c0, c1);
    };
    __m128i near[2];
    __m128i far[2];
    lines_of(pairs[0], pairs[1], near);
    lines_of(pairs[2], pairs[3], far);
    for (int h = 0; h < 2; ++h) {
        const __m128i rows[2] = {_mm_unpacklo_epi64(near[h], far[h]), _mm_unpackhi_epi64(near[h], far[h])};
        for (int i = 0; i < 2; ++i) {
            store_prefix<2 * (Last - First + 1)>(q0 - 4 + (2 * h + i) * stride + First,
                                                 _mm_srli_si128(rows[i], 2 * First));
        }
    }
}

// Loads the 2 * Half positions of four lines across the edge into lanes of L.
template <class L, bool Horizontal, int Half, class Sample>
segment_samples<Half> load_segment(const Sample* q0, std::ptrdiff_t stride) {
    segment_samples<Half> s;
    if constexpr (Horizontal) {
        static_for<2 * Half>([&]<int I>() { s.at[I] = L::widen(load_words<Sample, 4>(q0 + (I - Half) * stride)); });
    } else {
        __m128i pairs[Half];
        load_column_pairs<Half>(q0, stride, pairs);
        static_for<Half>([&]<int I>() {
            s.at[2 * I] = L::low_of_pair(pairs[I]);
            s.at[2 * I + 1] = L::high_of_pair(pairs[I]);
        });
    }
    return s;
}

// Stores positions [First, Last] of the four lines from lanes of L.
template <class L, bool Horizontal, int Half, int First, int Last, class Sample>
void store_segment(Sample* q0, std::ptrdiff_t stride, const segment_samples<Half>& s) {
    if constexpr (Horizontal) {
        static_for<Last - First + 1>(
            [&]<int I>() { store_words<Sample, 4>(q0 + (First + I - Half) * stride, L::narrow(s.at[First + I])); });
    } else {
        static_assert(Half == 4, "chroma stores its two changed positions itself");
        __m128i pairs[4];
        static_for<4>([&]<int I>() { pairs[I] = L::pair_of(s.at[2 * I], s.at[2 * I + 1]); });
        store_column_pairs<First, Last>(q0, stride, pairs);
    }
}

// The eight rows p3 .. q3 of eight lines across a horizontal edge, one line per 16-bit lane.
template <class Sample>
segment_samples<4> load_rows8(const Sample* q0, std::ptrdiff_t stride) {
    segment_samples<4> s;
    static_for<8>([&]<int K>() { s.at[K] = load_words<Sample, 8>(q0 + (K - 4) * stride); });
    return s;
}

// The eight positions p3 .. q3 of eight lines across a vertical edge, one line per 16-bit lane. Bytes are turned
// before they are widened, which takes fewer steps than turning words.
template <class Sample>
segment_samples<4> load_columns8(const Sample* q0, std::ptrdiff_t stride) {
    segment_samples<4> s;
    if constexpr (sizeof(Sample) == 1) {
        __m128i rows[8];
        static_for<8>([&]<int I>() { rows[I] = load8(q0 - 4 + I * stride); });
        __m128i columns[4];
        transpose8x8_bytes(rows, columns);
        const __m128i zero = _mm_setzero_si128();
        static_for<4>([&]<int J>() {
            s.at[2 * J] = _mm_unpacklo_epi8(columns[J], zero);
            s.at[2 * J + 1] = _mm_unpackhi_epi8(columns[J], zero);
        });
    } else {
        static_for<8>([&]<int I>() { s.at[I] = load_words<Sample, 8>(q0 - 4 + I * stride); });
        transpose8x8(s.at);
    }
    return s;
}

// Writes the eight rows p3 .. q3 back whole, the positions outside [First, Last] as they were loaded (`in`): a
// row is one store, and all of it lies in the block of the filter position that owns the edge.
template <int First, int Last, class Sample>
void store_columns8(Sample* q0, std::ptrdiff_t stride, const segment_samples<4>& in, const segment_samples<4>& out) {
    __m128i positions[8];
    static_for<8>([&]<int K>() { positions[K] = K >= First && K <= Last ? out.at[K] : in.at[K]; });
    if constexpr (sizeof(Sample) == 1) {
        // Positions packed two to a register are eight rows of bytes for the same transpose as the load.
        __m128i packed[8];
        static_for<4>([&]<int J>() {
            packed[2 * J] = _mm_packus_epi16(positions[2 * J], positions[2 * J + 1]);
            packed[2 * J + 1] = _mm_srli_si128(packed[2 * J], 8);
        });
        __m128i rows[4];
        transpose8x8_bytes(packed, rows);
        static_for<4>([&]<int J>() {
            store8(q0 - 4 + 2 * J * stride, rows[J]);
            store8(q0 - 4 + (2 * J + 1) * stride, _mm_srli_si128(rows[J], 8));
        });
    } else {
        transpose8x8(positions);
        static_for<8>([&]<int I>() { store_words<Sample, 8>(q0 - 4 + I * stride, positions[I]); });
    }
}

// Writes the four middle positions p1 .. q1 of the eight lines back, those outside [First, Last] as they were
// loaded (`in`): after the normal filter alone, which leaves p3, p2, q2 and q3 as they are, one store of four
// positions a row, from a transpose of four positions instead of eight.
template <int First, int Last, class Sample>
void store_middle_columns8(Sample* q0, std::ptrdiff_t stride, const segment_samples<4>& in,
                           const segment_samples<4>& out) {
    __m128i positions[4];
    static_for<4>([&]<int K>() { positions[K] = K + 2 >= First && K + 2 <= Last ? out.at[K + 2] : in.at[K + 2]; });
    if constexpr (sizeof(Sample) == 1) {
        // p1 and p0 of each line as adjacent bytes, q0 and q1 likewise, then all four as one 32-bit lane a line.
        const __m128i near = _mm_packus_epi16(positions[0], positions[1]);
        const __m128i far = _mm_packus_epi16(positions[2], positions[3]);
        const __m128i near_pairs = _mm_unpacklo_epi8(near, _mm_srli_si128(near, 8));
        const __m128i far_pairs = _mm_unpacklo_epi8(far, _mm_srli_si128(far, 8));
        const __m128i lines[2] = {_mm_unpacklo_epi16(near_pairs, far_pairs), _mm_unpackhi_epi16(near_pairs, far_pairs)};
        static_for<8>([&]<int I>() { store4(q0 - 2 + I * stride, _mm_srli_si128(lines[I / 4], 4 * (I % 4))); });
    } else {
        // p1 and p0 of each line as one 32-bit lane, q0 and q1 likewise, then all four as one 64-bit half a line.
        const __m128i near[2] = {_mm_unpacklo_epi16(positions[0], positions[1]),
                                 _mm_unpackhi_epi16(positions[0], positions[1])};
        const __m128i far[2] = {_mm_unpacklo_epi16(positions[2], positions[3]),
                                _mm_unpackhi_epi16(positions[2], positions[3])};
        static_for<4>([&]<int I>() {
            const __m128i two_lines =
                I % 2 == 0 ? _mm_unpacklo_epi32(near[I / 2], far[I / 2]) : _mm_unpackhi_epi32(near[I / 2], far[I / 2]);
            store8(q0 - 2 + 2 * I * stride, two_lines);
            store8(q0 - 2 + (2 * I + 1) * stride, _mm_srli_si128(two_lines, 8));
        });
    }
}

template <int First, int Last, class Sample>
void store_rows8(Sample* q0, std::ptrdiff_t stride, const segment_samples<4>& s) {
    static_for<Last - First + 1>(
        [&]<int I>() { store_words<Sample, 8>(q0 + (First + I - 4) * stride, s.at[First + I]); });
}

template <class L>
__m128i clamp(__m128i v, __m128i low, __m128i high) {
    return L::max(L::min(v, high), low);
}

// tC, 2 tC, 10 tC and tC / 2 of every lane at a depth; with 16-bit lanes, lanes 0 to 3 hold the first segment's
// lines and lanes 4 to 7 the second's.
template <class L, class Sample>
struct luma_limits {
    __m128i tc;
    __m128i tc2;
    __m128i tc10;
    __m128i half_tc;
    __m128i max;
    luma_limits(int first, int second, int depth)
        : tc(L::halves(first, second)),
          tc2(L::add(tc, tc)),
          tc10(L::add(L::template shl<3>(tc), tc2)),
          half_tc(L::template shr<1>(tc)),
          max(L::set((1 << depth) - 1)) {}
    // A filtered sample clipped to the depth's range. Every store of 8-bit samples packs words to bytes with
    // unsigned saturation, which clips to [0, 255] by itself.
    __m128i clip(__m128i v) const {
        if constexpr (sizeof(Sample) == 1) {
            return v;
        } else {
            return clamp<L>(v, _mm_setzero_si128(), max);
        }
    }
};

// The decisions of H.265 8.7.2.5.3 for every segment in the register at once, each read from the segment's first
// and last line, as lane masks spread over all lines of their segment; `filtered` and `strong` also as the
// _mm_movemask_epi8 bits of the segments' first lanes. dp and dq hold |p2 - 2 p1 + p0| and |q2 - 2 q1 + q0| of
// every line, tc and beta the scaled thresholds of each segment's lines.
struct luma_decisions {
    __m128i normal;  // filtered, not strongly
    __m128i strong;
    __m128i modify_p1;
    __m128i modify_q1;
    int filtered_bits;
    int strong_bits;
};

template <class L>
luma_decisions decide_luma(const segment_samples<4>& s, __m128i dp, __m128i dq, __m128i tc, __m128i beta) {
    auto ends = [](__m128i v) { return L::add(v, L::last_line(v)); };
    const __m128i d = L::add(dp, dq);
    const __m128i filtered = L::greater(beta, ends(d));
    // dSam (H.265 8.7.2.5.6) must hold on both decision lines.
    const __m128i flatness = L::add(L::abs(L::sub(s.p(3), s.p(0))), L::abs(L::sub(s.q(0), s.q(3))));
    const __m128i step = L::abs(L::sub(s.p(0), s.q(0)));
    const __m128i tc_step =
        L::template shr<1>(L::add(L::add(L::template shl<2>(tc), tc), L::set(1)));  // (5 tC + 1) >> 1
    const __m128i strong_line = _mm_and_si128(_mm_and_si128(L::greater(L::template shr<2>(beta), L::add(d, d)),
                                                            L::greater(L::template shr<3>(beta), flatness)),
                                              L::greater(tc_step, step));
    const __m128i strong = _mm_and_si128(_mm_and_si128(strong_line, L::last_line(strong_line)), filtered);
    const __m128i side_threshold = L::template shr<3>(L::add(beta, L::template shr<1>(beta)));
    luma_decisions decisions;
    decisions.filtered_bits = _mm_movemask_epi8(filtered) & L::first_lane_bits;
    decisions.strong_bits = _mm_movemask_epi8(strong) & L::first_lane_bits;
    decisions.strong = L::spread_first(strong);
    decisions.normal = _mm_andnot_si128(decisions.strong, L::spread_first(filtered));
    decisions.modify_p1 = L::spread_first(L::greater(side_threshold, ends(dp)));
    decisions.modify_q1 = L::spread_first(L::greater(side_threshold, ends(dq)));
    return decisions;
}

// The strong filter of every lane, each result within 2 tC of the sample it replaces.
template <class L>
segment_samples<4> strong_filtered(const segment_samples<4>& in, __m128i tc2) {
    const __m128i four = L::set(4);
    const __m128i two = L::set(2);
    auto limited = [&](__m128i input, __m128i value) {
        return clamp<L>(value, L::sub(input, tc2), L::add(input, tc2));
    };
    segment_samples<4> out = in;
    // The filter is symmetric: the near side x0 .. x3 against the far side's y0, y1.
    auto filter_side = [&](int k0, int k1, int k2, __m128i x0, __m128i x1, __m128i x2, __m128i x3, __m128i y0,
                           __m128i y1) {
        const __m128i inner = L::add(L::add(x1, x0), y0);  // x1 + x0 + y0
        // (x2 + 2 x1 + 2 x0 + 2 y0 + y1 + 4) >> 3, (x2 + x1 + x0 + y0 + 2) >> 2, (2 x3 + 3 x2 + x1 + x0 + y0 + 4) >> 3
        const __m128i new0 = L::template shr<3>(L::add(L::add(L::add(inner, inner), L::add(x2, y1)), four));
        const __m128i new1 = L::template shr<2>(L::add(L::add(inner, x2), two));
        const __m128i new2 =
            L::template shr<3>(L::add(L::add(L::add(L::add(x3, x3), L::add(L::add(x2, x2), x2)), inner), four));
        out.at[k0] = limited(x0, new0);
        out.at[k1] = limited(x1, new1);
        out.at[k2] = limited(x2, new2);
    };
    filter_side(3, 2, 1, in.p(0), in.p(1), in.p(2), in.p(3), in.q(0), in.q(1));
    filter_side(4, 5, 6, in.q(0), in.q(1), in.q(2), in.q(3), in.p(0), in.p(1));
    return out;
}

// The normal filter of every lane; p1 and q1 change only in the lanes of `modify_p1` and `modify_q1`.
template <class L, class Sample>
segment_samples<4> normal_filtered(const segment_samples<4>& in, const luma_limits<L, Sample>& limits,
                                   __m128i modify_p1, __m128i modify_q1) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i p0 = in.p(0), p1 = in.p(1), p2 = in.p(2);
    const __m128i q0 = in.q(0), q1 = in.q(1), q2 = in.q(2);
    // (9 (q0 - p0) - 3 (q1 - p1) + 8) >> 4
    const __m128i d0 = L::sub(q0, p0);
    const __m128i d1 = L::sub(q1, p1);
    __m128i delta =
        L::template shr<4>(L::add(L::sub(L::add(L::template shl<3>(d0), d0), L::add(L::add(d1, d1), d1)), L::set(8)));
    // Lines whose |delta| reaches 10 tC keep every sample.
    const __m128i filtered = L::greater(limits.tc10, L::abs(delta));
    delta = clamp<L>(delta, L::sub(zero, limits.tc), limits.tc);
    const __m128i minus_half_tc = L::sub(zero, limits.half_tc);
    const __m128i one = L::set(1);
    segment_samples<4> out = in;
    out.at[3] = select(filtered, limits.clip(L::add(p0, delta)), p0);
    out.at[4] = select(filtered, limits.clip(L::sub(q0, delta)), q0);
    // The second sample of a side: ((x2 + x0 + 1) >> 1) - x1 + d) >> 1 limited to tC / 2, d = delta on the P
    // side and -delta on the Q side.
    auto second_sample = [&](__m128i x0, __m128i x1, __m128i x2, __m128i d, __m128i modify) {
        const __m128i average = L::template shr<1>(L::add(L::add(x2, x0), one));
        const __m128i change =
            clamp<L>(L::template shr<1>(L::add(L::sub(average, x1), d)), minus_half_tc, limits.half_tc);
        return select(_mm_and_si128(filtered, modify), limits.clip(L::add(x1, change)), x1);
    };
    out.at[2] = second_sample(p0, p1, p2, delta, modify_p1);
    out.at[5] = second_sample(q0, q1, q2, L::sub(zero, delta), modify_q1);
    return out;
}

template <class L>
__m128i second_differences(__m128i x0, __m128i x1, __m128i x2) {
    return L::abs(L::add(L::sub(x2, L::add(x1, x1)), x0));
}

// The lanes of `lanes` taken from `filtered`; all of them when `whole`, where every segment in use chose it.
template <int First, int Last>
void take_lanes(segment_samples<4>& out, const segment_samples<4>& filtered, __m128i lanes, bool whole) {
    static_for<Last - First + 1>([&]<int I>() {
        out.at[First + I] = whole ? filtered.at[First + I] : select(lanes, filtered.at[First + I], out.at[First + I]);
    });
}

// What filter_luma_lanes did to the lanes: nothing, the normal filter alone (p2 and q2 unchanged), or the strong
// filter in some segment.
enum class luma_outcome { unfiltered, normal_only, strong };

// Every segment in the lanes of L decided at once and filtered by the filter it chose. `used_bits` are the first
// lane bits (see luma_decisions) of the segments that hold lines of the edge.
template <class L, class Sample>
luma_outcome filter_luma_lanes(segment_samples<4>& s, const luma_limits<L, Sample>& limits, __m128i beta,
                               int used_bits) {
    const __m128i dp = second_differences<L>(s.p(0), s.p(1), s.p(2));
    const __m128i dq = second_differences<L>(s.q(0), s.q(1), s.q(2));
    const luma_decisions decisions = decide_luma<L>(s, dp, dq, limits.tc, beta);
    const int filtered = decisions.filtered_bits & used_bits;
    if (filtered == 0) {
        return luma_outcome::unfiltered;
    }
    const int strong = decisions.strong_bits & used_bits;
    const int normal = filtered & ~strong;
    segment_samples<4> out = s;
    if (normal != 0) {
        take_lanes<1, 6>(out, normal_filtered(s, limits, decisions.modify_p1, decisions.modify_q1), decisions.normal,
                         normal == used_bits);
    }
    if (strong != 0) {
        take_lanes<1, 6>(out, strong_filtered<L>(s, limits.tc2), decisions.strong, strong == used_bits);
    }
    s = out;
    return strong != 0 ? luma_outcome::strong : luma_outcome::normal_only;
}

// The kernels are built once for 8-bit samples and, with the depth as an argument, once for each lane width of
// 16-bit samples: 16-bit lanes serve depths 9 to 11 and 32-bit lanes depths 12 to 14 (see the slots at the end).
template <class Sample, class L, bool Horizontal, int Sides>
void luma_segment(Sample* q0, std::int32_t stride, std::uint16_t tc_table_value, std::uint16_t beta_table_value,
                  int depth) {
    const std::ptrdiff_t pitch = stride;
    segment_samples<4> s = load_segment<L, Horizontal, 4>(q0, pitch);
    const int tc = tc_table_value << (depth - 8);
    const luma_limits<L, Sample> limits(tc, tc, depth);
    // Only the first segment's lanes hold lines of this edge.
    if (filter_luma_lanes(s, limits, L::set(beta_table_value << (depth - 8)), L::first_lane_bits & 0xFF) ==
        luma_outcome::unfiltered) {
        return;
    }
    store_segment<L, Horizontal, 4, first_stored<4, Sides>, last_stored<4, Sides>>(q0, pitch, s);
}

// Two segments along one edge, lines 0 to 3 and 4 to 7. In 16-bit lanes both fill one pass, each half with its
// own decisions and the filter it chose; across a vertical edge the eight rows are turned into positions and back
// by 8x8 transposes. In 32-bit lanes the halves are two segments one after the other.
template <class Sample, class L, bool Horizontal, int Sides>
void luma_segment_pair(Sample* q0, std::int32_t stride, std::uint16_t tc0_table_value, std::uint16_t beta0_table_value,
                       std::uint16_t tc1_table_value, std::uint16_t beta1_table_value, int depth) {
    const std::ptrdiff_t pitch = stride;
    if constexpr (!std::is_same_v<L, word_lanes>) {
        luma_segment<Sample, L, Horizontal, Sides>(q0, stride, tc0_table_value, beta0_table_value, depth);
        luma_segment<Sample, L, Horizontal, Sides>(q0 + (Horizontal ? 4 : 4 * pitch), stride, tc1_table_value,
                                                   beta1_table_value, depth);
    } else {
        const int scale = depth - 8;
        const segment_samples<4> s = Horizontal ? load_rows8(q0, pitch) : load_columns8(q0, pitch);
        const luma_limits<L, Sample> limits(tc0_table_value << scale, tc1_table_value << scale, depth);
        segment_samples<4> out = s;
        const luma_outcome outcome = filter_luma_lanes(
            out, limits, L::halves(beta0_table_value << scale, beta1_table_value << scale), L::first_lane_bits);
        constexpr int first = first_stored<4, Sides>, last = last_stored<4, Sides>;
        // The normal filter changes p1 .. q1 at most.
        constexpr int first_normal = first < 2 ? 2 : first, last_normal = last > 5 ? 5 : last;
        if (outcome == luma_outcome::unfiltered) {
            return;
        }
        if constexpr (Horizontal) {
            if (outcome == luma_outcome::normal_only) {
                store_rows8<first_normal, last_normal>(q0, pitch, out);
            } else {
                store_rows8<first, last>(q0, pitch, out);
            }
        } else {
            if (outcome == luma_outcome::normal_only) {
                store_middle_columns8<first_normal, last_normal>(q0, pitch, s, out);
            } else {
                store_columns8<first, last>(q0, pitch, s, out);
            }
        }
    }
}

template <class Sample, bool Horizontal, int Sides>
void chroma_segment(Sample* q0, std::int32_t stride, std::uint16_t tc_table_value, int depth) {
    using L = word_lanes;
    const std::ptrdiff_t pitch = stride;
    segment_samples<2> s = load_segment<L, Horizontal, 2>(q0, pitch);
    const __m128i tc = L::set(tc_table_value << (depth - 8));
    const __m128i zero = _mm_setzero_si128();
    const __m128i max = L::set((1 << depth) - 1);
    const __m128i p0 = s.p(0), p1 = s.p(1), q0v = s.q(0), q1 = s.q(1);
    // (4 (q0 - p0) + p1 - q1 + 4) >> 3 as ((q0 - p0) + ((p1 - q1 + 4) >> 2)) >> 1: flooring by 4 and then by 2
    // is flooring by 8, and the multiple of 4 passes the first floor whole. No step leaves 16 bits at 14 bits.
    const __m128i quarter = L::template shr<2>(L::add(L::sub(p1, q1), L::set(4)));
    const __m128i delta = clamp<L>(L::template shr<1>(L::add(L::sub(q0v, p0), quarter)), L::sub(zero, tc), tc);
    s.at[1] = clamp<L>(L::add(p0, delta), zero, max);
    s.at[2] = clamp<L>(L::sub(q0v, delta), zero, max);
    if constexpr (Horizontal) {
        store_segment<L, Horizontal, 2, first_stored<2, Sides>, last_stored<2, Sides>>(q0, pitch, s);
    } else {
        // Across a vertical edge only p0 and q0 of each row change: the four lines of each go through a small
        // buffer to their rows, which costs less than turning the four positions back into rows.
        alignas(16) Sample p0_out[8];
        alignas(16) Sample q0_out[8];
        store_words<Sample, 8>(p0_out, s.at[1]);
        store_words<Sample, 8>(q0_out, s.at[2]);
        for (int i = 0; i < 4; ++i) {
            if constexpr ((Sides & deblock_p_side) != 0) {
                q0[i * pitch - 1] = p0_out[i];
            }
            if constexpr ((Sides & deblock_q_side) != 0) {
                q0[i * pitch] = q0_out[i];
            }
        }
    }
}

// The chroma filter of every lane: p0 and q0 of eight lines, each half of the register with its own tC.
inline void chroma_filtered(__m128i& p0, __m128i& q0, __m128i p1, __m128i q1, __m128i tc, __m128i max) {
    using L = word_lanes;
    const __m128i zero = _mm_setzero_si128();
    // As in deblock_chroma_simd: (4 (q0 - p0) + p1 - q1 + 4) >> 3 in steps that stay within 16 bits.
    const __m128i quarter = L::template shr<2>(L::add(L::sub(p1, q1), L::set(4)));
    const __m128i delta = clamp<L>(L::template shr<1>(L::add(L::sub(q0, p0), quarter)), L::sub(zero, tc), tc);
    p0 = clamp<L>(L::add(p0, delta), zero, max);
    q0 = clamp<L>(L::sub(q0, delta), zero, max);
}

// Two chroma segments along one edge, lines 0 to 3 and 4 to 7, in one pass of 16-bit lanes. Across a vertical edge
// the four positions of the eight rows are turned into registers and p0 and q0 go back to their rows as adjacent
// pairs, one store a row.
template <class Sample, bool Horizontal, int Sides>
void chroma_segment_pair(Sample* q0, std::int32_t stride, std::uint16_t tc0_table_value, std::uint16_t tc1_table_value,
                         int depth) {
    using sample = Sample;
    const std::ptrdiff_t pitch = stride;
    const __m128i tc = word_lanes::halves(tc0_table_value << (depth - 8), tc1_table_value << (depth - 8));
    const __m128i max = word_lanes::set((1 << depth) - 1);
    if constexpr (Horizontal) {
        __m128i p0 = load_words<sample, 8>(q0 - pitch), q0v = load_words<sample, 8>(q0);
        chroma_filtered(p0, q0v, load_words<sample, 8>(q0 - 2 * pitch), load_words<sample, 8>(q0 + pitch), tc, max);
        if constexpr ((Sides & deblock_p_side) != 0) {
            store_words<sample, 8>(q0 - pitch, p0);
        }
        if constexpr ((Sides & deblock_q_side) != 0) {
            store_words<sample, 8>(q0, q0v);
        }
    } else {
        // Row i holds p1, p0, q0, q1 of line i in lanes 0 to 3; interleaving turns them into one register per
        // position, line i in lane i.
        __m128i rows[8];
        static_for<8>([&]<int I>() { rows[I] = load_words<sample, 4>(q0 - 2 + I * pitch); });
        __m128i quads[4];
        static_for<4>([&]<int I>() { quads[I] = _mm_unpacklo_epi16(rows[2 * I], rows[2 * I + 1]); });
        const __m128i near_lo = _mm_unpacklo_epi32(quads[0], quads[1]), far_lo = _mm_unpackhi_epi32(quads[0], quads[1]);
        const __m128i near_hi = _mm_unpacklo_epi32(quads[2], quads[3]), far_hi = _mm_unpackhi_epi32(quads[2], quads[3]);
        __m128i p0 = _mm_unpackhi_epi64(near_lo, near_hi), q0v = _mm_unpacklo_epi64(far_lo, far_hi);
        chroma_filtered(p0, q0v, _mm_unpacklo_epi64(near_lo, near_hi), _mm_unpackhi_epi64(far_lo, far_hi), tc, max);
        if constexpr (Sides == deblock_both_sides) {
            if constexpr (sizeof(sample) == 1) {
                // p0 and q0 of line i as the bytes of 16-bit lane i.
                const __m128i pairs = _mm_unpacklo_epi8(_mm_packus_epi16(p0, p0), _mm_packus_epi16(q0v, q0v));
                static_for<8>([&]<int I>() {
                    const auto two = static_cast<std::uint16_t>(_mm_extract_epi16(pairs, I));
                    std::memcpy(q0 + I * pitch - 1, &two, sizeof two);
                });
            } else {
                const __m128i pairs[2] = {_mm_unpacklo_epi16(p0, q0v), _mm_unpackhi_epi16(p0, q0v)};
                static_for<8>([&]<int I>() {
                    const auto two =
                        static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(pairs[I / 4], 4 * (I % 4))));
                    std::memcpy(q0 + I * pitch - 1, &two, sizeof two);
                });
            }
        } else {
            // One writable side: one sample a row.
            const __m128i kept = (Sides & deblock_p_side) != 0 ? p0 : q0v;
            sample* column = (Sides & deblock_p_side) != 0 ? q0 - 1 : q0;
            static_for<8>([&]<int I>() { column[I * pitch] = static_cast<sample>(_mm_extract_epi16(kept, I)); });
        }
    }
}

// The builds of 16-bit samples, each serving the depths of its lane width with the depth as an argument.
template <class L, bool Horizontal, int Sides>
struct wide_deblock {
    [[gnu::noinline, gnu::flatten]] static void luma(std::uint16_t* q0, std::int32_t stride, std::uint16_t tc,
                                                     std::uint16_t beta, int depth) {
        luma_segment<std::uint16_t, L, Horizontal, Sides>(q0, stride, tc, beta, depth);
    }
    [[gnu::noinline, gnu::flatten]] static void luma_pair(std::uint16_t* q0, std::int32_t stride, std::uint16_t tc0,
                                                          std::uint16_t beta0, std::uint16_t tc1, std::uint16_t beta1,
                                                          int depth) {
        luma_segment_pair<std::uint16_t, L, Horizontal, Sides>(q0, stride, tc0, beta0, tc1, beta1, depth);
    }
    [[gnu::noinline, gnu::flatten]] static void chroma(std::uint16_t* q0, std::int32_t stride, std::uint16_t tc,
                                                       int depth) {
        chroma_segment<std::uint16_t, Horizontal, Sides>(q0, stride, tc, depth);
    }
    [[gnu::noinline, gnu::flatten]] static void chroma_pair(std::uint16_t* q0, std::int32_t stride, std::uint16_t tc0,
                                                            std::uint16_t tc1, int depth) {
        chroma_segment_pair<std::uint16_t, Horizontal, Sides>(q0, stride, tc0, tc1, depth);
    }
};

// The slots of each depth: the 8-bit kernels inline their build, the others call the build of their lanes.
// Chroma fits 16-bit lanes at every depth, so one build serves all six.
template <int Depth, bool Horizontal, int Sides>
[[gnu::flatten]] void deblock_luma_simd(sample_t<Depth>* q0, std::int32_t stride, std::uint16_t tc_table_value,
                                        std::uint16_t beta_table_value) {
    if constexpr (Depth == 8) {
        luma_segment<std::uint8_t, word_lanes, Horizontal, Sides>(q0, stride, tc_table_value, beta_table_value, 8);
    } else {
        wide_deblock<luma_lanes<Depth>, Horizontal, Sides>::luma(q0, stride, tc_table_value, beta_table_value, Depth);
    }
}

template <int Depth, bool Horizontal, int Sides>
[[gnu::flatten]] void deblock_luma_pair_simd(sample_t<Depth>* q0, std::int32_t stride, std::uint16_t tc0_table_value,
                                             std::uint16_t beta0_table_value, std::uint16_t tc1_table_value,
                                             std::uint16_t beta1_table_value) {
    if constexpr (Depth == 8) {
        luma_segment_pair<std::uint8_t, word_lanes, Horizontal, Sides>(q0, stride, tc0_table_value, beta0_table_value,
                                                                       tc1_table_value, beta1_table_value, 8);
    } else {
        wide_deblock<luma_lanes<Depth>, Horizontal, Sides>::luma_pair(q0, stride, tc0_table_value, beta0_table_value,
                                                                      tc1_table_value, beta1_table_value, Depth);
    }
}

template <int Depth, bool Horizontal, int Sides>
[[gnu::flatten]] void deblock_chroma_simd(sample_t<Depth>* q0, std::int32_t stride, std::uint16_t tc_table_value) {
    if constexpr (Depth == 8) {
        chroma_segment<std::uint8_t, Horizontal, Sides>(q0, stride, tc_table_value, 8);
    } else {
        wide_deblock<word_lanes, Horizontal, Sides>::chroma(q0, stride, tc_table_value, Depth);
    }
}

template <int Depth, bool Horizontal, int Sides>
[[gnu::flatten]] void deblock_chroma_pair_simd(sample_t<Depth>* q0, std::int32_t stride, std::uint16_t tc0_table_value,
                                               std::uint16_t tc1_table_value) {
    if constexpr (Depth == 8) {
        chroma_segment_pair<std::uint8_t, Horizontal, Sides>(q0, stride, tc0_table_value, tc1_table_value, 8);
    } else {
        wide_deblock<word_lanes, Horizontal, Sides>::chroma_pair(q0, stride, tc0_table_value, tc1_table_value, Depth);
    }
}

// Stores the kernels of this file's instruction set into every slot of `table`.
inline void fill_deblock_table(deblock_kernel_table& table) {
    for_each_depth([&]<int Depth>() {
        auto& row = table.row<sample_t<Depth>>(Depth);
        static_for<3>([&]<int I>() {
            constexpr int sides = I + 1;
            row.luma[deblock_vertical_edge][sides] = &deblock_luma_simd<Depth, false, sides>;
            row.luma[deblock_horizontal_edge][sides] = &deblock_luma_simd<Depth, true, sides>;
            row.luma_pair[deblock_vertical_edge][sides] = &deblock_luma_pair_simd<Depth, false, sides>;
            row.luma_pair[deblock_horizontal_edge][sides] = &deblock_luma_pair_simd<Depth, true, sides>;
            row.chroma[deblock_vertical_edge][sides] = &deblock_chroma_simd<Depth, false, sides>;
            row.chroma[deblock_horizontal_edge][sides] = &deblock_chroma_simd<Depth, true, sides>;
            row.chroma_pair[deblock_vertical_edge][sides] = &deblock_chroma_pair_simd<Depth, false, sides>;
            row.chroma_pair[deblock_horizontal_edge][sides] = &deblock_chroma_pair_simd<Depth, true, sides>;
        });
    });
}

}  // namespace
}  // namespace quorvane::dsp::x86
