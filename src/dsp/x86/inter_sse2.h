// The SSE2 inter-prediction template shared by the luma, chroma and bi-prediction files.
//
// Eight columns at a time (then tails of four and two), a filter pass multiplies neighbour pairs by tap pairs
// with PMADDWD into 32-bit sums, so the sample type, the depth and the taps share one core; at 8 bits a one-pass
// sum fits 16-bit lanes and takes a cheaper core. Along a row the pairs are plain loads, one for the even and one
// for the odd outputs. Down a column, each row is stored once interleaved with the next (row pairs), the source
// rows of a vertical block as the first-pass rows of a two-pass one, made just before the first output row that
// reads them; each output row takes that newest pair from registers and the others with one load each. Each sample
// yields a value V (the sample, the one-pass sum, or the second-pass sum, which leaves out a constant bias), and an
// output policy rounds V into the picture, takes the 14-bit intermediate from it, or weights it, with the same results
// as the portable kernels. Loads cover exactly the filter's support and stores exactly the block.
//
// Included only by files built with SSE2 or SSSE3; everything has internal linkage, so each file keeps the
// copies built for its own instruction set. Built for SSSE3, the 8-bit passes use PMADDUBSW, and PSHUFB forms
// the luma rows' tap pairs; built for SSE2, an 8-bit vertical pass slides a window of widened rows instead.
#pragma once

#include <emmintrin.h>
#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "dsp/inter/inter_table.h"
#include "dsp/sample.h"
#include "dsp/x86/inter_prefetch.h"
#include "dsp/x86/sse2_memory.h"

