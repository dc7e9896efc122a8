// SSE2 reader of v210 rows: one group of six pixels a step, four words of three 10-bit fields,
// U0 Y0 V0 | Y1 U1 Y2 | V1 Y3 U2 | Y4 V2 Y5. A group's 16-bit samples are stored 16 and 8 bytes wide while a later
// group overwrites the excess, and in exact pieces for the last group, so no store leaves the rows.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/kernels/x86/sse2_lanes.h"

namespace quorvane::colour {
namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;

void store_32(void* p, __m128i v) {
    const std::int32_t w = _mm_cvtsi128_si32(v);
    std::memcpy(p, &w, 4);
}
void store_16(void* p, __m128i v) {
    const auto w = static_cast<u16>(_mm_extract_epi16(v, 0));
    std::memcpy(p, &w, 2);
}

template <bool Last>
void unpack_v210_group(u16* luma, u16* cb, u16* cr, const u8* group) {
    const __m128i lane1 = _mm_setr_epi32(0, -1, 0, 0), lane2 = _mm_setr_epi32(0, 0, -1, 0);
    const __m128i field = _mm_set1_epi32(0x3FF);
    const __m128i w = load_bytes(group);
    const __m128i a = _mm_and_si128(w, field);                                                // U0 Y1 V1 Y4
    const __m128i b = _mm_and_si128(_mm_srli_epi32(w, 10), field);                            // Y0 U1 Y3 V2
    const __m128i c = _mm_and_si128(_mm_srli_epi32(w, 20), field);                            // V0 Y2 U2 Y5
    const __m128i ac = _mm_shuffle_epi32(_mm_unpacklo_epi32(a, c), _MM_SHUFFLE(0, 3, 2, 0));  // a0 a1 c1 a0
    const __m128i y03 = select(_mm_or_si128(lane1, lane2), ac, _mm_shuffle_epi32(b, _MM_SHUFFLE(2, 2, 1, 0)));
    const __m128i y45 = _mm_srli_si128(_mm_unpackhi_epi32(a, c), 8);
    const __m128i u = select(lane2, c, select(lane1, b, a));
    const __m128i v = select(lane2, _mm_shuffle_epi32(b, _MM_SHUFFLE(3, 3, 1, 0)),
                             select(lane1, _mm_shuffle_epi32(a, _MM_SHUFFLE(3, 2, 2, 0)), c));
    const __m128i y = _mm_packs_epi32(y03, y45);  // Y0 .. Y5, 0, 0
    const __m128i uv = _mm_packs_epi32(u, v);     // U0 U1 U2 -, V0 V1 V2 -
    if constexpr (Last) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(luma), y);
        store_32(luma + 4, _mm_srli_si128(y, 8));
        store_32(cb, uv);
        store_16(cb + 2, _mm_srli_si128(uv, 4));
        store_32(cr, _mm_srli_si128(uv, 8));
        store_16(cr + 2, _mm_srli_si128(uv, 12));
    } else {
        store(luma, y);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cb), uv);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cr), _mm_srli_si128(uv, 8));
    }
}

void unpack_v210_row_sse2(u16* luma, u16* cb, u16* cr, const u8* source, std::uint32_t groups) {
    for (std::uint32_t g = 0; g + 1 < groups; ++g) {
        unpack_v210_group<false>(luma + 6 * g, cb + 3 * g, cr + 3 * g, source + 16 * std::size_t{g});
    }
    if (groups > 0) {
        const std::uint32_t g = groups - 1;
        unpack_v210_group<true>(luma + 6 * g, cb + 3 * g, cr + 3 * g, source + 16 * std::size_t{g});
    }
}

}  // namespace

void register_sse2_v210_rows(colour_kernel_table& table) {
    table.unpack_v210.level[1] = unpack_v210_row_sse2;
}

}  // namespace quorvane::colour
