// SSE2 kernels of the cell table's pairs between the deep and the two-pixel-per-byte-group 4:2:2 layouts (Y211, Y210,
// Y216, v216, v210) and their planar forms, composed as composed_cells.h describes or written directly. The 8-bit
// packed 4:2:2 layouts and the semi-planar pairs have single-pass kernels of their own.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "colour/kernels/call_forms.h"
#include "colour/kernels/kernel_table.h"
#include "colour/kernels/line_kernels.h"
#include "colour/kernels/x86/composed_cells.h"
#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/kernels/x86/sse2_lanes.h"

namespace quorvane::colour {
namespace {

// 4:2:2 two-pixel groups of four 8-bit or little-endian 16-bit samples: Y0, Y1, Cb and Cr at `places`; 16-bit
// samples sit `Shift` bits up.
template <int Y0, int Y1, int Cb, int Cr, bool Wide = false, int Shift = 0>
struct pair_groups {
    static constexpr pair_places places{Y0, Y1, Cb, Cr};
    static constexpr std::size_t group_bytes = Wide ? 8 : 4;
    template <int L>
    static bool simd(const colour_kernel_table& k) {
        return simd_kernel<L>(Wide ? k.unpack_pairs_wide : k.unpack_pairs) != nullptr &&
               simd_kernel<L>(Wide ? k.pack_pairs_wide : k.pack_pairs) != nullptr;
    }
    // m is even: m / 2 whole groups.
    template <int L>
    static void read(const colour_kernel_table& k, const u8* const* s, i32 x, u32 m, u16* luma, u16* cb, u16* cr) {
        simd_kernel<L>(Wide ? k.unpack_pairs_wide : k.unpack_pairs)(luma, cb, cr, s[0] + group_bytes * (x / 2), m,
                                                                    places, Shift);
    }
    template <int L>
    static void write(const colour_kernel_table& k, u8* const* d, i32 x, u32 m, const u16* luma, const u16* cb,
                      const u16* cr) {
        simd_kernel<L>(Wide ? k.pack_pairs_wide : k.pack_pairs)(d[0] + group_bytes * (x / 2), luma, cb, cr, m / 2,
                                                                places, Shift);
    }
};

// Planar 4:2:2 in the plane order Y, Cr, Cb, of 8-bit or little-endian 16-bit samples.
template <bool Wide>
struct planar422 {
    static constexpr std::size_t bytes = Wide ? 2 : 1;
    template <int L>
    static bool simd(const colour_kernel_table& k) {
        return Wide || (simd_kernel<L>(k.widen) != nullptr && simd_kernel<L>(k.narrow) != nullptr);
    }
    template <int L>
    static void read(const colour_kernel_table& k, const u8* const* s, i32 x, u32 m, u16* luma, u16* cb, u16* cr) {
        const std::size_t at[3] = {std::size_t(x), std::size_t(x) / 2, std::size_t(x) / 2};
        u16* const rows[3] = {luma, cr, cb};
        for (int p = 0; p < 3; ++p) {
            const u32 count = p == 0 ? m : m / 2;
            if constexpr (Wide) {
                std::memcpy(rows[p], s[p] + 2 * at[p], 2 * std::size_t{count});
            } else {
                simd_kernel<L>(k.widen)(rows[p], s[p] + at[p], count);
            }
        }
    }
    template <int L>
    static void write(const colour_kernel_table& k, u8* const* d, i32 x, u32 m, const u16* luma, const u16* cb,
                      const u16* cr) {
        const std::size_t at[3] = {std::size_t(x), std::size_t(x) / 2, std::size_t(x) / 2};
        const u16* const rows[3] = {luma, cr, cb};
        for (int p = 0; p < 3; ++p) {
            const u32 count = p == 0 ? m : m / 2;
            if constexpr (Wide) {
                std::memcpy(d[p] + bytes * at[p], rows[p], 2 * std::size_t{count});
            } else {
                simd_kernel<L>(k.narrow)(d[p] + at[p], rows[p], count);
            }
        }
    }
};

// Whole two-pixel groups only: an odd last pixel is left, as the portable kernels leave it.
template <int L, typename Dst, typename Src>
void pairs_cell(u8* const* d, const u8* const* s, i32 n, const void*) {
    const colour_kernel_table& k = colour_kernels();
    alignas(16) u16 luma[chunk], cb[chunk / 2], cr[chunk / 2];
    const i32 even = n - n % 2;
    for (i32 x = 0; x < even; x += static_cast<i32>(chunk)) {
        const u32 m = std::min(chunk, static_cast<u32>(even - x));
        Src::template read<L>(k, s, x, m, luma, cb, cr);
        Dst::template write<L>(k, d, x, m, luma, cb, cr);
    }
}

// v210 groups: the unpack is the line kernel's, the pack below. Only whole groups; the runner gives a last partial
// group to the portable kernel.
__m128i load_32(const void* p) {
    std::int32_t v = 0;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}
int sample_at(const u16* p) {
    u16 v = 0;
    std::memcpy(&v, p, 2);
    return v;
}

// Takes lanes 0 and 1 from `low` and lanes I2 and I3 of `high`.
template <int I2, int I3>
__m128i halves(__m128i low, __m128i high) {
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(low), _mm_castsi128_ps(high), _MM_SHUFFLE(I3, I2, 1, 0)));
}

