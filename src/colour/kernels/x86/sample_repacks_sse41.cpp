// The byte-shuffling repack of the colour converter, registered at the SSE4.1 level (which includes the SSSE3 pshufb
// it needs): three-byte pixels from three rows of samples. Sixteen pixels a step; the rest of the line goes to the
// portable kernel, so no load or store leaves the line. Each byte keeps the low byte of its sample.
#include <smmintrin.h>

#include <array>
#include <cstdint>

#include "colour/kernels/x86/line_kernels_x86.h"

namespace quorvane::colour {
namespace {

constexpr int pixels = 16;

pack3_row_fn portable_pack3 = nullptr;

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

}  // namespace

void register_sse41_sample_repacks(colour_kernel_table& table) {
    portable_pack3 = table.pack3.level[0];
    table.pack3.level[2] = pack3_row_sse41;
}

}  // namespace quorvane::colour
