// The 8-bit luma deblocking of four-line segments, and of horizontal-edge pairs of them, whose both sides may
// change, for the SSE2 and SSSE3 files.
//
// The samples p3 .. q3 of the four lines are gathered into one register per position, the lines in 16-bit lanes
// 0 to 3 (a transpose for vertical edges). The decisions read lines 0 and 3 from those registers exactly as the
// portable kernel does; the filters run on the four lines at once. Only the samples a filter may change are
// stored back. Built for SSSE3, absolute values take PABSW; the results are the same.
//
// Included only by files built for an x86 instruction set; everything has internal linkage.
#pragma once

#include <emmintrin.h>
#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif

#include <cstddef>
#include <cstdint>

#include "dsp/sample.h"
#include "dsp/x86/sse2_memory.h"
#include "dsp/x86/sse2_transpose.h"

namespace quorvane::dsp::x86 {
namespace {

// Registers of positions p_(Half-1) .. p0, q0 .. q_(Half-1): index Half - 1 - k holds p_k, Half + k holds q_k.
template <int Half>
struct segment_samples {
    __m128i at[2 * Half];
    __m128i p(int k) const { return at[Half - 1 - k]; }
    __m128i q(int k) const { return at[Half + k]; }
};

// Loads the 2 * Half positions of four lines across the edge.
template <bool Horizontal, int Half>
segment_samples<Half> load_segment(const std::uint8_t* q0, std::ptrdiff_t stride) {
    segment_samples<Half> s;
    const __m128i zero = _mm_setzero_si128();
    if constexpr (Horizontal) {
        static_for<2 * Half>([&]<int I>() { s.at[I] = _mm_unpacklo_epi8(load4(q0 + (I - Half) * stride), zero); });
    } else {
        // Line i is row i: interleave the rows so that each position's four lines are four adjacent bytes.
        __m128i rows[4];
        for (int i = 0; i < 4; ++i) {
            rows[i] = load_bytes<2 * Half>(q0 - Half + i * stride);
        }
        const __m128i r01 = _mm_unpacklo_epi8(rows[0], rows[1]);
        const __m128i r23 = _mm_unpacklo_epi8(rows[2], rows[3]);
        const __m128i first = _mm_unpacklo_epi16(r01, r23);   // positions 0 to 3
        const __m128i second = _mm_unpackhi_epi16(r01, r23);  // positions 4 to 7
        static_for<2 * Half>(
            [&]<int I>() { s.at[I] = _mm_unpacklo_epi8(_mm_srli_si128(I < 4 ? first : second, 4 * (I % 4)), zero); });
    }
    return s;
}

// Stores positions [First, Last] of the four lines.
template <bool Horizontal, int Half, int First, int Last>
void store_segment(std::uint8_t* q0, std::ptrdiff_t stride, const segment_samples<Half>& s) {
    constexpr int count = Last - First + 1;
    if constexpr (Horizontal) {
        static_for<count>([&]<int I>() {
            const __m128i v = s.at[First + I];
            store4(q0 + (First + I - Half) * stride, _mm_packus_epi16(v, v));
        });
    } else {
        // Back to rows: the inverse of the interleave of load_segment, over eight positions.
        __m128i bytes[8];
        for (int i = 0; i < 8; ++i) {
            bytes[i] = i < 2 * Half ? _mm_packus_epi16(s.at[i], s.at[i]) : _mm_setzero_si128();
        }
        const __m128i u0 =
            _mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes[0], bytes[1]), _mm_unpacklo_epi8(bytes[2], bytes[3]));
        const __m128i u1 =
            _mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes[4], bytes[5]), _mm_unpacklo_epi8(bytes[6], bytes[7]));
        const __m128i lines01 = _mm_unpacklo_epi32(u0, u1);
        const __m128i lines23 = _mm_unpackhi_epi32(u0, u1);
        const __m128i lines[4] = {lines01, _mm_srli_si128(lines01, 8), lines23, _mm_srli_si128(lines23, 8)};
        for (int i = 0; i < 4; ++i) {
            std::uint8_t* row = q0 - Half + i * stride;
            const __m128i v = _mm_srli_si128(lines[i], First);
            if constexpr (count == 6) {
                store4(row + First, v);
                store2(row + First + 4, _mm_srli_si128(v, 4));
            } else {
                static_assert(count == 2);
                store2(row + First, v);
            }
        }
    }
}

