// SSE2 kernels of the cell table between planar integer YUV (YV24, W409 to W416) and Y32F: four pixels to and from
// four floats each by a 4 x 4 transpose. The arithmetic is the portable kernels' in their order: a true division and
// a clamp whose NaN passes through on the way to floats; times the span plus the offset, NaN to the maximum and
// truncation on the way back. They read the step's vector block (pxc_yuv_to_yuv_vec_t), whose offsets on the way
// back round half a code over the span short of the portable kernels' one half. Whole steps only: the selection
// gives the rest of a line to the portable kernel.
// Each kernel comes in the six load/store forms of the table's slots: the 16-byte pixel accesses of the Y32F side
// and the 16-byte sample stores of the deep planes follow the slot; the 4- and 8-byte plane accesses are the same in
// every form.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "colour/kernels/float_yuv_kernels.h"
#include "colour/kernels/kernel_table.h"
#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/kernels/x86/slot_forms.h"

namespace quorvane::colour {
namespace {

using u8 = std::uint8_t;
using i32 = std::int32_t;

// Y32F from integer codes: luma (code - luma_black) / luma_span clamped to 0 .. 1, chroma
// (code - chroma_zero) / chroma_span clamped to -0.5 .. 0.5.
struct float_yuv_scale {
    float luma_black, luma_span, chroma_zero, chroma_span;
};

// Pixels of four floats back into three planes of codes: plane k takes float at[k] of each pixel as
// f * span[k] + add[k], NaN to maximum[k], else clamped to minimum[k] .. maximum[k], and truncated.
struct float_reads {
    int at[3];
    float span[3], add[3], minimum[3], maximum[3];
};

// Four samples as 32-bit lanes.
template <typename T>
__m128i load_four(const u8* plane, std::int64_t i) {
    if constexpr (sizeof(T) == 1) {
        i32 word;
        std::memcpy(&word, plane + i, 4);
        return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), _mm_setzero_si128()), _mm_setzero_si128());
    } else {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(plane + 2 * i));
        return _mm_unpacklo_epi16(v, _mm_setzero_si128());
    }
}

// std::clamp(v, lo, hi) with lo <= hi: a NaN stays NaN.
__m128 clamp(__m128 v, __m128 lo, __m128 hi) {
    return _mm_max_ps(lo, _mm_min_ps(hi, v));
}

// The floats of four codes held as 32-bit lanes.
struct code_scaler {
    __m128 black, luma_span, zero, chroma_span;

    explicit code_scaler(const float_yuv_scale& p)
        : black(_mm_set1_ps(p.luma_black)),
          luma_span(_mm_set1_ps(p.luma_span)),
          zero(_mm_set1_ps(p.chroma_zero)),
          chroma_span(_mm_set1_ps(p.chroma_span)) {}

    __m128 luma(__m128i codes) const {
        return clamp(_mm_div_ps(_mm_sub_ps(_mm_cvtepi32_ps(codes), black), luma_span), _mm_setzero_ps(),
                     _mm_set1_ps(1.0f));
    }
    __m128 chroma(__m128i codes) const {
        return clamp(_mm_div_ps(_mm_sub_ps(_mm_cvtepi32_ps(codes), zero), chroma_span), _mm_set1_ps(-0.5f),
                     _mm_set1_ps(0.5f));
    }
};

// Whole steps of four pixels of Y32F from planes of luma, Cr and Cb codes; returns the pixels done.
template <typename T, store_kind S>
std::int64_t planes_to_floats(u8* d0, const u8* s0, const u8* s1, const u8* s2, std::int64_t n, const code_scaler& f) {
    const __m128 one = _mm_set1_ps(1.0f);
    std::int64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128 v = f.chroma(load_four<T>(s1, i)), u = f.chroma(load_four<T>(s2, i));
        __m128 y = f.luma(load_four<T>(s0, i));
        __m128 a = one;
        _MM_TRANSPOSE4_PS(v, u, y, a);
        u8* out = d0 + 16 * i;
        store16<S>(out, _mm_castps_si128(v));
        store16<S>(out + 16, _mm_castps_si128(u));
        store16<S>(out + 32, _mm_castps_si128(y));
        store16<S>(out + 48, _mm_castps_si128(a));
    }
    return i;
}

