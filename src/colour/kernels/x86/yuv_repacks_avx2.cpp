// AVX2 kernels of the semi-planar repacks: two chroma planes into one line of pairs and back, 8-bit and 16-bit
// samples, at level 3 of the cells whose SSE2 kernels are in yuv_repacks_sse2.cpp. Each is one pass over the line,
// 32 bytes of every plane a step, in the six load/store forms of the table's slots; the last steps of a run that
// is shorter than one whole step take 16 bytes of the planar side, so the kernels keep their cells' granularity.
#include <immintrin.h>

#include <cstdint>

#include "colour/kernels/families.h"
#include "colour/kernels/kernel_table.h"
#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/kernels/x86/slot_forms.h"

namespace quorvane::colour {
namespace {

using u8 = std::uint8_t;
using i32 = std::int32_t;

template <bool Aligned>
__m256i load32(const u8* p) {
    if constexpr (Aligned) {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
    } else {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
}

template <store_kind S>
void store32(u8* p, __m256i v) {
    if constexpr (S == store_kind::aligned) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
    } else if constexpr (S == store_kind::streaming) {
        _mm256_stream_si256(reinterpret_cast<__m256i*>(p), v);
    } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
    }
}

// Two chroma planes into (first, second) pairs. The unpacks work within each 128-bit half, so the halves of the
// two results are exchanged into line order.
template <int Bytes>
struct interleave {
    template <bool AlignedLoad, store_kind S>
    static void run(u8* d, const u8* s0, const u8* s1, const u8*, i32 n, const void*) {
        constexpr i32 wide_step = 32 / Bytes, narrow_step = 16 / Bytes;
        i32 x = 0;
        for (; x + wide_step <= n; x += wide_step, s0 += 32, s1 += 32, d += 64) {
            const __m256i a = load32<AlignedLoad>(s0), b = load32<AlignedLoad>(s1);
            const __m256i low = Bytes == 1 ? _mm256_unpacklo_epi8(a, b) : _mm256_unpacklo_epi16(a, b);
            const __m256i high = Bytes == 1 ? _mm256_unpackhi_epi8(a, b) : _mm256_unpackhi_epi16(a, b);
            store32<S>(d, _mm256_permute2x128_si256(low, high, 0x20));
            store32<S>(d + 32, _mm256_permute2x128_si256(low, high, 0x31));
        }
        for (; x + narrow_step <= n; x += narrow_step, s0 += 16, s1 += 16, d += 32) {
            const __m128i a = load16<AlignedLoad>(s0), b = load16<AlignedLoad>(s1);
            store16<S>(d, Bytes == 1 ? _mm_unpacklo_epi8(a, b) : _mm_unpacklo_epi16(a, b));
            store16<S>(d + 16, Bytes == 1 ? _mm_unpackhi_epi8(a, b) : _mm_unpackhi_epi16(a, b));
        }
        if (x < n) {  // one step of 8 bytes from each plane
            const __m128i a = load8(s0), b = load8(s1);
            store16<S>(d, Bytes == 1 ? _mm_unpacklo_epi8(a, b) : _mm_unpacklo_epi16(a, b));
        }
    }
};

// The range remap of 16-bit samples for a block with no shift, as range_unshifted does it, in either width.
class unshifted_remap {
  public:
    explicit unshifted_remap(const pxc_range_params_t& p)
        : input_min_(_mm256_set1_epi16(static_cast<short>(p.input_min))),
          limit_(_mm256_set1_epi16(static_cast<short>(pxc_range_saturating_input(p)))),
          scale_(_mm256_set1_epi16(static_cast<short>(p.scale))),
          offset_(_mm256_set1_epi16(static_cast<short>(p.rounding + p.output_min))),
          output_max_(_mm256_set1_epi16(static_cast<short>(p.output_max))) {}

    __m256i operator()(__m256i v) const {
        const __m256i above = _mm256_min_epu16(_mm256_subs_epu16(v, input_min_), limit_);
        const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(above, scale_), offset_);
        return _mm256_min_epu16(_mm256_or_si256(sum, _mm256_cmpeq_epi16(above, limit_)), output_max_);
    }
    __m128i operator()(__m128i v) const {
        const __m128i limit = _mm256_castsi256_si128(limit_);
        const __m128i above = _mm_min_epu16(_mm_subs_epu16(v, _mm256_castsi256_si128(input_min_)), limit);
        const __m128i sum =
            _mm_add_epi16(_mm_mullo_epi16(above, _mm256_castsi256_si128(scale_)), _mm256_castsi256_si128(offset_));
        return _mm_min_epu16(_mm_or_si128(sum, _mm_cmpeq_epi16(above, limit)), _mm256_castsi256_si128(output_max_));
    }

  private:
    __m256i input_min_, limit_, scale_, offset_, output_max_;
};

