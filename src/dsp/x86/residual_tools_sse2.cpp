// SSE2 residual tools: addition to the prediction, transform skip, rotation, RDPCM and cross-component
// prediction, with the saturation and wrap-around of their portable twins.
#include <emmintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>

#include "dsp/residual/cross_component.h"
#include "dsp/x86/residual_x86.h"
#include "dsp/x86/sse2_memory.h"

namespace quorvane::dsp {
namespace {

using namespace x86;

// Samples per step: whole rows of the 4-point blocks, eight elsewhere.
template <int N>
inline constexpr int add_width = N < 8 ? 4 : 8;

// sample + residual, clipped to the depth. Saturating 16-bit sums clip exactly: a sample never exceeds
// 16383, so a sum that saturates lies outside the range either way.
template <int Depth>
__m128i add_and_clip(__m128i samples, __m128i residual) {
    const __m128i sum = _mm_adds_epi16(samples, residual);
    if constexpr (Depth == 8) {
        return sum;  // packed with unsigned saturation by the store
    } else {
        return _mm_max_epi16(_mm_min_epi16(sum, _mm_set1_epi16(max_sample<Depth>)), _mm_setzero_si128());
    }
}

template <int Depth, int W>
__m128i load_samples(const sample_t<Depth>* p) {
    if constexpr (Depth == 8) {
        return _mm_unpacklo_epi8(load_bytes<W>(p), _mm_setzero_si128());
    } else {
        return load_bytes<2 * W>(p);
    }
}

template <int Depth, int W>
void store_samples(sample_t<Depth>* p, __m128i v) {
    if constexpr (Depth == 8) {
        store_bytes<W>(p, _mm_packus_epi16(v, v));
    } else {
        store_bytes<2 * W>(p, v);
    }
}

// Samples per step of the addition: 8-bit rows of 16 or more take a whole register of samples, which
// widens into two of residual.
template <int N, int Depth>
inline constexpr int add_step = Depth == 8 && N >= 16 ? 16 : add_width<N>;

// One kernel for the residual and the DC-only forms: `Dc` repeats the single value instead of loading a block.
template <int N, int Depth, bool Dc>
void add_block(const std::int16_t* residual, std::int16_t dc, sample_t<Depth>* dst, std::uint16_t stride) {
    constexpr int w = add_step<N, Depth>;
    const std::ptrdiff_t pitch = widen(stride);
    const __m128i dc_values = _mm_set1_epi16(dc);
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; x += w) {
            sample_t<Depth>* samples = dst + y * pitch + x;
            const std::int16_t* values = Dc ? nullptr : residual + y * N + x;
            if constexpr (w == 16) {
                const __m128i zero = _mm_setzero_si128();
                const __m128i row = load16(samples);
                const __m128i front =
                    add_and_clip<Depth>(_mm_unpacklo_epi8(row, zero), Dc ? dc_values : load16(values));
                const __m128i back =
                    add_and_clip<Depth>(_mm_unpackhi_epi8(row, zero), Dc ? dc_values : load16(values + 8));
                store16(samples, _mm_packus_epi16(front, back));
            } else {
                const __m128i added = Dc ? dc_values : load_bytes<2 * w>(values);
                store_samples<Depth, w>(samples, add_and_clip<Depth>(load_samples<Depth, w>(samples), added));
            }
        }
    }
}

template <int N, int Depth>
void residual_add_sse2(const std::int16_t* residual, sample_t<Depth>* dst, std::uint16_t stride) {
    add_block<N, Depth, false>(residual, 0, dst, stride);
}

template <int N, int Depth>
void dc_add_sse2(sample_t<Depth>* dst, std::int16_t dc, std::uint16_t stride) {
    add_block<N, Depth, true>(nullptr, dc, dst, stride);
}

