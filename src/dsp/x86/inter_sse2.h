// The SSE2 inter-prediction template shared by the luma, chroma and bi-prediction files.
//
// Eight columns at a time (then tails of four and two), a filter pass multiplies neighbour pairs by tap pairs
// with PMADDWD into 32-bit sums, so the sample type, the depth and the taps share one core; at 8 bits a one-pass
// sum fits 16-bit lanes and takes a cheaper core. Along a row the pairs are plain loads, one for the even and one
// for the odd outputs. Down a column, each row is stored once interleaved with the next (row pairs), the source
// rows of a vertical block as the first-pass rows of a two-pass one, and each output row reads its pairs with one
// load each. Each sample yields a value V (the sample, the one-pass sum, or the second-pass sum, which leaves out
// a constant bias), and an output policy rounds V into the picture, takes the 14-bit intermediate from it, or
// weights it, with the same results as the portable kernels. Loads cover exactly the filter's support and stores
// exactly the block.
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
// at four. Where the bytes after the support up to a whole register still belong to the block's support (see
// spare_after) one 16-byte load gathers them; otherwise two 8-byte loads are joined, the support's first eight
// bytes and its last eight, which start at support byte Taps - 1.
template <int Taps>
inline constexpr int across_second_load = Taps - 1;

// The masks for a register whose bytes 8 .. 15 were loaded from support byte `second` on.
template <int Taps>
consteval std::array<std::array<std::int8_t, 16>, Taps / 2> across_pair_masks(int second) {
    std::array<std::array<std::int8_t, 16>, Taps / 2> masks{};
    auto byte_of = [&](int k) { return static_cast<std::int8_t>(k < 8 ? k : k + 8 - second); };
    for (int q = 0; q < Taps / 2; ++q) {
        for (int j = 0; j < 8; ++j) {
            masks[q][2 * j] = byte_of(j + 2 * q);
            masks[q][2 * j + 1] = byte_of(j + 2 * q + 1);
        }
    }
    return masks;
}

template <int Taps>
alignas(16) inline constexpr std::array<std::array<std::int8_t, 16>, Taps / 2> across_masks_joined =
    across_pair_masks<Taps>(across_second_load<Taps>);
template <int Taps>
alignas(16) inline constexpr std::array<std::array<std::int8_t, 16>, Taps / 2> across_masks_whole =
    across_pair_masks<Taps>(8);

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

// Whether the 16 bytes from the first of the support of the group of columns at x lie in the support of a row
// of W columns, which runs from Taps / 2 - 1 before the row to Taps / 2 after it.
template <int Taps, int W>
constexpr bool spare_after(int x) {
    return x - (Taps / 2 - 1) + 16 <= W + Taps / 2;
}

