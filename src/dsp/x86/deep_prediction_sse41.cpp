// SSE4.1 kernels of the deep slots: inter prediction at 13 and 14 bits with H.265's own precision, in 32-bit
// lanes throughout.
//
// A first pass over samples multiplies neighbour pairs by tap pairs (PMADDWD: samples of 14 bits fit its signed
// lanes); the first pass of two then keeps 32-bit values, which the second pass multiplies tap by tap with
// PMULLD. Weighted products wrap modulo 2^32 as the portable kernels' do. Columns go in groups of 8, 4 and 2, so
// loads cover exactly the filter's support and stores exactly the block.
#include <smmintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "dsp/inter/inter_table.h"
#include "dsp/x86/inter_prefetch.h"
#include "dsp/x86/inter_sse2.h"
#include "dsp/x86/inter_x86.h"
#include "dsp/x86/sse2_memory.h"

namespace quorvane::dsp {
namespace {

using namespace x86;

// Calls f.template operator()<G>(x) for the groups of G columns that cover `width` columns: eights, then a four,
// then a two (the widths are even).
template <class F>
[[gnu::always_inline]] inline void for_each_column_group(int width, F&& f) {
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        f.template operator()<8>(x);
    }
    if (x + 4 <= width) {
        f.template operator()<4>(x);
        x += 4;
    }
    if (x < width) {
        f.template operator()<2>(x);
    }
}

template <int G>
[[gnu::always_inline]] inline lanes32 load32(const std::int32_t* p) {
    if constexpr (G == 8) {
        return {load16(p), load16(p + 4)};
    } else {
        const __m128i v = load_bytes<4 * G>(p);
        return {v, v};
    }
}

template <int G>
[[gnu::always_inline]] inline void store32(std::int32_t* p, lanes32 v) {
    store_bytes<4 * std::min(G, 4)>(p, v.lo);
    if constexpr (G == 8) {
        store16(p + 4, v.hi);
    }
}

[[gnu::always_inline]] inline lanes32 shifted_right(lanes32 v, __m128i count) {
    return {_mm_sra_epi32(v.lo, count), _mm_sra_epi32(v.hi, count)};
}

// The vertical filter sum of G columns of samples whose top tap row is `top`.
template <int Taps, int G>
[[gnu::always_inline]] inline lanes32 filter_down(const std::uint16_t* top, std::ptrdiff_t step,
                                                  const tap_pairs<Taps>& taps) {
    lanes32 sum{_mm_setzero_si128(), _mm_setzero_si128()};
    for (int q = 0; q < Taps / 2; ++q) {
        const __m128i a = load_words<std::uint16_t, G>(top + 2 * q * step);
        const __m128i b = load_words<std::uint16_t, G>(top + (2 * q + 1) * step);
        sum.lo = _mm_add_epi32(sum.lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), taps.pair[q]));
        if constexpr (G == 8) {
            sum.hi = _mm_add_epi32(sum.hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), taps.pair[q]));
        }
    }
    return sum;
}

// The second pass of two over the 32-bit first-pass rows from `top` (pitch inter_tmp_pitch), tap by tap.
template <int Taps, int G>
[[gnu::always_inline]] inline lanes32 filter_first_pass(const std::int32_t* top, const __m128i (&taps)[Taps]) {
    lanes32 sum{_mm_setzero_si128(), _mm_setzero_si128()};
    for (int k = 0; k < Taps; ++k) {
        const lanes32 v = load32<G>(top + k * inter_tmp_pitch);
        sum.lo = _mm_add_epi32(sum.lo, _mm_mullo_epi32(v.lo, taps[k]));
        if constexpr (G == 8) {
            sum.hi = _mm_add_epi32(sum.hi, _mm_mullo_epi32(v.hi, taps[k]));
        }
    }
    return sum;
}

// The source hints of the deep kernels, by width class: the schedules of the 16-bit kernels of the same filter,
// kind and width into the intermediate, as the blocks of the shallower depths that deep ones stand for take.
template <int Taps, int Kind>
consteval auto deep_schedules_of() {
    if constexpr (Taps == 8) {
        return inter_prefetch_by_class<std::uint16_t, 8, Kind, inter_output::intermediate, inter_luma_class_count,
                                       inter_luma_widths>();
    } else {
        return inter_prefetch_by_class<std::uint16_t, 4, Kind, inter_output::intermediate, inter_chroma_class_count,
                                       inter_chroma_widths>();
    }
}

template <int Taps, int Kind>
inline constexpr auto deep_schedules = deep_schedules_of<Taps, Kind>();

// A width's class: luma widths are multiples of 4, chroma ones of 2.
template <int Taps>
consteval std::array<std::uint8_t, 33> width_classes() {
    std::array<std::uint8_t, 33> classes{};
    constexpr int step = Taps == 8 ? 4 : 2;
    if constexpr (Taps == 8) {
        for (int c = 0; c < inter_luma_class_count; ++c) {
            classes[inter_luma_widths[c] / step] = static_cast<std::uint8_t>(c);
        }
    } else {
        for (int c = 0; c < inter_chroma_class_count; ++c) {
            classes[inter_chroma_widths[c] / step] = static_cast<std::uint8_t>(c);
        }
    }
    return classes;
}

