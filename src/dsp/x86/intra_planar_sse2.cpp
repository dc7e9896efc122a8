// SSE2 planar intra prediction. Up to 10 bits the whole sum (at most 2 N (2^10 - 1) + N < 2^16) fits unsigned
// 16-bit lanes: eight samples a step, the horizontal part (N-1-x) left[y] + (x+1) top[N] by one PMULLW and a
// constant, and the vertical part (N-1-y) top[x] + (y+1) left[N] carried from row to row by one addition. Deeper
// samples take two PMADDWD per four samples, (N-1-x, x+1) by (left[y], top[N]) and top[x] by N-1-y, plus the
// row's constant (y+1) left[N] + N, in 32-bit lanes.
#include <emmintrin.h>
#include <algorithm>

#include <bit>
#include <cstddef>
#include <cstdint>

#include "dsp/x86/intra_x86.h"
#include "dsp/x86/sse2_memory.h"

namespace quorvane::dsp {
namespace {

using namespace x86;

inline __m128i word_pair(int low, int high) {
    return _mm_set1_epi32(
        static_cast<int>((static_cast<std::uint32_t>(high) << 16) | (static_cast<std::uint32_t>(low) & 0xFFFF)));
}

// The sum is formed modulo 2^16; since the true sum is below 2^16, the logical shift gives it exactly.
template <class Sample, int N>
void planar_words(Sample* dst, const Sample* top, const Sample* left, std::uint16_t stride) {
    constexpr int g = N < 8 ? 4 : 8;
    constexpr int groups = N / g;
    constexpr int shift = std::bit_width(unsigned{N});  // log2(N) + 1
    const std::ptrdiff_t pitch = widen(stride);
    const __m128i right = _mm_set1_epi16(static_cast<std::int16_t>(top[N]));
    const __m128i bottom = _mm_set1_epi16(static_cast<std::int16_t>(left[N]));
    __m128i left_weight[groups];    // N-1-x
    __m128i constant[groups];       // (x+1) top[N] + N
    __m128i vertical[groups];       // (N-1-y) top[x] + (y+1) left[N], row y
    __m128i vertical_step[groups];  // left[N] - top[x]
    for (int i = 0; i < groups; ++i) {
        const __m128i column =
            _mm_add_epi16(_mm_set_epi16(7, 6, 5, 4, 3, 2, 1, 0), _mm_set1_epi16(static_cast<std::int16_t>(i * g)));
        const __m128i above = load_words<Sample, g>(top + i * g);
        left_weight[i] = _mm_sub_epi16(_mm_set1_epi16(N - 1), column);
        constant[i] =
            _mm_add_epi16(_mm_mullo_epi16(_mm_add_epi16(column, _mm_set1_epi16(1)), right), _mm_set1_epi16(N));
        vertical[i] = _mm_add_epi16(_mm_mullo_epi16(above, _mm_set1_epi16(N - 1)), bottom);
        vertical_step[i] = _mm_sub_epi16(bottom, above);
    }
    for (int y = 0; y < N; ++y) {
        const __m128i side = _mm_set1_epi16(static_cast<std::int16_t>(left[y]));
        for (int i = 0; i < groups; ++i) {
            const __m128i sum =
                _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(left_weight[i], side), constant[i]), vertical[i]);
            vertical[i] = _mm_add_epi16(vertical[i], vertical_step[i]);
            store_words<Sample, g>(dst + y * pitch + i * g, _mm_srli_epi16(sum, shift));
        }
    }
}

template <class Sample, int N>
void planar_sse2(Sample* dst, const Sample* top, const Sample* left, std::uint16_t stride) {
    constexpr int g = N < 8 ? 4 : 8;
    constexpr int shift = std::bit_width(unsigned{N});  // log2(N) + 1
    const std::ptrdiff_t pitch = widen(stride);
    const __m128i zero = _mm_setzero_si128();
    // Lanes of (N-1-x, x+1) for every column.
    alignas(16) std::int16_t weights[2 * std::max(N, 8)] = {};
    for (int x = 0; x < N; ++x) {
        weights[2 * x] = static_cast<std::int16_t>(N - 1 - x);
        weights[2 * x + 1] = static_cast<std::int16_t>(x + 1);
    }
    for (int y = 0; y < N; ++y) {
        const __m128i sides = word_pair(left[y], top[N]);
        const __m128i below = _mm_set1_epi32(N - 1 - y);
        const __m128i constant = _mm_set1_epi32((y + 1) * left[N] + N);
        auto half = [&](int x, __m128i above32) {
            const __m128i across = _mm_madd_epi16(load16(weights + 2 * x), sides);
            const __m128i down = _mm_madd_epi16(above32, below);
            return _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(across, down), constant), shift);
        };
        for (int x = 0; x < N; x += g) {
            const __m128i above = load_words<Sample, g>(top + x);
            const __m128i lo = half(x, _mm_unpacklo_epi16(above, zero));
            const __m128i hi = g == 8 ? half(x + 4, _mm_unpackhi_epi16(above, zero)) : lo;
            store_words<Sample, g>(dst + y * pitch + x, _mm_packs_epi32(lo, hi));
        }
    }
}

}  // namespace

void register_intra_planar_sse2(intra_kernel_table& table, bool wide) {
    fill_intra_rows(table, wide, []<int Depth>(intra_kernels<sample_t<Depth>>& row) {
        static_for<intra_size_count>([&]<int S>() {
            if constexpr (Depth <= 10) {
                row.planar[S] = &planar_words<sample_t<Depth>, 4 << S>;
            } else {
                row.planar[S] = &planar_sse2<sample_t<Depth>, 4 << S>;
            }
        });
    });
}

}  // namespace quorvane::dsp
