// The 8-bit luma deblocking of four-line segments whose both sides may change, for the SSE2 and SSSE3 files.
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

template <bool Horizontal>
void deblock_luma_simd(std::uint8_t* q0, std::int32_t stride, std::uint16_t tc_table_value,
                       std::uint16_t beta_table_value) {
    const int tc = tc_table_value;
    const int beta = beta_table_value;
    const std::ptrdiff_t pitch = stride;
    segment_samples<4> s = load_segment<Horizontal, 4>(q0, pitch);
    const __m128i dp = abs16(_mm_add_epi16(_mm_sub_epi16(s.p(2), _mm_add_epi16(s.p(1), s.p(1))), s.p(0)));
    const __m128i dq = abs16(_mm_add_epi16(_mm_sub_epi16(s.q(2), _mm_add_epi16(s.q(1), s.q(1))), s.q(0)));
    const int dp0 = lane<0>(dp), dq0 = lane<0>(dq), dp3 = lane<3>(dp), dq3 = lane<3>(dq);
    if (dp0 + dq0 + dp3 + dq3 >= beta) {
        return;
    }
    const __m128i flatness = _mm_add_epi16(abs16(_mm_sub_epi16(s.p(3), s.p(0))), abs16(_mm_sub_epi16(s.q(0), s.q(3))));
    const __m128i step = abs16(_mm_sub_epi16(s.p(0), s.q(0)));
    auto strong = [&](int dp_line, int dq_line, int flat, int across) {
        return 2 * (dp_line + dq_line) < (beta >> 2) && flat < (beta >> 3) && across < ((5 * tc + 1) >> 1);
    };
    const __m128i zero = _mm_setzero_si128();
    const __m128i max = _mm_set1_epi16(255);
    if (strong(dp0, dq0, lane<0>(flatness), lane<0>(step)) && strong(dp3, dq3, lane<3>(flatness), lane<3>(step))) {
        const __m128i tc2 = _mm_set1_epi16(static_cast<std::int16_t>(2 * tc));
        const __m128i four = _mm_set1_epi16(4);
        const __m128i two = _mm_set1_epi16(2);
        auto limited = [&](__m128i input, __m128i value) {
            return clamp16(value, _mm_sub_epi16(input, tc2), _mm_add_epi16(input, tc2));
        };
        auto add = [](__m128i x, __m128i y) { return _mm_add_epi16(x, y); };
        // The filter is symmetric: the near side x0 .. x3 against the far side's y0, y1.
        auto filter_side = [&](int k0, int k1, int k2, __m128i x0, __m128i x1, __m128i x2, __m128i x3, __m128i y0,
                               __m128i y1) {
            const __m128i inner = add(add(x1, x0), y0);  // x1 + x0 + y0
            // (x2 + 2 x1 + 2 x0 + 2 y0 + y1 + 4) >> 3, (x2 + x1 + x0 + y0 + 2) >> 2, (2 x3 + 3 x2 + x1 + x0 + y0 + 4)
            // >> 3
            const __m128i new0 = _mm_srai_epi16(add(add(add(inner, inner), add(x2, y1)), four), 3);
            const __m128i new1 = _mm_srai_epi16(add(add(inner, x2), two), 2);
            const __m128i new2 = _mm_srai_epi16(add(add(add(add(x3, x3), add(add(x2, x2), x2)), inner), four), 3);
            s.at[k0] = limited(x0, new0);
            s.at[k1] = limited(x1, new1);
            s.at[k2] = limited(x2, new2);
        };
        const segment_samples<4> in = s;
        filter_side(3, 2, 1, in.p(0), in.p(1), in.p(2), in.p(3), in.q(0), in.q(1));
        filter_side(4, 5, 6, in.q(0), in.q(1), in.q(2), in.q(3), in.p(0), in.p(1));
        store_segment<Horizontal, 4, 1, 6>(q0, pitch, s);
        return;
    }
    const int side_threshold = (beta + (beta >> 1)) >> 3;
    const bool modify_p1 = dp0 + dp3 < side_threshold;
    const bool modify_q1 = dq0 + dq3 < side_threshold;
    const __m128i p0 = s.p(0), p1 = s.p(1), p2 = s.p(2);
    const __m128i q0v = s.q(0), q1 = s.q(1), q2 = s.q(2);
    // (9 (q0 - p0) - 3 (q1 - p1) + 8) >> 4
    const __m128i d0 = _mm_sub_epi16(q0v, p0);
    const __m128i d1 = _mm_sub_epi16(q1, p1);
    __m128i delta = _mm_srai_epi16(
        _mm_add_epi16(_mm_sub_epi16(_mm_add_epi16(_mm_slli_epi16(d0, 3), d0), _mm_add_epi16(_mm_add_epi16(d1, d1), d1)),
                      _mm_set1_epi16(8)),
        4);
    // Lines whose |delta| reaches 10 tC keep every sample.
    const __m128i filtered = _mm_cmpgt_epi16(_mm_set1_epi16(static_cast<std::int16_t>(10 * tc)), abs16(delta));
    const __m128i tcv = _mm_set1_epi16(static_cast<std::int16_t>(tc));
    delta = clamp16(delta, _mm_sub_epi16(zero, tcv), tcv);
    const __m128i half_tc = _mm_set1_epi16(static_cast<std::int16_t>(tc >> 1));
    const __m128i minus_half_tc = _mm_sub_epi16(zero, half_tc);
    const __m128i one = _mm_set1_epi16(1);
    auto keep_unfiltered = [&](__m128i input, __m128i output) {
        return _mm_or_si128(_mm_and_si128(filtered, output), _mm_andnot_si128(filtered, input));
    };
    s.at[3] = keep_unfiltered(p0, clamp16(_mm_add_epi16(p0, delta), zero, max));
    s.at[4] = keep_unfiltered(q0v, clamp16(_mm_sub_epi16(q0v, delta), zero, max));
    // The second sample of a side: ((x2 + x0 + 1) >> 1) - x1 + d) >> 1 limited to tC / 2, d = delta on the P
    // side and -delta on the Q side.
    auto second_sample = [&](__m128i x0, __m128i x1, __m128i x2, __m128i d) {
        const __m128i average = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(x2, x0), one), 1);
        const __m128i change =
            clamp16(_mm_srai_epi16(_mm_add_epi16(_mm_sub_epi16(average, x1), d), 1), minus_half_tc, half_tc);
        return keep_unfiltered(x1, clamp16(_mm_add_epi16(x1, change), zero, max));
    };
    if (modify_p1) {
        s.at[2] = second_sample(p0, p1, p2, delta);
    }
    if (modify_q1) {
        s.at[5] = second_sample(q0v, q1, q2, _mm_sub_epi16(zero, delta));
    }
    store_segment<Horizontal, 4, 1, 6>(q0, pitch, s);
}

}  // namespace
}  // namespace quorvane::dsp::x86