namespace quorvane::dsp::x86 {
namespace {

inline constexpr int intermediate_bias = 8192;

// 32-bit values of G columns: lanes 0-3 in lo, 4-7 in hi.
struct lanes32 {
    __m128i lo;
    __m128i hi;
};

// A row of Taps taps in 16-bit lanes. Read as 32-bit lanes, lane q holds the pair (t[2q], t[2q + 1]).
template <int Taps>
[[gnu::always_inline]] inline __m128i load_taps(const std::int16_t* taps) {
    return load_bytes<2 * Taps>(taps);
}

// Lane `Lane` of the 32-bit lanes of v in every lane.
template <int Lane>
[[gnu::always_inline]] inline __m128i broadcast32(__m128i v) {
    return _mm_shuffle_epi32(v, _MM_SHUFFLE(Lane, Lane, Lane, Lane));
}

// The taps as pairs (t[2q], t[2q + 1]) in every 32-bit lane.
template <int Taps>
struct tap_pairs {
    __m128i pair[Taps / 2];
    explicit tap_pairs(const std::int16_t* taps) {
        const __m128i row = load_taps<Taps>(taps);
        static_for<Taps / 2>([&]<int Q>() { pair[Q] = broadcast32<Q>(row); });
    }
};

// G samples in 16-bit lanes.
template <class T, int G>
[[gnu::always_inline]] inline __m128i wide_row(const T* p) {
    return load_words<T, G>(p);
}

#if defined(__SSSE3__)
// Built for SSSE3: the 8-bit one-pass sum by PMADDUBSW on interleaved neighbour bytes and byte tap pairs. No
// pair product saturates (at most 80 * 255) and no partial sum leaves 16 bits (at most 112 * 255 in
// magnitude), so the sum equals the exact one.
template <int Taps>
struct narrow_taps {
    __m128i pair[Taps / 2];
    explicit narrow_taps(const std::int16_t* taps) {
        // Every tap fits a signed byte, so packing keeps it; 16-bit lane q of the bytes is then the pair q,
        // which the unpack widens to 32-bit lane q.
        const __m128i bytes = _mm_packs_epi16(load_taps<Taps>(taps), _mm_setzero_si128());
        const __m128i pairs = _mm_unpacklo_epi16(bytes, bytes);
        static_for<Taps / 2>([&]<int Q>() { pair[Q] = broadcast32<Q>(pairs); });
    }
};

template <int G>
[[gnu::always_inline]] inline __m128i narrow_row(const std::uint8_t* p) {
    return load_bytes<G>(p);
}

template <int Taps>
[[gnu::always_inline]] inline __m128i narrow_sum(const __m128i (&rows)[Taps], const narrow_taps<Taps>& taps) {
    __m128i sum = _mm_maddubs_epi16(_mm_unpacklo_epi8(rows[0], rows[1]), taps.pair[0]);
    for (int q = 1; q < Taps / 2; ++q) {
        sum = _mm_add_epi16(sum, _mm_maddubs_epi16(_mm_unpacklo_epi8(rows[2 * q], rows[2 * q + 1]), taps.pair[q]));
    }
    return sum;
}

// The sum of eight columns from the Taps + 7 bytes of their support, x - before .. x + 7 + Taps / 2, with PSHUFB
// forming each tap pair's neighbours: a quarter of the loads and unpacks of the general core at eight taps, half
// at four. One 16-byte load gathers them where a whole register that holds the support still lies in the block's
// support (see whole_load_back): from the support's first byte, or as many bytes before it as the register would
// otherwise pass the block's support. Elsewhere two 8-byte loads are joined, the support's first eight bytes and
// its last eight, which start at support byte Taps - 1.
template <int Taps>
inline constexpr int across_second_load = Taps - 1;

template <int Taps>
using across_masks = std::array<std::array<std::int8_t, 16>, Taps / 2>;

// The masks for a register whose byte byte_of(k) holds support byte k.
template <int Taps, class ByteOf>
consteval across_masks<Taps> across_pair_masks(ByteOf byte_of) {
    across_masks<Taps> masks{};
    for (int q = 0; q < Taps / 2; ++q) {
        for (int j = 0; j < 8; ++j) {
            masks[q][2 * j] = static_cast<std::int8_t>(byte_of(j + 2 * q));
            masks[q][2 * j + 1] = static_cast<std::int8_t>(byte_of(j + 2 * q + 1));
        }
    }
    return masks;
}

// The masks of a joined register, and of a whole one loaded `back` bytes before the support, by `back`: as far
// as a register of 16 bytes can hold the support of eight columns.
template <int Taps>
inline constexpr int whole_load_backs = 16 - (Taps + 7) + 1;

template <int Taps>
alignas(16) inline constexpr across_masks<Taps> across_masks_joined = across_pair_masks<Taps>([](int k) {
    return k < 8 ? k : k + 8 - across_second_load<Taps>;
});

template <int Taps>
consteval std::array<across_masks<Taps>, whole_load_backs<Taps>> whole_masks() {
    std::array<across_masks<Taps>, whole_load_backs<Taps>> masks{};
    for (int back = 0; back < whole_load_backs<Taps>; ++back) {
        masks[back] = across_pair_masks<Taps>([back](int k) { return k + back; });
    }
    return masks;
}
template <int Taps>
alignas(16) inline constexpr std::array<across_masks<Taps>, whole_load_backs<Taps>> across_masks_whole =
    whole_masks<Taps>();

#else
// Built for SSE2: the taps one per 16-bit lane. An 8-bit one-pass sum stays within 16 bits (at most 112 * 255
// in magnitude), so PMULLW and PADDW give it without widening.
template <int Taps>
struct narrow_taps {
    __m128i tap[Taps];
    explicit narrow_taps(const std::int16_t* taps) {
        // Doubling each tap makes 32-bit lane k of the doubled low (high) half hold tap k (k + 4) twice.
        const __m128i row = load_taps<Taps>(taps);
        const __m128i low = _mm_unpacklo_epi16(row, row);
        const __m128i high = _mm_unpackhi_epi16(row, row);
        static_for<Taps>([&]<int K>() { tap[K] = broadcast32<K % 4>(K < 4 ? low : high); });
    }
};

template <int G>
[[gnu::always_inline]] inline __m128i narrow_row(const std::uint8_t* p) {
    return load_words<std::uint8_t, G>(p);
}

template <int Taps>
[[gnu::always_inline]] inline __m128i narrow_sum(const __m128i (&rows)[Taps], const narrow_taps<Taps>& taps) {
    __m128i sum = _mm_mullo_epi16(rows[0], taps.tap[0]);
    for (int k = 1; k < Taps; ++k) {
        sum = _mm_add_epi16(sum, _mm_mullo_epi16(rows[k], taps.tap[k]));
    }
    return sum;
}
#endif

// The filter sum of G columns of 16-bit samples along a row. Output j sums the pairs (s[j - before + 2q],
// s[j - before + 2q + 1]), so PMADDWD of the load at offset 2q - before gives every even output its pair q,
// and of the load one sample on every odd output: no unpacking, and the two halves interleave at the end.
template <int Taps, int G>
[[gnu::always_inline]] inline lanes32 filter_along(const std::uint16_t* centre, const tap_pairs<Taps>& taps) {
    constexpr int before = Taps / 2 - 1;
    __m128i even = _mm_setzero_si128();
    __m128i odd = _mm_setzero_si128();
    for (int q = 0; q < Taps / 2; ++q) {
        const std::uint16_t* at = centre + 2 * q - before;
        even = _mm_add_epi32(even, _mm_madd_epi16(load_bytes<2 * G>(at), taps.pair[q]));
        odd = _mm_add_epi32(odd, _mm_madd_epi16(load_bytes<2 * G>(at + 1), taps.pair[q]));
    }
    return {_mm_unpacklo_epi32(even, odd), _mm_unpackhi_epi32(even, odd)};
}

template <int Taps, int G>
[[gnu::always_inline]] inline __m128i filter_narrow(const std::uint8_t* centre, std::ptrdiff_t step,
                                                    const narrow_taps<Taps>& taps) {
    constexpr int before = Taps / 2 - 1;
    __m128i rows[Taps];
    for (int k = 0; k < Taps; ++k) {
        rows[k] = narrow_row<G>(centre + (k - before) * step);
    }
    return narrow_sum<Taps>(rows, taps);
}

// Where 16 bytes that hold the support of the eight columns from x lie in the support of a row of W columns,
// which runs from Taps / 2 - 1 before the row to Taps / 2 after it: how many bytes before the columns' support
// they start, or -1 where no 16 bytes do. They start at the support itself where they can, else end with the
// row's support.
template <int Taps, int W>
constexpr int whole_load_back(int x) {
    const int past = x - (Taps / 2 - 1) + 16 - (W + Taps / 2);
    return past <= 0 ? 0 : past <= x ? past : -1;
}

// Eight columns along a row: PSHUFB where SSSE3 allows it, else the general core. `back` is whole_load_back's.
template <int Taps, int G>
[[gnu::always_inline]] inline __m128i filter_across(const std::uint8_t* centre, const narrow_taps<Taps>& taps,
                                                    [[maybe_unused]] int back) {
#if defined(__SSSE3__)
    if constexpr (G == 8) {
        const std::uint8_t* first = centre - (Taps / 2 - 1);
        const bool whole = back >= 0;
        const __m128i support =
            whole ? load16(first - back) : _mm_unpacklo_epi64(load8(first), load8(first + across_second_load<Taps>));
        const auto& masks = whole ? across_masks_whole<Taps>[back] : across_masks_joined<Taps>;
        __m128i sum = _mm_setzero_si128();
        for (int q = 0; q < Taps / 2; ++q) {
            const __m128i pairs = _mm_shuffle_epi8(support, load16(masks[q].data()));
            sum = _mm_add_epi16(sum, _mm_maddubs_epi16(pairs, taps.pair[q]));
        }
        return sum;
    }
#endif
    return filter_narrow<Taps, G>(centre, 1, taps);
}

// Slides a window of Taps rows down one group of columns: `first` is the top row of the window of output row
// 0, and emit(y, sum) receives each row's sum. Each source row is loaded once.
template <int Taps, class T, class LoadRow, class Sum, class Emit>
[[gnu::always_inline]] inline void slide_down(const T* first, std::ptrdiff_t pitch, int height, LoadRow&& load_row,
                                              Sum&& sum, Emit&& emit) {
    __m128i rows[Taps];
    for (int k = 0; k < Taps - 1; ++k) {
        rows[k] = load_row(first + k * pitch);
    }
    for (int y = 0; y < height; ++y) {
        rows[Taps - 1] = load_row(first + (y + Taps - 1) * pitch);
        emit(y, sum(rows));
        for (int k = 0; k < Taps - 1; ++k) {
            rows[k] = rows[k + 1];
        }
    }
}

// Calls f.template operator()<G>(x) for the groups that cover W columns: eights, then a four, then a two.
template <int W, class F>
void for_each_group(F&& f) {
    static_for<W / 8>([&]<int I>() { f.template operator()<8>(I * 8); });
    if constexpr (W % 8 >= 4) {
        f.template operator()<4>(W / 8 * 8);
    }
    if constexpr (W % 4 == 2) {
        f.template operator()<2>(W / 4 * 4);
    }
}

// What a kernel takes from the depth. An 8-bit kernel knows it when it is built. One build of each 16-bit kernel
// serves depths 9 to 14 and holds the bound and the shifts in registers, set up once a call: a shift by a
// register count costs what one by an immediate does.
template <class Sample>
struct depth_rules;

template <>
struct depth_rules<std::uint8_t> {
    explicit depth_rules(int) {}
};

template <>
struct depth_rules<std::uint16_t> {
    __m128i max;                // the largest sample, in 16-bit lanes
    __m128i above_8;            // depth - 8: the first pass's shift, and a one-pass sum's down to 14 bits
    __m128i up_to_14;           // 14 - depth: a sample's up to 14 bits
    __m128i first_bias;         // 8192 << (depth - 8) in 32-bit lanes
    __m128i two_pass_shift;     // 20 - depth: a two-pass sum's down to the sample
    __m128i two_pass_rounding;  // the missing bias (see v_missing_bias) and half of that shift's unit
    explicit depth_rules(int depth)
        : max(_mm_set1_epi16(static_cast<std::int16_t>((1 << depth) - 1))),
          above_8(_mm_cvtsi32_si128(depth - 8)),
          up_to_14(_mm_cvtsi32_si128(14 - depth)),
          first_bias(_mm_set1_epi32(8192 << (depth - 8))),
          two_pass_shift(_mm_cvtsi32_si128(20 - depth)),
          two_pass_rounding(_mm_set1_epi32(8192 * 64 + (1 << (19 - depth)))) {}
};

// Signed 16-bit lanes clipped to the sample range and stored as G samples.
template <class Sample, int G>
[[gnu::always_inline]] inline void store_clipped(Sample* dst, __m128i v, const depth_rules<Sample>& rules) {
    if constexpr (sizeof(Sample) == 1) {
        store_bytes<G>(dst, _mm_packus_epi16(v, v));
    } else {
        v = _mm_max_epi16(_mm_min_epi16(v, rules.max), _mm_setzero_si128());
        store_bytes<2 * G>(dst, v);
    }
}

// What V of a two-pass block leaves out: its second pass sums intermediates, each 8192 short of its 14-bit
// prediction, so V + 8192 * 64 is the value at its precision. The outputs add it back where it matters.
template <int Kind>
inline constexpr int v_missing_bias = Kind == inter_two_pass ? intermediate_bias * 64 : 0;

// The intermediate e = P - 8192 of the 14-bit prediction P from a V in 32-bit lanes, packed to 16-bit lanes; it
// always fits them. A two-pass V is at 2^(20 - depth) times the sample scale, six bits above P at every depth,
// and its missing bias and the 8192 cancel. A one-pass V (only 16-bit samples reach here) is 2^(depth - 8)
// above P.
template <class Sample, int Kind>
[[gnu::always_inline]] inline __m128i intermediate_of(lanes32 v, const depth_rules<Sample>& rules) {
    auto scale = [&](__m128i x) {
        if constexpr (Kind == inter_two_pass) {
            return _mm_srai_epi32(x, 6);
        } else {
            static_assert(sizeof(Sample) == 2);
            return _mm_add_epi32(_mm_sra_epi32(x, rules.above_8), _mm_set1_epi32(-intermediate_bias));
        }
    };
    return _mm_packs_epi32(scale(v.lo), scale(v.hi));
}

// Explicit uni-prediction weighting: ((P * w + round) >> log2_wd) + offset, clipped, with the 32-bit wrap of
// the portable kernels. P can exceed 16 bits after two passes, so the product is formed as e * w + 8192 * w.
struct uni_weights {
    __m128i weight;    // w in every 16-bit lane
    __m128i constant;  // 8192 * w + round in every 32-bit lane
    __m128i shift;
    __m128i offset;
    explicit uni_weights(const wp_param_s& wp)
        : weight(_mm_set1_epi16(wp.weight)),
          constant(_mm_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(wp.weight) * intermediate_bias +
                                                   static_cast<std::uint32_t>(wp.round)))),
          shift(_mm_cvtsi32_si128(wp.log2_wd)),
          offset(_mm_set1_epi32(wp.offset)) {}
};

