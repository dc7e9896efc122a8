// SSE2 readers of packed frame rows (the shared readers of packed_row_readers.h and three-byte pixels). Each vector
// loop covers whole pixels inside the line and hands the rest to the portable kernel, so the results are the portable
// kernel's bit for bit.
#include <emmintrin.h>

#include "colour/kernels/x86/block_runs.h"
#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/kernels/x86/narrow_sample_kernels.h"
#include "colour/kernels/x86/packed_row_readers.h"
#include "colour/kernels/x86/sse2_lanes.h"

namespace quorvane::colour {
namespace {

constexpr std::uint32_t lanes = 8;

unpack_bytes_row_fn portable_unpack_bytes = nullptr;

// The three-byte pixels in bytes 0 .. 11 of v, one a 32-bit lane; the top byte of each lane is the next pixel's.
__m128i spread_triples(__m128i v) {
    const __m128i front = _mm_unpacklo_epi32(v, _mm_srli_si128(v, 3));
    const __m128i back = _mm_unpacklo_epi32(_mm_srli_si128(v, 6), _mm_srli_si128(v, 9));
    return _mm_unpacklo_epi64(front, back);
}

// Three-byte pixels; the four-byte ones are the shared readers' (packed_row_readers.h), which send the rest here.
void unpack_triples_row_sse2(std::uint16_t* const (&rows)[4], const std::uint8_t* source, std::uint32_t count,
                             const byte_places& places) {
    std::uint32_t x = 0;
    if (places.size == 3) {
        const __m128i fixed = _mm_set1_epi16(static_cast<short>(places.fixed));
        for (; x + lanes <= count; x += lanes) {
            // 24 bytes exactly: 16, then 8.
            const std::uint8_t* in = source + 3 * std::size_t{x};
            const __m128i head = load_bytes(in);
            const __m128i tail = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 16));
            const __m128i first = spread_triples(head);
            const __m128i second = spread_triples(_mm_or_si128(_mm_srli_si128(head, 12), _mm_slli_si128(tail, 4)));
            for (int k = 0; k < 4; ++k) {
                if (rows[k] != nullptr) {
                    store(rows[k] + x, places.at[k] >= 0
                                           ? packed_row_readers<sse2_lanes>::byte_of_words(first, second, places.at[k])
                                           : fixed);
                }
            }
        }
    }
    if (x < count) {
        const row_tails rest(rows, x);
        portable_unpack_bytes(rest.row, source + std::size_t{x} * places.size, count - x, places);
    }
}

}  // namespace

void register_sse2_readers(colour_kernel_table& table) {
    portable_unpack_bytes = table.unpack_bytes.level[0];
    packed_row_readers<sse2_lanes>::register_level(table, 1, unpack_triples_row_sse2);
    bit_field_kernels<sse2_lanes>::register_level(table, 1);
}

}  // namespace quorvane::colour
