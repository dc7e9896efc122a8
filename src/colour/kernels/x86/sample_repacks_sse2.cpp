// The SSE2 writer of four-byte pixels from the colour converter's 16-bit work rows. The loop covers whole groups of
// eight pixels and hands the rest of the line to the portable kernel, so no load or store leaves the line.
#include <emmintrin.h>

#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/kernels/x86/narrow_sample_kernels.h"
#include "colour/kernels/x86/sse2_lanes.h"

namespace quorvane::colour {
namespace {

constexpr int lanes = 8;

pack4_row_fn portable_pack4 = nullptr;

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

}  // namespace

void register_sse2_sample_repacks(colour_kernel_table& table) {
    portable_pack4 = table.pack4.level[0];
    table.pack4.level[1] = pack4_row_sse2;
}

}  // namespace quorvane::colour
