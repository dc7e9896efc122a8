// SSE2 kernels of the cell table's pairs between the 4:1:1 layouts CLJR, 411P and Y41P.
#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "colour/kernels/kernel_table.h"
#include "colour/kernels/x86/line_kernels_x86.h"

namespace quorvane::colour {
namespace {

using u8 = std::uint8_t;
using i32 = std::int32_t;

constexpr i32 chunk = 256;  // pixels of a line that the kernels between two layouts stage on the stack at a time

// Registers a kernel of group C in every slot.
template <typename Fn>
void put_direct(pxc_kernel_table_t& table, pxc_format_id source, pxc_format_id destination, int level, Fn* kernel) {
    pxc_register_simd_kernel(table, source, destination, level, pxc_kernel_group::C,
                             {kernel, kernel, kernel, kernel, kernel, kernel});
}

// The 4:1:1 layouts. CLJR words hold V in bits 0-5, U in 6-11 and Y0 .. Y3 in five bits each from bit 12; 411P
// holds planes Y, V, U; Y41P groups of eight pixels are U0 Y0 V0 Y1 U4 Y2 V4 Y3 Y4 Y5 Y6 Y7. Sixteen pixels a step;
// what is left of a line goes to the portable kernel of the cell.
struct four_one_one {
    // The portable kernels of the cells that finish a line, taken from the table being filled.
    static inline pxc_pair_3_1_fn cljr_to_planar_rest = nullptr;
    static inline pxc_pair_1_3_fn planar_to_cljr_rest = nullptr;
    static inline pxc_pair_1_3_fn planar_to_y41p_rest = nullptr;
    static inline pxc_pair_3_1_fn y41p_to_planar_rest = nullptr;