[[gnu::always_inline]] inline __m128i weigh(__m128i e, const uni_weights& w) {
    const __m128i low = _mm_mullo_epi16(e, w.weight);
    const __m128i high = _mm_mulhi_epi16(e, w.weight);
    auto finish = [&](__m128i product) {
        return _mm_add_epi32(_mm_sra_epi32(_mm_add_epi32(product, w.constant), w.shift), w.offset);
    };
    return _mm_packs_epi32(finish(_mm_unpacklo_epi16(low, high)), finish(_mm_unpackhi_epi16(low, high)));
}

// Whether V is formed in 16-bit lanes: a copy at every depth, and one pass at 8 bits.
template <class Sample, int Kind>
inline constexpr bool narrow_value = Kind == inter_copy ||
                                     (sizeof(Sample) == 1 && (Kind == inter_vertical || Kind == inter_horizontal));

// The horizontal taps of a first pass: 8-bit sums fit 16-bit lanes and take the narrow core.
template <class Sample, int Taps>
using first_pass_taps = std::conditional_t<sizeof(Sample) == 1, narrow_taps<Taps>, tap_pairs<Taps>>;

// Whether the first pass of a two-pass block makes e = P - 8192 rather than P itself. A 16-bit P would not fit
// the 16-bit lanes. An 8-bit P does, and a block into the picture takes it as it is: its rounding adds the 8192
// back anyway (v_missing_bias), so the first pass saves a subtraction a row. The intermediate and weighting
// outputs keep e, whose second-pass sums they need in 16 bits.
template <class Sample, inter_output Output>
inline constexpr bool first_pass_biased = sizeof(Sample) == 2 || Output != inter_output::picture;

