// The repacks between two chroma planes and one line of pairs (8-bit and 16-bit samples, and 10-bit codes shifted
// into the top of their words on the way), written once over a set of wide lanes `W`. `W::interleave`,
// `W::interleave_shifted` and `W::split` convert the leading whole steps of their width and return the pairs they
// took; 16- and 8-byte SSE2 steps, the same in every instruction set, convert the rest. The lanes of the SSE2 cells
// take nothing. Each kernel comes in the six load/store forms of the table's slots (slot_forms.h). Shared by the
// kernel files of each instruction set, so it has internal linkage.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "colour/kernels/families.h"
#include "colour/kernels/x86/slot_forms.h"
#include "colour/maths/range_remap.h"

namespace quorvane::colour {
namespace {  // NOLINT(google-build-namespaces): internal linkage is the point

struct no_wide_lanes {
    template <int Bytes, bool AlignedLoad, store_kind S>
    static std::int32_t interleave(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, std::int32_t) {
        return 0;
    }
    template <bool AlignedLoad, store_kind S>
    static std::int32_t interleave_shifted(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, std::int32_t,
                                           const pxc_range_params_t&) {
        return 0;
    }
    template <int Bytes, bool AlignedLoad, store_kind S>
    static std::int32_t split(std::uint8_t*, std::uint8_t*, const std::uint8_t*, std::int32_t) {
        return 0;
    }
};

// The pairs of the low and of the high halves of two vectors, the first's sample leading.
template <int Bytes>
__m128i pairs_low(__m128i a, __m128i b) {
    return Bytes == 1 ? _mm_unpacklo_epi8(a, b) : _mm_unpacklo_epi16(a, b);
}
template <int Bytes>
__m128i pairs_high(__m128i a, __m128i b) {
    return Bytes == 1 ? _mm_unpackhi_epi8(a, b) : _mm_unpackhi_epi16(a, b);
}

// Two chroma planes into one line of (first, second) pairs: YV12 to NV12 and NV21, YV24 to NV24, and the 16-bit
// planes into P010 and the like. n counts pairs.
template <typename W, int Bytes>
struct interleave {
    template <bool AlignedLoad, store_kind S>
    static void run(std::uint8_t* d, const std::uint8_t* s0, const std::uint8_t* s1, const std::uint8_t*,
                    std::int32_t n, const void*) {
        constexpr std::int32_t step = 16 / Bytes;
        std::int32_t x = W::template interleave<Bytes, AlignedLoad, S>(d, s0, s1, n);
        s0 += std::ptrdiff_t{x} * Bytes, s1 += std::ptrdiff_t{x} * Bytes, d += std::ptrdiff_t{x} * 2 * Bytes;
        for (; x + step <= n; x += step, s0 += 16, s1 += 16, d += 32) {
            const __m128i a = load16<AlignedLoad>(s0), b = load16<AlignedLoad>(s1);
            store16<S>(d, pairs_low<Bytes>(a, b));
            store16<S>(d + 16, pairs_high<Bytes>(a, b));
        }
        if (x < n) {  // one step of 8 bytes from each plane
            store16<S>(d, pairs_low<Bytes>(load8(s0), load8(s1)));
        }
    }
};

// The range remap of eight 16-bit samples for a block with no shift (the shift of 10-bit codes into the top of
// their 16-bit container), with the saturation of range_unshifted: SSE2 has no unsigned 16-bit minimum, so
// a - (a -sat b) stands in for it.
class unshifted_remap {
  public:
    explicit unshifted_remap(const pxc_range_params_t& p)
        : input_min_(_mm_set1_epi16(static_cast<short>(p.input_min))),
          limit_(_mm_set1_epi16(static_cast<short>(pxc_range_saturating_input(p)))),
          scale_(_mm_set1_epi16(static_cast<short>(p.scale))),
          offset_(_mm_set1_epi16(static_cast<short>(p.rounding + p.output_min))),
          output_max_(_mm_set1_epi16(static_cast<short>(p.output_max))) {}

