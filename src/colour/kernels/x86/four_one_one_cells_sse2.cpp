// SSE2 kernels of the cell table's pairs between the 4:1:1 layouts CLJR, 411P and Y41P, each one pass over the line
// in the six load/store forms of the table's slots. A step is 16 pixels: 16 luma bytes, four bytes of each chroma
// plane, two Y41P groups or four CLJR words; the cells' granularity is the step, so a kernel converts whole steps.
// The 16-byte accesses of luma rows and CLJR words follow the slot; the 4- and 8-byte ones of chroma rows and Y41P
// groups are the same in every form, so a kernel with only the one or only the other has three forms, not six.
//
// CLJR words hold V in bits 0-5, U in 6-11 and Y0 .. Y3 in five bits each from bit 12; 411P holds planes Y, V, U;
// Y41P groups of eight pixels are U0 Y0 V0 Y1 U4 Y2 V4 Y3 Y4 Y5 Y6 Y7. Into CLJR the samples keep their top bits;
// out of it the fields fill the top bits of their bytes, zeros below.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "colour/kernels/kernel_table.h"
#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/kernels/x86/slot_forms.h"

namespace quorvane::colour {
namespace {

using u8 = std::uint8_t;
using i32 = std::int32_t;

constexpr i32 step = 16;
constexpr std::size_t y41p_step_bytes = 24;

// The 16 pixels of a step as 411P holds them: the luma bytes, and the chroma as the bytes U0 V0 U4 V4 U8 V8 U12 V12
// in the low half.
struct step_samples {
    __m128i luma;
    __m128i chroma;
};

// Four chroma bytes of each plane, interleaved.
__m128i chroma_pairs(const u8* u, const u8* v) {
    return _mm_unpacklo_epi8(load4(u), load4(v));
}

// The luma fields of four CLJR words, each into the top bits of its byte.
__m128i luma_from_cljr(__m128i w) {
    const __m128i five = _mm_set1_epi32(31);
    __m128i luma = _mm_setzero_si128();
    for (int k = 0; k < 4; ++k) {
        const __m128i y = _mm_slli_epi32(_mm_and_si128(_mm_srl_epi32(w, _mm_cvtsi32_si128(12 + 5 * k)), five), 3);
        luma = _mm_or_si128(luma, _mm_sll_epi32(y, _mm_cvtsi32_si128(8 * k)));
    }
    return luma;
}

// The V and U fields of four CLJR words, each into the top bits of the low byte of its word's 32 bits.
struct chroma_fields {
    __m128i v;
    __m128i u;
};

chroma_fields chroma_from_cljr(__m128i w) {
    const __m128i six = _mm_set1_epi32(63);
    return {_mm_slli_epi32(_mm_and_si128(w, six), 2), _mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(w, 6), six), 2)};
}

// Four CLJR words: the luma fields into the top bits of their bytes, and U, V beside each other.
step_samples from_cljr(__m128i w) {
    const chroma_fields c = chroma_from_cljr(w);
    // Each word's U in its low 16 bits and V in its high ones, narrowed to the bytes U V of each word.
    return {luma_from_cljr(w), _mm_packus_epi16(_mm_or_si128(c.u, _mm_slli_epi32(c.v, 16)), _mm_setzero_si128())};
}

// The CLJR words of a step: each dword of luma bytes with its top five bits per byte moved to bits 12-16, 17-21,
// 22-26 and 27-31, beside the top six bits of its V and U.
__m128i to_cljr(const step_samples& s) {
    const __m128i top = _mm_and_si128(s.luma, _mm_set1_epi8(static_cast<char>(0xF8)));
    const __m128i y = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(_mm_and_si128(top, _mm_set1_epi32(0xF8)), 9),
                                                _mm_slli_epi32(_mm_and_si128(top, _mm_set1_epi32(0xF800)), 6)),
                                   _mm_or_si128(_mm_slli_epi32(_mm_and_si128(top, _mm_set1_epi32(0xF80000)), 3),
                                                _mm_and_si128(top, _mm_set1_epi32(static_cast<int>(0xF8000000u)))));
    const __m128i pairs = _mm_unpacklo_epi8(s.chroma, _mm_setzero_si128());  // word w: U | V << 16
    const __m128i u = _mm_srli_epi32(_mm_and_si128(pairs, _mm_set1_epi32(0xFF)), 2);
    const __m128i v = _mm_srli_epi32(pairs, 18);
    return _mm_or_si128(y, _mm_or_si128(v, _mm_slli_epi32(u, 6)));
}

// Two Y41P groups: each the bytes U V U V interleaved with Y0 .. Y3, then Y4 .. Y7 (8 + 4 + 8 + 4 bytes).
void store_y41p(u8* out, const step_samples& s) {
    const __m128i y = s.luma;
    const __m128i firsts = _mm_unpacklo_epi32(y, _mm_srli_si128(y, 8));  // Y0..3 of group 0, then of group 1
    const __m128i heads = _mm_unpacklo_epi8(s.chroma, firsts);
    const __m128i tails = _mm_unpacklo_epi32(_mm_srli_si128(y, 4), _mm_srli_si128(y, 12));
    store8(out, heads);
    store4(out + 8, tails);
    store8(out + 12, _mm_srli_si128(heads, 8));
    store4(out + 20, _mm_srli_si128(tails, 4));
}