template <int Taps>
inline constexpr std::array<std::uint8_t, 33> width_class_of = width_classes<Taps>();

template <int Taps, int Kind>
[[gnu::always_inline]] inline const compact_schedule& deep_schedule(int width) {
    return deep_schedules<Taps, Kind>[width_class_of<Taps>[width / (Taps == 8 ? 4 : 2)]];
}

template <int Taps>
void predict_list(std::int32_t* dst, std::int32_t* first_pass, const std::uint16_t* src, std::ptrdiff_t stride,
                  int width, int height, int depth, int kind, const std::int16_t* coef_x, const std::int16_t* coef_y) {
    constexpr int before = Taps / 2 - 1;
    // shift1 of H.265 8.5.3.3.3.1; shift3 (a copy's) is 2 at both depths.
    const __m128i shift1 = _mm_cvtsi32_si128(std::min(4, depth - 8));
    const __m128i shift3 = _mm_cvtsi32_si128(std::max(2, 14 - depth));
    switch (kind) {
        case inter_copy: {
            const run_time_hints hints(src, stride, deep_schedule<Taps, inter_copy>(width));
            hints.warm();
            for (int y = 0; y < height; ++y) {
                hints.reading(y);
                for_each_column_group(width, [&]<int G>(int x) {
                    const __m128i s = load_words<std::uint16_t, G>(src + y * stride + x);
                    const lanes32 v{_mm_sll_epi32(_mm_cvtepu16_epi32(s), shift3),
                                    _mm_sll_epi32(_mm_unpackhi_epi16(s, _mm_setzero_si128()), shift3)};
                    store32<G>(dst + y * inter_tmp_pitch + x, v);
                });
            }
            return;
        }
        case inter_vertical: {
            const tap_pairs<Taps> taps(coef_y);
            const run_time_hints hints(src, stride, deep_schedule<Taps, inter_vertical>(width));
            hints.warm();
            for (int y = 0; y < height; ++y) {
                // The row below the filter's window is the one output row y reads first.
                hints.reading(y + Taps / 2);
                for_each_column_group(width, [&]<int G>(int x) {
                    const lanes32 sum = filter_down<Taps, G>(src + (y - before) * stride + x, stride, taps);
                    store32<G>(dst + y * inter_tmp_pitch + x, shifted_right(sum, shift1));
                });
            }
            return;
        }
        case inter_horizontal: {
            const tap_pairs<Taps> taps(coef_x);
            const run_time_hints hints(src, stride, deep_schedule<Taps, inter_horizontal>(width));
            hints.warm();
            for (int y = 0; y < height; ++y) {
                hints.reading(y);
                for_each_column_group(width, [&]<int G>(int x) {
                    const lanes32 sum = filter_along<Taps, G>(src + y * stride + x, taps);
                    store32<G>(dst + y * inter_tmp_pitch + x, shifted_right(sum, shift1));
                });
            }
            return;
        }
        default: {
            const tap_pairs<Taps> taps_x(coef_x);
            const int rows = height == 0 ? 0 : height + Taps - 1;
            const run_time_hints hints(src, stride, deep_schedule<Taps, inter_two_pass>(width));
            hints.warm();
            for (int t = 0; t < rows; ++t) {
                hints.reading(t - before);
                for_each_column_group(width, [&]<int G>(int x) {
                    const lanes32 sum = filter_along<Taps, G>(src + (t - before) * stride + x, taps_x);
                    store32<G>(first_pass + t * inter_tmp_pitch + x, shifted_right(sum, shift1));
                });
            }
            __m128i taps_y[Taps];
            for (int k = 0; k < Taps; ++k) {
                taps_y[k] = _mm_set1_epi32(coef_y[k]);
            }
            const __m128i six = _mm_cvtsi32_si128(6);
            for (int y = 0; y < height; ++y) {
                for_each_column_group(width, [&]<int G>(int x) {
                    const lanes32 sum = filter_first_pass<Taps, G>(first_pass + y * inter_tmp_pitch + x, taps_y);
                    store32<G>(dst + y * inter_tmp_pitch + x, shifted_right(sum, six));
                });
            }
            return;
        }
    }
}

void deep_predict_sse41(std::int32_t* dst, std::int32_t* first_pass, const std::uint16_t* src, std::ptrdiff_t stride,
                        int width, int height, int depth, int taps, int kind, const std::int16_t* coef_x,
                        const std::int16_t* coef_y) {
    if (taps == 8) {
        predict_list<8>(dst, first_pass, src, stride, width, height, depth, kind, coef_x, coef_y);
    } else {
        predict_list<4>(dst, first_pass, src, stride, width, height, depth, kind, coef_x, coef_y);
    }
}

