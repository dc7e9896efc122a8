// AVX2 lanes of the semi-planar repacks (semi_planar_steps.h): two chroma planes into one line of pairs and back,
// 8-bit and 16-bit samples, at level 3 of the cells whose SSE2 kernels are in yuv_repacks_sse2.cpp, 32 bytes of
// every plane a step; the SSE2 steps of the header finish a run, so the kernels keep their cells' granularity.
#include <immintrin.h>

#include <cstdint>

#include "colour/kernels/families.h"
#include "colour/kernels/kernel_table.h"
#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/kernels/x86/semi_planar_steps.h"
#include "colour/kernels/x86/slot_forms_avx2.h"

namespace quorvane::colour {
namespace {

using u8 = std::uint8_t;
using i32 = std::int32_t;

// The pairs of two vectors stored in line order: the unpacks work within each 128-bit half, so the halves of the
// two results are exchanged.
template <int Bytes, store_kind S>
void store_pairs(u8* d, __m256i a, __m256i b) {
    const __m256i low = Bytes == 1 ? _mm256_unpacklo_epi8(a, b) : _mm256_unpacklo_epi16(a, b);
    const __m256i high = Bytes == 1 ? _mm256_unpackhi_epi8(a, b) : _mm256_unpackhi_epi16(a, b);
    store32<S>(d, _mm256_permute2x128_si256(low, high, 0x20));
    store32<S>(d + 32, _mm256_permute2x128_si256(low, high, 0x31));
}

// The range remap of 16-bit samples for a block with no shift, as range_unshifted does it.
class unshifted_remap32 {
  public:
    explicit unshifted_remap32(const pxc_range_params_t& p)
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

  private:
    __m256i input_min_, limit_, scale_, offset_, output_max_;
};

// The firsts of the pairs of two vectors in order, and the seconds: each vector's samples narrowed within its
// 128-bit halves, the quarters then put in line order.
template <int Bytes>
void split_pairs32(__m256i p, __m256i q, __m256i& first, __m256i& second) {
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

struct avx2_lanes {
    template <int Bytes, bool AlignedLoad, store_kind S>
    static i32 interleave(u8* d, const u8* s0, const u8* s1, i32 n) {
        constexpr i32 step = 32 / Bytes;
        i32 x = 0;
        for (; x + step <= n; x += step, s0 += 32, s1 += 32, d += 64) {
            store_pairs<Bytes, S>(d, load32<AlignedLoad>(s0), load32<AlignedLoad>(s1));
        }
        return x;
    }
    template <bool AlignedLoad, store_kind S>
    static i32 interleave_shifted(u8* d, const u8* s0, const u8* s1, i32 n, const pxc_range_params_t& params) {
        const unshifted_remap32 remap(params);
        i32 x = 0;
        for (; x + 16 <= n; x += 16, s0 += 32, s1 += 32, d += 64) {
            store_pairs<2, S>(d, remap(load32<AlignedLoad>(s0)), remap(load32<AlignedLoad>(s1)));
        }
        return x;
    }
    template <int Bytes, bool AlignedLoad, store_kind S>
    static i32 split(u8* d0, u8* d1, const u8* s, i32 n) {
        constexpr i32 step = 32 / Bytes;
        i32 x = 0;
        for (; x + step <= n; x += step, s += 64, d0 += 32, d1 += 32) {
            __m256i first, second;
            split_pairs32<Bytes>(load32<AlignedLoad>(s), load32<AlignedLoad>(s + 32), first, second);
            store32<S>(d0, first);
            store32<S>(d1, second);
        }
        return x;
    }
};

}  // namespace

void register_avx2_yuv_repacks(pxc_kernel_table_t& table) {
    put_semi_planar<avx2_lanes>(table, 3);
}

}  // namespace quorvane::colour