// Two planes of 10-bit chroma into the pairs of their 16-bit container, remapped on the way (X010 to P010, X210
// to P210): one pass from the decoder's planes into the frame. The block is the shift's pxc_range_params_t.
struct interleave_shifted {
    template <bool AlignedLoad, store_kind S>
    static void run(u8* d, const u8* s0, const u8* s1, const u8*, i32 n, const void* block) {
        const unshifted_remap remap(*static_cast<const pxc_range_params_t*>(block));
        i32 x = 0;
        for (; x + 16 <= n; x += 16, s0 += 32, s1 += 32, d += 64) {
            const __m256i a = remap(load32<AlignedLoad>(s0)), b = remap(load32<AlignedLoad>(s1));
            const __m256i low = _mm256_unpacklo_epi16(a, b), high = _mm256_unpackhi_epi16(a, b);
            store32<S>(d, _mm256_permute2x128_si256(low, high, 0x20));
            store32<S>(d + 32, _mm256_permute2x128_si256(low, high, 0x31));
        }
        for (; x + 8 <= n; x += 8, s0 += 16, s1 += 16, d += 32) {
            const __m128i a = remap(load16<AlignedLoad>(s0)), b = remap(load16<AlignedLoad>(s1));
            store16<S>(d, _mm_unpacklo_epi16(a, b));
            store16<S>(d + 16, _mm_unpackhi_epi16(a, b));
        }
        if (x < n) {  // one step of four samples from each plane
            store16<S>(d, _mm_unpacklo_epi16(remap(load8(s0)), remap(load8(s1))));
        }
    }
};

// The firsts of the pairs of two vectors in order, and the seconds: each vector's samples narrowed within its
// 128-bit halves, the quarters then put in line order.
template <int Bytes>
void split_pairs(__m256i p, __m256i q, __m256i& first, __m256i& second) {
    if constexpr (Bytes == 1) {
        const __m256i mask = _mm256_set1_epi16(0x00FF);
        first = _mm256_packus_epi16(_mm256_and_si256(p, mask), _mm256_and_si256(q, mask));
        second = _mm256_packus_epi16(_mm256_srli_epi16(p, 8), _mm256_srli_epi16(q, 8));
    } else {
        const __m256i mask = _mm256_set1_epi32(0xFFFF);
        first = _mm256_packus_epi32(_mm256_and_si256(p, mask), _mm256_and_si256(q, mask));
        second = _mm256_packus_epi32(_mm256_srli_epi32(p, 16), _mm256_srli_epi32(q, 16));
    }
    first = _mm256_permute4x64_epi64(first, _MM_SHUFFLE(3, 1, 2, 0));
    second = _mm256_permute4x64_epi64(second, _MM_SHUFFLE(3, 1, 2, 0));
}

// The same for one 16-byte vector, into its low and high 8 bytes.
template <int Bytes>
__m128i split_pairs(__m128i pairs) {
    if constexpr (Bytes == 1) {
        return _mm_packus_epi16(_mm_and_si128(pairs, _mm_set1_epi16(0x00FF)), _mm_srli_epi16(pairs, 8));
    } else {
        return _mm_packus_epi32(_mm_and_si128(pairs, _mm_set1_epi32(0xFFFF)), _mm_srli_epi32(pairs, 16));
    }
}

// One line of pairs into two planes; the third destination is not written.
template <int Bytes>
struct split {
    template <bool AlignedLoad, store_kind S>
    static void run(u8* d0, u8* d1, u8*, const u8* s, i32 n, const void*) {
        constexpr i32 wide_step = 32 / Bytes, narrow_step = 16 / Bytes;
        i32 x = 0;
        for (; x + wide_step <= n; x += wide_step, s += 64, d0 += 32, d1 += 32) {
            __m256i first, second;
            split_pairs<Bytes>(load32<AlignedLoad>(s), load32<AlignedLoad>(s + 32), first, second);
            store32<S>(d0, first);
            store32<S>(d1, second);
        }
        for (; x + narrow_step <= n; x += narrow_step, s += 32, d0 += 16, d1 += 16) {
            const __m128i a = split_pairs<Bytes>(load16<AlignedLoad>(s));
            const __m128i b = split_pairs<Bytes>(load16<AlignedLoad>(s + 16));
            store16<S>(d0, _mm_unpacklo_epi64(a, b));
            store16<S>(d1, _mm_unpackhi_epi64(a, b));
        }
        if (x < n) {
            const __m128i a = split_pairs<Bytes>(load16<AlignedLoad>(s));
            store8(d0, a);
            store8(d1, _mm_unpackhi_epi64(a, a));
        }
    }
};

}  // namespace

void register_avx2_yuv_repacks(pxc_kernel_table_t& table) {
    for (const semi_planar_pair& pair : semi_planar_8bit) {
        put_slots<interleave<1>>(table, pair.planar, pair.interleaved, 3);
        put_slots<split<1>>(table, pair.interleaved, pair.planar, 3);
    }
    for (const semi_planar_pair& pair : shifted_semi_planar) {
        put_slots<interleave_shifted>(table, pair.planar, pair.interleaved, 3);
    }
    for (const semi_planar_pair& pair : semi_planar_16bit) {
        put_slots<interleave<2>>(table, pair.planar, pair.interleaved, 3);
        put_slots<split<2>>(table, pair.interleaved, pair.planar, 3);
    }
}

}  // namespace quorvane::colour