// Eight columns along a row: PSHUFB where SSSE3 allows it, else the general core. `spare` (spare_after) says
// that a whole register from the support's first byte may be read.
template <int Taps, int G>
[[gnu::always_inline]] inline __m128i filter_across(const std::uint8_t* centre, const narrow_taps<Taps>& taps,
                                                    [[maybe_unused]] bool spare) {
#if defined(__SSSE3__)
    if constexpr (G == 8) {
        const std::uint8_t* first = centre - (Taps / 2 - 1);
        const __m128i support =
            spare ? load16(first) : _mm_unpacklo_epi64(load8(first), load8(first + across_second_load<Taps>));
        const auto& masks = spare ? across_masks_whole<Taps> : across_masks_joined<Taps>;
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

// Signed 16-bit lanes clipped to the sample range and stored as G samples.
template <int Depth, int G>
[[gnu::always_inline]] inline void store_clipped(sample_t<Depth>* dst, __m128i v) {
    if constexpr (Depth == 8) {
        store_bytes<G>(dst, _mm_packus_epi16(v, v));
    } else {
        v = _mm_max_epi16(_mm_min_epi16(v, _mm_set1_epi16(max_sample<Depth>)), _mm_setzero_si128());
        store_bytes<2 * G>(dst, v);
    }
}

// log2 of the scale of V relative to the sample, as in the portable kernels.
template <int Kind, int Depth>
inline constexpr int v_precision = Kind == inter_copy       ? 0
                                   : Kind == inter_two_pass ? 20 - Depth
                                                            : 6;

// What V of a two-pass block leaves out: its second pass sums intermediates, each 8192 short of its 14-bit
// prediction, so V + 8192 * 64 is the value at its precision. The outputs add it back where it matters.
template <int Kind>
inline constexpr int v_missing_bias = Kind == inter_two_pass ? intermediate_bias * 64 : 0;

// The intermediate e = P - 8192 of 14-bit prediction P, packed to 16-bit lanes; it always fits them. For a
// two-pass block the missing bias and the 8192 cancel, since the bias is a multiple of the scale.
template <int Kind, int Depth>
[[gnu::always_inline]] inline __m128i intermediate_of(lanes32 v) {
    constexpr int down = v_precision<Kind, Depth> - (14 - Depth);
    constexpr int missing = v_missing_bias<Kind>;
    static_assert(down >= 0 || missing == 0);
    static_assert(missing % (1 << (down > 0 ? down : 0)) == 0);
    constexpr int offset = (down > 0 ? (missing >> down) : 0) - intermediate_bias;
    const __m128i constant = _mm_set1_epi32(offset);
    auto scale = [&](__m128i x) {
        if constexpr (down > 0) {
            x = _mm_srai_epi32(x, down);
        } else if constexpr (down < 0) {
            x = _mm_slli_epi32(x, -down);
        }
        if constexpr (offset != 0) {
            x = _mm_add_epi32(x, constant);
        }
        return x;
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
template <int Depth, int Kind>
inline constexpr bool narrow_value = Kind == inter_copy ||
                                     (Depth == 8 && (Kind == inter_vertical || Kind == inter_horizontal));

// The horizontal taps of a first pass: 8-bit sums fit 16-bit lanes and take the narrow core.
template <int Depth, int Taps>
using first_pass_taps = std::conditional_t<Depth == 8, narrow_taps<Taps>, tap_pairs<Taps>>;

// The first pass of a two-pass block for G columns of one row: the intermediate e = P - 8192 of the
// horizontal filter, in 16-bit lanes.
template <int Depth, int Taps, int G>
[[gnu::always_inline]] inline __m128i first_pass_row(const sample_t<Depth>* row,
                                                     const first_pass_taps<Depth, Taps>& taps_x,
                                                     [[maybe_unused]] bool spare) {
    if constexpr (Depth == 8) {
        return _mm_sub_epi16(filter_across<Taps, G>(row, taps_x, spare), _mm_set1_epi16(intermediate_bias));
    } else {
        constexpr int shift = Depth - 8;
        const __m128i first_bias = _mm_set1_epi32(intermediate_bias << shift);
        const lanes32 s = filter_along<Taps, G>(row, taps_x);
        const __m128i lo = _mm_srai_epi32(_mm_sub_epi32(s.lo, first_bias), shift);
        const __m128i hi = _mm_srai_epi32(_mm_sub_epi32(s.hi, first_bias), shift);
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

// Calls store.template operator()<G>(x, t, row t, row t + 1) for t = 0 .. count - 2 down each group of G
// columns, where row_of.template operator()<G>(x, t) gives row t of the G columns from x.
template <int W, class RowOf, class Store>
[[gnu::always_inline]] inline void for_each_row_pair(int count, RowOf&& row_of, Store&& store) {
    for_each_group<W>([&]<int G>(int x) {
        // Two rows a step, so that the row carried to the next step is the one just made.
        __m128i above = row_of.template operator()<G>(x, 0);
        int t = 1;
        for (; t + 1 < count; t += 2) {
            const __m128i middle = row_of.template operator()<G>(x, t);
            const __m128i below = row_of.template operator()<G>(x, t + 1);
            store.template operator()<G>(x, t - 1, above, middle);
            store.template operator()<G>(x, t, middle, below);
            above = below;
        }
        if (t < count) {
            store.template operator()<G>(x, t - 1, above, row_of.template operator()<G>(x, t));
        }
    });
}

// Stores rows t and t + 1 of 16-bit lanes interleaved at row t of `pairs`, for t = 0 .. count - 2.
template <int W, class RowOf>
[[gnu::always_inline]] inline void store_row_pairs(std::int16_t* pairs, int count, RowOf&& row_of) {
    for_each_row_pair<W>(count, row_of, [&]<int G>(int x, int t, __m128i above, __m128i below) {
        std::int16_t* out = pairs + t * row_pair_pitch<W> + 2 * x;
        store_bytes<pair_bytes<G>>(out, _mm_unpacklo_epi16(above, below));
        if constexpr (G == 8) {
            store16(out + 8, _mm_unpackhi_epi16(above, below));
        }
    });
}

// Calls emit.template operator()<G>(x, y, V) with the vertical filter sums of stored row pairs.
template <int Taps, int W, class Emit>
[[gnu::always_inline]] inline void filter_row_pairs(const std::int16_t* pairs, int height, const tap_pairs<Taps>& taps,
                                                    Emit&& emit) {
    for (int y = 0; y < height; ++y) {
        for_each_group<W>([&]<int G>(int x) {
            const std::int16_t* at = pairs + y * row_pair_pitch<W> + 2 * x;
            // Output rows y and y + 2 share pair rows. Left to see that, GCC carries them from one row to the
            // next and spills them; the loads are cheaper, so the pointer is made opaque.
            asm("" : "+r"(at));
            lanes32 sum{_mm_setzero_si128(), _mm_setzero_si128()};
            for (int q = 0; q < Taps / 2; ++q) {
                const std::int16_t* pair = at + 2 * q * row_pair_pitch<W>;
                sum.lo = _mm_add_epi32(sum.lo, _mm_madd_epi16(load_bytes<pair_bytes<G>>(pair), taps.pair[q]));
                if constexpr (G == 8) {
                    sum.hi = _mm_add_epi32(sum.hi, _mm_madd_epi16(load16(pair + 8), taps.pair[q]));
                }
            }
            emit.template operator()<G>(x, y, sum);
        });
    }
}

#if defined(__SSSE3__)
// Row pairs of 8-bit samples, for PMADDUBSW: row t of `pairs` holds the bytes of rows t and t + 1 interleaved.
template <int W, class RowOf>
[[gnu::always_inline]] inline void store_byte_row_pairs(std::uint8_t* pairs, int count, RowOf&& row_of) {
    for_each_row_pair<W>(count, row_of, [&]<int G>(int x, int t, __m128i above, __m128i below) {
        store_bytes<2 * G>(pairs + t * row_pair_pitch<W> + 2 * x, _mm_unpacklo_epi8(above, below));
    });
}

// Calls emit.template operator()<G>(x, y, V) with the 16-bit vertical filter sums of stored byte row pairs.
template <int Taps, int W, class Emit>
[[gnu::always_inline]] inline void filter_byte_row_pairs(const std::uint8_t* pairs, int height,
                                                         const narrow_taps<Taps>& taps, Emit&& emit) {
    for (int y = 0; y < height; ++y) {
        for_each_group<W>([&]<int G>(int x) {
            const std::uint8_t* at = pairs + y * row_pair_pitch<W> + 2 * x;
            // As for 16-bit row pairs, the loads beat the rows GCC would carry.
            asm("" : "+r"(at));
            __m128i sum = _mm_maddubs_epi16(load_bytes<2 * G>(at), taps.pair[0]);
            for (int q = 1; q < Taps / 2; ++q) {
                const std::uint8_t* pair = at + 2 * q * row_pair_pitch<W>;
                sum = _mm_add_epi16(sum, _mm_maddubs_epi16(load_bytes<2 * G>(pair), taps.pair[q]));
            }
            emit.template operator()<G>(x, y, sum);
        });
    }
}
#endif

// A two-pass block. The first pass writes the intermediate rows t = 0 .. height + Taps - 2 of the horizontal
// filter; the second pass filters them down each column.
template <int Depth, int Taps, int W, class Emit>
[[gnu::always_inline]] inline void two_pass(const sample_t<Depth>* src, int height, std::ptrdiff_t pitch,
                                            const std::int16_t* coef_x, const std::int16_t* coef_y, Emit&& emit) {
    constexpr int before = Taps / 2 - 1;
    const first_pass_taps<Depth, Taps> taps_x(coef_x);
    const tap_pairs<Taps> taps_y(coef_y);
    const sample_t<Depth>* first_row = src - before * pitch;
    alignas(16) row_pair_buffer<std::int16_t, Taps, W> pairs;
    store_row_pairs<W>(pairs, height + Taps - 1, [&]<int G>(int x, int t) {
        return first_pass_row<Depth, Taps, G>(first_row + t * pitch + x, taps_x, spare_after<Taps, W>(x));
    });
    filter_row_pairs<Taps, W>(pairs, height, taps_y, emit);
}

// Calls emit.template operator()<G>(x, y, V) over the W x height block; V is a lanes32, or for the narrow kinds
// one register of 16-bit lanes.
template <int Depth, int Taps, int Kind, int W, class Emit>
void predict(const sample_t<Depth>* src, int height, std::ptrdiff_t pitch, const std::int16_t* coef_x,
             const std::int16_t* coef_y, Emit&& emit) {
    if (height == 0) {
        return;
    }
    if constexpr (Kind == inter_copy) {
        for (int y = 0; y < height; ++y) {
            const sample_t<Depth>* row = src + y * pitch;
            for_each_group<W>(
                [&]<int G>(int x) { emit.template operator()<G>(x, y, load_words<sample_t<Depth>, G>(row + x)); });
        }
#if defined(__SSSE3__)
    } else if constexpr (narrow_value<Depth, Kind> && Kind == inter_vertical) {
        const narrow_taps<Taps> taps(coef_y);
        const std::uint8_t* first_row = src - (Taps / 2 - 1) * pitch;
        alignas(16) row_pair_buffer<std::uint8_t, Taps, W> pairs;
        store_byte_row_pairs<W>(pairs, height + Taps - 1,
                                [&]<int G>(int x, int t) { return narrow_row<G>(first_row + t * pitch + x); });
        filter_byte_row_pairs<Taps, W>(pairs, height, taps, emit);
#else
    } else if constexpr (narrow_value<Depth, Kind> && Kind == inter_vertical) {
        const narrow_taps<Taps> taps(coef_y);
        for_each_group<W>([&]<int G>(int x) {
            slide_down<Taps>(
                src + x - (Taps / 2 - 1) * pitch, pitch, height, narrow_row<G>,
                [&](const __m128i(&rows)[Taps]) { return narrow_sum<Taps>(rows, taps); },
                [&](int y, __m128i v) { emit.template operator()<G>(x, y, v); });
        });
#endif
    } else if constexpr (narrow_value<Depth, Kind>) {
        const narrow_taps<Taps> taps(coef_x);
        for (int y = 0; y < height; ++y) {
            const sample_t<Depth>* row = src + y * pitch;
            for_each_group<W>([&]<int G>(int x) {
                emit.template operator()<G>(x, y, filter_across<Taps, G>(row + x, taps, spare_after<Taps, W>(x)));
            });
        }
    } else if constexpr (Kind == inter_vertical) {
        // Samples of up to 14 bits fit the signed lanes of PMADDWD.
        const tap_pairs<Taps> taps(coef_y);
        const sample_t<Depth>* first_row = src - (Taps / 2 - 1) * pitch;
        alignas(16) row_pair_buffer<std::int16_t, Taps, W> pairs;
        store_row_pairs<W>(pairs, height + Taps - 1, [&]<int G>(int x, int t) {
            return wide_row<sample_t<Depth>, G>(first_row + t * pitch + x);
        });
        filter_row_pairs<Taps, W>(pairs, height, taps, emit);
    } else if constexpr (Kind == inter_two_pass) {
        two_pass<Depth, Taps, W>(src, height, pitch, coef_x, coef_y, emit);
    } else {
        static_assert(Kind == inter_horizontal);
        const tap_pairs<Taps> taps(coef_x);
        for (int y = 0; y < height; ++y) {
            const sample_t<Depth>* row = src + y * pitch;
            for_each_group<W>(
                [&]<int G>(int x) { emit.template operator()<G>(x, y, filter_along<Taps, G>(row + x, taps)); });
        }
    }
}

// The intermediate of a narrow V: a sample scaled to 14 bits, or an 8-bit one-pass sum, already at that scale.
template <int Depth, int Kind>
[[gnu::always_inline]] inline __m128i intermediate_of_narrow(__m128i v) {
    if constexpr (Kind == inter_copy) {
        v = _mm_slli_epi16(v, 14 - Depth);
    }
    return _mm_sub_epi16(v, _mm_set1_epi16(intermediate_bias));
}

template <int Depth, int Taps, int Kind, int W>
[[gnu::flatten]] void inter_to_pic_sse2(sample_t<Depth>* dst, const sample_t<Depth>* src, std::uint8_t height,
                                        std::uint16_t stride, const std::int16_t* coef_x, const std::int16_t* coef_y) {
    constexpr int shift = v_precision<Kind, Depth>;
    const std::ptrdiff_t pitch = widen(stride);
    predict<Depth, Taps, Kind, W>(src, height, pitch, coef_x, coef_y, [&]<int G>(int x, int y, auto v) {
        if constexpr (narrow_value<Depth, Kind>) {
            const __m128i rounded = _mm_srai_epi16(_mm_add_epi16(v, _mm_set1_epi16(1 << (shift - 1))), shift);
            store_clipped<Depth, G>(dst + y * pitch + x, rounded);
        } else {
            const __m128i rounding = _mm_set1_epi32(v_missing_bias<Kind> + (1 << (shift - 1)));
            const __m128i lo = _mm_srai_epi32(_mm_add_epi32(v.lo, rounding), shift);
            const __m128i hi = _mm_srai_epi32(_mm_add_epi32(v.hi, rounding), shift);
            store_clipped<Depth, G>(dst + y * pitch + x, _mm_packs_epi32(lo, hi));
        }
    });
}

// The intermediate of any V.
template <int Depth, int Kind, class Value>
[[gnu::always_inline]] inline __m128i intermediate_for(Value v) {
    if constexpr (narrow_value<Depth, Kind>) {
        return intermediate_of_narrow<Depth, Kind>(v);
    } else {
        return intermediate_of<Kind, Depth>(v);
    }
}

template <int Depth, int Taps, int Kind, int W>
[[gnu::flatten]] void inter_to_tmp_sse2(std::int16_t* dst, const sample_t<Depth>* src, std::uint8_t height,
                                        std::uint16_t stride, const std::int16_t* coef_x, const std::int16_t* coef_y) {
    predict<Depth, Taps, Kind, W>(src, height, widen(stride), coef_x, coef_y, [&]<int G>(int x, int y, auto v) {
        store_bytes<2 * G>(dst + y * inter_tmp_pitch + x, intermediate_for<Depth, Kind>(v));
    });
}

template <int Depth, int Taps, int Kind, int W>
[[gnu::flatten]] void inter_wpred_sse2(sample_t<Depth>* dst, const sample_t<Depth>* src, std::uint8_t height,
                                       std::uint16_t stride, const std::int16_t* coef_x, const std::int16_t* coef_y,
                                       const wp_param_s* wp) {
    const std::ptrdiff_t pitch = widen(stride);
    const uni_weights weights(*wp);
    predict<Depth, Taps, Kind, W>(src, height, pitch, coef_x, coef_y, [&]<int G>(int x, int y, auto v) {
        store_clipped<Depth, G>(dst + y * pitch + x, weigh(intermediate_for<Depth, Kind>(v), weights));
    });
}

// A copy into the picture changes no value; one kernel serves every depth of its sample type.
template <class Sample, int W>
void inter_copy_to_pic_sse2(Sample* dst, const Sample* src, std::uint8_t height, std::uint16_t stride,
                            const std::int16_t*, const std::int16_t*) {
    const std::ptrdiff_t pitch = widen(stride);
    constexpr int bytes = W * static_cast<int>(sizeof(Sample));
    for (int y = 0; y < height; ++y) {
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

// Fills the one-plane slots of every width class of one depth.
template <int Depth, int Taps, int Classes, const int (&Widths)[Classes]>
void fill_plane(inter_pic_fn<sample_t<Depth>> (&pic)[Classes][inter_kind_count],
                inter_tmp_fn<sample_t<Depth>> (&tmp)[Classes][inter_kind_count],
                inter_wpred_fn<sample_t<Depth>> (&wpred)[Classes][inter_kind_count]) {
    static_for<Classes>([&]<int C>() {
        constexpr int w = Widths[C];
        static_for<inter_kind_count>([&]<int K>() {
            if constexpr (K == inter_copy) {
                pic[C][K] = &inter_copy_to_pic_sse2<sample_t<Depth>, w>;
            } else {
                pic[C][K] = &inter_to_pic_sse2<Depth, Taps, K, w>;
            }
            tmp[C][K] = &inter_to_tmp_sse2<Depth, Taps, K, w>;
            wpred[C][K] = &inter_wpred_sse2<Depth, Taps, K, w>;
        });
    });
}

}  // namespace
}  // namespace quorvane::dsp::x86