// The same for 16-bit samples: the positions of four lines are the first four lanes of a transpose.
template <bool Horizontal, int Half>
segment_samples<Half> load_segment(const std::uint16_t* q0, std::ptrdiff_t stride) {
    segment_samples<Half> s;
    if constexpr (Horizontal) {
        for (int i = 0; i < 2 * Half; ++i) {
            s.at[i] = load8(q0 + (i - Half) * stride);
        }
    } else {
        __m128i rows[8] = {};
        for (int i = 0; i < 4; ++i) {
            rows[i] = load_bytes<4 * Half>(q0 - Half + i * stride);
        }
        transpose8x8(rows);
        for (int i = 0; i < 2 * Half; ++i) {
            s.at[i] = rows[i];
        }
    }
    return s;
}

template <bool Horizontal, int Half, int First, int Last>
void store_segment(std::uint16_t* q0, std::ptrdiff_t stride, const segment_samples<Half>& s) {
    constexpr int count = Last - First + 1;
    if constexpr (Horizontal) {
        for (int i = First; i <= Last; ++i) {
            store8(q0 + (i - Half) * stride, s.at[i]);
        }
    } else {
        __m128i rows[8] = {};
        for (int i = 0; i < 2 * Half; ++i) {
            rows[i] = s.at[i];
        }
        transpose8x8(rows);
        for (int i = 0; i < 4; ++i) {
            std::uint16_t* row = q0 - Half + i * stride;
            const __m128i v = _mm_srli_si128(rows[i], 2 * First);
            if constexpr (count == 6) {
                store8(row + First, v);
                store4(row + First + 4, _mm_srli_si128(v, 8));
            } else {
                static_assert(count == 2);
                store4(row + First, v);
            }
        }
    }
}

#if defined(__SSSE3__)
inline __m128i abs16(__m128i v) {
    return _mm_abs_epi16(v);
}
#else
inline __m128i abs16(__m128i v) {
    return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}
#endif

inline __m128i clamp16(__m128i v, __m128i low, __m128i high) {
    return _mm_max_epi16(_mm_min_epi16(v, high), low);
}

// Lane `line` of a register of 16-bit lanes.
template <int Line>
int lane(__m128i v) {
    return static_cast<std::int16_t>(_mm_extract_epi16(v, Line));
}

// tC, 2 tC, 10 tC and tC / 2 of every lane: lanes 0 to 3 hold the first segment's lines, lanes 4 to 7 the
// second's.
struct luma_limits {
    __m128i tc;
    __m128i tc2;
    __m128i tc10;
    __m128i half_tc;
    __m128i max;  // the largest sample
    luma_limits(int first, int second, int max_sample)
        : tc(halves(first, second)),
          tc2(halves(2 * first, 2 * second)),
          tc10(halves(10 * first, 10 * second)),
          half_tc(halves(first >> 1, second >> 1)),
          max(halves(max_sample, max_sample)) {}
    static __m128i halves(int first, int second) {
        const auto a = static_cast<std::int16_t>(first);
        const auto b = static_cast<std::int16_t>(second);
        return _mm_set_epi16(b, b, b, b, a, a, a, a);
    }
};

// All ones in the lanes of each segment whose flag is set.
inline __m128i half_mask(bool first, bool second) {
    return luma_limits::halves(first ? -1 : 0, second ? -1 : 0);
}

inline __m128i select(__m128i mask, __m128i chosen, __m128i other) {
    return _mm_or_si128(_mm_and_si128(mask, chosen), _mm_andnot_si128(mask, other));
}

// The decisions of H.265 8.7.2.5.3 for the segment of lines First to First + 3, read from its first and last
// line; dp and dq hold |p2 - 2 p1 + p0| and |q2 - 2 q1 + q0| of every line.
struct luma_decision {
    bool filter;
    bool strong;
    bool modify_p1;
    bool modify_q1;
};

template <int First>
luma_decision decide_luma(const segment_samples<4>& s, __m128i dp, __m128i dq, int tc, int beta) {
    constexpr int last = First + 3;
    const int dp0 = lane<First>(dp), dq0 = lane<First>(dq), dp3 = lane<last>(dp), dq3 = lane<last>(dq);
    if (dp0 + dq0 + dp3 + dq3 >= beta) {
        return {false, false, false, false};
    }
    const __m128i flatness = _mm_add_epi16(abs16(_mm_sub_epi16(s.p(3), s.p(0))), abs16(_mm_sub_epi16(s.q(0), s.q(3))));
    const __m128i step = abs16(_mm_sub_epi16(s.p(0), s.q(0)));
    auto strong = [&](int dp_line, int dq_line, int flat, int across) {
        return 2 * (dp_line + dq_line) < (beta >> 2) && flat < (beta >> 3) && across < ((5 * tc + 1) >> 1);
    };
    const int side_threshold = (beta + (beta >> 1)) >> 3;
    return {true,
            strong(dp0, dq0, lane<First>(flatness), lane<First>(step)) &&
                strong(dp3, dq3, lane<last>(flatness), lane<last>(step)),
            dp0 + dp3 < side_threshold, dq0 + dq3 < side_threshold};
}