// The inverse: the even bytes of the groups' heads are U V U V, the odd ones Y0 .. Y3.
step_samples load_y41p(const u8* in) {
    const __m128i heads = _mm_unpacklo_epi64(load8(in), load8(in + 12));
    const __m128i tails = _mm_unpacklo_epi32(load4(in + 8), load4(in + 20));
    const __m128i low = _mm_set1_epi16(0x00FF);
    const __m128i chroma = _mm_packus_epi16(_mm_and_si128(heads, low), _mm_setzero_si128());
    const __m128i firsts = _mm_packus_epi16(_mm_srli_epi16(heads, 8), _mm_setzero_si128());
    return {_mm_unpacklo_epi32(firsts, tails), chroma};
}

// The chroma pairs split into the V and U planes.
void store_chroma(u8* v, u8* u, __m128i chroma) {
    const __m128i low = _mm_set1_epi16(0x00FF);
    const __m128i split = _mm_packus_epi16(_mm_and_si128(chroma, low), _mm_srli_epi16(chroma, 8));
    store4(u, split);
    store4(v, _mm_srli_si128(split, 8));
}

struct planar_to_y41p {
    static constexpr bool stores_vary = false;
    template <bool AlignedLoad, store_kind>
    static void run(u8* d, const u8* sy, const u8* sv, const u8* su, i32 n, const void*) {
        for (i32 x = 0; x + step <= n; x += step, d += y41p_step_bytes, sy += step, sv += 4, su += 4) {
            store_y41p(d, {load16<AlignedLoad>(sy), chroma_pairs(su, sv)});
        }
    }
};

struct y41p_to_planar {
    static constexpr bool loads_vary = false;
    template <bool, store_kind S>
    static void run(u8* dy, u8* dv, u8* du, const u8* s, i32 n, const void*) {
        for (i32 x = 0; x + step <= n; x += step, s += y41p_step_bytes, dy += step, dv += 4, du += 4) {
            const step_samples p = load_y41p(s);
            store16<S>(dy, p.luma);
            store_chroma(dv, du, p.chroma);
        }
    }
};

struct planar_to_cljr {
    template <bool AlignedLoad, store_kind S>
    static void run(u8* d, const u8* sy, const u8* sv, const u8* su, i32 n, const void*) {
        for (i32 x = 0; x + step <= n; x += step, d += step, sy += step, sv += 4, su += 4) {
            store16<S>(d, to_cljr({load16<AlignedLoad>(sy), chroma_pairs(su, sv)}));
        }
    }
};

struct cljr_to_planar {
    template <bool AlignedLoad, store_kind S>
    static void run(u8* dy, u8* dv, u8* du, const u8* s, i32 n, const void*) {
        for (i32 x = 0; x + step <= n; x += step, s += step, dy += step, dv += 4, du += 4) {
            const __m128i w = load16<AlignedLoad>(s);
            store16<S>(dy, luma_from_cljr(w));
            // Straight into the planes' bytes, V0 .. V3 then U0 .. U3, without the pairs of the other layouts.
            const chroma_fields c = chroma_from_cljr(w);
            const __m128i planes = _mm_packus_epi16(_mm_packs_epi32(c.v, c.u), _mm_setzero_si128());
            store4(dv, planes);
            store4(du, _mm_srli_si128(planes, 4));
        }
    }
};

// CLJR and Y41P into each other in one pass, through registers.
struct cljr_to_y41p {
    static constexpr bool stores_vary = false;
    template <bool AlignedLoad, store_kind>
    static void run(u8* d, const u8* s, i32 n, const void*) {
        for (i32 x = 0; x + step <= n; x += step, s += step, d += y41p_step_bytes) {
            store_y41p(d, from_cljr(load16<AlignedLoad>(s)));
        }
    }
};

struct y41p_to_cljr {
    static constexpr bool loads_vary = false;
    template <bool, store_kind S>
    static void run(u8* d, const u8* s, i32 n, const void*) {
        for (i32 x = 0; x + step <= n; x += step, s += y41p_step_bytes, d += step) {
            store16<S>(d, to_cljr(load_y41p(s)));
        }
    }
};

}  // namespace

void register_sse2_four_one_one_cells(pxc_kernel_table_t& table) {
    using id = pxc_format_id;
    put_slots<planar_to_y41p>(table, id::fmt411P, id::Y41P);
    put_slots<y41p_to_planar>(table, id::Y41P, id::fmt411P);
    put_slots<planar_to_cljr>(table, id::fmt411P, id::CLJR);
    put_slots<cljr_to_planar>(table, id::CLJR, id::fmt411P);
    put_slots<cljr_to_y41p>(table, id::CLJR, id::Y41P);
    put_slots<y41p_to_cljr>(table, id::Y41P, id::CLJR);
}

}  // namespace quorvane::colour