// The first pass of a two-pass block for G columns of one row: the horizontal filter's intermediate e = P - 8192,
// or P where the first pass is not biased, in 16-bit lanes.
template <class Sample, int Taps, int G, bool Biased>
[[gnu::always_inline]] inline __m128i first_pass_row(const Sample* row, const first_pass_taps<Sample, Taps>& taps_x,
                                                     [[maybe_unused]] int back,
                                                     [[maybe_unused]] const depth_rules<Sample>& rules) {
    if constexpr (sizeof(Sample) == 1) {
        const __m128i p = filter_across<Taps, G>(row, taps_x, back);
        return Biased ? _mm_sub_epi16(p, _mm_set1_epi16(intermediate_bias)) : p;
    } else {
        const lanes32 s = filter_along<Taps, G>(row, taps_x);
        const __m128i lo = _mm_sra_epi32(_mm_sub_epi32(s.lo, rules.first_bias), rules.above_8);
        const __m128i hi = _mm_sra_epi32(_mm_sub_epi32(s.hi, rules.first_bias), rules.above_8);
        return _mm_packs_epi32(lo, hi);
    }
}

// Row pairs: a vertical filter over 16-bit rows stores each row t interleaved with row t + 1 once, so that each
// tap pair's operands are one load for PMADDWD, rather than unpacking Taps rows for every output row.
template <int W>
inline constexpr int row_pair_pitch = 2 * W;

// Room for the row pairs of a block up to 64 rows high, in 16-bit or 8-bit elements.
template <class T, int Taps, int W>
using row_pair_buffer = T[(64 + Taps - 2) * row_pair_pitch<W>];

// The bytes of G pairs of 16-bit lanes, up to one register (the high half of eight pairs is a second one).
template <int G>
inline constexpr int pair_bytes = G == 8 ? 16 : 4 * G;

// Makes the row pairs and filters them in one pass down the block. Output row y reads pair rows y .. y + Taps - 2,
// so the pair row that it is the first to read is made just before it is filtered, and that one it takes from the
// registers that stored it: the loads of the rows below then overlap the arithmetic of the rows above, where a
// pass of loads would wait on the source before a pass of arithmetic ran. row_of.template operator()<G>(x, t)
// gives row t of the G columns from x, pair.template operator()<G>(x, t, row t, row t + 1) keeps pair row t and
// returns it, and filter.template operator()<G>(x, y, pair row y + Taps - 2) filters output row y.
template <int Taps, int W, class RowOf, class Pair, class Filter>
[[gnu::always_inline]] inline void pair_and_filter(int height, RowOf&& row_of, Pair&& pair, Filter&& filter) {
    // The last row made of the group of columns from x, at x / 2.
    __m128i above[W / 2];
    for_each_group<W>([&]<int G>(int x) {
        above[x / 2] = row_of.template operator()<G>(x, 0);
        for (int t = 1; t < Taps - 1; ++t) {
            const __m128i below = row_of.template operator()<G>(x, t);
            pair.template operator()<G>(x, t - 1, above[x / 2], below);
            above[x / 2] = below;
        }
    });
    for (int y = 0; y < height; ++y) {
        for_each_group<W>([&]<int G>(int x) {
            const __m128i below = row_of.template operator()<G>(x, y + Taps - 1);
            const auto newest = pair.template operator()<G>(x, y + Taps - 2, above[x / 2], below);
            above[x / 2] = below;
            filter.template operator()<G>(x, y, newest);
        });
    }
}

// Keeps rows t and t + 1 of 16-bit lanes interleaved at row t of `pairs`.
template <int W>
struct word_pairs {
    std::int16_t* pairs;
    template <int G>
    [[gnu::always_inline]] lanes32 operator()(int x, int t, __m128i above, __m128i below) const {
        std::int16_t* out = pairs + t * row_pair_pitch<W> + 2 * x;
        const lanes32 pair{_mm_unpacklo_epi16(above, below), _mm_unpackhi_epi16(above, below)};
        store_bytes<pair_bytes<G>>(out, pair.lo);
        if constexpr (G == 8) {
            store16(out + 8, pair.hi);
        }
        return pair;
    }
};