    __m128i operator()(__m128i v) const {
        const __m128i above = min_u16(_mm_subs_epu16(v, input_min_), limit_);
        const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(above, scale_), offset_);
        return min_u16(_mm_or_si128(sum, _mm_cmpeq_epi16(above, limit_)), output_max_);
    }

  private:
    static __m128i min_u16(__m128i a, __m128i b) { return _mm_sub_epi16(a, _mm_subs_epu16(a, b)); }
    __m128i input_min_, limit_, scale_, offset_, output_max_;
};

// Two planes of 10-bit chroma into the pairs of their 16-bit container, remapped on the way: X010 to P010 and
// X210 to P210 in one pass from the decoder's planes into the frame. The block is the shift's pxc_range_params_t.
template <typename W>
struct interleave_shifted {
    template <bool AlignedLoad, store_kind S>
    static void run(std::uint8_t* d, const std::uint8_t* s0, const std::uint8_t* s1, const std::uint8_t*,
                    std::int32_t n, const void* block) {
        const auto& params = *static_cast<const pxc_range_params_t*>(block);
        std::int32_t x = W::template interleave_shifted<AlignedLoad, S>(d, s0, s1, n, params);
        s0 += std::ptrdiff_t{x} * 2, s1 += std::ptrdiff_t{x} * 2, d += std::ptrdiff_t{x} * 4;
        const unshifted_remap remap(params);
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

// The firsts of the pairs of one vector in its low 8 bytes and the seconds in its high 8.
template <int Bytes>
__m128i split_pairs(__m128i pairs) {
    if constexpr (Bytes == 1) {
        const __m128i even = _mm_and_si128(pairs, _mm_set1_epi16(0x00FF));
        return _mm_packus_epi16(even, _mm_srli_epi16(pairs, 8));
    } else {
        const __m128i w =
            _mm_shufflehi_epi16(_mm_shufflelo_epi16(pairs, _MM_SHUFFLE(3, 1, 2, 0)), _MM_SHUFFLE(3, 1, 2, 0));
        return _mm_shuffle_epi32(w, _MM_SHUFFLE(3, 1, 2, 0));
    }
}

// One line of pairs into two planes, the inverse of interleave; the third destination is not written.
template <typename W, int Bytes>
struct split {
    template <bool AlignedLoad, store_kind S>
    static void run(std::uint8_t* d0, std::uint8_t* d1, std::uint8_t*, const std::uint8_t* s, std::int32_t n,
                    const void*) {
        constexpr std::int32_t step = 16 / Bytes;
        std::int32_t x = W::template split<Bytes, AlignedLoad, S>(d0, d1, s, n);
        s += std::ptrdiff_t{x} * 2 * Bytes, d0 += std::ptrdiff_t{x} * Bytes, d1 += std::ptrdiff_t{x} * Bytes;
        for (; x + step <= n; x += step, s += 32, d0 += 16, d1 += 16) {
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

// The cells of every semi-planar pair at `level`.
template <typename W>
void put_semi_planar(pxc_kernel_table_t& table, int level) {
    for (const semi_planar_pair& pair : semi_planar_8bit) {
        put_slots<interleave<W, 1>>(table, pair.planar, pair.interleaved, level);
        put_slots<split<W, 1>>(table, pair.interleaved, pair.planar, level);
    }
    for (const semi_planar_pair& pair : semi_planar_16bit) {
        put_slots<interleave<W, 2>>(table, pair.planar, pair.interleaved, level);
        put_slots<split<W, 2>>(table, pair.interleaved, pair.planar, level);
    }
    for (const semi_planar_pair& pair : shifted_semi_planar) {
        put_slots<interleave_shifted<W>>(table, pair.planar, pair.interleaved, level);
    }
}

}  // namespace
}  // namespace quorvane::colour
