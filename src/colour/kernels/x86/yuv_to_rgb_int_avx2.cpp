// AVX2 kernels of the fixed-point YUV to 8-bit RGB cells with four-byte pixels: planar YV24 into BGRA, ARGB, RGBA
// and BGR4 at level 3, 32 pixels a step in the six load/store forms of the table's slots. The arithmetic is that of
// the SSE2 kernels (yuv_to_rgb_sse2.cpp, int_matrix_steps.h) on twice the width, from the same vector block
// (pxc_yuv_to_rgb_vec_int_t), so for every block that pxc_int_matrix_exact accepts they write what the cell's
// portable kernel writes; the stage converts the last width % 32 pixels with that kernel.
#include <immintrin.h>

#include <cstdint>

#include "colour/kernels/kernel_table.h"
#include "colour/kernels/x86/int_matrix_steps.h"
#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/kernels/x86/slot_forms_avx2.h"
#include "colour/maths/matrix_params.h"

namespace quorvane::colour {
namespace {

using u8 = std::uint8_t;
using i32 = std::int32_t;

// The byte lanes of the fixed-point matrix (int_matrix_steps.h) at AVX2: 16-byte fields in both halves.
struct matrix_lanes {
    using reg = __m256i;
    static reg field(const void* f) {
        return _mm256_broadcastsi128_si256(_mm_load_si128(static_cast<const __m128i*>(f)));
    }
    static reg zero() { return _mm256_setzero_si256(); }
    static reg set8(char v) { return _mm256_set1_epi8(v); }
    static reg set16(short v) { return _mm256_set1_epi16(v); }
    static reg sub8(reg a, reg b) { return _mm256_sub_epi8(a, b); }
    static reg unpacklo8(reg a, reg b) { return _mm256_unpacklo_epi8(a, b); }
    static reg unpackhi8(reg a, reg b) { return _mm256_unpackhi_epi8(a, b); }
    static reg sra16(reg a, __m128i n) { return _mm256_sra_epi16(a, n); }
    static reg mulhi16(reg a, reg b) { return _mm256_mulhi_epi16(a, b); }
    static reg add16(reg a, reg b) { return _mm256_add_epi16(a, b); }
    // (sum * 2^(15 - shift) + 2^14) >> 15 in 32 bits: the sum plus 2^(shift - 1), shifted.
    static reg round_shift(reg sum, reg, reg scale, __m128i) { return _mm256_mulhrs_epi16(sum, scale); }
    static reg packus16(reg a, reg b) { return _mm256_packus_epi16(a, b); }
    static reg max8(reg a, reg b) { return _mm256_max_epu8(a, b); }
    static reg min8(reg a, reg b) { return _mm256_min_epu8(a, b); }
};
using fixed_matrix = int_matrix<matrix_lanes>;

// YV24 (planes Y, Cr, Cb) into four-byte pixels whose byte k is component O_k (0 R, 1 G, 2 B, 3 the constant
// fourth byte), 128 bytes a step. The byte and word unpacks work within each half, which leaves pixels 0-3, 4-7,
// 8-11 and 12-15 of the step in the low halves and 16-19 ... 28-31 in the high ones; one exchange of halves per
// store puts them in order.
template <int O0, int O1, int O2, int O3, int Fourth>
struct planar_to_four_bytes {
    template <bool AlignedLoad, store_kind S>
    static void run(u8* d, const u8* sy, const u8* scr, const u8* scb, i32 n, const void* block) {
        const fixed_matrix matrix(block);
        __m256i c[4];
        c[3] = _mm256_set1_epi8(static_cast<char>(Fourth));
        i32 x = 0;
        do {
            matrix.convert(load32<AlignedLoad>(sy + x), load32<AlignedLoad>(scr + x), load32<AlignedLoad>(scb + x),
                           reinterpret_cast<__m256i(&)[3]>(c));
            const __m256i front_low = _mm256_unpacklo_epi8(c[O0], c[O1]);
            const __m256i front_high = _mm256_unpackhi_epi8(c[O0], c[O1]);
            const __m256i back_low = _mm256_unpacklo_epi8(c[O2], c[O3]);
            const __m256i back_high = _mm256_unpackhi_epi8(c[O2], c[O3]);
            const __m256i p0 = _mm256_unpacklo_epi16(front_low, back_low);    // 0-3 | 16-19
            const __m256i p1 = _mm256_unpackhi_epi16(front_low, back_low);    // 4-7 | 20-23
            const __m256i p2 = _mm256_unpacklo_epi16(front_high, back_high);  // 8-11 | 24-27
            const __m256i p3 = _mm256_unpackhi_epi16(front_high, back_high);  // 12-15 | 28-31
            store32<S>(d, _mm256_permute2x128_si256(p0, p1, 0x20));
            store32<S>(d + 32, _mm256_permute2x128_si256(p2, p3, 0x20));
            store32<S>(d + 64, _mm256_permute2x128_si256(p0, p1, 0x31));
            store32<S>(d + 96, _mm256_permute2x128_si256(p2, p3, 0x31));
            d += 128;
            x += 32;
        } while (x < n);
    }
};

// The six slot forms of a kernel at level 3 in group A.
template <typename K>
void put_matrix_slots(pxc_kernel_table_t& table, pxc_format_id source, pxc_format_id destination) {
    put_slots<K>(table, source, destination, 3, pxc_kernel_group::A);
}

}  // namespace

void register_avx2_yuv_to_rgb_int(pxc_kernel_table_t& table) {
    using id = pxc_format_id;
    put_matrix_slots<planar_to_four_bytes<2, 1, 0, 3, 255>>(table, id::YV24, id::BGRA);
    put_matrix_slots<planar_to_four_bytes<3, 0, 1, 2, 255>>(table, id::YV24, id::ARGB);
    put_matrix_slots<planar_to_four_bytes<0, 1, 2, 3, 255>>(table, id::YV24, id::RGBA);
    put_matrix_slots<planar_to_four_bytes<2, 1, 0, 3, 0>>(table, id::YV24, id::BGR4);
}

}  // namespace quorvane::colour
