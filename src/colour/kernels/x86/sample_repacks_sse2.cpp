// SSE2 repacks between the colour converter's 16-bit work samples and frame rows: narrowing to and widening from
// 8-bit samples, and the packed-pixel writers (pixels of three or four bytes or samples, 10-bit fields, B32F floats
// and the 4:2:2 pairs). Each loop covers whole groups of 4 to 16 samples and hands the rest of the line to the
// portable kernel, so no load or store leaves the line. Narrowing keeps the low byte of each sample, as the portable
// cast does.
#include <emmintrin.h>

#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/kernels/x86/narrow_sample_kernels.h"
#include "colour/kernels/x86/sse2_lanes.h"

namespace quorvane::colour {
namespace {

constexpr int lanes = 8;

narrow_row_fn portable_narrow = nullptr;
widen_row_fn portable_widen = nullptr;
pack4_row_fn portable_pack4 = nullptr;
pack4_wide_row_fn portable_pack4_wide = nullptr;
pack_fields_row_fn portable_pack_fields = nullptr;
pack_pairs_row_fn portable_pack_pairs = nullptr;
pack_pairs_row_fn portable_pack_pairs_wide = nullptr;
pack3_row_fn portable_pack3 = nullptr;
pack3_wide_row_fn portable_pack3_wide = nullptr;

void narrow_row_sse2(std::uint8_t* destination, const std::uint16_t* source, std::uint32_t count) {
    std::uint32_t x = 0;
    for (; x + 2 * lanes <= count; x += 2 * lanes) {
        store_bytes(destination + x, pack_low_bytes(load(source + x), load(source + x + lanes)));
    }
    if (x < count) {
        portable_narrow(destination + x, source + x, count - x);
    }
}

void widen_row_sse2(std::uint16_t* destination, const std::uint8_t* source, std::uint32_t count) {
    const __m128i zero = _mm_setzero_si128();
    std::uint32_t x = 0;
    for (; x + 2 * lanes <= count; x += 2 * lanes) {
        const __m128i bytes = load_bytes(source + x);
        store(destination + x, _mm_unpacklo_epi8(bytes, zero));
        store(destination + x + lanes, _mm_unpackhi_epi8(bytes, zero));
    }
    if (x < count) {
        portable_widen(destination + x, source + x, count - x);
    }
}

// Little-endian words of (low, high) bytes are the byte pairs in memory order.
__m128i byte_pairs(__m128i low, __m128i high) {
    return _mm_or_si128(low, _mm_slli_epi16(high, 8));
}

// Eight groups of four bytes from the low bytes of four vectors of 16-bit lanes, the first vector's byte first.
void store_quads(std::uint8_t* destination, const __m128i (&byte_at)[4]) {
    const __m128i mask = _mm_set1_epi16(0x00FF);
    const __m128i front = byte_pairs(_mm_and_si128(byte_at[0], mask), _mm_and_si128(byte_at[1], mask));
    const __m128i back = byte_pairs(_mm_and_si128(byte_at[2], mask), _mm_and_si128(byte_at[3], mask));
    store_bytes(destination, _mm_unpacklo_epi16(front, back));
    store_bytes(destination + 16, _mm_unpackhi_epi16(front, back));
}

// Eight groups of four 16-bit samples, the first vector's sample first: a 4 x 8 transpose.
void store_word_quads(std::uint8_t* destination, const __m128i (&word_at)[4]) {
    const __m128i front_low = _mm_unpacklo_epi16(word_at[0], word_at[1]);
    const __m128i front_high = _mm_unpackhi_epi16(word_at[0], word_at[1]);
    const __m128i back_low = _mm_unpacklo_epi16(word_at[2], word_at[3]);
    const __m128i back_high = _mm_unpackhi_epi16(word_at[2], word_at[3]);
    store_bytes(destination, _mm_unpacklo_epi32(front_low, back_low));
    store_bytes(destination + 16, _mm_unpackhi_epi32(front_low, back_low));
    store_bytes(destination + 32, _mm_unpacklo_epi32(front_high, back_high));
    store_bytes(destination + 48, _mm_unpackhi_epi32(front_high, back_high));
}

void pack4_row_sse2(std::uint8_t* destination, const std::uint16_t* const (&components)[4], std::uint8_t constant,
                    std::uint32_t count) {
    const __m128i fixed = _mm_set1_epi16(constant);
    const auto component = [&](int i, std::uint32_t x) {
        return components[i] != nullptr ? load(components[i] + x) : fixed;
    };
    std::uint32_t x = 0;
    for (; x + lanes <= count; x += lanes) {
        store_quads(destination + 4 * x, {component(0, x), component(1, x), component(2, x), component(3, x)});
    }
    if (x < count) {
        const std::uint16_t* const rest[4] = {components[0] != nullptr ? components[0] + x : nullptr,
                                              components[1] != nullptr ? components[1] + x : nullptr,
                                              components[2] != nullptr ? components[2] + x : nullptr,
                                              components[3] != nullptr ? components[3] + x : nullptr};
        portable_pack4(destination + 4 * x, rest, constant, count - x);
    }
}

// Four pixels of three bytes each in the low bytes of their 32-bit lanes (the top byte zero) packed into the
// first 12 bytes: lane k moves down by k bytes.
__m128i squeeze_triples(__m128i v) {
    const auto lane = [&](int k) {
        const __m128i keep = _mm_setr_epi32(k == 0 ? -1 : 0, k == 1 ? -1 : 0, k == 2 ? -1 : 0, k == 3 ? -1 : 0);
        return _mm_and_si128(v, keep);
    };
    return _mm_or_si128(_mm_or_si128(lane(0), _mm_srli_si128(lane(1), 1)),
                        _mm_or_si128(_mm_srli_si128(lane(2), 2), _mm_srli_si128(lane(3), 3)));
}

void pack3_row_sse2(std::uint8_t* destination, const std::uint16_t* const (&components)[3], std::uint32_t count) {
    std::uint32_t x = 0;
    for (; x + lanes <= count; x += lanes) {
        const __m128i c0 = pack_low_bytes(load(components[0] + x), _mm_setzero_si128());
        const __m128i c1 = pack_low_bytes(load(components[1] + x), _mm_setzero_si128());
        const __m128i c2 = pack_low_bytes(load(components[2] + x), _mm_setzero_si128());
        const __m128i pairs = _mm_unpacklo_epi8(c0, c1), third = _mm_unpacklo_epi8(c2, _mm_setzero_si128());
        const __m128i front = squeeze_triples(_mm_unpacklo_epi16(pairs, third));
        const __m128i back = squeeze_triples(_mm_unpackhi_epi16(pairs, third));
        std::uint8_t* out = destination + 3 * std::size_t{x};
        store_bytes(out, _mm_or_si128(front, _mm_slli_si128(back, 12)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm_srli_si128(back, 4));
    }
    if (x < count) {
        const std::uint16_t* const rest[3] = {components[0] + x, components[1] + x, components[2] + x};
        portable_pack3(destination + 3 * std::size_t{x}, rest, count - x);
    }
}

// Two pixels of four samples (the fourth zero) in 64-bit lanes, packed into the first 12 bytes.
__m128i squeeze(__m128i v) {
    const __m128i high_lane = _mm_setr_epi32(0, 0, -1, -1);
    return _mm_or_si128(_mm_andnot_si128(high_lane, v), _mm_srli_si128(_mm_and_si128(v, high_lane), 2));
}

// Four pixels of three words a step: 24 bytes, stored as 16 and 8.
void pack3_wide_row_sse2(std::uint8_t* destination, const std::uint16_t* const (&components)[3], std::uint32_t count) {
    constexpr std::uint32_t pixels = 4;
    std::uint32_t x = 0;
    for (; x + pixels <= count; x += pixels) {
        const auto four = [&](int c) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(components[c] + x)); };
        const __m128i pairs = _mm_unpacklo_epi16(four(0), four(1));
        const __m128i third = _mm_unpacklo_epi16(four(2), _mm_setzero_si128());
        const __m128i front = squeeze(_mm_unpacklo_epi32(pairs, third));
        const __m128i back = squeeze(_mm_unpackhi_epi32(pairs, third));
        std::uint8_t* q = destination + 6 * std::size_t{x};
        store_bytes(q, _mm_or_si128(front, _mm_slli_si128(back, 12)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(q + 16), _mm_srli_si128(back, 4));
    }
    if (x < count) {
        const std::uint16_t* const rest[3] = {components[0] + x, components[1] + x, components[2] + x};
        portable_pack3_wide(destination + 6 * std::size_t{x}, rest, count - x);
    }
}

void pack4_wide_row_sse2(std::uint8_t* destination, const std::uint16_t* const (&components)[4], std::uint16_t constant,
                         std::uint32_t count, bool big_endian) {
    const __m128i fixed = _mm_set1_epi16(static_cast<short>(constant));
    const auto component = [&](int i, std::uint32_t x) {
        const __m128i v = components[i] != nullptr ? load(components[i] + x) : fixed;
        return big_endian ? _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)) : v;
    };
    std::uint32_t x = 0;
    for (; x + lanes <= count; x += lanes) {
        store_word_quads(destination + 8 * x, {component(0, x), component(1, x), component(2, x), component(3, x)});
    }
    if (x < count) {
        const std::uint16_t* const rest[4] = {components[0] != nullptr ? components[0] + x : nullptr,
                                              components[1] != nullptr ? components[1] + x : nullptr,
                                              components[2] != nullptr ? components[2] + x : nullptr,
                                              components[3] != nullptr ? components[3] + x : nullptr};
        portable_pack4_wide(destination + 8 * x, rest, constant, count - x, big_endian);
    }
}

