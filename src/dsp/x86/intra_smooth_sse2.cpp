// SSE2 smoothing of the intra reference runs (H.265 8.4.4.2.3): the [1 2 1] filter, whose sum of four samples
// fits an unsigned 16-bit lane at 14 bits, and the strong bilinear smoothing of 32x32 luma, one PMADDWD of the
// pair (corner, last) by the weights (63 - i, i + 1) per four samples.
#include <emmintrin.h>

#include <cstdint>

#include "dsp/x86/intra_x86.h"
#include "dsp/x86/sse2_memory.h"

namespace quorvane::dsp {
namespace {

using namespace x86;

// Elements 0 .. 2N - 2 of the run filtered; the last keeps its value. Element 2N is read (the reference record
// holds it) but never enters a result.
template <class Sample, int N>
void smooth_run(Sample* out, const Sample* in) {
    const __m128i two = _mm_set1_epi16(2);
    for (int i = 0; i < 2 * N; i += 8) {
        const __m128i before = load_words<Sample, 8>(in + i - 1);
        const __m128i centre = load_words<Sample, 8>(in + i);
        const __m128i after = load_words<Sample, 8>(in + i + 1);
        const __m128i sum = _mm_add_epi16(_mm_add_epi16(before, after), _mm_add_epi16(centre, centre));
        store_words<Sample, 8>(out + i, _mm_srli_epi16(_mm_add_epi16(sum, two), 2));
    }
    out[2 * N - 1] = in[2 * N - 1];
}

template <class Sample, int N>
void smooth_sse2(Sample* smoothed_top, Sample* smoothed_left, const Sample* top, const Sample* left) {
    const auto corner = static_cast<Sample>((top[-1] + left[-1] + top[0] + left[0] + 2) >> 2);
    smooth_run<Sample, N>(smoothed_top, top);
    smooth_run<Sample, N>(smoothed_left, left);
    smoothed_top[-1] = corner;
    smoothed_left[-1] = corner;
}

// ((63 - i) corner + (i + 1) last + 32) >> 6 for i = 0 .. 63, which gives `last` at i = 63.
template <class Sample>
void strong_smooth_run(Sample* out, const Sample* in) {
    const int corner = in[-1];
    const int last = in[63];
    const __m128i ends =
        _mm_set1_epi32(static_cast<int>((static_cast<std::uint32_t>(last) << 16) | static_cast<std::uint32_t>(corner)));
    const __m128i step = _mm_set_epi16(4, -4, 4, -4, 4, -4, 4, -4);
    const __m128i rounding = _mm_set1_epi32(32);
    __m128i weights = _mm_set_epi16(4, 60, 3, 61, 2, 62, 1, 63);
    for (int i = 0; i < 64; i += 8) {
        const __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(weights, ends), rounding), 6);
        weights = _mm_add_epi16(weights, step);
        const __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(weights, ends), rounding), 6);
        weights = _mm_add_epi16(weights, step);
        store_words<Sample, 8>(out + i, _mm_packs_epi32(lo, hi));
    }
    out[-1] = in[-1];
}

template <class Sample>
void strong_smooth_sse2(Sample* smoothed_top, Sample* smoothed_left, const Sample* top, const Sample* left) {
    strong_smooth_run(smoothed_top, top);
    strong_smooth_run(smoothed_left, left);
}

}  // namespace

void register_intra_smooth_sse2(intra_kernel_table& table) {
    for_each_depth([&]<int Depth>() {
        using sample = sample_t<Depth>;
        auto& row = table.row<sample>(Depth);
        row.smooth[0] = &smooth_sse2<sample, 8>;
        row.smooth[1] = &smooth_sse2<sample, 16>;
        row.smooth[2] = &smooth_sse2<sample, 32>;
    });
}

void register_intra_strong_smooth_sse2(intra_kernel_table& table) {
    for_each_depth([&]<int Depth>() {
        using sample = sample_t<Depth>;
        table.row<sample>(Depth).strong_smooth = &strong_smooth_sse2<sample>;
    });
}

}  // namespace quorvane::dsp
