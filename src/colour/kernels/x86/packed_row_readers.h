// Readers of packed frame rows written once over the vector width: four-byte pixels, the 4:2:2 two-pixel groups in
// bytes and in 16-bit words, words of bit fields and pixels of four 16-bit samples. Every step is the 128-bit
// arrangement of eight pixels or groups; a wider vector holds two such arrangements side by side, its high 128 bits
// loaded from the next eight pixels (`load_halves`), so that in-lane unpacks and packs leave the samples in order.
// Each vector loop covers whole pixels or groups inside the line and hands the rest to the portable kernel, so no
// load leaves the line and the results are the portable kernel's bit for bit.
//
// Besides the operations of narrow_sample_kernels.h, `V` provides load_halves(p, apart) (16 bytes at p, and in a
// wider vector 16 more at p + apart), set32, srl32 by a count, pack_low32 (the low 16 bits of the 32-bit lanes of
// two vectors, in-lane), shuffle32<Order>, unpacklo64/unpackhi64 and swap_bytes32 (each 32-bit lane's bytes
// reversed). Everything here has internal linkage.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "colour/kernels/line_kernels.h"
#include "colour/kernels/x86/block_runs.h"

namespace quorvane::colour {
namespace {  // NOLINT(google-build-namespaces): internal linkage is the point

template <typename V>
struct packed_row_readers {
    using reg = typename V::reg;
    static constexpr std::uint32_t lanes = V::lanes;
    // Bytes between the two 128-bit arrangements of a step whose eight pixels take `bytes` each.
    static constexpr std::size_t apart(std::size_t bytes) { return 8 * bytes; }

    static inline unpack_bytes_row_fn portable_unpack_bytes = nullptr;
    // Pixels of other than four bytes: the kernel at this level or below that reads them.
    static inline unpack_bytes_row_fn other_sizes = nullptr;
    static inline unpack_pairs_row_fn portable_unpack_pairs = nullptr;
    static inline unpack_pairs_row_fn portable_unpack_pairs_wide = nullptr;
    static inline unpack_fields_row_fn portable_unpack_fields = nullptr;
    static inline unpack_words_row_fn portable_unpack_words = nullptr;

    // Byte `at` of each 32-bit lane of two vectors, as samples in order.
    static reg byte_of_words(reg first, reg second, int at) {
        const __m128i count = _mm_cvtsi32_si128(8 * at);
        const reg mask = V::set32(0xFF);
        return V::packs32(V::and_(V::srl32(first, count), mask), V::and_(V::srl32(second, count), mask));
    }

    // The two vectors of four-byte pixels x .. x + lanes - 1.
    static void load_words(const std::uint8_t* source, std::uint32_t x, reg& first, reg& second) {
        const std::uint8_t* in = source + 4 * std::size_t{x};
        first = V::load_halves(in, apart(4));
        second = V::load_halves(in + 16, apart(4));
    }

    static void unpack_bytes(std::uint16_t* const (&rows)[4], const std::uint8_t* source, std::uint32_t count,
                             const byte_places& places) {
        if (places.size != 4) {
            other_sizes(rows, source, count, places);
            return;
        }
        const reg fixed = V::set16(static_cast<short>(places.fixed));
        std::uint32_t x = 0;
        for (; x + lanes <= count; x += lanes) {
            reg first, second;
            load_words(source, x, first, second);
            for (int k = 0; k < 4; ++k) {
                if (rows[k] != nullptr) {
                    V::store(rows[k] + x, places.at[k] >= 0 ? byte_of_words(first, second, places.at[k]) : fixed);
                }
            }
        }
        if (x < count) {
            const row_tails rest(rows, x);
            portable_unpack_bytes(rest.row, source + 4 * std::size_t{x}, count - x, places);
        }
    }

    // Sample positions 0 .. 3 of a step's groups into the rows: even and odd luma interleaved, then the chroma.
    static void store_groups(const reg (&position)[4], std::uint16_t* luma, std::uint16_t* cb, std::uint16_t* cr,
                             const pair_places& places) {
        V::store_unpacked(reinterpret_cast<std::uint8_t*>(luma),
                          V::unpacklo16(position[places.y0], position[places.y1]),
                          V::unpackhi16(position[places.y0], position[places.y1]));
        V::store(cb, position[places.cb]);
        V::store(cr, position[places.cr]);
    }

    static void unpack_pairs(std::uint16_t* luma, std::uint16_t* cb, std::uint16_t* cr, const std::uint8_t* source,
                             std::uint32_t luma_count, const pair_places& places, int shift) {
        std::uint32_t g = 0;
        for (; 2 * (g + lanes) <= luma_count; g += lanes) {
            reg first, second;
            load_words(source, g, first, second);
            const reg position[4] = {byte_of_words(first, second, 0), byte_of_words(first, second, 1),
                                     byte_of_words(first, second, 2), byte_of_words(first, second, 3)};
            store_groups(position, luma + 2 * g, cb + g, cr + g, places);
        }
        if (2 * g < luma_count) {
            portable_unpack_pairs(luma + 2 * g, cb + g, cr + g, source + 4 * std::size_t{g}, luma_count - 2 * g, places,
                                  shift);
        }
    }

