// Byte-shuffling repacks of the colour converter, registered at the SSE4.1 level (which includes the SSSE3
// pshufb they need): three-byte pixels from three rows of samples, and v210 groups. Sixteen pixels a step; the rest of
// the line goes to the portable kernel, so no load or store leaves the line. Each byte keeps the low byte of its
// sample.
#include <smmintrin.h>

#include <array>
#include <cstdint>

#include "colour/kernels/x86/line_kernels_x86.h"

namespace quorvane::colour {
namespace {

constexpr int pixels = 16;

pack3_row_fn portable_pack3 = nullptr;
pack_v210_row_fn portable_pack_v210 = nullptr;

// pshufb controls: byte t of output vector v takes component c of pixel (16 v + t) / 3 when (16 v + t) % 3 == c,
// and zero otherwise.
using shuffle = std::array<std::uint8_t, 16>;
constexpr std::array<std::array<shuffle, 3>, 3> spread = [] {
    std::array<std::array<shuffle, 3>, 3> table{};
    for (int v = 0; v < 3; ++v) {
        for (int c = 0; c < 3; ++c) {
            for (int t = 0; t < 16; ++t) {
                const int j = 16 * v + t;
                table[v][c][t] = static_cast<std::uint8_t>(j % 3 == c ? j / 3 : 0x80);
            }
        }
    }
    return table;
}();

__m128i control(int v, int c) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(spread[v][c].data()));
}

__m128i low_bytes_of(const std::uint16_t* p) {
    const __m128i mask = _mm_set1_epi16(0x00FF);
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
    return _mm_packus_epi16(_mm_and_si128(first, mask), _mm_and_si128(second, mask));
}

void pack3_row_sse41(std::uint8_t* destination, const std::uint16_t* const (&components)[3], std::uint32_t count) {
    __m128i controls[3][3];
    for (int v = 0; v < 3; ++v) {
        for (int c = 0; c < 3; ++c) {
            controls[v][c] = control(v, c);
        }
    }
    std::uint32_t x = 0;
    for (; x + pixels <= count; x += pixels) {
        const __m128i bytes[3] = {low_bytes_of(components[0] + x), low_bytes_of(components[1] + x),
                                  low_bytes_of(components[2] + x)};
        for (int v = 0; v < 3; ++v) {
            const __m128i out = _mm_or_si128(
                _mm_or_si128(_mm_shuffle_epi8(bytes[0], controls[v][0]), _mm_shuffle_epi8(bytes[1], controls[v][1])),
                _mm_shuffle_epi8(bytes[2], controls[v][2]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 3 * x + 16 * v), out);
        }
    }
    if (x < count) {
        const std::uint16_t* const rest[3] = {components[0] + x, components[1] + x, components[2] + x};
        portable_pack3(destination + 3 * x, rest, count - x);
    }
}

// v210: the fields of one group in word order are Cb0 Y0 Cr0 | Y1 Cb1 Y2 | Cr1 Y3 Cb2 | Y4 Cr2 Y5. Field f of
// each word comes from one pshufb per row; control [f][row] moves sample n of that row into the low half of the
// 32-bit lane of its word, and zeros the rest.
enum v210_row { from_luma, from_cb, from_cr };
struct v210_field {
    v210_row row;
    int sample;
};
constexpr v210_field v210_fields[4][3] = {{{from_cb, 0}, {from_luma, 0}, {from_cr, 0}},
                                          {{from_luma, 1}, {from_cb, 1}, {from_luma, 2}},
                                          {{from_cr, 1}, {from_luma, 3}, {from_cb, 2}},
                                          {{from_luma, 4}, {from_cr, 2}, {from_luma, 5}}};
constexpr std::array<std::array<shuffle, 3>, 3> v210_controls = [] {
    std::array<std::array<shuffle, 3>, 3> table{};
    for (int f = 0; f < 3; ++f) {
        for (int row = 0; row < 3; ++row) {
            table[f][row].fill(0x80);
            for (int word = 0; word < 4; ++word) {
                const v210_field field = v210_fields[word][f];
                if (field.row == row) {
                    table[f][row][4 * word] = static_cast<std::uint8_t>(2 * field.sample);
                    table[f][row][4 * word + 1] = static_cast<std::uint8_t>(2 * field.sample + 1);
                }
            }
        }
    }
    return table;
}();

void pack_v210_row_sse41(std::uint8_t* destination, const std::uint16_t* luma, const std::uint16_t* cb,
                         const std::uint16_t* cr, std::uint32_t groups) {
    __m128i controls[3][3];
    for (int f = 0; f < 3; ++f) {
        for (int row = 0; row < 3; ++row) {
            controls[f][row] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v210_controls[f][row].data()));
        }
    }
    // Each step loads eight samples of every row but uses six luma and three chroma, so the vector loop stops
    // while the loads stay within the groups.
    std::uint32_t g = 0;
    for (; 3 * g + 8 <= 3 * groups; ++g) {
        const __m128i rows[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + 6 * g)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + 3 * g)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + 3 * g))};
        __m128i field[3];
        for (int f = 0; f < 3; ++f) {
            field[f] = _mm_or_si128(
                _mm_or_si128(_mm_shuffle_epi8(rows[0], controls[f][0]), _mm_shuffle_epi8(rows[1], controls[f][1])),
                _mm_shuffle_epi8(rows[2], controls[f][2]));
        }
        const __m128i words =
            _mm_or_si128(field[0], _mm_or_si128(_mm_slli_epi32(field[1], 10), _mm_slli_epi32(field[2], 20)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 16 * g), words);
    }
    if (g < groups) {
        portable_pack_v210(destination + 16 * g, luma + 6 * g, cb + 3 * g, cr + 3 * g, groups - g);
    }
}

}  // namespace

void register_sse41_sample_repacks(colour_kernel_table& table) {
    portable_pack3 = table.pack3.level[0];
    table.pack3.level[2] = pack3_row_sse41;
    portable_pack_v210 = table.pack_v210.level[0];
    table.pack_v210.level[2] = pack_v210_row_sse41;
}

}  // namespace quorvane::colour