// Four pixels of 10-bit fields from 32-bit lanes.
__m128i field_words(const __m128i (&lane)[3], const __m128i (&shift)[3], __m128i fixed) {
    __m128i word = fixed;
    for (int i = 0; i < 3; ++i) {
        word = _mm_or_si128(word, _mm_sll_epi32(lane[i], shift[i]));
    }
    return word;
}

void pack_fields_row_sse2(std::uint8_t* destination, const std::uint16_t* const (&components)[3],
                          const std::uint16_t* alpha, std::uint32_t count, const field_layout& layout) {
    const __m128i fixed = _mm_set1_epi32(static_cast<int>(layout.fixed));
    const __m128i shift[3] = {_mm_cvtsi32_si128(layout.shift[0]), _mm_cvtsi32_si128(layout.shift[1]),
                              _mm_cvtsi32_si128(layout.shift[2])};
    const __m128i alpha_bits = _mm_set1_epi16(3);
    std::uint32_t x = 0;
    for (; x + lanes <= count; x += lanes) {
        const __m128i c[3] = {load(components[0] + x), load(components[1] + x), load(components[2] + x)};
        __m128i low_fixed = fixed, high_fixed = fixed;
        if (alpha != nullptr) {
            const __m128i a = _mm_and_si128(load(alpha + x), alpha_bits);
            low_fixed = _mm_or_si128(low_fixed, _mm_slli_epi32(zero_extend_low(a), 30));
            high_fixed = _mm_or_si128(high_fixed, _mm_slli_epi32(zero_extend_high(a), 30));
        }
        const __m128i low[3] = {zero_extend_low(c[0]), zero_extend_low(c[1]), zero_extend_low(c[2])};
        const __m128i high[3] = {zero_extend_high(c[0]), zero_extend_high(c[1]), zero_extend_high(c[2])};
        __m128i words[2] = {field_words(low, shift, low_fixed), field_words(high, shift, high_fixed)};
        if (layout.big_endian) {
            for (__m128i& w : words) {
                w = sse2_lanes::swap_bytes32(w);
            }
        }
        store_bytes(destination + 4 * x, words[0]);
        store_bytes(destination + 4 * x + 16, words[1]);
    }
    if (x < count) {
        const std::uint16_t* const rest[3] = {components[0] + x, components[1] + x, components[2] + x};
        portable_pack_fields(destination + 4 * x, rest, alpha != nullptr ? alpha + x : nullptr, count - x, layout);
    }
}

