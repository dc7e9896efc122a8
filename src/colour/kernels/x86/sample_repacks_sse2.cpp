// SSE2 repacks between the colour converter's 16-bit work samples and frame rows: narrowing to and widening from
// 8-bit samples, and the packed-pixel writers (pixels of three or four bytes and B32F floats). Each loop covers whole
// groups of 4 to 16 samples and hands the rest of the line to the portable kernel, so no load or store leaves the line.
// Narrowing keeps the low byte of each sample, as the portable cast does.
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
pack3_row_fn portable_pack3 = nullptr;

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
}

}  // namespace quorvane::colour