// Calls emit.template operator()<G>(x, y, V) with the vertical filter sums of output row y of the G columns from
// x, from stored row pairs and the newest pair row.
template <int Taps, int W, int G, class Emit>
[[gnu::always_inline]] inline void filter_row_pairs(const std::int16_t* pairs, int x, int y, lanes32 newest,
                                                    const tap_pairs<Taps>& taps, Emit&& emit) {
    constexpr int last = Taps / 2 - 1;
    const std::int16_t* at = pairs + y * row_pair_pitch<W> + 2 * x;
    // Output rows y and y + 2 share pair rows. Left to see that, GCC carries them from one row to the next and
    // spills them; the loads are cheaper, so the pointer is made opaque.
    asm("" : "+r"(at));
    lanes32 sum{_mm_madd_epi16(newest.lo, taps.pair[last]), _mm_setzero_si128()};
    if constexpr (G == 8) {
        sum.hi = _mm_madd_epi16(newest.hi, taps.pair[last]);
    }
    for (int q = 0; q < last; ++q) {
        const std::int16_t* pair = at + 2 * q * row_pair_pitch<W>;
        sum.lo = _mm_add_epi32(sum.lo, _mm_madd_epi16(load_bytes<pair_bytes<G>>(pair), taps.pair[q]));
        if constexpr (G == 8) {
            sum.hi = _mm_add_epi32(sum.hi, _mm_madd_epi16(load16(pair + 8), taps.pair[q]));
        }
    }
    emit.template operator()<G>(x, y, sum);
}

#if defined(__SSSE3__)
// Keeps the bytes of rows t and t + 1 interleaved at row t of `pairs`, for PMADDUBSW.
template <int W>
struct byte_pairs {
    std::uint8_t* pairs;
    template <int G>
    [[gnu::always_inline]] __m128i operator()(int x, int t, __m128i above, __m128i below) const {
        const __m128i pair = _mm_unpacklo_epi8(above, below);
        store_bytes<2 * G>(pairs + t * row_pair_pitch<W> + 2 * x, pair);
        return pair;
    }
};

// Calls emit.template operator()<G>(x, y, V) with the 16-bit vertical filter sums of output row y of the G columns
// from x, from stored byte row pairs and the newest one. The sums wrap as the 16-bit lanes do, in any order, to the
// exact sum, which fits them.
template <int Taps, int W, int G, class Emit>
[[gnu::always_inline]] inline void filter_byte_row_pairs(const std::uint8_t* pairs, int x, int y, __m128i newest,
                                                         const narrow_taps<Taps>& taps, Emit&& emit) {
    constexpr int last = Taps / 2 - 1;
    const std::uint8_t* at = pairs + y * row_pair_pitch<W> + 2 * x;
    // As for 16-bit row pairs, the loads beat the rows GCC would carry.
    asm("" : "+r"(at));
    __m128i sum = _mm_maddubs_epi16(newest, taps.pair[last]);
    for (int q = 0; q < last; ++q) {
        const std::uint8_t* pair = at + 2 * q * row_pair_pitch<W>;
        sum = _mm_add_epi16(sum, _mm_maddubs_epi16(load_bytes<2 * G>(pair), taps.pair[q]));
    }
    emit.template operator()<G>(x, y, sum);
}
#endif

// A two-pass block. The first pass makes the intermediate rows t = 0 .. height + Taps - 2 of the horizontal
// filter; the second filters them down each column, each output row right after the row it is the first to read.
template <class Sample, int Taps, int W, bool Biased, class Hints, class Emit>
[[gnu::always_inline]] inline void two_pass(const Sample* src, int height, std::ptrdiff_t pitch,
                                            const std::int16_t* coef_x, const std::int16_t* coef_y,
                                            const depth_rules<Sample>& rules, const Hints& hints, Emit&& emit) {
    constexpr int before = Taps / 2 - 1;
    const first_pass_taps<Sample, Taps> taps_x(coef_x);
    const tap_pairs<Taps> taps_y(coef_y);
    const Sample* first_row = src - before * pitch;
    alignas(16) row_pair_buffer<std::int16_t, Taps, W> pairs;
    hints.warm();
    pair_and_filter<Taps, W>(
        height,
        [&]<int G>(int x, int t) {
            if (x == 0) {
                hints.reading(t - before);
            }
            return first_pass_row<Sample, Taps, G, Biased>(first_row + t * pitch + x, taps_x,
                                                           whole_load_back<Taps, W>(x), rules);
        },
        word_pairs<W>{pairs},
        [&]<int G>(int x, int y, lanes32 newest) { filter_row_pairs<Taps, W, G>(pairs, x, y, newest, taps_y, emit); });
}

