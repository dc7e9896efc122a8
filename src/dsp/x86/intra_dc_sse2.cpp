// SSE2 DC intra prediction, plain and with the DC edge filter of luma blocks below 32x32 (H.265 8.4.4.2.5).
//
// Bytes are summed with PSADBW. Words are summed in pairs top[i] + left[i] in 16-bit lanes, which hold at most
// 2 * 16383, and then in 32-bit lanes. The filtered first row and column, sample + 3 dcVal + 2, stay below 65535
// at 14 bits, so they are formed in 16-bit lanes with a logical shift.
#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "dsp/intra/intra_prediction.h"
#include "dsp/x86/intra_x86.h"
#include "dsp/x86/sse2_memory.h"

namespace quorvane::dsp {
namespace {

using namespace x86;

template <class Sample, int N>
int dc_sum(const Sample* top, const Sample* left) {
    const __m128i zero = _mm_setzero_si128();
    __m128i total = zero;
    if constexpr (sizeof(Sample) == 1) {
        constexpr int g = std::min(N, 16);
        for (int i = 0; i < N; i += g) {
            total = _mm_add_epi64(total, _mm_sad_epu8(load_bytes<g>(top + i), zero));
            total = _mm_add_epi64(total, _mm_sad_epu8(load_bytes<g>(left + i), zero));
        }
        total = _mm_add_epi64(total, _mm_unpackhi_epi64(total, total));
        return _mm_cvtsi128_si32(total);
    } else {
        constexpr int g = std::min(N, 8);
        for (int i = 0; i < N; i += g) {
            const __m128i pairs = _mm_add_epi16(load_bytes<2 * g>(top + i), load_bytes<2 * g>(left + i));
            total = _mm_add_epi32(total, _mm_unpacklo_epi16(pairs, zero));
            total = _mm_add_epi32(total, _mm_unpackhi_epi16(pairs, zero));
        }
        return horizontal_sum32(total);
    }
}

template <class Sample, int N, bool EdgeFilter>
void dc_sse2(Sample* dst, const Sample* top, const Sample* left, std::uint16_t stride) {
    const std::ptrdiff_t pitch = widen(stride);
    const int dc = (dc_sum<Sample, N>(top, left) + N) >> (log2_size<N> + 1);
    const __m128i flat = broadcast<Sample>(dc);
    if constexpr (!EdgeFilter) {
        for (int y = 0; y < N; ++y) {
            store_repeated<Sample, N>(dst + y * pitch, flat);
        }
    } else {
        // The first row and column are (sample + 3 dcVal + 2) >> 2, the corner (left + 2 dcVal + top + 2) >> 2.
        constexpr int g = std::min(N, 8);
        const __m128i biased = _mm_set1_epi16(static_cast<std::int16_t>(3 * dc + 2));
        alignas(16) std::uint16_t column[N];
        for (int i = 0; i < N; i += g) {
            const __m128i above = _mm_srli_epi16(_mm_add_epi16(load_words<Sample, g>(top + i), biased), 2);
            store_words<Sample, g>(dst + i, above);
            store_bytes<2 * g>(column + i, _mm_srli_epi16(_mm_add_epi16(load_words<Sample, g>(left + i), biased), 2));
        }
        dst[0] = static_cast<Sample>((left[0] + 2 * dc + top[0] + 2) >> 2);
        for (int y = 1; y < N; ++y) {
            store_row<Sample, N>(dst + y * pitch, with_first_sample<Sample>(flat, column[y]), flat);
        }
    }
}

}  // namespace

void register_intra_dc_sse2(intra_kernel_table& table, bool wide) {
    fill_intra_rows(table, wide, []<int Depth>(intra_kernels<sample_t<Depth>>& row) {
        using sample = sample_t<Depth>;
        static_for<intra_size_count>([&]<int S>() {
            constexpr int n = 4 << S;
            row.dc[S][intra_dc_plain] = &dc_sse2<sample, n, false>;
            // The standard filters the DC edges below 32x32 only.
            row.dc[S][intra_dc_edge_filter] = &dc_sse2<sample, n, (n < 32)>;
        });
    });
}

}  // namespace quorvane::dsp
