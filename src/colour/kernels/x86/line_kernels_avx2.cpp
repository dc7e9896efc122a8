// AVX2 line kernels of the colour converter: range remap, vertical and horizontal filters and the four-byte packer,
// 16 samples a step. The arithmetic is that of the
// SSE2 kernels on twice the width; this file is built for AVX2 alone and shares no inline function with code that
// runs without it. Remainders and parameter blocks outside the vector bounds go to the portable kernels.
#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "colour/kernels/x86/block_runs.h"
#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/kernels/x86/narrow_sample_kernels.h"
#include "colour/kernels/x86/slot_forms_avx2.h"

namespace quorvane::colour {
namespace {

constexpr int lanes = 16;

constexpr vertical_row_fn portable_vertical = pxc_vertical_row_c;
horizontal_row_fn portable_horizontal = nullptr;
horizontal_row_fn below_horizontal = nullptr;

__m256i load(const std::uint16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
void store(std::uint16_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// The 64 bytes of two vectors whose 128-bit halves hold the first, third, second and fourth quarters (the order of
// the in-lane unpacks), stored in order.
void store_in_order(std::uint8_t* p, __m256i low, __m256i high) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_permute2x128_si256(low, high, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32), _mm256_permute2x128_si256(low, high, 0x31));
}

// v < lo ? lo : (v < hi ? v : hi), signed 32-bit lanes.
__m256i clamp_signed(__m256i v, __m256i lo, __m256i hi) {
    const __m256i capped = _mm256_blendv_epi8(hi, v, _mm256_cmpgt_epi32(hi, v));
    return _mm256_blendv_epi8(capped, lo, _mm256_cmpgt_epi32(lo, v));
}

// The low 16 bits of each 32-bit lane. The unpacks and packs both work within 128-bit halves, so the samples come
// back in their order.
__m256i pack_low_halves(__m256i low, __m256i high) {
    return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_slli_epi32(low, 16), 16),
                              _mm256_srai_epi32(_mm256_slli_epi32(high, 16), 16));
}