// The strong filter of every lane, each result within 2 tC of the sample it replaces.
inline segment_samples<4> strong_filtered(const segment_samples<4>& in, __m128i tc2) {
    const __m128i four = _mm_set1_epi16(4);
    const __m128i two = _mm_set1_epi16(2);
    auto limited = [&](__m128i input, __m128i value) {
        return clamp16(value, _mm_sub_epi16(input, tc2), _mm_add_epi16(input, tc2));
    };
    auto add = [](__m128i x, __m128i y) { return _mm_add_epi16(x, y); };
    segment_samples<4> out = in;
    // The filter is symmetric: the near side x0 .. x3 against the far side's y0, y1.
    auto filter_side = [&](int k0, int k1, int k2, __m128i x0, __m128i x1, __m128i x2, __m128i x3, __m128i y0,
                           __m128i y1) {
        const __m128i inner = add(add(x1, x0), y0);  // x1 + x0 + y0
        // (x2 + 2 x1 + 2 x0 + 2 y0 + y1 + 4) >> 3, (x2 + x1 + x0 + y0 + 2) >> 2, (2 x3 + 3 x2 + x1 + x0 + y0 + 4) >> 3
        const __m128i new0 = _mm_srai_epi16(add(add(add(inner, inner), add(x2, y1)), four), 3);
        const __m128i new1 = _mm_srai_epi16(add(add(inner, x2), two), 2);
        const __m128i new2 = _mm_srai_epi16(add(add(add(add(x3, x3), add(add(x2, x2), x2)), inner), four), 3);
        out.at[k0] = limited(x0, new0);
        out.at[k1] = limited(x1, new1);
        out.at[k2] = limited(x2, new2);
    };
    filter_side(3, 2, 1, in.p(0), in.p(1), in.p(2), in.p(3), in.q(0), in.q(1));
    filter_side(4, 5, 6, in.q(0), in.q(1), in.q(2), in.q(3), in.p(0), in.p(1));
    return out;
}

// The normal filter of every lane; p1 and q1 change only in the lanes of `modify_p1` and `modify_q1`.
inline segment_samples<4> normal_filtered(const segment_samples<4>& in, const luma_limits& limits, __m128i modify_p1,
                                          __m128i modify_q1) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i max = limits.max;
    const __m128i p0 = in.p(0), p1 = in.p(1), p2 = in.p(2);
    const __m128i q0 = in.q(0), q1 = in.q(1), q2 = in.q(2);
    // (9 (q0 - p0) - 3 (q1 - p1) + 8) >> 4
    const __m128i d0 = _mm_sub_epi16(q0, p0);
    const __m128i d1 = _mm_sub_epi16(q1, p1);
    __m128i delta = _mm_srai_epi16(
        _mm_add_epi16(_mm_sub_epi16(_mm_add_epi16(_mm_slli_epi16(d0, 3), d0), _mm_add_epi16(_mm_add_epi16(d1, d1), d1)),
                      _mm_set1_epi16(8)),
        4);
    // Lines whose |delta| reaches 10 tC keep every sample.
    const __m128i filtered = _mm_cmpgt_epi16(limits.tc10, abs16(delta));
    delta = clamp16(delta, _mm_sub_epi16(zero, limits.tc), limits.tc);
    const __m128i minus_half_tc = _mm_sub_epi16(zero, limits.half_tc);
    const __m128i one = _mm_set1_epi16(1);
    segment_samples<4> out = in;
    out.at[3] = select(filtered, clamp16(_mm_add_epi16(p0, delta), zero, max), p0);
    out.at[4] = select(filtered, clamp16(_mm_sub_epi16(q0, delta), zero, max), q0);
    // The second sample of a side: ((x2 + x0 + 1) >> 1) - x1 + d) >> 1 limited to tC / 2, d = delta on the P
    // side and -delta on the Q side.
    auto second_sample = [&](__m128i x0, __m128i x1, __m128i x2, __m128i d, __m128i modify) {
        const __m128i average = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(x2, x0), one), 1);
        const __m128i change =
            clamp16(_mm_srai_epi16(_mm_add_epi16(_mm_sub_epi16(average, x1), d), 1), minus_half_tc, limits.half_tc);
        return select(_mm_and_si128(filtered, modify), clamp16(_mm_add_epi16(x1, change), zero, max), x1);
    };
    out.at[2] = second_sample(p0, p1, p2, delta, modify_p1);
    out.at[5] = second_sample(q0, q1, q2, _mm_sub_epi16(zero, delta), modify_q1);
    return out;
}