// The same pixels from 8-bit codes through tables of the floats of all 256 codes, made once a call by the same
// arithmetic: three table reads a pixel take less of the processor than the divisions, which leaves the streaming
// stores into a large frame the time they need (a 2160p frame in 0.85 of the time). Making the tables costs about
// what the divisions of 700 pixels do: at 768 pixels a line the two ways take the same time, at 512 the tables 8 %
// longer.
constexpr std::int64_t table_pays_from = 1024;

template <store_kind S>
std::int64_t codes_to_floats(u8* d0, const u8* s0, const u8* s1, const u8* s2, std::int64_t n, const code_scaler& f) {
    alignas(16) float chroma[256];
    alignas(16) float luma_and_alpha[2 * 256];  // Y and 1.0 of each code
    const __m128 one = _mm_set1_ps(1.0f);
    for (i32 c = 0; c < 256; c += 4) {
        const __m128i codes = _mm_setr_epi32(c, c + 1, c + 2, c + 3);
        _mm_store_ps(chroma + c, f.chroma(codes));
        const __m128 luma = f.luma(codes);
        _mm_store_ps(luma_and_alpha + 2 * c, _mm_unpacklo_ps(luma, one));
        _mm_store_ps(luma_and_alpha + 2 * c + 4, _mm_unpackhi_ps(luma, one));
    }
    const auto pixel = [&](std::int64_t i) {
        const __m128 v_u = _mm_unpacklo_ps(_mm_load_ss(chroma + s1[i]), _mm_load_ss(chroma + s2[i]));
        const __m128 all = _mm_loadh_pi(v_u, reinterpret_cast<const __m64*>(luma_and_alpha + 2 * s0[i]));
        store16<S>(d0 + 16 * i, _mm_castps_si128(all));
    };
    std::int64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        pixel(i);
        pixel(i + 1);
        pixel(i + 2);
        pixel(i + 3);
    }
    return i;
}

template <typename T>
struct planar_to_float {
    static constexpr bool loads_vary = false;  // 4- and 8-byte plane loads
    template <bool, store_kind S>
    static void run(u8* d0, const u8* s0, const u8* s1, const u8* s2, i32 n, const void* block) {
        const auto& p = *static_cast<const pxc_yuv_to_yuv_vec_t*>(block);
        const code_scaler f({p.y_black[0], p.y_span[0], p.c_zero[0], p.c_span[0]});
        if constexpr (sizeof(T) == 1) {
            if (n >= table_pays_from) {
                codes_to_floats<S>(d0, s0, s1, s2, n, f);
                return;
            }
        }
        planes_to_floats<T, S>(d0, s0, s1, s2, n, f);
    }
};

// The code of each float: NaN to the maximum, else clamped, truncated. minps gives its second operand when the
// first is NaN, so what maxps then sees is a number; the limits are a range's, minimum below maximum.
__m128i code_of(__m128 f, __m128 span, __m128 add, __m128 minimum, __m128 maximum) {
    const __m128 x = _mm_add_ps(_mm_mul_ps(f, span), add);
    return _mm_cvttps_epi32(_mm_max_ps(_mm_min_ps(x, maximum), minimum));
}

// Eight codes of 32-bit lanes, or the first four, into the plane's samples.
template <typename T, store_kind S>
void store_codes(u8* plane, std::int64_t i, __m128i low, __m128i high, bool eight) {
    if constexpr (sizeof(T) == 1) {
        const __m128i words = _mm_packs_epi32(low, high);
        const __m128i bytes = _mm_packus_epi16(words, words);
        if (eight) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(plane + i), bytes);
        } else {
            const i32 word = _mm_cvtsi128_si32(bytes);
            std::memcpy(plane + i, &word, 4);
        }
    } else {
        const auto sign_extend = [](__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); };
        const __m128i words = _mm_packs_epi32(sign_extend(low), sign_extend(high));
        if (eight) {
            store16<S>(plane + 2 * i, words);
        } else {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(plane + 2 * i), words);
        }
    }
}

