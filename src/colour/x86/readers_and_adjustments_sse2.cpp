// SSE2 readers of packed frame rows (four-byte pixels, pixels of four 16-bit samples, the 4:2:2 two-pixel groups in
// bytes or 16-bit words, and words of 10-bit fields) and the brightness and sharpening kernels. Each vector loop covers
// whole pixels or groups inside the line and hands the rest to the portable kernel, so the results are the portable
// kernel's bit for bit.
#include <emmintrin.h>

#include "colour/x86/block_runs.h"
#include "colour/x86/line_kernels_x86.h"
#include "colour/x86/narrow_sample_kernels.h"
#include "colour/x86/sse2_lanes.h"

namespace quorvane::colour {
namespace {

// Pixels, or two-pixel groups, taken by one vector step. A step of the pair readers therefore
// yields 16 luma samples and 8 of each chroma.
constexpr std::uint32_t lanes = 8;

// The level-0 kernels, copied here at registration because the row functions receive no table. The
// readers below call them for the end of a row and for layouts they have no vector loop for, so
// registration must finish before any reader runs.
unpack_bytes_row_fn portable_unpack_bytes = nullptr;
unpack_pairs_row_fn portable_unpack_pairs = nullptr;
unpack_pairs_row_fn portable_unpack_pairs_wide = nullptr;
unpack_fields_row_fn portable_unpack_fields = nullptr;
unpack_words_row_fn portable_unpack_words = nullptr;

// Byte `at` of each 32-bit lane of two vectors, as eight samples in order.
__m128i byte_of_words(__m128i first, __m128i second, int at) {
    // The position is a run-time value, so the shift count goes in a register: at = 2 shifts by
    // 16. After the mask each lane is at most 255, so the signed pack cannot saturate.
    const __m128i count = _mm_cvtsi32_si128(8 * at);
    const __m128i mask = _mm_set1_epi32(0xFF);
    return _mm_packs_epi32(_mm_and_si128(_mm_srl_epi32(first, count), mask),
                           _mm_and_si128(_mm_srl_epi32(second, count), mask));
}

// The three-byte pixels in bytes 0 .. 11 of v, one a 32-bit lane; the top byte of each lane is the next pixel's.
__m128i spread_triples(__m128i v) {
    // The low two lanes become bytes 0 .. 3 and 3 .. 6, and those of the next line bytes 6 .. 9
    // and 9 .. 12. Each lane thus starts on a pixel, and only positions 0 .. 2 of it belong to
    // that pixel.
    const __m128i front = _mm_unpacklo_epi32(v, _mm_srli_si128(v, 3));
    const __m128i back = _mm_unpacklo_epi32(_mm_srli_si128(v, 6), _mm_srli_si128(v, 9));
    return _mm_unpacklo_epi64(front, back);
}

// Splits packed pixels into up to four 16-bit rows. A null row is skipped, and a negative place
// fills its row with the fixed value instead of reading the source. Sizes other than 3 and 4 leave
// x at 0, so the whole row goes to the portable kernel.
void unpack_bytes_row_sse2(std::uint16_t* const (&rows)[4], const std::uint8_t* source, std::uint32_t count,
                           const byte_places& places) {
    std::uint32_t x = 0;
    if (places.size == 4) {
        const __m128i fixed = _mm_set1_epi16(static_cast<short>(places.fixed));
        for (; x + lanes <= count; x += lanes) {
            const __m128i first = load_bytes(source + 4 * x), second = load_bytes(source + 4 * x + 16);
            for (int k = 0; k < 4; ++k) {
                if (rows[k] != nullptr) {
                    store(rows[k] + x, places.at[k] >= 0 ? byte_of_words(first, second, places.at[k]) : fixed);
                }
            }
        }
    }
    if (places.size == 3) {
        const __m128i fixed = _mm_set1_epi16(static_cast<short>(places.fixed));
        for (; x + lanes <= count; x += lanes) {
            // 24 bytes exactly: 16, then 8.
            const std::uint8_t* in = source + 3 * std::size_t{x};
            const __m128i head = load_bytes(in);
            const __m128i tail = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 16));
            const __m128i first = spread_triples(head);
            // Pixels 4 .. 7 occupy bytes 12 .. 23: the last four of the head move down to 0 .. 3
            // and the eight of the tail up to 4 .. 11, the layout spread_triples expects.
            const __m128i second = spread_triples(_mm_or_si128(_mm_srli_si128(head, 12), _mm_slli_si128(tail, 4)));
            for (int k = 0; k < 4; ++k) {
                if (rows[k] != nullptr) {
                    store(rows[k] + x, places.at[k] >= 0 ? byte_of_words(first, second, places.at[k]) : fixed);
                }
            }
        }
    }
    // With count = 21 the loops stop at x = 16 and five pixels remain. The source advances by x
    // whole pixels to stay in step with the rows.
    if (x < count) {
        const row_tails rest(rows, x);
        portable_unpack_bytes(rest.row, source + std::size_t{x} * places.size, count - x, places);
    }
}

