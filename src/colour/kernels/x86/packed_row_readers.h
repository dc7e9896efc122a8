// Readers of packed frame rows written once over the vector width: four-byte pixels. Every step is the 128-bit
// arrangement of eight pixels; a wider vector holds two such arrangements side by side, its
// high 128 bits loaded from the next eight pixels (`load_halves`), so that in-lane unpacks and packs leave the samples
// in order. Each vector loop covers whole pixels or groups inside the line and hands the rest to the portable kernel,
// so no load leaves the line and the results are the portable kernel's bit for bit.
//
// Besides the operations of narrow_sample_kernels.h, `V` provides load_halves(p, apart) (16 bytes at p, and in a
// wider vector 16 more at p + apart), set32, srl32 by a count, pack_low32 (the low 16 bits of the 32-bit lanes of
// two vectors, in-lane), shuffle32<Order> and unpacklo64/unpackhi64. Everything here has internal linkage.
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

    // `others` reads the pixels of other than four bytes.
    static void register_level(colour_kernel_table& table, int level, unpack_bytes_row_fn others) {
        portable_unpack_bytes = table.unpack_bytes.level[0];
        other_sizes = others;
        table.unpack_bytes.level[level] = unpack_bytes;
    }
};

}  // namespace
}  // namespace quorvane::colour
