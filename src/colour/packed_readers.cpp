// The portable readers of packed frame rows: pixels of three or four bytes, the two-pixel groups of the 4:2:2
// packed formats in bytes or little-endian 16-bit words, and pixels of 10-bit fields in 32-bit words.
#include <cstdint>

#include "colour/line_kernels.h"

namespace quorvane::colour {
namespace {

// A null entry in `rows` skips that channel. The rows are filled one at a time, so the source is
// walked again for each channel wanted.
void unpack_bytes_row_c(std::uint16_t* const (&rows)[4], const std::uint8_t* source, std::uint32_t count,
                        const byte_places& places) {
    for (int k = 0; k < 4; ++k) {
        std::uint16_t* row = rows[k];
        if (row == nullptr) {
            continue;
        }
        // A negative place marks a channel the pixel does not carry: its row is filled with
        // `places.fixed`. Otherwise, with a size of 4 and a place of 2, pixel 3 reads byte 14.
        const int at = places.at[k];
        for (std::uint32_t x = 0; x < count; ++x) {
            row[x] = at >= 0 ? source[std::size_t{x} * places.size + at] : places.fixed;
        }
    }
}

// Both forms share one signature, but only the wide one applies `shift`; the byte form ignores it.
template <bool Wide>
void unpack_pairs_row_c(std::uint16_t* luma, std::uint16_t* cb, std::uint16_t* cr, const std::uint8_t* source,
                        std::uint32_t luma_count, const pair_places& places, int shift) {
    const auto get = [&](std::uint32_t group, int i) -> std::uint16_t {
        if constexpr (Wide) {
            const std::uint8_t* p = source + 8 * std::size_t{group} + 2 * i;
            // Joining the bytes by hand keeps the result independent of the machine's byte order
            // and of alignment. With a shift of 6, bytes C0 FF give 0xFFC0 and then 1023.
            return static_cast<std::uint16_t>((p[0] | (p[1] << 8)) >> shift);
        } else {
            return source[4 * std::size_t{group} + i];
        }
    };
    // An odd width still takes a whole group: 5 luma samples make 3 groups, the last writing
    // luma[4] and a full chroma pair, so `cb` and `cr` need room for the count halved and rounded
    // up.
    for (std::uint32_t g = 0; 2 * g < luma_count; ++g) {
        luma[2 * g] = get(g, places.y0);
        if (2 * g + 1 < luma_count) {
            luma[2 * g + 1] = get(g, places.y1);
        }
        cb[g] = get(g, places.cb);
        cr[g] = get(g, places.cr);
    }
}

void unpack_fields_row_c(std::uint16_t* const (&rows)[4], const std::uint8_t* source, std::uint32_t count,
                         const field_reads& fields) {
    for (std::uint32_t x = 0; x < count; ++x) {
        const std::uint8_t* p = source + 4 * std::size_t{x};
        const std::uint32_t word =
            fields.big_endian
                ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3])
                : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]);
        for (int k = 0; k < 4; ++k) {
            if (rows[k] != nullptr) {
                // The shift comes before the mask, so masks are right-aligned: shift 20 with mask
                // 1023 takes bits 20 to 29.
                rows[k][x] = static_cast<std::uint16_t>((word >> fields.shift[k]) & fields.mask[k]);
            }
        }
    }
}

}  // namespace

void register_portable_readers(colour_kernel_table& table) {
    table.unpack_bytes.level[0] = unpack_bytes_row_c;
    table.unpack_pairs.level[0] = unpack_pairs_row_c<false>;
    table.unpack_pairs_wide.level[0] = unpack_pairs_row_c<true>;
    table.unpack_fields.level[0] = unpack_fields_row_c;
}

}  // namespace quorvane::colour