// Sample positions 0 .. 3 of eight groups into the rows: even and odd luma interleaved, then the chroma.
void store_groups(const __m128i (&position)[4], std::uint16_t* luma, std::uint16_t* cb, std::uint16_t* cr,
                  const pair_places& places) {
    // With bytes ordered Cb Y Cr Y, y0 is 1, y1 is 3, cb is 0 and cr is 2. The low unpack gives
    // luma 0 .. 7 and the high one luma 8 .. 15. All three rows are written without a null test.
    store(luma, _mm_unpacklo_epi16(position[places.y0], position[places.y1]));
    store(luma + lanes, _mm_unpackhi_epi16(position[places.y0], position[places.y1]));
    store(cb, position[places.cb]);
    store(cr, position[places.cr]);
}

void unpack_pairs_row_sse2(std::uint16_t* luma, std::uint16_t* cb, std::uint16_t* cr, const std::uint8_t* source,
                           std::uint32_t luma_count, const pair_places& places, int shift) {
    std::uint32_t g = 0;
    // The bound counts luma, two samples a group. For luma_count = 38 the loop ends at g = 16,
    // leaving 6 luma samples that start at source byte 64.
    for (; 2 * (g + lanes) <= luma_count; g += lanes) {
        const __m128i first = load_bytes(source + 4 * g), second = load_bytes(source + 4 * g + 16);
        const __m128i position[4] = {byte_of_words(first, second, 0), byte_of_words(first, second, 1),
                                     byte_of_words(first, second, 2), byte_of_words(first, second, 3)};
        store_groups(position, luma + 2 * g, cb + g, cr + g, places);
    }
    if (2 * g < luma_count) {
        portable_unpack_pairs(luma + 2 * g, cb + g, cr + g, source + 4 * g, luma_count - 2 * g, places, shift);
    }
}

// Eight groups of four 16-bit words: each load holds two groups, whose 32-bit halves (positions 0-1 and 2-3) are
// gathered by shuffles, then split into words.
void unpack_pairs_wide_row_sse2(std::uint16_t* luma, std::uint16_t* cb, std::uint16_t* cr, const std::uint8_t* source,
                                std::uint32_t luma_count, const pair_places& places, int shift) {
    const __m128i count = _mm_cvtsi32_si128(shift);
    std::uint32_t g = 0;
    for (; 2 * (g + lanes) <= luma_count; g += lanes) {
        __m128i halves[4];
        for (int i = 0; i < 4; ++i) {
            // Reorders the 32-bit lanes from 0 1 2 3 to 0 2 1 3, so the low half holds positions
            // 0-1 of both groups and the high half positions 2-3.
            halves[i] = _mm_shuffle_epi32(load_bytes(source + 8 * g + 16 * i), _MM_SHUFFLE(3, 1, 2, 0));
        }
        // Low vectors hold groups 0 .. 3 and high ones groups 4 .. 7, so the packs below leave the
        // samples in group order.
        const __m128i front_low = _mm_unpacklo_epi64(halves[0], halves[1]);
        const __m128i front_high = _mm_unpacklo_epi64(halves[2], halves[3]);
        const __m128i back_low = _mm_unpackhi_epi64(halves[0], halves[1]);
        const __m128i back_high = _mm_unpackhi_epi64(halves[2], halves[3]);
        const auto high_words = [](__m128i low, __m128i high) {
            // The arithmetic shift sign-extends the word so that the signed pack keeps its bits:
            // 0xFFC0 becomes -64 and packs back to 0xFFC0. A logical shift would give 65472, which
            // the pack would saturate to 32767.
            return _mm_packs_epi32(_mm_srai_epi32(low, 16), _mm_srai_epi32(high, 16));
        };
        // The shift is logical within 16-bit lanes, so high codes stay positive: a stored 60160
        // with a shift of 6 gives 940.
        const __m128i position[4] = {_mm_srl_epi16(pack_low_halves(front_low, front_high), count),
                                     _mm_srl_epi16(high_words(front_low, front_high), count),
                                     _mm_srl_epi16(pack_low_halves(back_low, back_high), count),
                                     _mm_srl_epi16(high_words(back_low, back_high), count)};
        store_groups(position, luma + 2 * g, cb + g, cr + g, places);
    }
    if (2 * g < luma_count) {
        portable_unpack_pairs_wide(luma + 2 * g, cb + g, cr + g, source + 8 * g, luma_count - 2 * g, places, shift);
    }
}