// The lane operations of the kernels written over the vector width.
struct avx2_lanes {
    using reg = __m256i;
    static constexpr int lanes = 16;
    static reg load(const std::uint16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store(std::uint16_t* p, reg v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static reg load_bytes(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store_bytes(std::uint8_t* p, reg v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static reg set16(short v) { return _mm256_set1_epi16(v); }
    static reg zero() { return _mm256_setzero_si256(); }
    static reg add16(reg a, reg b) { return _mm256_add_epi16(a, b); }
    static reg sub16(reg a, reg b) { return _mm256_sub_epi16(a, b); }
    static reg mullo16(reg a, reg b) { return _mm256_mullo_epi16(a, b); }
    static reg mulhi16(reg a, reg b) { return _mm256_mulhi_epi16(a, b); }
    static reg mulhi_u16(reg a, reg b) { return _mm256_mulhi_epu16(a, b); }
    static reg sll16(reg a, __m128i n) { return _mm256_sll_epi16(a, n); }
    static reg sra16(reg a, __m128i n) { return _mm256_sra_epi16(a, n); }
    static reg srl16(reg a, __m128i n) { return _mm256_srl_epi16(a, n); }
    static reg sra32(reg a, __m128i n) { return _mm256_sra_epi32(a, n); }
    static reg packs32(reg a, reg b) { return _mm256_packs_epi32(a, b); }
    static reg min16(reg a, reg b) { return _mm256_min_epi16(a, b); }
    static reg max16(reg a, reg b) { return _mm256_max_epi16(a, b); }
    static reg min_u16(reg a, reg b) { return _mm256_min_epu16(a, b); }
    static reg max_u16(reg a, reg b) { return _mm256_max_epu16(a, b); }
    static reg adds_u16(reg a, reg b) { return _mm256_adds_epu16(a, b); }
    static reg subs_u16(reg a, reg b) { return _mm256_subs_epu16(a, b); }
    static reg cmpeq16(reg a, reg b) { return _mm256_cmpeq_epi16(a, b); }
    static reg and_(reg a, reg b) { return _mm256_and_si256(a, b); }
    static reg or_(reg a, reg b) { return _mm256_or_si256(a, b); }
    static reg andnot(reg a, reg b) { return _mm256_andnot_si256(a, b); }
    static reg packus16(reg a, reg b) { return _mm256_packus_epi16(a, b); }
    static reg min_u8(reg a, reg b) { return _mm256_min_epu8(a, b); }
    static reg max_u8(reg a, reg b) { return _mm256_max_epu8(a, b); }
    // The bytes of the low and high halves of each 16 bytes, interleaved: l0 h0 l1 h1 ...
    static reg interleave_halves8(reg v) { return _mm256_unpacklo_epi8(v, _mm256_bsrli_epi128(v, 8)); }
    static reg unpacklo16(reg a, reg b) { return _mm256_unpacklo_epi16(a, b); }
    static reg unpackhi16(reg a, reg b) { return _mm256_unpackhi_epi16(a, b); }
    static bool all_zero(reg v) { return _mm256_testz_si256(v, v) != 0; }
    static void store_unpacked(std::uint8_t* p, reg low, reg high) { store_in_order(p, low, high); }
    static reg load_halves(const std::uint8_t* p, std::size_t apart) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + apart));
        return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
    }
    static reg load_widened(const std::uint8_t* p) {
        return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    static void store_narrowed(std::uint8_t* p, reg v) {
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(bytes));
    }
    static reg set32(int v) { return _mm256_set1_epi32(v); }
    static reg srl32(reg a, __m128i n) { return _mm256_srl_epi32(a, n); }
    static reg add32(reg a, reg b) { return _mm256_add_epi32(a, b); }
    // v < lo ? lo : min(v, hi) on unsigned lanes.
    static reg clamp_u32(reg v, reg lo, reg hi) {
        const reg at_least_lo = _mm256_cmpeq_epi32(_mm256_max_epu32(v, lo), v);
        return _mm256_blendv_epi8(lo, _mm256_min_epu32(v, hi), at_least_lo);
    }
    static reg pack_low32(reg a, reg b) { return pack_low_halves(a, b); }
    template <int Order>
    static reg shuffle32(reg v) {
        return _mm256_shuffle_epi32(v, Order);
    }
    static reg unpacklo64(reg a, reg b) { return _mm256_unpacklo_epi64(a, b); }
    static reg unpackhi64(reg a, reg b) { return _mm256_unpackhi_epi64(a, b); }
};

// The lanes with whole-vector stores of kind S, for the vertical filters' slot forms: 32 bytes of samples, or the
// 16 bytes of narrowed ones, at offsets of whole vectors from the line's start.
template <store_kind S>
struct avx2_stored_lanes : avx2_lanes {
    static void store(std::uint16_t* p, reg v) { store32<S>(reinterpret_cast<std::uint8_t*>(p), v); }
    static void store_narrowed(std::uint8_t* p, reg v) {
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08);
        store16<S>(p, _mm256_castsi256_si128(bytes));
    }
};

// The filters' clamp of shifted 32-bit sums to lower .. upper and their packing to samples. With limits in order
// and within 16 signed bits, a saturating pack first cannot change the clamped value, and the clamp runs on 16-bit
// lanes; otherwise it runs on 32-bit lanes as the portable one, keeping each lane's low 16 bits.
struct sample_clamp {
    bool narrow;
    __m256i lower, upper;

    sample_clamp(int low, int high)
        : narrow(low <= high && low >= -32768 && high <= 32767),
          lower(narrow ? _mm256_set1_epi16(static_cast<short>(low)) : _mm256_set1_epi32(low)),
          upper(narrow ? _mm256_set1_epi16(static_cast<short>(high)) : _mm256_set1_epi32(high)) {}

    // Samples in the order of the 128-bit halves' packs.
    __m256i pack(__m256i low, __m256i high) const {
        if (narrow) {
            return _mm256_min_epi16(_mm256_max_epi16(_mm256_packs_epi32(low, high), lower), upper);
        }
        return pack_low_halves(clamp_signed(low, lower, upper), clamp_signed(high, lower, upper));
    }
};

