// Readers of three-byte pixels (RGB3, BGR3, XYZ8), registered at the SSE4.1 level for the SSSE3 pshufb they need:
// sixteen pixels from three loads, each component gathered by one shuffle of each load. Four-byte pixels go to the
// kernel below this level; the rest of the line goes to the portable kernel, so no load leaves the line.
#include <smmintrin.h>

#include <array>
#include <cstdint>

#include "colour/kernels/x86/block_runs.h"
#include "colour/kernels/x86/line_kernels_x86.h"

namespace quorvane::colour {
namespace {

constexpr std::uint32_t pixels = 16;

unpack_bytes_row_fn portable_unpack_bytes = nullptr;
unpack_bytes_row_fn below_unpack_bytes = nullptr;

// pshufb controls: byte t of the gather of component c from load v is byte 3 t + c of the 48, when that byte lies
// in load v, and zero otherwise.
using shuffle = std::array<std::uint8_t, 16>;
constexpr std::array<std::array<shuffle, 3>, 3> gather = [] {
    std::array<std::array<shuffle, 3>, 3> table{};
    for (int c = 0; c < 3; ++c) {
        for (int v = 0; v < 3; ++v) {
            for (int t = 0; t < 16; ++t) {
                const int j = 3 * t + c;
                table[c][v][t] = static_cast<std::uint8_t>(j / 16 == v ? j % 16 : 0x80);
            }
        }
    }
    return table;
}();

__m128i control(int c, int v) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(gather[c][v].data()));
}

void unpack_bytes_row_sse41(std::uint16_t* const (&rows)[4], const std::uint8_t* source, std::uint32_t count,
                            const byte_places& places) {
    if (places.size != 3) {
        below_unpack_bytes(rows, source, count, places);
        return;
    }
    const __m128i fixed = _mm_set1_epi16(static_cast<short>(places.fixed));
    std::uint32_t x = 0;
    for (; x + pixels <= count; x += pixels) {
        __m128i load[3];
        for (int v = 0; v < 3; ++v) {
            load[v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 3 * x + 16 * v));
        }
        for (int k = 0; k < 4; ++k) {
            std::uint16_t* row = rows[k];
            if (row == nullptr) {
                continue;
            }
            const int c = places.at[k];
            if (c < 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), fixed);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x + 8), fixed);
                continue;
            }
            const __m128i bytes = _mm_or_si128(
                _mm_or_si128(_mm_shuffle_epi8(load[0], control(c, 0)), _mm_shuffle_epi8(load[1], control(c, 1))),
                _mm_shuffle_epi8(load[2], control(c, 2)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_cvtepu8_epi16(bytes));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x + 8), _mm_unpackhi_epi8(bytes, _mm_setzero_si128()));
        }
    }
    if (x < count) {
        const row_tails rest(rows, x);
        portable_unpack_bytes(rest.row, source + 3 * std::size_t{x}, count - x, places);
    }
}

}  // namespace

void register_sse41_readers(colour_kernel_table& table) {
    portable_unpack_bytes = table.unpack_bytes.level[0];
    below_unpack_bytes = table.unpack_bytes.best(0);
    table.unpack_bytes.level[2] = unpack_bytes_row_sse41;
}

}  // namespace quorvane::colour