inline __m128i second_differences(__m128i x0, __m128i x1, __m128i x2) {
    return abs16(_mm_add_epi16(_mm_sub_epi16(x2, _mm_add_epi16(x1, x1)), x0));
}

// Lanes hold 16-bit sums: the normal filter's 9 (q0 - p0) - 3 (q1 - p1) + 8 fits them up to 11 bits, the strong
// filter's sums of eight weights up to 12, so deeper samples stay with the portable kernels.
template <int Depth>
inline constexpr bool luma_fits_words = Depth <= 11;

template <int Depth, bool Horizontal>
void deblock_luma_simd(sample_t<Depth>* q0, std::int32_t stride, std::uint16_t tc_table_value,
                       std::uint16_t beta_table_value) {
    static_assert(luma_fits_words<Depth>);
    const int tc = tc_table_value << (Depth - 8);
    const std::ptrdiff_t pitch = stride;
    segment_samples<4> s = load_segment<Horizontal, 4>(q0, pitch);
    const __m128i dp = second_differences(s.p(0), s.p(1), s.p(2));
    const __m128i dq = second_differences(s.q(0), s.q(1), s.q(2));
    const luma_decision decision = decide_luma<0>(s, dp, dq, tc, beta_table_value << (Depth - 8));
    if (!decision.filter) {
        return;
    }
    const luma_limits limits(tc, tc, max_sample<Depth>);
    s = decision.strong ? strong_filtered(s, limits.tc2)
                        : normal_filtered(s, limits, half_mask(decision.modify_p1, decision.modify_p1),
                                          half_mask(decision.modify_q1, decision.modify_q1));
    store_segment<Horizontal, 4, 1, 6>(q0, pitch, s);
}

// Two segments of one horizontal edge, columns 0 to 3 and 4 to 7, in the eight lanes of one pass: each half
// keeps its own decisions, and the strong and normal results are blended into the halves that chose them. A
// vertical pair would need two 8x8 transposes and measures no faster than two four-line calls, so it has none.
template <int Depth>
void deblock_luma_pair_horizontal_simd(sample_t<Depth>* q0, std::int32_t stride, std::uint16_t tc0_table_value,
                                       std::uint16_t beta0_table_value, std::uint16_t tc1_table_value,
                                       std::uint16_t beta1_table_value) {
    static_assert(luma_fits_words<Depth>);
    constexpr int scale = Depth - 8;
    const int tc0 = tc0_table_value << scale;
    const int tc1 = tc1_table_value << scale;
    const std::ptrdiff_t pitch = stride;
    segment_samples<4> s;
    for (int k = 0; k < 8; ++k) {
        s.at[k] = load_words<sample_t<Depth>, 8>(q0 + (k - 4) * pitch);
    }
    const __m128i dp = second_differences(s.p(0), s.p(1), s.p(2));
    const __m128i dq = second_differences(s.q(0), s.q(1), s.q(2));
    const luma_decision first = decide_luma<0>(s, dp, dq, tc0, beta0_table_value << scale);
    const luma_decision second = decide_luma<4>(s, dp, dq, tc1, beta1_table_value << scale);
    if (!first.filter && !second.filter) {
        return;
    }
    const luma_limits limits(tc0, tc1, max_sample<Depth>);
    const bool strong_first = first.filter && first.strong;
    const bool strong_second = second.filter && second.strong;
    const bool normal_first = first.filter && !first.strong;
    const bool normal_second = second.filter && !second.strong;
    segment_samples<4> out = s;
    if (normal_first || normal_second) {
        const segment_samples<4> normal = normal_filtered(s, limits, half_mask(first.modify_p1, second.modify_p1),
                                                          half_mask(first.modify_q1, second.modify_q1));
        const __m128i lanes = half_mask(normal_first, normal_second);
        for (int k = 1; k < 7; ++k) {
            out.at[k] = select(lanes, normal.at[k], out.at[k]);
        }
    }
    if (strong_first || strong_second) {
        const segment_samples<4> strong = strong_filtered(s, limits.tc2);
        const __m128i lanes = half_mask(strong_first, strong_second);
        for (int k = 1; k < 7; ++k) {
            out.at[k] = select(lanes, strong.at[k], out.at[k]);
        }
    }
    for (int k = 1; k < 7; ++k) {
        store_words<sample_t<Depth>, 8>(q0 + (k - 4) * pitch, out.at[k]);
    }
}

}  // namespace
}  // namespace quorvane::dsp::x86
