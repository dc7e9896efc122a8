// SSE2 bi-prediction: the default average and explicit weighting of two intermediates, in 32-bit lanes with the
// rounding and 32-bit wrap of the portable kernels.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "dsp/x86/inter_sse2.h"
#include "dsp/x86/inter_x86.h"

namespace quorvane::dsp {
namespace {

using namespace x86;

// Calls combine(t0, t1) on G interleaved intermediate pairs of every group of the W x height block and stores
// the clipped result.
template <class Sample, int W, class Combine>
[[gnu::always_inline]] inline void combine_block(Sample* dst, const std::int16_t* tmp0, const std::int16_t* tmp1,
                                                 int height, std::ptrdiff_t pitch, const depth_rules<Sample>& rules,
                                                 Combine&& combine) {
    for (int y = 0; y < height; ++y) {
        for_each_group<W>([&]<int G>(int x) {
            const __m128i a = load_bytes<2 * G>(tmp0 + y * inter_tmp_pitch + x);
            const __m128i b = load_bytes<2 * G>(tmp1 + y * inter_tmp_pitch + x);
            const __m128i lo = combine(_mm_unpacklo_epi16(a, b));
            const __m128i hi = G == 8 ? combine(_mm_unpackhi_epi16(a, b)) : lo;
            store_clipped<Sample, G>(dst + y * pitch + x, _mm_packs_epi32(lo, hi), rules);
        });
    }
}

template <class Sample, int W>
void average(Sample* dst, const std::int16_t* tmp0, const std::int16_t* tmp1, int height, std::uint16_t stride,
             int depth) {
    // (t0 + t1 + 2 * 8192 + rounding) >> shift with saturating 16-bit sums: a sum that saturates lies beyond the
    // sample range on the same side as the exact one, so the clipped result is the same.
    const depth_rules<Sample> rules(depth);
    const int shift = 15 - depth;
    const __m128i count = _mm_cvtsi32_si128(shift);
    const __m128i bias = _mm_set1_epi16(static_cast<std::int16_t>(2 * intermediate_bias + (1 << (shift - 1))));
    const std::ptrdiff_t pitch = widen(stride);
    auto rounded = [&]<int G>(const std::int16_t* first, const std::int16_t* second) {
        const __m128i sum = _mm_adds_epi16(_mm_adds_epi16(load_bytes<2 * G>(first), load_bytes<2 * G>(second)), bias);
        return _mm_sra_epi16(sum, count);
    };
    // 8-bit samples are packed sixteen at a time, into one store; 16-bit ones fill a store per group.
    constexpr int paired = sizeof(Sample) == 1 ? W / 16 * 16 : 0;
    for (int y = 0; y < height; ++y) {
        const std::int16_t* row0 = tmp0 + y * inter_tmp_pitch;
        const std::int16_t* row1 = tmp1 + y * inter_tmp_pitch;
        Sample* out = dst + y * pitch;
        static_for<paired / 16>([&]<int I>() {
            const int x = 16 * I;
            const __m128i low = rounded.template operator()<8>(row0 + x, row1 + x);
            const __m128i high = rounded.template operator()<8>(row0 + x + 8, row1 + x + 8);
            store16(out + x, _mm_packus_epi16(low, high));
        });
        for_each_group<W - paired>([&]<int G>(int x) {
            store_clipped<Sample, G>(out + paired + x,
                                     rounded.template operator()<G>(row0 + paired + x, row1 + paired + x), rules);
        });
    }
}

template <class Sample, int W>
void weighted_average(Sample* dst, const std::int16_t* tmp0, const std::int16_t* tmp1, int height, std::uint16_t stride,
                      const wp_param_s* wp0, const wp_param_s* wp1, int depth) {
    // (p0 * w0 + p1 * w1 + ((o0 + o1 + 1) << log2_wd)) >> (log2_wd + 1) with p = t + 8192: the biases of both
    // lists join the constant, all modulo 2^32.
    const std::uint32_t w0 = static_cast<std::uint32_t>(wp0->weight);
    const std::uint32_t w1 = static_cast<std::uint32_t>(wp1->weight);
    const std::uint32_t offsets = static_cast<std::uint32_t>(wp0->offset) + static_cast<std::uint32_t>(wp1->offset) + 1;
    const std::uint32_t constant = (w0 + w1) * intermediate_bias + (offsets << wp0->log2_wd);
    const __m128i weights = _mm_set1_epi32(static_cast<int>((w1 << 16) | (w0 & 0xFFFF)));
    const __m128i added = _mm_set1_epi32(static_cast<int>(constant));
    const __m128i shift = _mm_cvtsi32_si128(wp0->log2_wd + 1);
    combine_block<Sample, W>(dst, tmp0, tmp1, height, widen(stride), depth_rules<Sample>(depth), [&](__m128i pairs) {
        return _mm_sra_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, weights), added), shift);
    });
}