template <store_kind S>
void vertical_row_avx2(std::uint16_t* destination, const std::uint16_t* const* rows, int taps, int count,
                       const std::int16_t* coefficients, int shift, int lower, int upper) {
    if (const int x = narrow_vertical_row<avx2_stored_lanes<S>>(destination, rows, taps, count, coefficients, shift,
                                                                lower, upper);
        x != 0) {
        finish_vertical(portable_vertical, destination, rows, taps, x, count, coefficients, shift, lower, upper);
        return;
    }
    vertical_pair_plan plan;
    if (!plan_vertical_pairs(rows, taps, coefficients, shift, plan)) {
        portable_vertical(destination, rows, taps, count, coefficients, shift, lower, upper);
        return;
    }
    __m256i pairs[max_vector_taps / 2];
    for (int k = 0; k < plan.pairs; ++k) {
        pairs[k] = _mm256_set1_epi32(static_cast<int>(plan.words[k]));
    }
    const __m256i start = _mm256_set1_epi32(plan.start);
    const __m128i count_shift = _mm_cvtsi32_si128(shift);
    const sample_clamp limits(lower, upper);
    const __m256i flip = _mm256_set1_epi16(static_cast<short>(0x8000));
    int x = 0;
    const auto runs = [&](auto pair_count) {
        for (; x + lanes <= count; x += lanes) {
            __m256i sum_low = start, sum_high = start;
            for (int k = 0; k < pair_count; ++k) {
                const __m256i a = _mm256_xor_si256(load(plan.first_row[k] + x), flip);
                const __m256i b = _mm256_xor_si256(load(plan.second_row[k] + x), flip);
                sum_low = _mm256_add_epi32(sum_low, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), pairs[k]));
                sum_high = _mm256_add_epi32(sum_high, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), pairs[k]));
            }
            store32<S>(reinterpret_cast<std::uint8_t*>(destination + x),
                       limits.pack(_mm256_sra_epi32(sum_low, count_shift), _mm256_sra_epi32(sum_high, count_shift)));
        }
    };
    // With the count of pairs fixed, the two- and four-tap banks (the chroma ones) loop in one block of code.
    switch (plan.pairs) {
        case 1:
            runs(std::integral_constant<int, 1>{});
            break;
        case 2:
            runs(std::integral_constant<int, 2>{});
            break;
        default:
            runs(plan.pairs);
    }
    finish_vertical(portable_vertical, destination, rows, taps, x, count, coefficients, shift, lower, upper);
}

// Horizontal filter: the doubling, equal-factor and halving grids of the SSE2 kernel.
struct phase_constants {
    __m256i start;
    __m256i words[max_vector_taps / 2];
    int pairs;
};

struct grid_constants {
    phase_constants phase[2];
    __m128i shift;
    sample_clamp limits;
};

bool takes(const horizontal_grid& g) {
    return g.taps % 2 == 0 && ((g.phases == 1 && (g.stride == 1 || g.stride == 2)) || (g.phases == 2 && g.stride == 1));
}

bool prepare(const horizontal_grid& g, grid_constants& c) {
    for (int p = 0; p < g.phases; ++p) {
        tap_pairs pairs;
        if (!pair_taps(g.coefficients + p * g.taps, g.taps, g.shift, pairs)) {
            return false;
        }
        c.phase[p].start = _mm256_set1_epi32(pairs.start);
        c.phase[p].pairs = pairs.pairs;
        for (int k = 0; k < pairs.pairs; ++k) {
            c.phase[p].words[k] = _mm256_set1_epi32(static_cast<int>(pairs.words[k]));
        }
    }
    c.shift = _mm_cvtsi32_si128(g.shift);
    return true;
}

__m256i offset_samples(const std::uint16_t* p) {
    return _mm256_xor_si256(load(p), _mm256_set1_epi16(static_cast<short>(0x8000)));
}

__m256i to_samples(const grid_constants& c, __m256i low, __m256i high) {
    return c.limits.pack(_mm256_sra_epi32(low, c.shift), _mm256_sra_epi32(high, c.shift));
}

// Sixteen outputs whose windows start at s, s + 1, ..., s + 15.
__m256i sliding_outputs(const grid_constants& c, const phase_constants& phase, const std::uint16_t* s) {
    __m256i low = phase.start, high = phase.start;
    for (int k = 0; k < phase.pairs; ++k) {
        const __m256i a = offset_samples(s + 2 * k), b = offset_samples(s + 2 * k + 1);
        low = _mm256_add_epi32(low, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), phase.words[k]));
        high = _mm256_add_epi32(high, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), phase.words[k]));
    }
    return to_samples(c, low, high);
}

