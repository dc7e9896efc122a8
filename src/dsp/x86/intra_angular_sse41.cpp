// SSE4.1-gated angular intra prediction: ((32 - f) * main[i + k] + f * main[i + k + 1] + 16) >> 5 for a whole line at
// once, PMADDWD on the interleaved neighbours (PMADDUBSW on bytes for 8-bit blocks of 16 and 32). The horizontal
// class computes its lines as columns into a small buffer and transposes it into the block. Each line reads the
// same reference samples as the portable kernel.
#include <emmintrin.h>
#include <tmmintrin.h>

#include <cstddef>
#include <cstdint>

#include "dsp/x86/intra_x86.h"
#include "dsp/x86/sse2_memory.h"
#include "dsp/x86/sse2_transpose.h"

namespace quorvane::dsp {
namespace {

using namespace x86;

template <int N>
inline constexpr int lanes = N < 8 ? 4 : 8;

// Line `line` of the prediction (row of the vertical class, column of the horizontal one) into 16-bit lanes:
// the results never exceed the largest reference sample.
template <class Sample, int N>
void predict_line(std::int16_t* out, const Sample* main, int angle, int line) {
    constexpr int g = lanes<N>;
    const int position = (line + 1) * angle;
    const int i = position >> 5;
    const int fraction = position & 31;
    const __m128i weights = _mm_set1_epi32(
        static_cast<int>((static_cast<std::uint32_t>(fraction) << 16) | static_cast<std::uint32_t>(32 - fraction)));
    const __m128i rounding = _mm_set1_epi32(16);
    for (int k = 0; k < N; k += g) {
        const __m128i a = load_words<Sample, g>(main + i + k);
        const __m128i b = load_words<Sample, g>(main + i + k + 1);
        const __m128i lo =
            _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), weights), rounding), 5);
        const __m128i hi =
            _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), weights), rounding), 5);
        store_bytes<2 * g>(out + k, _mm_packs_epi32(lo, hi));
    }
}

// At 8 bits a weighted pair stays within 16 bits (at most 32 * 255 + 16), so sixteen samples are predicted
// at once, straight into the block: PMADDUBSW multiplies the interleaved neighbour bytes by the byte pair
// (32 - f, f).
template <int N>
void predict_row8(std::uint8_t* out, const std::uint8_t* main, int angle, int line) {
    const int position = (line + 1) * angle;
    const int i = position >> 5;
    const int fraction = position & 31;
    const __m128i weights = _mm_set1_epi16(static_cast<std::int16_t>((fraction << 8) | (32 - fraction)));
    const __m128i rounding = _mm_set1_epi16(16);
    auto weigh = [&](__m128i pairs) {
        return _mm_srli_epi16(_mm_add_epi16(_mm_maddubs_epi16(pairs, weights), rounding), 5);
    };
    for (int k = 0; k < N; k += 16) {
        const __m128i a = load16(main + i + k);
        const __m128i b = load16(main + i + k + 1);
        store16(out + k, _mm_packus_epi16(weigh(_mm_unpacklo_epi8(a, b)), weigh(_mm_unpackhi_epi8(a, b))));
    }
}

template <class Sample, int N>
void angular_vertical_sse2(Sample* dst, const Sample* main, std::int8_t mode, std::uint16_t stride) {
    constexpr int g = lanes<N>;
    const std::ptrdiff_t pitch = widen(stride);
    const int angle = intra_pred_angle_table[static_cast<std::uint8_t>(mode)];
    if constexpr (sizeof(Sample) == 1 && N >= 16) {
        for (int y = 0; y < N; ++y) {
            predict_row8<N>(dst + y * pitch, main, angle, y);
        }
    } else {
        alignas(16) std::int16_t line[N];
        for (int y = 0; y < N; ++y) {
            predict_line<Sample, N>(line, main, angle, y);
            for (int x = 0; x < N; x += g) {
                store_words<Sample, g>(dst + y * pitch + x, load_bytes<2 * g>(line + x));
            }
        }
    }
}

// dst rows 0 .. 7 from the eight columns of the 8x8 tile at `src` (pitch N).
template <class Sample, int N>
void store_transposed8(Sample* dst, std::ptrdiff_t pitch, const std::int16_t* src) {
    __m128i r[8];
    for (int i = 0; i < 8; ++i) {
        r[i] = load16(src + i * N);
    }
    transpose8x8(r);
    for (int i = 0; i < 8; ++i) {
        store_words<Sample, 8>(dst + i * pitch, r[i]);
    }
}

// 8-bit blocks of 16 and 32: the columns as bytes, sixteen at once, then 16x16 byte transposes into the block.
template <int N>
void angular_horizontal8(std::uint8_t* dst, const std::uint8_t* main, int angle, std::ptrdiff_t pitch) {
    // columns[x * N + y] is the sample at column x, row y.
    alignas(16) std::uint8_t columns[N * N];
    for (int x = 0; x < N; ++x) {
        predict_row8<N>(columns + x * N, main, angle, x);
    }
    for (int y = 0; y < N; y += 16) {
        for (int x = 0; x < N; x += 16) {
            __m128i tile[16];
            for (int i = 0; i < 16; ++i) {
                tile[i] = load16(columns + (x + i) * N + y);
            }
            transpose16x16_bytes(tile);
            for (int i = 0; i < 16; ++i) {
                store16(dst + (y + i) * pitch + x, tile[i]);
            }
        }
    }
}

template <class Sample, int N>
void angular_horizontal_sse2(Sample* dst, const Sample* main, std::int8_t mode, std::uint16_t stride) {
    const std::ptrdiff_t pitch = widen(stride);
    const int angle = intra_pred_angle_table[static_cast<std::uint8_t>(mode)];
    if constexpr (sizeof(Sample) == 1 && N >= 16) {
        angular_horizontal8<N>(dst, main, angle, pitch);
    } else {
        // columns[x][y] is the sample at column x, row y.
        alignas(16) std::int16_t columns[N * N];
        for (int x = 0; x < N; ++x) {
            predict_line<Sample, N>(columns + x * N, main, angle, x);
        }
        if constexpr (N == 4) {
            for (int y = 0; y < 4; ++y) {
                for (int x = 0; x < 4; ++x) {
                    dst[y * pitch + x] = static_cast<Sample>(columns[x * 4 + y]);
                }
            }
        } else {
            for (int y = 0; y < N; y += 8) {
                for (int x = 0; x < N; x += 8) {
                    store_transposed8<Sample, N>(dst + y * pitch + x, pitch, columns + x * N + y);
                }
            }
        }
    }
}

}  // namespace

void register_intra_angular_sse41(intra_kernel_table& table) {
    for_each_depth([&]<int Depth>() {
        using sample = sample_t<Depth>;
        auto& row = table.row<sample>(Depth);
        static_for<intra_size_count>([&]<int S>() {
            constexpr int n = 4 << S;
            row.angular[S][intra_horizontal] = &angular_horizontal_sse2<sample, n>;
            row.angular[S][intra_vertical] = &angular_vertical_sse2<sample, n>;
        });
    });
}

}  // namespace quorvane::dsp