    // Groups of four 16-bit words: each 128 bits hold two groups, whose 32-bit halves (positions 0-1 and 2-3) are
    // gathered by shuffles, then split into words.
    static void unpack_pairs_wide(std::uint16_t* luma, std::uint16_t* cb, std::uint16_t* cr, const std::uint8_t* source,
                                  std::uint32_t luma_count, const pair_places& places, int shift) {
        const __m128i count = _mm_cvtsi32_si128(shift);
        const __m128i word = _mm_cvtsi32_si128(16);
        std::uint32_t g = 0;
        for (; 2 * (g + lanes) <= luma_count; g += lanes) {
            reg halves[4];
            for (int i = 0; i < 4; ++i) {
                halves[i] = V::template shuffle32<_MM_SHUFFLE(3, 1, 2, 0)>(
                    V::load_halves(source + 8 * std::size_t{g} + 16 * i, apart(8)));
            }
            const reg front_low = V::unpacklo64(halves[0], halves[1]);
            const reg front_high = V::unpacklo64(halves[2], halves[3]);
            const reg back_low = V::unpackhi64(halves[0], halves[1]);
            const reg back_high = V::unpackhi64(halves[2], halves[3]);
            const auto high_words = [&](reg low, reg high) {
                return V::packs32(V::sra32(low, word), V::sra32(high, word));
            };
            const reg position[4] = {V::srl16(V::pack_low32(front_low, front_high), count),
                                     V::srl16(high_words(front_low, front_high), count),
                                     V::srl16(V::pack_low32(back_low, back_high), count),
                                     V::srl16(high_words(back_low, back_high), count)};
            store_groups(position, luma + 2 * g, cb + g, cr + g, places);
        }
        if (2 * g < luma_count) {
            portable_unpack_pairs_wide(luma + 2 * g, cb + g, cr + g, source + 8 * std::size_t{g}, luma_count - 2 * g,
                                       places, shift);
        }
    }

    static void unpack_fields(std::uint16_t* const (&rows)[4], const std::uint8_t* source, std::uint32_t count,
                              const field_reads& fields) {
        std::uint32_t x = 0;
        for (; x + lanes <= count; x += lanes) {
            reg first, second;
            load_words(source, x, first, second);
            if (fields.big_endian) {
                first = V::swap_bytes32(first);
                second = V::swap_bytes32(second);
            }
            for (int k = 0; k < 4; ++k) {
                if (rows[k] != nullptr) {
                    const __m128i shift = _mm_cvtsi32_si128(fields.shift[k]);
                    const reg mask = V::set32(static_cast<int>(fields.mask[k]));
                    V::store(rows[k] + x, V::pack_low32(V::and_(V::srl32(first, shift), mask),
                                                        V::and_(V::srl32(second, shift), mask)));
                }
            }
        }
        if (x < count) {
            const row_tails rest(rows, x);
            portable_unpack_fields(rest.row, source + 4 * std::size_t{x}, count - x, fields);
        }
    }

    // Pixels of four 16-bit samples: a 4 x 8 transpose by word and quadword unpacks in each 128 bits.
    static void unpack_words(std::uint16_t* const (&rows)[4], const std::uint8_t* source, std::uint32_t count,
                             const word_places& places) {
        std::uint32_t x = 0;
        if (places.size == 4) {
            const __m128i byte = _mm_cvtsi32_si128(8);
            for (; x + lanes <= count; x += lanes) {
                reg v[4];
                for (int i = 0; i < 4; ++i) {
                    v[i] = V::load_halves(source + 8 * std::size_t{x} + 16 * i, apart(8));
                }
                const reg t0 = V::unpacklo16(v[0], v[1]), t1 = V::unpackhi16(v[0], v[1]);
                const reg t2 = V::unpacklo16(v[2], v[3]), t3 = V::unpackhi16(v[2], v[3]);
                const reg u0 = V::unpacklo16(t0, t1), u1 = V::unpackhi16(t0, t1);
                const reg u2 = V::unpacklo16(t2, t3), u3 = V::unpackhi16(t2, t3);
                const reg sample[4] = {V::unpacklo64(u0, u2), V::unpackhi64(u0, u2), V::unpacklo64(u1, u3),
                                       V::unpackhi64(u1, u3)};
                for (int k = 0; k < 4; ++k) {
                    if (rows[k] != nullptr) {
                        const reg s = sample[places.at[k]];
                        V::store(rows[k] + x, places.big_endian ? V::or_(V::sll16(s, byte), V::srl16(s, byte)) : s);
                    }
                }
            }
        }
        if (x < count) {
            const row_tails rest(rows, x);
            portable_unpack_words(rest.row, source + 2 * std::size_t{x} * places.size, count - x, places);
        }
    }

    // `others` reads the pixels of other than four bytes.
    static void register_level(colour_kernel_table& table, int level, unpack_bytes_row_fn others) {
        portable_unpack_bytes = table.unpack_bytes.level[0];
        other_sizes = others;
        portable_unpack_pairs = table.unpack_pairs.level[0];
        portable_unpack_pairs_wide = table.unpack_pairs_wide.level[0];
        portable_unpack_fields = table.unpack_fields.level[0];
        portable_unpack_words = table.unpack_words.level[0];
        table.unpack_bytes.level[level] = unpack_bytes;
        table.unpack_pairs.level[level] = unpack_pairs;
        table.unpack_pairs_wide.level[level] = unpack_pairs_wide;
        table.unpack_fields.level[level] = unpack_fields;
        table.unpack_words.level[level] = unpack_words;
    }
};

}  // namespace
}  // namespace quorvane::colour