// The four bytes of each 32-bit lane in reverse order.
__m128i swap_bytes(__m128i v) {
    // Swaps the bytes inside each 16-bit half, then the halves: 11 22 33 44 becomes 22 11 44 33,
    // then 44 33 22 11.
    const __m128i halves = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(halves, 0xB1), 0xB1);
}

void unpack_fields_row_sse2(std::uint16_t* const (&rows)[4], const std::uint8_t* source, std::uint32_t count,
                            const field_reads& fields) {
    std::uint32_t x = 0;
    for (; x + lanes <= count; x += lanes) {
        __m128i first = load_bytes(source + 4 * x), second = load_bytes(source + 4 * x + 16);
        // The load is little-endian, so big-endian words are reversed before the shifts, which
        // count from bit 0 of the word's value.
        if (fields.big_endian) {
            first = swap_bytes(first);
            second = swap_bytes(second);
        }
        for (int k = 0; k < 4; ++k) {
            if (rows[k] != nullptr) {
                const __m128i shift = _mm_cvtsi32_si128(fields.shift[k]);
                const __m128i mask = _mm_set1_epi32(static_cast<int>(fields.mask[k]));
                // A shift of 20 and a mask of 0x3FF take 940 from 0x3AC00000. The pack keeps the
                // low 16 bits of each masked field.
                store(rows[k] + x, pack_low_halves(_mm_and_si128(_mm_srl_epi32(first, shift), mask),
                                                   _mm_and_si128(_mm_srl_epi32(second, shift), mask)));
            }
        }
    }
    if (x < count) {
        const row_tails rest(rows, x);
        portable_unpack_fields(rest.row, source + 4 * std::size_t{x}, count - x, fields);
    }
}

// Pixels of four 16-bit samples, eight a step: a 4 x 8 transpose by word and quadword unpacks.
void unpack_words_row_sse2(std::uint16_t* const (&rows)[4], const std::uint8_t* source, std::uint32_t count,
                           const word_places& places) {
    std::uint32_t x = 0;
    if (places.size == 4) {
        for (; x + lanes <= count; x += lanes) {
            __m128i v[4];
            for (int i = 0; i < 4; ++i) {
                v[i] = load_bytes(source + 8 * x + 16 * i);
            }
            // Each load holds two pixels. The first unpacks pair pixel 0 with 2 and 1 with 3; the
            // second round puts pixels 0 .. 3 in order, samples 0 and 1 in u0 and samples 2 and 3
            // in u1. u2 and u3 hold the same for pixels 4 .. 7.
            const __m128i t0 = _mm_unpacklo_epi16(v[0], v[1]), t1 = _mm_unpackhi_epi16(v[0], v[1]);
            const __m128i t2 = _mm_unpacklo_epi16(v[2], v[3]), t3 = _mm_unpackhi_epi16(v[2], v[3]);
            const __m128i u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);
            const __m128i u2 = _mm_unpacklo_epi16(t2, t3), u3 = _mm_unpackhi_epi16(t2, t3);
            __m128i sample[4] = {_mm_unpacklo_epi64(u0, u2), _mm_unpackhi_epi64(u0, u2), _mm_unpacklo_epi64(u1, u3),
                                 _mm_unpackhi_epi64(u1, u3)};
            for (int k = 0; k < 4; ++k) {
                if (rows[k] != nullptr) {
                    // There is no fixed value here, so the place of every non-null row must be 0
                    // .. 3.
                    const __m128i s = sample[places.at[k]];
                    store(rows[k] + x,
                          places.big_endian ? _mm_or_si128(_mm_slli_epi16(s, 8), _mm_srli_epi16(s, 8)) : s);
                }
            }
        }
    }
    if (x < count) {
        const row_tails rest(rows, x);
        portable_unpack_words(rest.row, source + 2 * std::size_t{x} * places.size, count - x, places);
    }
}

}  // namespace

// The level-0 entries must be filled in before this call: they are copied by value, and a later
// change to them would not reach the readers above.
void register_sse2_readers_and_adjustments(colour_kernel_table& table) {
    portable_unpack_bytes = table.unpack_bytes.level[0];
    portable_unpack_pairs = table.unpack_pairs.level[0];
    portable_unpack_pairs_wide = table.unpack_pairs_wide.level[0];
    table.unpack_bytes.level[1] = unpack_bytes_row_sse2;
    table.unpack_pairs.level[1] = unpack_pairs_row_sse2;
    table.unpack_pairs_wide.level[1] = unpack_pairs_wide_row_sse2;
    portable_unpack_fields = table.unpack_fields.level[0];
    table.unpack_fields.level[1] = unpack_fields_row_sse2;
    portable_unpack_words = table.unpack_words.level[0];
    table.unpack_words.level[1] = unpack_words_row_sse2;
    adjustment_kernels<sse2_lanes>::register_level(table, 1);
    bit_field_kernels<sse2_lanes>::register_level(table, 1);
}

}  // namespace quorvane::colour
