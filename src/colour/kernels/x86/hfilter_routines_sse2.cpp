// SSE2 line routines of the fixed-ratio horizontal filters (columns 22-25, 30-33) and the level-1 kernels that drive
// them. A step writes eight bytes: eight 8-bit outputs computed in 16-bit lanes, or four 16-bit outputs in 32-bit
// lanes. 16-bit samples are biased by -32768 so that pmaddwd takes them as signed words; the taps of a phase sum to
// 2^shift, so the bias leaves the shifted sum 32768 low, and adding it back after the signed pack saturates the
// result to 0 .. 65535. The kernels accept only blocks whose sums these lanes hold (pxc_hfilter_params_fill).
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "colour/kernels/hfilter_kernels.h"
#include "colour/kernels/x86/line_kernels_x86.h"

namespace quorvane::colour {
namespace {

using u8 = std::uint8_t;

__m128i row(const pxc_hfilter_params_t& p, int k) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p.coef[k]));
}

__m128i load16(const u8* s) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
}

__m128i load8(const u8* s) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
}

__m128i load4(const u8* s) {
    std::int32_t v;
    std::memcpy(&v, s, sizeof v);
    return _mm_cvtsi32_si128(v);
}

// min(x, clip_max) then max(x, clip_min), by saturating additions and subtractions around the limits.
__m128i clamp_bytes(__m128i x, const pxc_hfilter_params_t& p) {
    const __m128i inv = _mm_load_si128(reinterpret_cast<const __m128i*>(p.clip_max_inv));
    const __m128i lo = _mm_load_si128(reinterpret_cast<const __m128i*>(p.clip_min));
    x = _mm_subs_epu8(_mm_adds_epu8(x, inv), inv);
    return _mm_adds_epu8(_mm_subs_epu8(x, lo), lo);
}

__m128i clamp_words(__m128i x, const pxc_hfilter_params_t& p) {
    const __m128i inv = _mm_load_si128(reinterpret_cast<const __m128i*>(p.clip_max_inv));
    const __m128i lo = _mm_load_si128(reinterpret_cast<const __m128i*>(p.clip_min));
    x = _mm_subs_epu16(_mm_adds_epu16(x, inv), inv);
    return _mm_adds_epu16(_mm_subs_epu16(x, lo), lo);
}

// The four tap vectors of eight 8-bit outputs, as 16-bit lanes: lane i of tap j is the sample output i weighs with
// row j. `s` is the step's first source pixel.
template <int Factor, bool Up>
void byte_taps(const u8* s, __m128i (&tap)[4]) {
    const __m128i zero = _mm_setzero_si128();
    if constexpr (!Up && Factor == 2) {
        const __m128i even = _mm_set1_epi16(0x00ff);
        for (int j = 0; j < 4; ++j) {
            tap[j] = _mm_and_si128(load16(s + j - 1), even);  // lane i: s[2i + j - 1]
        }
    } else if constexpr (!Up) {
        const __m128i a = load16(s), b = load16(s + 16), byte = _mm_set1_epi32(0xff);
        for (int j = 0; j < 4; ++j) {
            const __m128i low = _mm_and_si128(_mm_srli_epi32(a, 8 * j), byte);
            const __m128i high = _mm_and_si128(_mm_srli_epi32(b, 8 * j), byte);
            tap[j] = _mm_packs_epi32(low, high);  // lane i: s[4i + j]
        }
    } else if constexpr (Factor == 2) {
        for (int j = 0; j < 4; ++j) {
            // Lane 2i: s[i + j - 2] for phase 0; lane 2i + 1: s[i + j - 1] for phase 1.
            tap[j] = _mm_unpacklo_epi16(_mm_unpacklo_epi8(load4(s + j - 2), zero),
                                        _mm_unpacklo_epi8(load4(s + j - 1), zero));
        }
    } else {
        // s[-2] .. s[3] as words, from two loads that end where the step's taps do.
        const __m128i w = _mm_unpacklo_epi8(_mm_or_si128(load4(s - 2), _mm_slli_si128(load4(s), 2)), zero);
        // Outputs 0 .. 7 of pixels 0 and 1: s[j - 2] twice, s[j - 1] four times, s[j] twice.
        const auto spread = [](__m128i words) {
            return _mm_unpacklo_epi64(_mm_shufflelo_epi16(words, _MM_SHUFFLE(1, 1, 0, 0)),
                                      _mm_shufflelo_epi16(words, _MM_SHUFFLE(2, 2, 1, 1)));
        };
        tap[0] = spread(w);
        tap[1] = spread(_mm_srli_si128(w, 2));
        tap[2] = spread(_mm_srli_si128(w, 4));
        tap[3] = spread(_mm_srli_si128(w, 6));
    }
}

template <int Factor, bool Up>
void byte_routine(u8* const* destination, const u8* const* source, std::int32_t count, const void* block) {
    const auto& p = *static_cast<const pxc_hfilter_params_t*>(block);
    constexpr int step = Up ? 8 / Factor : 8 * Factor;  // source pixels
    const std::int32_t pixels = Up ? count : count / Factor * Factor;
    const __m128i c0 = row(p, 0), c1 = row(p, 1), c2 = row(p, 2), c3 = row(p, 3);
    const __m128i round = _mm_load_si128(reinterpret_cast<const __m128i*>(p.round));
    const __m128i shift = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p.shift));
    const u8* s = source[0];
    u8* out = destination[0];
    std::int32_t x = 0;
    do {
        __m128i tap[4];
        byte_taps<Factor, Up>(s + x, tap);
        __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(tap[0], c0), _mm_mullo_epi16(tap[1], c1)),
                                    _mm_add_epi16(_mm_mullo_epi16(tap[2], c2), _mm_mullo_epi16(tap[3], c3)));
        sum = _mm_sra_epi16(_mm_add_epi16(sum, round), shift);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), clamp_bytes(_mm_packus_epi16(sum, sum), p));
        out += 8;
        x += step;
    } while (x < pixels);
}

