// The brightness kernels of auxiliary columns 44 and 45, written once over the vector width: `V` (SSE2 or AVX2
// lanes of the including file) gives `reg`, `bytes` per vector, unaligned loadu/storeu, set16, the saturating
// adds_u16/subs_u16 of 16-bit lanes, the in-lane unpacks of bytes with zeros (widen_low/widen_high), the in-lane
// packus16, the low 128 bits of a register and `finish`, which ends a kernel. The steps of 8 bytes or 4 words that
// end a run are the same at every width. Loads and stores are unaligned, so one routine serves every load/store
// slot. Everything here has internal linkage: each instruction set gets its own copy.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "colour/kernels/offset_kernels.h"

namespace quorvane::colour {
namespace {  // NOLINT(google-build-namespaces): internal linkage is the point

template <typename V>
struct offset_kernels {
    using reg = typename V::reg;
    using u8 = std::uint8_t;

    // Offset and clamp of 16-bit lanes, whatever the offset's sign: a saturating add or subtract of its magnitude,
    // then the lowering to the highest code by the gap above it.
    struct lane_offset {
        reg magnitude, gap;
        bool negative;

        lane_offset(int offset, std::uint16_t g)
            : magnitude(V::set16(static_cast<std::int16_t>(offset < 0 ? -offset : offset))),
              gap(V::set16(static_cast<std::int16_t>(g))),
              negative(offset < 0) {}

        reg apply(reg samples) const {
            const reg moved = negative ? V::subs_u16(samples, magnitude) : V::adds_u16(samples, magnitude);
            return V::subs_u16(V::adds_u16(moved, gap), gap);
        }
        __m128i apply_half(__m128i samples) const {
            const __m128i m = V::low_half(magnitude), g = V::low_half(gap);
            const __m128i moved = negative ? _mm_subs_epu16(samples, m) : _mm_adds_epu16(samples, m);
            return _mm_subs_epu16(_mm_adds_epu16(moved, g), g);
        }
    };

    // 8-bit samples: a vector of bytes a step in 16-bit lanes while the run has them, then steps of eight; the gap
    // of 8-bit lanes is 0, so the clamp is the packing's to 0 .. 255.
    static void eight_bit(u8* const* destination, const u8* const* source, std::int32_t count, const void* block) {
        const auto& p = *static_cast<const pxc_offset_params_t*>(block);
        const lane_offset o(static_cast<std::int8_t>(p.offset & 0xFF), 0);
        u8* out = destination[p.plane];
        const u8* in = source[p.plane];
        std::int32_t x = 0;
        for (; x + V::bytes <= count; x += V::bytes) {
            const reg v = V::loadu(in + x);
            V::storeu(out + x, V::packus16(o.apply(V::widen_low(v)), o.apply(V::widen_high(v))));
        }
        for (; x < count; x += 8) {
            const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + x));
            const __m128i moved = o.apply_half(_mm_unpacklo_epi8(v, _mm_setzero_si128()));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(moved, moved));
        }
        V::finish();
    }

    // 16-bit samples: a vector of words a step while the run has them, then steps of four.
    static void sixteen_bit(u8* const* destination, const u8* const* source, std::int32_t count, const void* block) {
        const auto& p = *static_cast<const pxc_offset_params_t*>(block);
        const lane_offset o(p.offset, p.maximum);
        u8* out = destination[p.plane];
        const u8* in = source[p.plane];
        std::int32_t x = 0;
        for (; x + V::bytes / 2 <= count; x += V::bytes / 2) {
            V::storeu(out + 2 * x, o.apply(V::loadu(in + 2 * x)));
        }
        for (; x < count; x += 4) {
            const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 2 * x));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * x), o.apply_half(v));
        }
        V::finish();
    }
};

}  // namespace
}  // namespace quorvane::colour