// Calls emit.template operator()<G>(x, y, V) over the W x height block; V is a lanes32, or for the narrow kinds
// one register of 16-bit lanes. A two-pass V leaves out the bias of v_missing_bias where `Biased`.
template <class Sample, int Taps, int Kind, int W, bool Biased, class Hints, class Emit>
void predict(const Sample* src, int height, std::ptrdiff_t pitch, const std::int16_t* coef_x,
             const std::int16_t* coef_y, const depth_rules<Sample>& rules, const Hints& hints, Emit&& emit) {
    if (height == 0) {
        return;
    }
    [[maybe_unused]] constexpr int before = Taps / 2 - 1;
    if constexpr (Kind == inter_copy) {
        hints.warm();
        for (int y = 0; y < height; ++y) {
            hints.reading(y);
            const Sample* row = src + y * pitch;
            for_each_group<W>([&]<int G>(int x) { emit.template operator()<G>(x, y, load_words<Sample, G>(row + x)); });
        }
#if defined(__SSSE3__)
    } else if constexpr (narrow_value<Sample, Kind> && Kind == inter_vertical) {
        const narrow_taps<Taps> taps(coef_y);
        const std::uint8_t* first_row = src - (Taps / 2 - 1) * pitch;
        alignas(16) row_pair_buffer<std::uint8_t, Taps, W> pairs;
        hints.warm();
        pair_and_filter<Taps, W>(
            height,
            [&]<int G>(int x, int t) {
                if (x == 0) {
                    hints.reading(t - before);
                }
                return narrow_row<G>(first_row + t * pitch + x);
            },
            byte_pairs<W>{pairs},
            [&]<int G>(int x, int y, __m128i newest) {
                filter_byte_row_pairs<Taps, W, G>(pairs, x, y, newest, taps, emit);
            });
#else
    } else if constexpr (narrow_value<Sample, Kind> && Kind == inter_vertical) {
        const narrow_taps<Taps> taps(coef_y);
        hints.warm();
        for_each_group<W>([&]<int G>(int x) {
            // The window slides down one row at a time; the first group asks for the rows ahead.
            slide_down<Taps>(
                src + x - before * pitch, pitch, height,
                [&, t = 0](const std::uint8_t* row) mutable {
                    if (x == 0) {
                        hints.reading(t++ - before);
                    }
                    return narrow_row<G>(row);
                },
                [&](const __m128i(&rows)[Taps]) { return narrow_sum<Taps>(rows, taps); },
                [&](int y, __m128i v) { emit.template operator()<G>(x, y, v); });
        });
#endif
    } else if constexpr (narrow_value<Sample, Kind>) {
        const narrow_taps<Taps> taps(coef_x);
        hints.warm();
        for (int y = 0; y < height; ++y) {
            hints.reading(y);
            const Sample* row = src + y * pitch;
            for_each_group<W>([&]<int G>(int x) {
                emit.template operator()<G>(x, y, filter_across<Taps, G>(row + x, taps, whole_load_back<Taps, W>(x)));
            });
        }
    } else if constexpr (Kind == inter_vertical) {
        // Samples of up to 14 bits fit the signed lanes of PMADDWD.
        const tap_pairs<Taps> taps(coef_y);
        const Sample* first_row = src - (Taps / 2 - 1) * pitch;
        alignas(16) row_pair_buffer<std::int16_t, Taps, W> pairs;
        hints.warm();
        pair_and_filter<Taps, W>(
            height,
            [&]<int G>(int x, int t) {
                if (x == 0) {
                    hints.reading(t - before);
                }
                return wide_row<Sample, G>(first_row + t * pitch + x);
            },
            word_pairs<W>{pairs},
            [&]<int G>(int x, int y, lanes32 newest) {
                filter_row_pairs<Taps, W, G>(pairs, x, y, newest, taps, emit);
            });
    } else if constexpr (Kind == inter_two_pass) {
        two_pass<Sample, Taps, W, Biased>(src, height, pitch, coef_x, coef_y, rules, hints, emit);
    } else {
        static_assert(Kind == inter_horizontal);
        const tap_pairs<Taps> taps(coef_x);
        hints.warm();
        for (int y = 0; y < height; ++y) {
            hints.reading(y);
            const Sample* row = src + y * pitch;
            for_each_group<W>(
                [&]<int G>(int x) { emit.template operator()<G>(x, y, filter_along<Taps, G>(row + x, taps)); });
        }
    }
}

// The intermediate of a narrow V: a sample scaled to 14 bits, or an 8-bit one-pass sum, already at that scale.
template <class Sample, int Kind>
[[gnu::always_inline]] inline __m128i intermediate_of_narrow(__m128i v,
                                                             [[maybe_unused]] const depth_rules<Sample>& rules) {
    if constexpr (Kind == inter_copy && sizeof(Sample) == 1) {
        v = _mm_slli_epi16(v, 6);
    } else if constexpr (Kind == inter_copy) {
        v = _mm_sll_epi16(v, rules.up_to_14);
    }
    return _mm_sub_epi16(v, _mm_set1_epi16(intermediate_bias));
}

// The intermediate of any V.
template <class Sample, int Kind, class Value>
[[gnu::always_inline]] inline __m128i intermediate_for(Value v, const depth_rules<Sample>& rules) {
    if constexpr (narrow_value<Sample, Kind>) {
        return intermediate_of_narrow<Sample, Kind>(v, rules);
    } else {
        return intermediate_of<Sample, Kind>(v, rules);
    }
}

// A picture sample from V: a one-pass V is 64 times the sample, a two-pass one 2^(20 - depth) times. An 8-bit
// two-pass V comes with its bias (first_pass_biased).
template <class Sample, int Kind, class Value>
[[gnu::always_inline]] inline __m128i rounded_of(Value v, const depth_rules<Sample>& rules) {
    if constexpr (narrow_value<Sample, Kind>) {
        return _mm_srai_epi16(_mm_add_epi16(v, _mm_set1_epi16(32)), 6);
    } else if constexpr (Kind != inter_two_pass) {
        const __m128i rounding = _mm_set1_epi32(32);
        return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(v.lo, rounding), 6),
                               _mm_srai_epi32(_mm_add_epi32(v.hi, rounding), 6));
    } else if constexpr (sizeof(Sample) == 1) {
        static_assert(!first_pass_biased<Sample, inter_output::picture>);
        const __m128i rounding = _mm_set1_epi32(1 << 11);
        return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(v.lo, rounding), 12),
                               _mm_srai_epi32(_mm_add_epi32(v.hi, rounding), 12));
    } else {
        return _mm_packs_epi32(_mm_sra_epi32(_mm_add_epi32(v.lo, rules.two_pass_rounding), rules.two_pass_shift),
                               _mm_sra_epi32(_mm_add_epi32(v.hi, rules.two_pass_rounding), rules.two_pass_shift));
    }
}

// Blocks wider than 16 columns are predicted in strips of 16 columns (of 8 at width 24), one after the other. The
// strips do the work of the whole block, and the kernel of each width holds the code of one strip once.
template <int W>
inline constexpr int strip_width = W <= 16       ? W
                                   : W % 16 == 0 ? 16
                                                 : 8;

template <int W, class Strip>
[[gnu::always_inline]] inline void for_each_strip(Strip&& strip) {
    if constexpr (strip_width<W> == W) {
        strip(0);
    } else {
#pragma GCC unroll 1
        for (int x = 0; x < W; x += strip_width<W>) {
            strip(x);
        }
    }
}