// (value << tsShift + rounding) >> bdShift in 32-bit lanes, saturated back to 16 bits.
template <int N, int Depth>
void transform_skip_sse2(std::int16_t* block) {
    constexpr int ts_shift = 5 + std::bit_width(unsigned{N}) - 1;
    constexpr int bd_shift = 20 - Depth;
    const __m128i rounding = _mm_set1_epi32(1 << (bd_shift - 1));
    auto scale = [&](__m128i v) {
        return _mm_srai_epi32(_mm_add_epi32(_mm_slli_epi32(v, ts_shift), rounding), bd_shift);
    };
    for (int i = 0; i < N * N; i += 8) {
        const __m128i values = load16(block + i);
        store16(block + i, _mm_packs_epi32(scale(widen_lo16(values)), scale(widen_hi16(values))));
    }
}

void residual_rotate_sse2(std::int16_t* block) {
    // Reverse each half, then swap the halves.
    auto reverse8 = [](__m128i v) {
        v = _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2));
        v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
        return _mm_shufflehi_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
    };
    const __m128i front = load16(block);
    const __m128i back = load16(block + 8);
    store16(block, reverse8(back));
    store16(block + 8, reverse8(front));
}

// Running sums along rows (a prefix sum within each group, carried into the next) or down columns.
template <int N, bool Vertical>
void rdpcm_sse2(std::int16_t* block) {
    constexpr int w = add_width<N>;
    if constexpr (Vertical) {
        for (int x = 0; x < N; x += w) {
            __m128i sum = _mm_setzero_si128();
            for (int y = 0; y < N; ++y) {
                sum = _mm_add_epi16(sum, load_bytes<2 * w>(block + y * N + x));
                store_bytes<2 * w>(block + y * N + x, sum);
            }
        }
    } else {
        for (int y = 0; y < N; ++y) {
            __m128i carry = _mm_setzero_si128();
            for (int x = 0; x < N; x += w) {
                __m128i v = load_bytes<2 * w>(block + y * N + x);
                v = _mm_add_epi16(v, _mm_slli_si128(v, 2));
                v = _mm_add_epi16(v, _mm_slli_si128(v, 4));
                v = _mm_add_epi16(v, _mm_slli_si128(v, 8));
                v = _mm_add_epi16(v, carry);
                store_bytes<2 * w>(block + y * N + x, v);
                carry = _mm_shufflehi_epi16(_mm_unpackhi_epi64(v, v), _MM_SHUFFLE(3, 3, 3, 3));
                carry = _mm_shuffle_epi32(carry, _MM_SHUFFLE(3, 3, 3, 3));
            }
        }
    }
}

// The correction (scale * (luma scaled by the luma shift)) >> 3 of eight luma values, in two 32-bit halves.
// scale * (luma << s) is (scale * luma) << s, so the product is formed from 16-bit values either way.
// The luma shift travels as two counts, one of them 0: `up` for a shift to the left, `down` to the right.
struct luma_shift_counts {
    __m128i up;
    __m128i down;
    explicit luma_shift_counts(int shift)
        : up(_mm_cvtsi32_si128(shift > 0 ? shift : 0)), down(_mm_cvtsi32_si128(shift < 0 ? -shift : 0)) {}
};

void correction(__m128i luma, __m128i scale, const luma_shift_counts& shift, __m128i& lo, __m128i& hi) {
    luma = _mm_sra_epi16(luma, shift.down);
    const __m128i low = _mm_mullo_epi16(luma, scale);
    const __m128i high = _mm_mulhi_epi16(luma, scale);
    lo = _mm_srai_epi32(_mm_sll_epi32(_mm_unpacklo_epi16(low, high), shift.up), 3);
    hi = _mm_srai_epi32(_mm_sll_epi32(_mm_unpackhi_epi16(low, high), shift.up), 3);
}

// Packs two registers of 32-bit values to their low 16 bits (wrap-around, not saturation).
__m128i pack_wrap(__m128i lo, __m128i hi) {
    lo = _mm_srai_epi32(_mm_slli_epi32(lo, 16), 16);
    hi = _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16);
    return _mm_packs_epi32(lo, hi);
}