// Whole steps of four pixels of four floats into three planes of codes; returns the pixels done.
template <typename T, bool AlignedLoad, store_kind S>
std::int64_t floats_to_planes(u8* const (&planes)[3], const u8* s0, std::int64_t n, const float_reads& r) {
    __m128 span[3], add[3], minimum[3], maximum[3];
    for (int k = 0; k < 3; ++k) {
        span[k] = _mm_set1_ps(r.span[k]);
        add[k] = _mm_set1_ps(r.add[k]);
        minimum[k] = _mm_set1_ps(r.minimum[k]);
        maximum[k] = _mm_set1_ps(r.maximum[k]);
    }
    const auto four = [&](std::int64_t i, __m128i(&code)[3]) {
        const u8* in = s0 + 16 * i;
        __m128 f[4];
        for (int j = 0; j < 4; ++j) {
            f[j] = _mm_castsi128_ps(load16<AlignedLoad>(in + 16 * j));
        }
        _MM_TRANSPOSE4_PS(f[0], f[1], f[2], f[3]);
        for (int k = 0; k < 3; ++k) {
            code[k] = code_of(f[r.at[k]], span[k], add[k], minimum[k], maximum[k]);
        }
    };
    // Steps of eight, and one of four for the granularity of the 8-bit cells.
    std::int64_t i = 0;
    for (; i + 4 <= n; i += 8) {
        const bool eight = i + 8 <= n;
        __m128i low[3], high[3] = {};
        four(i, low);
        if (eight) {
            four(i + 4, high);
        }
        for (int k = 0; k < 3; ++k) {
            store_codes<T, S>(planes[k], i, low[k], high[k], eight);
        }
        if (!eight) {
            return i + 4;
        }
    }
    return i;
}

template <typename T>
struct float_to_planar {
    static constexpr bool stores_vary = sizeof(T) > 1;  // 8-bit planes take 4- and 8-byte stores
    template <bool AlignedLoad, store_kind S>
    static void run(u8* d0, u8* d1, u8* d2, const u8* s0, i32 n, const void* block) {
        const auto& p = *static_cast<const pxc_yuv_to_yuv_vec_t*>(block);
        u8* const planes[3] = {d0, d1, d2};
        constexpr float largest = sizeof(T) == 1 ? 255.0f : 65535.0f;
        const float luma_maximum = largest - p.y_clip_hi_gap[0], chroma_maximum = largest - p.c_clip_hi_gap[0];
        const float luma_minimum = p.y_clip_lo[0], chroma_minimum = p.c_clip_lo[0];
        floats_to_planes<T, AlignedLoad, S>(planes, s0, n,
                                            {{2, 0, 1},
                                             {p.y_span[0], p.c_span[0], p.c_span[0]},
                                             {p.y_add[0], p.c_add[0], p.c_add[0]},
                                             {luma_minimum, chroma_minimum, chroma_minimum},
                                             {luma_maximum, chroma_maximum, chroma_maximum}});
    }
};

}  // namespace

void register_sse2_float_yuv_cells(pxc_kernel_table_t& table) {
    using id = pxc_format_id;
    put_slots<planar_to_float<u8>>(table, id::YV24, id::Y32F);
    put_slots<float_to_planar<u8>>(table, id::Y32F, id::YV24);
    for (id w : {id::W409, id::W410, id::W411, id::W412, id::W413, id::W414, id::W415, id::W416}) {
        put_slots<planar_to_float<std::uint16_t>>(table, w, id::Y32F);
        put_slots<float_to_planar<std::uint16_t>>(table, id::Y32F, w);
    }
}

}  // namespace quorvane::colour
