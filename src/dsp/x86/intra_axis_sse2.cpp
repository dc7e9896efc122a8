// SSE2 pure horizontal and vertical intra prediction (modes 10 and 26), plain and with the boundary filter that
// corrects the first row or column by half the other run's slope (H.265 8.4.4.2.6). The correction, a signed
// difference of two samples halved plus a sample, stays within 16-bit lanes at every depth and is clipped to the
// sample range there.
#include <emmintrin.h>
#include <algorithm>

#include <cstddef>
#include <cstdint>

#include "dsp/x86/intra_x86.h"
#include "dsp/x86/sse2_memory.h"

namespace quorvane::dsp {
namespace {

using namespace x86;

template <class Sample, int N>
void pure_horizontal_sse2(Sample* dst, const Sample* left, std::uint16_t stride) {
    const std::ptrdiff_t pitch = widen(stride);
    for (int y = 0; y < N; ++y) {
        store_repeated<Sample, N>(dst + y * pitch, broadcast<Sample>(left[y]));
    }
}

template <class Sample, int N>
void pure_vertical_sse2(Sample* dst, const Sample* top, std::uint16_t stride) {
    const std::ptrdiff_t pitch = widen(stride);
    for (int y = 0; y < N; ++y) {
        copy_samples<Sample, N>(dst + y * pitch, top);
    }
}

// clip(base + ((run[i] - corner) >> 1)) for the `N` samples of `run`, in 16-bit lanes.
template <int N, int Depth>
void boundary_filter(std::int16_t* out, const sample_t<Depth>* run, int corner, int base) {
    constexpr int g = std::min(N, 8);
    const __m128i corners = _mm_set1_epi16(static_cast<std::int16_t>(corner));
    const __m128i bases = _mm_set1_epi16(static_cast<std::int16_t>(base));
    const __m128i zero = _mm_setzero_si128();
    const __m128i max = _mm_set1_epi16(static_cast<std::int16_t>(max_sample<Depth>));
    for (int i = 0; i < N; i += g) {
        const __m128i slope = _mm_srai_epi16(_mm_sub_epi16(load_words<sample_t<Depth>, g>(run + i), corners), 1);
        const __m128i value = _mm_min_epi16(_mm_max_epi16(_mm_add_epi16(slope, bases), zero), max);
        store_bytes<2 * g>(out + i, value);
    }
}

// Mode 10: the first row is left[0] plus half the top run's slope from the corner (taken from the top run).
template <int N, int Depth>
void horizontal_smoothed_sse2(sample_t<Depth>* dst, const sample_t<Depth>* top, const sample_t<Depth>* left,
                              std::uint16_t stride) {
    using sample = sample_t<Depth>;
    constexpr int g = std::min(N, 8);
    pure_horizontal_sse2<sample, N>(dst, left, stride);
    alignas(16) std::int16_t first[N];
    boundary_filter<N, Depth>(first, top, top[-1], left[0]);
    for (int x = 0; x < N; x += g) {
        store_words<sample, g>(dst + x, load_bytes<2 * g>(first + x));
    }
}

// Mode 26: the first column is top[0] plus half the left run's slope from the corner (taken from the left run).
template <int N, int Depth>
void vertical_smoothed_sse2(sample_t<Depth>* dst, const sample_t<Depth>* top, const sample_t<Depth>* left,
                            std::uint16_t stride) {
    using sample = sample_t<Depth>;
    // The first 16 bytes of each row are the top run with the row's filtered sample in front.
    constexpr int head_samples = 16 / static_cast<int>(sizeof(sample)) < N ? 16 / static_cast<int>(sizeof(sample)) : N;
    constexpr int head_bytes = head_samples * static_cast<int>(sizeof(sample));
    const std::ptrdiff_t pitch = widen(stride);
    alignas(16) std::int16_t first[N];
    boundary_filter<N, Depth>(first, left, left[-1], top[0]);
    const __m128i head = load_bytes<head_bytes>(top);
    for (int y = 0; y < N; ++y) {
        sample* row = dst + y * pitch;
        store_bytes<head_bytes>(row, with_first_sample<sample>(head, first[y]));
        if constexpr (head_samples < N) {
            copy_samples<sample, N - head_samples>(row + head_samples, top + head_samples);
        }
    }
}

}  // namespace

void register_intra_axis_sse2(intra_kernel_table& table, bool wide) {
    fill_intra_rows(table, wide, []<int Depth>(intra_kernels<sample_t<Depth>>& row) {
        using sample = sample_t<Depth>;
        static_for<intra_size_count>([&]<int S>() {
            constexpr int n = 4 << S;
            row.pure[S][intra_horizontal] = &pure_horizontal_sse2<sample, n>;
            row.pure[S][intra_vertical] = &pure_vertical_sse2<sample, n>;
            row.boundary_smoothed[S][intra_horizontal] = &horizontal_smoothed_sse2<n, Depth>;
            row.boundary_smoothed[S][intra_vertical] = &vertical_smoothed_sse2<n, Depth>;
        });
    });
}

}  // namespace quorvane::dsp