// The two tap-pair vectors of four 16-bit outputs, biased: 32-bit lane i of pair k holds the samples that output i
// weighs with taps 2k and 2k + 1.
template <int Factor, bool Up>
void word_pairs(const u8* s, __m128i (&pair)[2]) {
    const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
    const auto at = [&](int i) { return s + 2 * i; };
    if constexpr (!Up && Factor == 2) {
        pair[0] = load16(at(-1));  // lane i: s[2i - 1], s[2i]
        pair[1] = load16(at(1));   // s[2i + 1], s[2i + 2]
    } else if constexpr (!Up) {
        const __m128 a = _mm_castsi128_ps(load16(at(0))), b = _mm_castsi128_ps(load16(at(8)));
        pair[0] = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));  // s[4i], s[4i + 1]
        pair[1] = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));  // s[4i + 2], s[4i + 3]
    } else if constexpr (Factor == 2) {
        // Outputs 0 .. 3 of pixels 0 and 1 start at s[-2], s[-1], s[-1], s[0]; P(x) is the pair s[x], s[x + 1].
        const __m128i a = load8(at(-2)), b = load8(at(-1)), c = load8(at(0));
        const __m128i first = _mm_unpacklo_epi32(a, b);                      // P(-2), P(-1), P(0), P(1)
        const __m128i second = _mm_unpacklo_epi32(c, _mm_srli_si128(b, 4));  // P(0), P(1), P(2), -
        pair[0] = _mm_shuffle_epi32(first, _MM_SHUFFLE(2, 1, 1, 0));
        pair[1] = _mm_shuffle_epi32(second, _MM_SHUFFLE(2, 1, 1, 0));
    } else {
        // Outputs 0 .. 3 of pixel 0 start at s[-2], s[-2], s[-1], s[-1].
        const __m128i pairs = _mm_unpacklo_epi32(load8(at(-2)), load8(at(-1)));  // P(-2), P(-1), P(0), P(1)
        pair[0] = _mm_shuffle_epi32(pairs, _MM_SHUFFLE(1, 1, 0, 0));
        pair[1] = _mm_shuffle_epi32(pairs, _MM_SHUFFLE(3, 3, 2, 2));
    }
    pair[0] = _mm_xor_si128(pair[0], bias);
    pair[1] = _mm_xor_si128(pair[1], bias);
}

template <int Factor, bool Up>
void word_routine(u8* const* destination, const u8* const* source, std::int32_t count, const void* block) {
    const auto& p = *static_cast<const pxc_hfilter_params_t*>(block);
    constexpr int step = Up ? 4 / Factor : 4 * Factor;  // source pixels
    const std::int32_t pixels = Up ? count : count / Factor * Factor;
    const __m128i taps01 = row(p, 4), taps23 = row(p, 5);
    const __m128i round =
        _mm_unpacklo_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(p.round)), _mm_setzero_si128());
    const __m128i shift = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p.shift));
    const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
    const u8* s = source[0];
    u8* out = destination[0];
    std::int32_t x = 0;
    do {
        __m128i pair[2];
        word_pairs<Factor, Up>(s + 2 * x, pair);
        __m128i sum = _mm_add_epi32(_mm_madd_epi16(pair[0], taps01), _mm_madd_epi16(pair[1], taps23));
        sum = _mm_sra_epi32(_mm_add_epi32(sum, round), shift);
        const __m128i words = _mm_xor_si128(_mm_packs_epi32(sum, sum), bias);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), clamp_words(words, p));
        out += 8;
        x += step;
    } while (x < pixels);
}

template <typename Sample, int Factor, bool Up>
void level1_kernel(u8* const* destination, const u8* const* source, std::int32_t count, const void* block) {
    constexpr bool wide = sizeof(Sample) == 2;
    constexpr pxc_aux_column column = pxc_hfilter_column(Factor, Up, wide);
    constexpr int step = Up ? (wide ? 4 : 8) / Factor : (wide ? 4 : 8) * Factor;
    const pxc_hfilter_routine_fn routine = wide ? word_routine<Factor, Up> : byte_routine<Factor, Up>;
    const pxc_hfilter_driver_t driver{Factor, Up, pxc_hfilter_margin(column), step, routine, pxc_hfilter_body(column)};
    pxc_aux_hfilter_run<Sample>(destination, source, count, block, driver,
                                static_cast<const pxc_hfilter_params_t*>(block)->portable);
}

template <typename Sample, int Factor, bool Up>
void register_one(pxc_kernel_table_t& table) {
    const pxc_aux_lines_fn k = level1_kernel<Sample, Factor, Up>;
    pxc_register_simd_kernel(table, pxc_hfilter_column(Factor, Up, sizeof(Sample) == 2), 1, pxc_kernel_group::C,
                             {k, k, k, k, k, k});
}

}  // namespace

void register_sse2_hfilter_kernels(pxc_kernel_table_t& table) {
    register_one<std::uint8_t, 2, false>(table);
    register_one<std::uint16_t, 2, false>(table);
    register_one<std::uint8_t, 4, false>(table);
    register_one<std::uint16_t, 4, false>(table);
    register_one<std::uint8_t, 2, true>(table);
    register_one<std::uint16_t, 2, true>(table);
    register_one<std::uint8_t, 4, true>(table);
    register_one<std::uint16_t, 4, true>(table);
}

}  // namespace quorvane::colour