// Sixteen outputs whose windows start at s, s + 2, ..., s + 30. The first load pairs the samples of outputs 0-7,
// the second those of 8-15; the pack interleaves their 128-bit halves, and a permutation restores the order.
__m256i halving_outputs(const grid_constants& c, const phase_constants& phase, const std::uint16_t* s) {
    __m256i first = phase.start, second = phase.start;
    for (int k = 0; k < phase.pairs; ++k) {
        first = _mm256_add_epi32(first, _mm256_madd_epi16(offset_samples(s + 2 * k), phase.words[k]));
        second = _mm256_add_epi32(second, _mm256_madd_epi16(offset_samples(s + 2 * k + lanes), phase.words[k]));
    }
    return _mm256_permute4x64_epi64(to_samples(c, first, second), 0xD8);
}

void horizontal_row_avx2(std::uint16_t* destination, const std::uint16_t* source, std::uint32_t begin,
                         std::uint32_t end, const horizontal_grid& g) {
    if (covered_outputs covered{}; narrow_doubling_row<avx2_lanes>(destination, source, begin, end, g, covered)) {
        portable_horizontal(destination, source, begin, covered.first, g);
        portable_horizontal(destination, source, covered.last, end, g);
        return;
    }
    grid_constants c{{}, _mm_setzero_si128(), sample_clamp(g.lower, g.upper)};
    if (!takes(g) || !prepare(g, c)) {
        below_horizontal(destination, source, begin, end, g);
        return;
    }
    const bool doubling = g.phases == 2;
    const auto block = [&](std::uint32_t x) {
        if (doubling) {
            const std::uint16_t* s = source + x / 2;
            const __m256i even = sliding_outputs(c, c.phase[0], s + g.offsets[0]);
            const __m256i odd = sliding_outputs(c, c.phase[1], s + g.offsets[1]);
            const __m256i low = _mm256_unpacklo_epi16(even, odd), high = _mm256_unpackhi_epi16(even, odd);
            store_in_order(reinterpret_cast<std::uint8_t*>(destination + x), low, high);
            return;
        }
        const std::uint16_t* s = source + g.origin(x);
        store(destination + x, g.stride == 1 ? sliding_outputs(c, c.phase[0], s) : halving_outputs(c, c.phase[0], s));
    };
    const covered_outputs covered = run_blocks(begin, end, doubling ? 2 * lanes : lanes, doubling ? 2 : 1, block);
    portable_horizontal(destination, source, begin, covered.first, g);
    portable_horizontal(destination, source, covered.last, end, g);
}

// Taps 2p and 2p + 1 as the byte pair that one multiply-add takes; a missing second tap is 0.
__m256i tap_pair(const std::int16_t* coefficients, int taps, int p) {
    const int second = 2 * p + 1 < taps ? coefficients[2 * p + 1] : 0;
    return _mm256_set1_epi16(static_cast<short>((second & 0xFF) << 8 | (coefficients[2 * p] & 0xFF)));
}

// The multiplier that rounds a sum and shifts it right by `shift` (1 to 15) in one rounding multiply-high:
// (s * 2^(15 - shift) + 2^14) >> 15 is (s + 2^(shift - 1)) >> shift, computed in 32 bits, so the rounding term
// needs no addition of its own.
__m256i rounding_scale(int shift) {
    return _mm256_set1_epi16(static_cast<short>(1 << (15 - shift)));
}

// Sums of 16 signed bits, rounded and shifted by the rounding scale, as bytes within [low, high]: the pack
// saturates to 0 .. 255, which the limits lie within.
__m256i finish_bytes(__m256i first, __m256i second, __m256i scale, __m256i low, __m256i high) {
    const __m256i packed = _mm256_packus_epi16(_mm256_mulhrs_epi16(first, scale), _mm256_mulhrs_epi16(second, scale));
    return _mm256_min_epu8(_mm256_max_epu8(packed, low), high);
}