// Whether an 8-bit kernel into the picture packs two groups of eight samples into one store: predict hands it
// each row's groups from left to right, but for the SSE2 vertical pass, which goes down each group in turn.
template <class Sample, int Kind>
#if defined(__SSSE3__)
inline constexpr bool sixteen_a_store = sizeof(Sample) == 1;
#else
inline constexpr bool sixteen_a_store = sizeof(Sample) == 1 && Kind != inter_vertical;
#endif

// The three outputs. Each body is inlined whole into its kernel: into the slot itself at 8 bits, into the one
// kernel that serves every 16-bit depth (see wide_kernels) otherwise.
template <class Sample, int Taps, int Kind, int W>
void to_pic(Sample* dst, const Sample* src, int height, std::uint16_t stride, const std::int16_t* coef_x,
            const std::int16_t* coef_y, int depth) {
    const depth_rules<Sample> rules(depth);
    const std::ptrdiff_t pitch = widen(stride);
    for_each_strip<W>([&](int x0) {
        const inter_hints<Sample, Taps, Kind, inter_output::picture, W> hints(src, pitch, x0 == 0, depth == 9);
        // The left eight of sixteen 8-bit samples, waiting for the right eight to share their store.
        __m128i left = _mm_setzero_si128();
        predict<Sample, Taps, Kind, strip_width<W>, first_pass_biased<Sample, inter_output::picture>>(
            src + x0, height, pitch, coef_x, coef_y, rules, hints, [&]<int G>(int x, int y, auto v) {
                const __m128i samples = rounded_of<Sample, Kind>(v, rules);
                if constexpr (sixteen_a_store<Sample, Kind> && G == 8 && strip_width<W> % 16 == 0) {
                    if (x % 16 == 0) {
                        left = samples;
                    } else {
                        store16(dst + x0 + y * pitch + x - 8, _mm_packus_epi16(left, samples));
                    }
                } else {
                    store_clipped<Sample, G>(dst + x0 + y * pitch + x, samples, rules);
                }
            });
    });
}

template <class Sample, int Taps, int Kind, int W>
void to_tmp(std::int16_t* dst, const Sample* src, int height, std::uint16_t stride, const std::int16_t* coef_x,
            const std::int16_t* coef_y, int depth) {
    const depth_rules<Sample> rules(depth);
    const std::ptrdiff_t pitch = widen(stride);
    for_each_strip<W>([&](int x0) {
        const inter_hints<Sample, Taps, Kind, inter_output::intermediate, W> hints(src, pitch, x0 == 0, depth == 9);
        predict<Sample, Taps, Kind, strip_width<W>, first_pass_biased<Sample, inter_output::intermediate>>(
            src + x0, height, pitch, coef_x, coef_y, rules, hints, [&]<int G>(int x, int y, auto v) {
                store_bytes<2 * G>(dst + x0 + y * inter_tmp_pitch + x, intermediate_for<Sample, Kind>(v, rules));
            });
    });
}

template <class Sample, int Taps, int Kind, int W>
void weighted(Sample* dst, const Sample* src, int height, std::uint16_t stride, const std::int16_t* coef_x,
              const std::int16_t* coef_y, const wp_param_s* wp, int depth) {
    const depth_rules<Sample> rules(depth);
    const std::ptrdiff_t pitch = widen(stride);
    const uni_weights weights(*wp);
    for_each_strip<W>([&](int x0) {
        const inter_hints<Sample, Taps, Kind, inter_output::weighted, W> hints(src, pitch, x0 == 0, depth == 9);
        predict<Sample, Taps, Kind, strip_width<W>, first_pass_biased<Sample, inter_output::weighted>>(
            src + x0, height, pitch, coef_x, coef_y, rules, hints, [&]<int G>(int x, int y, auto v) {
                store_clipped<Sample, G>(dst + x0 + y * pitch + x,
                                         weigh(intermediate_for<Sample, Kind>(v, rules), weights), rules);
            });
    });
}

// The 8-bit slots.
template <int Taps, int Kind, int W>
[[gnu::flatten]] void inter_to_pic_sse2(std::uint8_t* dst, const std::uint8_t* src, std::uint8_t height,
                                        std::uint16_t stride, const std::int16_t* coef_x, const std::int16_t* coef_y) {
    to_pic<std::uint8_t, Taps, Kind, W>(dst, src, height, stride, coef_x, coef_y, 8);
}

template <int Taps, int Kind, int W>
[[gnu::flatten]] void inter_to_tmp_sse2(std::int16_t* dst, const std::uint8_t* src, std::uint8_t height,
                                        std::uint16_t stride, const std::int16_t* coef_x, const std::int16_t* coef_y) {
    to_tmp<std::uint8_t, Taps, Kind, W>(dst, src, height, stride, coef_x, coef_y, 8);
}

template <int Taps, int Kind, int W>
[[gnu::flatten]] void inter_wpred_sse2(std::uint8_t* dst, const std::uint8_t* src, std::uint8_t height,
                                       std::uint16_t stride, const std::int16_t* coef_x, const std::int16_t* coef_y,
                                       const wp_param_s* wp) {
    weighted<std::uint8_t, Taps, Kind, W>(dst, src, height, stride, coef_x, coef_y, wp, 8);
}

// The 16-bit kernels, one build for depths 9 to 14, and the slots of each depth, which name it.
// A depth's slot hands the block's height and its depth to the kernel in one word, so that the slot is a single
// jump with the arguments it received.
struct height_and_depth {
    std::uint32_t word;
    static constexpr std::uint32_t of(std::uint8_t height, int depth) {
        return height | static_cast<std::uint32_t>(depth) << 8;
    }
    int height() const { return static_cast<int>(word & 0xFF); }
    int depth() const { return static_cast<int>(word >> 8); }
};