// The four samples of eight two-pixel groups, in the order of their places. The places are a permutation of 0 to
// 3, as every 4:2:2 packed layout has them.
void pair_samples(__m128i (&at)[4], const std::uint16_t* luma, const std::uint16_t* cb, const std::uint16_t* cr,
                  std::uint32_t g, const pair_places& places) {
    const __m128i first = load(luma + 2 * g), second = load(luma + 2 * g + lanes);
    at[places.y0] = pack_low_halves(first, second);
    at[places.y1] = pack_low_halves(_mm_srli_epi32(first, 16), _mm_srli_epi32(second, 16));
    at[places.cb] = load(cb + g);
    at[places.cr] = load(cr + g);
}

void pack_pairs_row_sse2(std::uint8_t* destination, const std::uint16_t* luma, const std::uint16_t* cb,
                         const std::uint16_t* cr, std::uint32_t groups, const pair_places& places, int shift) {
    std::uint32_t g = 0;
    for (; g + lanes <= groups; g += lanes) {
        __m128i at[4];
        pair_samples(at, luma, cb, cr, g, places);
        store_quads(destination + 4 * g, at);
    }
    if (g < groups) {
        portable_pack_pairs(destination + 4 * g, luma + 2 * g, cb + g, cr + g, groups - g, places, shift);
    }
}