// The 8-bit vertical filter on byte pairs: two window lines interleaved byte by byte meet two taps in one
// multiply-add, so 32 outputs take one such step per pair of taps. The unpacks and the pack work within each
// 128-bit half alike, so the outputs come back in order.
template <int Pairs, store_kind S>
void vertical_pairs_blocks(std::uint8_t* destination, const std::uint8_t* const* rows, int taps, int count, int& done,
                           const std::int16_t* coefficients, int shift, int lower, int upper) {
    __m256i weights[Pairs];
    for (int p = 0; p < Pairs; ++p) {
        weights[p] = tap_pair(coefficients, taps, p);
    }
    const std::uint8_t* r[2 * Pairs];
    for (int j = 0; j < 2 * Pairs; ++j) {
        r[j] = j < taps ? rows[j] : nullptr;
    }
    const __m256i scale = rounding_scale(shift);
    const __m256i low = _mm256_set1_epi8(static_cast<char>(lower)), high = _mm256_set1_epi8(static_cast<char>(upper));
    const bool odd = (taps & 1) != 0;
    int x = 0;
    for (; x + 32 <= count; x += 32) {
        __m256i first = _mm256_setzero_si256(), second = _mm256_setzero_si256();
        for (int p = 0; p < Pairs; ++p) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r[2 * p] + x));
            const __m256i b = p == Pairs - 1 && odd
                                  ? _mm256_setzero_si256()
                                  : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r[2 * p + 1] + x));
            first = _mm256_add_epi16(first, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), weights[p]));
            second = _mm256_add_epi16(second, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), weights[p]));
        }
        store32<S>(destination + x, finish_bytes(first, second, scale, low, high));
    }
    done = x;
}

// Exact under the narrow form's bound (byte_pair_taps); other filters take the narrow form.
template <store_kind S>
bool vertical_byte_pairs(std::uint8_t* destination, const std::uint8_t* const* rows, int taps, int count,
                         const std::int16_t* coefficients, int shift, int lower, int upper) {
    const auto narrow = byte_filter_kernels<avx2_stored_lanes<S>>::vertical;
    if (!byte_limits(lower, upper) || (taps != 3 && taps != 4 && taps != 8) ||
        !byte_pair_taps(coefficients, taps, shift)) {
        return narrow(destination, rows, taps, count, coefficients, shift, lower, upper);
    }
    int x = 0;
    if (taps == 8) {
        vertical_pairs_blocks<4, S>(destination, rows, taps, count, x, coefficients, shift, lower, upper);
    } else {
        vertical_pairs_blocks<2, S>(destination, rows, taps, count, x, coefficients, shift, lower, upper);
    }
    if (x < count) {
        const std::uint8_t* rest[narrow_filter<avx2_stored_lanes<S>>::most_taps];
        for (int j = 0; j < taps; ++j) {
            rest[j] = rows[j] + x;
        }
        return narrow(destination + x, rest, taps, count - x, coefficients, shift, lower, upper);
    }
    return true;
}

// The doubling grid of four taps on byte pairs, where the odd outputs' window starts one sample after the even
// ones' (chroma upsampling): output 2i reads samples i + offset .. + 3, output 2i + 1 one further. Five loads, one
// sample apart, give the byte pairs of both phases, so 64 outputs take eight multiply-adds.
covered_outputs doubling_pairs(std::uint8_t* destination, const std::uint8_t* source, std::uint32_t begin,
                               std::uint32_t end, const horizontal_grid& g) {
    const std::int16_t* even_taps = g.coefficients;
    const std::int16_t* odd_taps = g.coefficients + 4;
    const __m256i even01 = tap_pair(even_taps, 4, 0), even23 = tap_pair(even_taps, 4, 1);
    const __m256i odd01 = tap_pair(odd_taps, 4, 0), odd23 = tap_pair(odd_taps, 4, 1);
    const __m256i scale = rounding_scale(g.shift);
    const __m256i low = _mm256_set1_epi8(static_cast<char>(g.lower));
    const __m256i high = _mm256_set1_epi8(static_cast<char>(g.upper));
    const std::uint8_t* base = source + g.offsets[0];
    return run_blocks(begin, end, 64, 2, [&](std::uint32_t x) {
        const std::uint8_t* s = base + x / 2;
        __m256i v[5];
        for (int j = 0; j < 5; ++j) {
            v[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + j));
        }
        const auto sums = [&](auto unpack, __m256i& even, __m256i& odd) {
            even = _mm256_add_epi16(_mm256_maddubs_epi16(unpack(v[0], v[1]), even01),
                                    _mm256_maddubs_epi16(unpack(v[2], v[3]), even23));
            odd = _mm256_add_epi16(_mm256_maddubs_epi16(unpack(v[1], v[2]), odd01),
                                   _mm256_maddubs_epi16(unpack(v[3], v[4]), odd23));
        };
        __m256i even_low, odd_low, even_high, odd_high;
        sums([](__m256i a, __m256i b) { return _mm256_unpacklo_epi8(a, b); }, even_low, odd_low);
        sums([](__m256i a, __m256i b) { return _mm256_unpackhi_epi8(a, b); }, even_high, odd_high);
        // Even and odd outputs of 32 sample positions each, in order; interleaved they are 64 outputs whose
        // 128-bit halves come in the unpacks' order.
        const __m256i even = finish_bytes(even_low, even_high, scale, low, high);
        const __m256i odd = finish_bytes(odd_low, odd_high, scale, low, high);
        store_in_order(destination + x, _mm256_unpacklo_epi8(even, odd), _mm256_unpackhi_epi8(even, odd));
    });
}