// Clips 32-bit values to 0 .. max and stores G of them as samples.
template <int G>
[[gnu::always_inline]] inline void store_samples(std::uint16_t* dst, lanes32 v, __m128i max) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_min_epi32(_mm_max_epi32(v.lo, zero), max);
    const __m128i hi = _mm_min_epi32(_mm_max_epi32(v.hi, zero), max);
    store_bytes<2 * G>(dst, _mm_packus_epi32(lo, hi));
}

// Calls finish(y, x, values) on every group of the block and stores the clipped result.
template <class Finish>
[[gnu::always_inline]] inline void finish_block(std::uint16_t* dst, std::ptrdiff_t stride, int width, int height,
                                                int depth, Finish&& finish) {
    const __m128i max = _mm_set1_epi32((1 << depth) - 1);
    for (int y = 0; y < height; ++y) {
        for_each_column_group(width, [&]<int G>(int x) {
            store_samples<G>(dst + y * stride + x, finish.template operator()<G>(y * inter_tmp_pitch + x), max);
        });
    }
}

void deep_uni_sse41(std::uint16_t* dst, std::ptrdiff_t stride, const std::int32_t* prediction, int width, int height,
                    int depth, const wp_param_s* wp) {
    const int shift = std::max(2, 14 - depth);
    if (wp == nullptr) {
        const __m128i rounding = _mm_set1_epi32(1 << (shift - 1));
        const __m128i count = _mm_cvtsi32_si128(shift);
        finish_block(dst, stride, width, height, depth, [&]<int G>(int i) {
            const lanes32 p = load32<G>(prediction + i);
            return shifted_right({_mm_add_epi32(p.lo, rounding), _mm_add_epi32(p.hi, rounding)}, count);
        });
        return;
    }
    // ((p * w + 2^(log2WD - 1)) >> log2WD) + o, the product and the sum wrapping at 32 bits.
    const int log2_wd = wp->log2_denom + shift;
    const __m128i weight = _mm_set1_epi32(wp->weight);
    const __m128i rounding = _mm_set1_epi32(static_cast<int>(1U << (log2_wd - 1)));
    const __m128i count = _mm_cvtsi32_si128(log2_wd);
    const __m128i offset = _mm_set1_epi32(wp->offset);
    auto weigh = [&](__m128i p) {
        return _mm_add_epi32(_mm_sra_epi32(_mm_add_epi32(_mm_mullo_epi32(p, weight), rounding), count), offset);
    };
    finish_block(dst, stride, width, height, depth, [&]<int G>(int i) {
        const lanes32 p = load32<G>(prediction + i);
        return lanes32{weigh(p.lo), weigh(p.hi)};
    });
}

void deep_bi_sse41(std::uint16_t* dst, std::ptrdiff_t stride, const std::int32_t* prediction0,
                   const std::int32_t* prediction1, int width, int height, int depth, const wp_param_s* wp0,
                   const wp_param_s* wp1) {
    const int shift = std::max(2, 14 - depth);
    if (wp0 == nullptr) {
        const __m128i rounding = _mm_set1_epi32(1 << shift);
        const __m128i count = _mm_cvtsi32_si128(shift + 1);
        finish_block(dst, stride, width, height, depth, [&]<int G>(int i) {
            const lanes32 p0 = load32<G>(prediction0 + i);
            const lanes32 p1 = load32<G>(prediction1 + i);
            return shifted_right({_mm_add_epi32(_mm_add_epi32(p0.lo, p1.lo), rounding),
                                  _mm_add_epi32(_mm_add_epi32(p0.hi, p1.hi), rounding)},
                                 count);
        });
        return;
    }
    // (p0 * w0 + p1 * w1 + ((o0 + o1 + 1) << log2WD)) >> (log2WD + 1), wrapping at 32 bits.
    const int log2_wd = wp0->log2_denom + shift;
    const std::uint32_t offsets = static_cast<std::uint32_t>(wp0->offset) + static_cast<std::uint32_t>(wp1->offset) + 1;
    const __m128i weight0 = _mm_set1_epi32(wp0->weight);
    const __m128i weight1 = _mm_set1_epi32(wp1->weight);
    const __m128i added = _mm_set1_epi32(static_cast<int>(offsets << log2_wd));
    const __m128i count = _mm_cvtsi32_si128(log2_wd + 1);
    auto weigh = [&](__m128i p0, __m128i p1) {
        const __m128i sum = _mm_add_epi32(_mm_mullo_epi32(p0, weight0), _mm_mullo_epi32(p1, weight1));
        return _mm_sra_epi32(_mm_add_epi32(sum, added), count);
    };
    finish_block(dst, stride, width, height, depth, [&]<int G>(int i) {
        const lanes32 p0 = load32<G>(prediction0 + i);
        const lanes32 p1 = load32<G>(prediction1 + i);
        return lanes32{weigh(p0.lo, p1.lo), weigh(p0.hi, p1.hi)};
    });
}

}  // namespace

void register_deep_prediction_sse41(inter_kernel_table& table) {
    table.deep = {&deep_predict_sse41, &deep_uni_sse41, &deep_bi_sse41};
}

}  // namespace quorvane::dsp