template <int Taps, int Kind, int W>
struct wide_kernels {
    [[gnu::noinline, gnu::flatten]] static void pic(std::uint16_t* dst, const std::uint16_t* src,
                                                    height_and_depth block, std::uint16_t stride,
                                                    const std::int16_t* coef_x, const std::int16_t* coef_y) {
        to_pic<std::uint16_t, Taps, Kind, W>(dst, src, block.height(), stride, coef_x, coef_y, block.depth());
    }
    [[gnu::noinline, gnu::flatten]] static void tmp(std::int16_t* dst, const std::uint16_t* src, height_and_depth block,
                                                    std::uint16_t stride, const std::int16_t* coef_x,
                                                    const std::int16_t* coef_y) {
        to_tmp<std::uint16_t, Taps, Kind, W>(dst, src, block.height(), stride, coef_x, coef_y, block.depth());
    }
    [[gnu::noinline, gnu::flatten]] static void wpred(std::uint16_t* dst, const std::uint16_t* src,
                                                      height_and_depth block, std::uint16_t stride,
                                                      const std::int16_t* coef_x, const std::int16_t* coef_y,
                                                      const wp_param_s* wp) {
        weighted<std::uint16_t, Taps, Kind, W>(dst, src, block.height(), stride, coef_x, coef_y, wp, block.depth());
    }

    template <int Depth>
    static void pic_at(std::uint16_t* dst, const std::uint16_t* src, std::uint8_t height, std::uint16_t stride,
                       const std::int16_t* coef_x, const std::int16_t* coef_y) {
        pic(dst, src, {height_and_depth::of(height, Depth)}, stride, coef_x, coef_y);
    }
    template <int Depth>
    static void tmp_at(std::int16_t* dst, const std::uint16_t* src, std::uint8_t height, std::uint16_t stride,
                       const std::int16_t* coef_x, const std::int16_t* coef_y) {
        tmp(dst, src, {height_and_depth::of(height, Depth)}, stride, coef_x, coef_y);
    }
    template <int Depth>
    static void wpred_at(std::uint16_t* dst, const std::uint16_t* src, std::uint8_t height, std::uint16_t stride,
                         const std::int16_t* coef_x, const std::int16_t* coef_y, const wp_param_s* wp) {
        wpred(dst, src, {height_and_depth::of(height, Depth)}, stride, coef_x, coef_y, wp);
    }
};

// A copy into the picture changes no value; one kernel serves every depth of its sample type.
template <class Sample, int W>
void inter_copy_to_pic_sse2(Sample* dst, const Sample* src, std::uint8_t height, std::uint16_t stride,
                            const std::int16_t*, const std::int16_t*) {
    const std::ptrdiff_t pitch = widen(stride);
    constexpr int bytes = W * static_cast<int>(sizeof(Sample));
    const inter_hints<Sample, 0, inter_copy, inter_output::picture, W> hints(src, pitch, true);
    hints.warm();
    for (int y = 0; y < height; ++y) {
        hints.reading(y);
        const auto* from = reinterpret_cast<const std::uint8_t*>(src + y * pitch);
        auto* to = reinterpret_cast<std::uint8_t*>(dst + y * pitch);
        static_for<bytes / 16>([&]<int I>() { store16(to + I * 16, load16(from + I * 16)); });
        constexpr int done = bytes / 16 * 16;
        if constexpr (bytes % 16 >= 8) {
            store8(to + done, load8(from + done));
        }
        if constexpr (bytes % 8 >= 4) {
            store4(to + bytes / 8 * 8, load4(from + bytes / 8 * 8));
        }
        if constexpr (bytes % 4 == 2) {
            store2(to + bytes / 4 * 4, load2(from + bytes / 4 * 4));
        }
    }
}

// Whether this file's build of the kernel of kind K fills its slots: copies use nothing past SSE2, so a build for
// SSSE3 leaves them to the SSE2 one and holds none of its own.
template <int K>
#if defined(__SSSE3__)
inline constexpr bool fills_kind = K != inter_copy;
#else
inline constexpr bool fills_kind = true;
#endif

// Fills the one-plane slots of every width class of one depth.
template <int Depth, int Taps, int Classes, const int (&Widths)[Classes]>
void fill_plane(inter_pic_fn<sample_t<Depth>> (&pic)[Classes][inter_kind_count],
                inter_tmp_fn<sample_t<Depth>> (&tmp)[Classes][inter_kind_count],
                inter_wpred_fn<sample_t<Depth>> (&wpred)[Classes][inter_kind_count]) {
    static_for<Classes>([&]<int C>() {
        constexpr int w = Widths[C];
        static_for<inter_kind_count>([&]<int K>() {
            if constexpr (!fills_kind<K>) {
                return;
            } else if constexpr (Depth == 8) {
                if constexpr (K == inter_copy) {
                    pic[C][K] = &inter_copy_to_pic_sse2<std::uint8_t, w>;
                } else {
                    pic[C][K] = &inter_to_pic_sse2<Taps, K, w>;
                }
                tmp[C][K] = &inter_to_tmp_sse2<Taps, K, w>;
                wpred[C][K] = &inter_wpred_sse2<Taps, K, w>;
            } else {
                using wide = wide_kernels<Taps, K, w>;
                if constexpr (K == inter_copy) {
                    pic[C][K] = &inter_copy_to_pic_sse2<std::uint16_t, w>;
                } else if constexpr (inter_pic_slot_served(Depth, K)) {
                    pic[C][K] = &wide::template pic_at<Depth>;
                }
                if constexpr (inter_row_serves_every_slot(Depth)) {
                    tmp[C][K] = &wide::template tmp_at<Depth>;
                    wpred[C][K] = &wide::template wpred_at<Depth>;
                }
            }
        });
    });
}

}  // namespace
}  // namespace quorvane::dsp::x86