// One build of each form serves every difference of the depths, which sets the luma shift.
template <bool LumaDc, ccp_chroma Chroma>
[[gnu::noinline]] void predict_chroma_residual(std::int16_t* chroma, const std::int16_t* luma, std::int16_t count,
                                               std::int8_t scale, int luma_shift) {
    if (count <= 0) {
        return;
    }
    const luma_shift_counts shift(luma_shift);
    // Both DC values are read before anything is written.
    const std::int16_t chroma_dc = chroma[0];
    const __m128i scales = _mm_set1_epi16(scale);
    __m128i lo;
    __m128i hi;
    correction(_mm_set1_epi16(luma[0]), scales, shift, lo, hi);
    const __m128i dc_correction = pack_wrap(lo, hi);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128i v = dc_correction;
        if constexpr (!LumaDc) {
            correction(load16(luma + i), scales, shift, lo, hi);
            v = pack_wrap(lo, hi);
        }
        if constexpr (Chroma == ccp_chroma::full) {
            v = _mm_add_epi16(v, load16(chroma + i));
        } else if constexpr (Chroma == ccp_chroma::dc_only) {
            v = _mm_add_epi16(v, _mm_set1_epi16(chroma_dc));
        }
        store16(chroma + i, v);
    }
    // Counts that are not a multiple of 8 finish one value at a time.
    for (; i < count; ++i) {
        const int l = LumaDc ? luma[0] : luma[i];
        const int term = luma_shift >= 0 ? l * (1 << luma_shift) : l >> -luma_shift;
        const int base = Chroma == ccp_chroma::full ? chroma[i] : Chroma == ccp_chroma::dc_only ? chroma_dc : 0;
        chroma[i] = wrap16(base + ((scale * term) >> 3));
    }
}

template <int LumaShift, bool LumaDc, ccp_chroma Chroma>
void cross_component_sse2(std::int16_t* chroma, const std::int16_t* luma, std::int16_t count, std::int8_t scale) {
    predict_chroma_residual<LumaDc, Chroma>(chroma, luma, count, scale, LumaShift);
}

}  // namespace

void register_residual_tools_sse2(residual_kernel_table& table) {
    for_each_depth([&]<int Depth>() {
        auto& add = table.add.row<sample_t<Depth>>(Depth);
        static_for<residual_size_count>([&]<int S>() {
            constexpr int n = 4 << S;
            table.transform_skip[Depth - min_bit_depth][S] = &transform_skip_sse2<n, Depth>;
            add.dc_add[S] = &dc_add_sse2<n, Depth>;
            add.add[S] = &residual_add_sse2<n, Depth>;
        });
    });
    table.rotate = &residual_rotate_sse2;
    static_for<residual_size_count>([&]<int S>() {
        table.rdpcm[S][rdpcm_horizontal] = &rdpcm_sse2<4 << S, false>;
        table.rdpcm[S][rdpcm_vertical] = &rdpcm_sse2<4 << S, true>;
    });
    static_for<cross_component_group_count>([&]<int G>() {
        constexpr int luma_shift = 6 - G;
        auto& group = table.cross_component[G];
        group[0] = group[4] = &cross_component_sse2<luma_shift, false, ccp_chroma::absent>;
        group[1] = &cross_component_sse2<luma_shift, false, ccp_chroma::full>;
        group[2] = group[6] = &cross_component_sse2<luma_shift, true, ccp_chroma::absent>;
        group[3] = &cross_component_sse2<luma_shift, true, ccp_chroma::full>;
        group[5] = &cross_component_sse2<luma_shift, false, ccp_chroma::dc_only>;
        group[7] = &cross_component_sse2<luma_shift, true, ccp_chroma::dc_only>;
    });
}

}  // namespace quorvane::dsp