    // CLJR words to 411P: four words, sixteen luma samples and four of each chroma.
    static void cljr_to_planar(u8* d0, u8* d1, u8* d2, const u8* s0, i32 n, const void* block) {
        const __m128i five = _mm_set1_epi32(31), six = _mm_set1_epi32(63);
        i32 x = 0;
        for (; x + 16 <= n; x += 16) {
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s0 + x));
            __m128i luma = _mm_setzero_si128();
            for (int k = 0; k < 4; ++k) {
                const __m128i y =
                    _mm_slli_epi32(_mm_and_si128(_mm_srl_epi32(w, _mm_cvtsi32_si128(12 + 5 * k)), five), 3);
                luma = _mm_or_si128(luma, _mm_sll_epi32(y, _mm_cvtsi32_si128(8 * k)));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d0 + x), luma);
            const __m128i v = _mm_slli_epi32(_mm_and_si128(w, six), 2);
            const __m128i u = _mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(w, 6), six), 2);
            const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(v, u), _mm_setzero_si128());
            const i32 vs = _mm_cvtsi128_si32(bytes), us = _mm_cvtsi128_si32(_mm_srli_si128(bytes, 4));
            std::memcpy(d1 + x / 4, &vs, 4);
            std::memcpy(d2 + x / 4, &us, 4);
        }
        if (x < n) {
            cljr_to_planar_rest(d0 + x, d1 + x / 4, d2 + x / 4, s0 + x, n - x, block);
        }
    }

    static void planar_to_cljr(u8* d0, const u8* s0, const u8* s1, const u8* s2, i32 n, const void* block) {
        const __m128i byte = _mm_set1_epi32(0xFF);
        i32 x = 0;
        for (; x + 16 <= n; x += 16) {
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s0 + x));
            i32 vs, us;
            std::memcpy(&vs, s1 + x / 4, 4);
            std::memcpy(&us, s2 + x / 4, 4);
            const auto widen = [](i32 four) {
                const __m128i b = _mm_cvtsi32_si128(four);
                return _mm_unpacklo_epi16(_mm_unpacklo_epi8(b, _mm_setzero_si128()), _mm_setzero_si128());
            };
            __m128i w = _mm_or_si128(_mm_srli_epi32(widen(vs), 2), _mm_slli_epi32(_mm_srli_epi32(widen(us), 2), 6));
            for (int k = 0; k < 4; ++k) {
                const __m128i sample = _mm_and_si128(_mm_srl_epi32(y, _mm_cvtsi32_si128(8 * k)), byte);
                w = _mm_or_si128(w, _mm_sll_epi32(_mm_srli_epi32(sample, 3), _mm_cvtsi32_si128(12 + 5 * k)));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d0 + x), w);
        }
        if (x < n) {
            planar_to_cljr_rest(d0 + x, s0 + x, s1 + x / 4, s2 + x / 4, n - x, block);
        }
    }

    // 411P to Y41P: two groups a step, each the bytes U V U V interleaved with Y0 .. Y3, then Y4 .. Y7.
    static void planar_to_y41p(u8* d0, const u8* s0, const u8* s1, const u8* s2, i32 n, const void* block) {
        i32 x = 0;
        for (; x + 16 <= n; x += 16) {
            i32 vs, us;
            std::memcpy(&vs, s1 + x / 4, 4);
            std::memcpy(&us, s2 + x / 4, 4);
            const __m128i chroma = _mm_unpacklo_epi8(_mm_cvtsi32_si128(us), _mm_cvtsi32_si128(vs));  // U0 V0 U4 V4 ..
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s0 + x));
            // Y0..Y3 of each group beside its chroma: groups' first halves are y bytes 0-3 and 8-11.
            const __m128i firsts = _mm_unpacklo_epi32(y, _mm_srli_si128(y, 8));  // Y0..3 of group 0, then of 1
            const __m128i heads = _mm_unpacklo_epi8(chroma, firsts);             // group 0 head, group 1 head
            const __m128i tails = _mm_unpacklo_epi32(_mm_srli_si128(y, 4), _mm_srli_si128(y, 12));
            // Head 0 (8 bytes), tail 0 (4), head 1, tail 1.
            u8* out = d0 + 12 * std::size_t(x / 8);
            const i32 tail0 = _mm_cvtsi128_si32(tails), tail1 = _mm_cvtsi128_si32(_mm_srli_si128(tails, 4));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), heads);
            std::memcpy(out + 8, &tail0, 4);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 12), _mm_srli_si128(heads, 8));
            std::memcpy(out + 20, &tail1, 4);
        }
        if (x < n) {
            planar_to_y41p_rest(d0 + 12 * std::size_t(x / 8), s0 + x, s1 + x / 4, s2 + x / 4, n - x, block);
        }
    }

    // CLJR and Y41P one into the other through 411P rows on the stack.
    static void cljr_to_y41p(u8* d0, const u8* s0, i32 n, const void* block) {
        alignas(16) u8 y[chunk], v[chunk / 4], u[chunk / 4];
        for (i32 x = 0; x < n; x += chunk) {
            const i32 m = std::min(chunk, n - x);
            cljr_to_planar(y, v, u, s0 + x, m, block);
            planar_to_y41p(d0 + 12 * std::size_t(x / 8), y, v, u, m, block);
        }
    }
    static void y41p_to_cljr(u8* d0, const u8* s0, i32 n, const void* block) {
        alignas(16) u8 y[chunk], v[chunk / 4], u[chunk / 4];
        for (i32 x = 0; x < n; x += chunk) {
            const i32 m = std::min(chunk, n - x);
            y41p_to_planar(y, v, u, s0 + 12 * std::size_t(x / 8), m, block);
            planar_to_cljr(d0 + x, y, v, u, m, block);
        }
    }

    static void register_level(pxc_kernel_table_t& table, int level) {
        using id = pxc_format_id;
        constexpr pxc_kernel_group C = pxc_kernel_group::C;
        cljr_to_planar_rest = table.cell<pxc_pair_3_1_fn>(id::CLJR, id::fmt411P).kernel(0, C);
        planar_to_cljr_rest = table.cell<pxc_pair_1_3_fn>(id::fmt411P, id::CLJR).kernel(0, C);
        planar_to_y41p_rest = table.cell<pxc_pair_1_3_fn>(id::fmt411P, id::Y41P).kernel(0, C);
        y41p_to_planar_rest = table.cell<pxc_pair_3_1_fn>(id::Y41P, id::fmt411P).kernel(0, C);
        put_direct(table, id::CLJR, id::fmt411P, level, cljr_to_planar);
        put_direct(table, id::fmt411P, id::CLJR, level, planar_to_cljr);
        put_direct(table, id::fmt411P, id::Y41P, level, planar_to_y41p);
        put_direct(table, id::Y41P, id::fmt411P, level, y41p_to_planar);
        put_direct(table, id::CLJR, id::Y41P, level, cljr_to_y41p);
        put_direct(table, id::Y41P, id::CLJR, level, y41p_to_cljr);
    }

    // Y41P to 411P: the inverse of the above.
    static void y41p_to_planar(u8* d0, u8* d1, u8* d2, const u8* s0, i32 n, const void* block) {
        i32 x = 0;
        for (; x + 16 <= n; x += 16) {
            const u8* in = s0 + 12 * std::size_t(x / 8);
            i32 tail0, tail1;
            std::memcpy(&tail0, in + 8, 4);
            std::memcpy(&tail1, in + 20, 4);
            const __m128i heads = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in)),
                                                     _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 12)));
            // Even bytes of the heads are U V U V, odd ones Y0 .. Y3.
            const __m128i low = _mm_set1_epi16(0x00FF);
            const __m128i chroma = _mm_packus_epi16(_mm_and_si128(heads, low), _mm_setzero_si128());  // U0 V0 U4 V4 ..
            const __m128i firsts = _mm_packus_epi16(_mm_srli_epi16(heads, 8), _mm_setzero_si128());   // Y0..3, Y0..3
            const __m128i tails = _mm_unpacklo_epi32(_mm_cvtsi32_si128(tail0), _mm_cvtsi32_si128(tail1));
            const __m128i y = _mm_unpacklo_epi32(firsts, tails);
            // Lanes: group 0's Y0..3 and Y4..7, then group 1's.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d0 + x), y);
            const __m128i split = _mm_packus_epi16(_mm_and_si128(chroma, low), _mm_srli_epi16(chroma, 8));
            const i32 us = _mm_cvtsi128_si32(split), vs = _mm_cvtsi128_si32(_mm_srli_si128(split, 8));
            std::memcpy(d2 + x / 4, &us, 4);
            std::memcpy(d1 + x / 4, &vs, 4);
        }
        if (x < n) {
            y41p_to_planar_rest(d0 + x, d1 + x / 4, d2 + x / 4, s0 + 12 * std::size_t(x / 8), n - x, block);
        }
    }
};

}  // namespace

void register_sse2_four_one_one_cells(pxc_kernel_table_t& table) {
    four_one_one::register_level(table, 1);
}

}  // namespace quorvane::colour