// The horizontal filter on 8-bit lines: the byte-pair doubling grid where it applies, else the narrow form's.
bool horizontal_byte_pairs(std::uint8_t* destination, const std::uint8_t* source, std::uint32_t begin,
                           std::uint32_t end, const horizontal_grid& g) {
    const bool doubling = g.phases == 2 && g.stride == 1 && g.taps == 4 && g.offsets[1] == g.offsets[0] + 1 &&
                          byte_limits(g.lower, g.upper) && byte_pair_taps(g.coefficients, 4, g.shift) &&
                          byte_pair_taps(g.coefficients + 4, 4, g.shift);
    if (!doubling) {
        return byte_filter_kernels<avx2_lanes>::horizontal(destination, source, begin, end, g);
    }
    const covered_outputs covered = doubling_pairs(destination, source, begin, end, g);
    const horizontal_bytes_row_fn portable = byte_filter_kernels<avx2_lanes>::portable_horizontal;
    portable(destination, source, begin, covered.first, g);
    portable(destination, source, covered.last, end, g);
    return true;
}

}  // namespace

range_kernel_set avx2_range_kernels() {
    return range_kernels<avx2_lanes>();
}

void register_avx2_grid_filters(pxc_grid_filter_table& table) {
    portable_horizontal = table.wide.level[0];
    // Grids the AVX2 form does not take go to the best kernel below it.
    below_horizontal = table.wide.best(0);
    table.wide.level[3] = horizontal_row_avx2;
    byte_filter_kernels<avx2_lanes>::register_level(table, 3);
    table.bytes.level[3] = horizontal_byte_pairs;
}

template <store_kind S>
pxc_vfilter_kernel_set avx2_vfilter_forms() {
    return pxc_vfilter_cells<vertical_row_avx2<S>, vertical_byte_pairs<S>>::set();
}

// Every vertical filter stores whole vectors, so each takes the slots' store kinds, and a stage that writes an
// aligned frame streams into it: at 2160p, 8-bit chroma halved, doubled and deinterlaced and 16-bit chroma doubled
// take 0.8 to 0.9 of the time they took with unaligned stores. The three-tap filter of 16-bit planes (deinterlacing)
// stores aligned in its streaming slots, where streaming took 1.11 to 1.17 times as long.
pxc_vfilter_kernel_set avx2_vfilter_kernels() {
    using enum store_kind;
    pxc_vfilter_kernel_set set = avx2_vfilter_forms<unaligned>();
    const pxc_vfilter_kernel_set aligned_set = avx2_vfilter_forms<aligned>();
    const pxc_vfilter_kernel_set streaming_set = avx2_vfilter_forms<streaming>();
    for (std::size_t i = 0; i < pxc_vfilter_column_count; ++i) {
        set.aligned[i] = aligned_set.kernels[i];
        set.streaming[i] = pxc_vfilter_columns[i] == pxc_aux_column::vertical_3tap_16 ? aligned_set.kernels[i]
                                                                                      : streaming_set.kernels[i];
    }
    return set;
}

}  // namespace quorvane::colour