void v210_unpack_cell(u8* d0, u8* d1, u8* d2, const u8* s0, i32 n, const void*) {
    simd_kernel<1>(colour_kernels().unpack_v210)(reinterpret_cast<u16*>(d0), reinterpret_cast<u16*>(d2),
                                                 reinterpret_cast<u16*>(d1), s0, static_cast<u32>(n / 6));
}

// The fields are joined without masking, as the portable packer joins them. Reads stay within the rows: 16 and 8
// bytes while a later group follows, exact pieces for the last.
template <bool Last>
void pack_v210_group(u8* group, const u16* luma, const u16* cb, const u16* cr) {
    const __m128i zero = _mm_setzero_si128(), lane1 = _mm_setr_epi32(0, -1, 0, 0);
    __m128i y, u, v;
    if constexpr (Last) {
        y = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(luma)), load_32(luma + 4));
        // Three samples: two as a 32-bit load, the third into lane 2 (rows may lie at odd addresses).
        u = _mm_unpacklo_epi32(load_32(cb), _mm_cvtsi32_si128(sample_at(cb + 2)));
        v = _mm_unpacklo_epi32(load_32(cr), _mm_cvtsi32_si128(sample_at(cr + 2)));
    } else {
        y = load(luma);
        u = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb));
        v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr));
    }
    const __m128i y03 = _mm_unpacklo_epi16(y, zero), y45 = _mm_unpackhi_epi16(y, zero);
    u = _mm_unpacklo_epi16(u, zero);
    v = _mm_unpacklo_epi16(v, zero);
    const __m128i a = halves<2, 1>(select(lane1, y03, u), _mm_unpacklo_epi32(v, y45));  // U0 Y1 V1 Y4
    const __m128i b = halves<2, 1>(select(lane1, u, y03), _mm_unpackhi_epi32(y03, v));  // Y0 U1 Y3 V2
    const __m128i c =
        halves<0, 1>(select(lane1, _mm_shuffle_epi32(y03, _MM_SHUFFLE(3, 2, 2, 0)), v),
                     _mm_unpackhi_epi32(u, _mm_shuffle_epi32(y45, _MM_SHUFFLE(1, 1, 1, 1))));  // V0 Y2 U2 Y5
    store_bytes(group, _mm_or_si128(a, _mm_or_si128(_mm_slli_epi32(b, 10), _mm_slli_epi32(c, 20))));
}

void v210_pack_cell(u8* d0, const u8* s0, const u8* s1, const u8* s2, i32 n, const void*) {
    const i32 groups = n / 6;
    const auto* luma = reinterpret_cast<const u16*>(s0);
    const auto* cr = reinterpret_cast<const u16*>(s1);
    const auto* cb = reinterpret_cast<const u16*>(s2);
    for (i32 g = 0; g + 1 < groups; ++g) {
        pack_v210_group<false>(d0 + 16 * std::size_t(g), luma + 6 * g, cb + 3 * g, cr + 3 * g);
    }
    if (groups > 0) {
        const i32 g = groups - 1;
        pack_v210_group<true>(d0 + 16 * std::size_t(g), luma + 6 * g, cb + 3 * g, cr + 3 * g);
    }
}

template <bool Wide>
constexpr int planes_of<planar422<Wide>> = 3;

template <int L, typename Dst, typename Src>
void put_pairs(pxc_kernel_table_t& table, pxc_format_id source, pxc_format_id destination) {
    const colour_kernel_table& k = colour_kernels();
    if (!Src::template simd<L>(k) || !Dst::template simd<L>(k)) {
        return;
    }
    const auto f = call_forms::form<pairs_cell<L, Dst, Src>, planes_of<Dst>, planes_of<Src>>();
    pxc_register_simd_kernel(table, source, destination, L, pxc_kernel_group::C, {f, f, f, f, f, f});
}

using yuy2 = pair_groups<0, 2, 1, 3>;
using y210 = pair_groups<0, 2, 1, 3, true, 6>;
using y216 = pair_groups<0, 2, 1, 3, true>;
using v216 = pair_groups<1, 3, 0, 2, true>;

template <int L>
void register_level(pxc_kernel_table_t& table) {
    using id = pxc_format_id;
    put_pairs<L, planar422<false>, yuy2>(table, id::Y211, id::fmt211P);
    put_pairs<L, yuy2, planar422<false>>(table, id::fmt211P, id::Y211);
    put_pairs<L, planar422<true>, y210>(table, id::Y210, id::W210);
    put_pairs<L, planar422<true>, y216>(table, id::Y216, id::W216);
    put_pairs<L, planar422<true>, v216>(table, id::v216, id::W216);

    put_direct(table, id::v210, id::W210, L, v210_unpack_cell);
    put_direct(table, id::W210, id::v210, L, v210_pack_cell);
}

}  // namespace

void register_sse2_pair_cells(pxc_kernel_table_t& table) {
    register_level<1>(table);
}

}  // namespace quorvane::colour