void pack_pairs_wide_row_sse2(std::uint8_t* destination, const std::uint16_t* luma, const std::uint16_t* cb,
                              const std::uint16_t* cr, std::uint32_t groups, const pair_places& places, int shift) {
    const __m128i count = _mm_cvtsi32_si128(shift);
    std::uint32_t g = 0;
    for (; g + lanes <= groups; g += lanes) {
        __m128i at[4];
        pair_samples(at, luma, cb, cr, g, places);
        for (__m128i& v : at) {
            v = _mm_sll_epi16(v, count);
        }
        store_word_quads(destination + 8 * g, at);
    }
    if (g < groups) {
        portable_pack_pairs_wide(destination + 8 * g, luma + 2 * g, cb + g, cr + g, groups - g, places, shift);
    }
}

}  // namespace

void register_sse2_sample_repacks(colour_kernel_table& table) {
    portable_narrow = table.narrow.level[0];
    portable_widen = table.widen.level[0];
    portable_pack4 = table.pack4.level[0];
    table.narrow.level[1] = narrow_row_sse2;
    table.widen.level[1] = widen_row_sse2;
    table.pack4.level[1] = pack4_row_sse2;
    portable_pack3 = table.pack3.level[0];
    table.pack3.level[1] = pack3_row_sse2;
    portable_pack3_wide = table.pack3_wide.level[0];
    table.pack3_wide.level[1] = pack3_wide_row_sse2;
    portable_pack4_wide = table.pack4_wide.level[0];
    table.pack4_wide.level[1] = pack4_wide_row_sse2;
    portable_pack_fields = table.pack_fields.level[0];
    table.pack_fields.level[1] = pack_fields_row_sse2;
    portable_pack_pairs = table.pack_pairs.level[0];
    portable_pack_pairs_wide = table.pack_pairs_wide.level[0];
    table.pack_pairs.level[1] = pack_pairs_row_sse2;
    table.pack_pairs_wide.level[1] = pack_pairs_wide_row_sse2;
}

}  // namespace quorvane::colour