template <int W>
[[gnu::flatten]] void inter_bi_average_sse2(std::uint8_t* dst, const std::int16_t* tmp0, const std::int16_t* tmp1,
                                            std::uint8_t height, std::uint16_t stride) {
    average<std::uint8_t, W>(dst, tmp0, tmp1, height, stride, 8);
}

template <int W>
[[gnu::flatten]] void inter_bi_weighted_sse2(std::uint8_t* dst, const std::int16_t* tmp0, const std::int16_t* tmp1,
                                             std::uint8_t height, std::uint16_t stride, const wp_param_s* wp0,
                                             const wp_param_s* wp1) {
    weighted_average<std::uint8_t, W>(dst, tmp0, tmp1, height, stride, wp0, wp1, 8);
}

// One build of each 16-bit kernel for depths 9 to 14, and the slots of each depth.
template <int W>
struct wide_bi_kernels {
    [[gnu::noinline, gnu::flatten]] static void avg(std::uint16_t* dst, const std::int16_t* tmp0,
                                                    const std::int16_t* tmp1, int height, std::uint16_t stride,
                                                    int depth) {
        average<std::uint16_t, W>(dst, tmp0, tmp1, height, stride, depth);
    }
    [[gnu::noinline, gnu::flatten]] static void wpred(std::uint16_t* dst, const std::int16_t* tmp0,
                                                      const std::int16_t* tmp1, int height, std::uint16_t stride,
                                                      const wp_param_s* wp0, const wp_param_s* wp1, int depth) {
        weighted_average<std::uint16_t, W>(dst, tmp0, tmp1, height, stride, wp0, wp1, depth);
    }
    template <int Depth>
    static void avg_at(std::uint16_t* dst, const std::int16_t* tmp0, const std::int16_t* tmp1, std::uint8_t height,
                       std::uint16_t stride) {
        avg(dst, tmp0, tmp1, height, stride, Depth);
    }
    template <int Depth>
    static void wpred_at(std::uint16_t* dst, const std::int16_t* tmp0, const std::int16_t* tmp1, std::uint8_t height,
                         std::uint16_t stride, const wp_param_s* wp0, const wp_param_s* wp1) {
        wpred(dst, tmp0, tmp1, height, stride, wp0, wp1, Depth);
    }
};

}  // namespace

void register_inter_bi_sse2(inter_kernel_table& table) {
    for_each_depth([&]<int Depth>() {
        auto& row = table.row<sample_t<Depth>>(Depth);
        static_for<inter_chroma_class_count>([&]<int C>() {
            constexpr int w = inter_chroma_widths[C];
            if constexpr (Depth == 8) {
                row.bi_avg[C] = &inter_bi_average_sse2<w>;
                row.bi_wpred[C] = &inter_bi_weighted_sse2<w>;
            } else if constexpr (inter_row_serves_every_slot(Depth)) {
                row.bi_avg[C] = &wide_bi_kernels<w>::template avg_at<Depth>;
                row.bi_wpred[C] = &wide_bi_kernels<w>::template wpred_at<Depth>;
            }
        });
    });
}

}  // namespace quorvane::dsp
