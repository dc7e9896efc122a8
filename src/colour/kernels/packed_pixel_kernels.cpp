// Portable kernels of packed frame rows: readers of pixels of three or four bytes, and both ways for 16-bit pixels of
// bit fields.
#include <cstdint>

#include "colour/kernels/line_kernels.h"

namespace quorvane::colour {
namespace {

// Fills one component row at a time, so a caller passes null for a component it does not want. A
// negative place means the pixel has no such byte, and the row gets the fixed value instead.
void unpack_bytes_row_c(std::uint16_t* const (&rows)[4], const std::uint8_t* source, std::uint32_t count,
                        const byte_places& places) {
    for (int k = 0; k < 4; ++k) {
        std::uint16_t* row = rows[k];
        if (row == nullptr) {
            continue;
        }
        const int at = places.at[k];
        for (std::uint32_t x = 0; x < count; ++x) {
            row[x] = at >= 0 ? source[std::size_t{x} * places.size + at] : places.fixed;
        }
    }
}

// Components must be 8-bit values, since nothing masks them: a larger one would spill into the
// neighbouring field. With widths 5, 6, 5 at places 11, 5, 0, white packs as 31 << 11 | 63 << 5 |
// 31 = 0xFFFF.
void pack_bits16_row_c(std::uint8_t* destination, const std::uint16_t* const (&components)[3], std::uint32_t count,
                       const bit_fields16& fields) {
    for (std::uint32_t x = 0; x < count; ++x) {
        std::uint32_t word = 0;
        for (int k = 0; k < 3; ++k) {
            word |= static_cast<std::uint32_t>(components[k][x] >> (8 - fields.bits[k])) << fields.place[k];
        }
        // Writing byte by byte puts the low byte first on any host and needs no alignment.
        destination[2 * x] = static_cast<std::uint8_t>(word);
        destination[2 * x + 1] = static_cast<std::uint8_t>(word >> 8);
    }
}

void unpack_bits16_row_c(std::uint16_t* const (&components)[3], const std::uint8_t* source, std::uint32_t count,
                         const bit_fields16& fields) {
    for (std::uint32_t x = 0; x < count; ++x) {
        const std::uint32_t word = source[2 * x] | (std::uint32_t{source[2 * x + 1]} << 8);
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t field = (word >> fields.place[k]) & ((1u << fields.bits[k]) - 1);
            // The field returns to the top of the 8-bit range with zeros below, so a full 5-bit
            // field reads 248, and packing it again restores the same field.
            components[k][x] = static_cast<std::uint16_t>(field << (8 - fields.bits[k]));
        }
    }
}

}  // namespace

void register_portable_packed_pixels(colour_kernel_table& table) {
    table.unpack_bytes.level[0] = unpack_bytes_row_c;
    table.pack_bits16.level[0] = pack_bits16_row_c;
    table.unpack_bits16.level[0] = unpack_bits16_row_c;
}

}  // namespace quorvane::colour
