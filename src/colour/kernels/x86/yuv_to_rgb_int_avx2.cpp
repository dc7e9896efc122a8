// AVX2 kernels of the fixed-point YUV to 8-bit RGB cells with four-byte pixels: planar YV24 into BGRA, ARGB, RGBA
// and BGR4 at level 3, 32 pixels a step in the six load/store forms of the table's slots. The arithmetic is that of
// the SSE2 kernels (yuv_to_rgb_int_sse2.cpp) on twice the width, from the same vector block
// (pxc_int_matrix_params_t), so for every block that pxc_int_matrix_exact accepts they write what the cell's
// portable kernel writes; the stage converts the last width % 32 pixels with that kernel.
#include <immintrin.h>

#include <cstdint>

#include "colour/kernels/kernel_table.h"
#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/kernels/x86/slot_forms_avx2.h"
#include "colour/maths/matrix_params.h"

namespace quorvane::colour {
namespace {

using u8 = std::uint8_t;
using i32 = std::int32_t;

// The matrix of one stage, read once from its vector block: the value fields broadcast to both halves, the shift
// counts kept as the low 64 bits that the shifts read.
class int_matrix {
  public:
    explicit int_matrix(const void* block) {
        const auto& p = *static_cast<const pxc_int_matrix_params_t*>(block);
        const auto field = [](const void* f) { return _mm_load_si128(static_cast<const __m128i*>(f)); };
        const auto wide = [&](const void* f) { return _mm256_broadcastsi128_si256(field(f)); };
        r_cr_ = wide(p.r_cr_fix), g_cb_ = wide(p.g_cb_fix), g_cr_ = wide(p.g_cr_fix), b_cb_ = wide(p.b_cb_fix);
        r_round_ = wide(p.r_round), g_round_ = wide(p.g_round), b_round_ = wide(p.b_round);
        // 255 - clip_hi_gap, the highest code: the limits then take one maximum and one minimum.
        clip_lo_ = wide(p.clip_lo), clip_hi_ = _mm256_sub_epi8(_mm256_set1_epi8(-1), wide(p.clip_hi_gap));
        r_shift_ = field(p.r_shift), g_shift_ = field(p.g_shift), b_shift_ = field(p.b_shift);
        r_cr_pre_ = field(p.r_cr_pre), g_cb_pre_ = field(p.g_cb_pre), g_cr_pre_ = field(p.g_cr_pre);
        b_cb_pre_ = field(p.b_cb_pre);
    }

    // Y, Cr and Cb of 32 pixels to R, G and B, each saturated to a byte and then limited; pixels stay in order,
    // as the pack undoes the in-half unpacks.
    void convert(__m256i y, __m256i cr, __m256i cb, __m256i (&rgb)[3]) const {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i bias = _mm256_set1_epi8(-128);  // the chroma zero level
        const __m256i crc = _mm256_sub_epi8(cr, bias), cbc = _mm256_sub_epi8(cb, bias);
        const __m256i cr_lanes[2] = {_mm256_srai_epi16(_mm256_unpacklo_epi8(zero, crc), 8),
                                     _mm256_srai_epi16(_mm256_unpackhi_epi8(zero, crc), 8)};
        const __m256i cb_lanes[2] = {_mm256_srai_epi16(_mm256_unpacklo_epi8(zero, cbc), 8),
                                     _mm256_srai_epi16(_mm256_unpackhi_epi8(zero, cbc), 8)};
        const __m256i y_lanes[2] = {_mm256_unpacklo_epi8(y, zero), _mm256_unpackhi_epi8(y, zero)};
        __m256i r[2], g[2], b[2];
        for (int h = 0; h < 2; ++h) {
            const __m256i tr = term(cr_lanes[h], r_cr_pre_, r_cr_);
            const __m256i tgb = term(cb_lanes[h], g_cb_pre_, g_cb_);
            const __m256i tgr = term(cr_lanes[h], g_cr_pre_, g_cr_);
            const __m256i tb = term(cb_lanes[h], b_cb_pre_, b_cb_);
            r[h] = _mm256_add_epi16(y_lanes[h], _mm256_sra_epi16(_mm256_add_epi16(tr, r_round_), r_shift_));
            g[h] = _mm256_add_epi16(y_lanes[h],
                                    _mm256_sra_epi16(_mm256_add_epi16(_mm256_add_epi16(tgb, tgr), g_round_), g_shift_));
            b[h] = _mm256_add_epi16(y_lanes[h], _mm256_sra_epi16(_mm256_add_epi16(tb, b_round_), b_shift_));
        }
        rgb[0] = limit(_mm256_packus_epi16(r[0], r[1]));
        rgb[1] = limit(_mm256_packus_epi16(g[0], g[1]));
        rgb[2] = limit(_mm256_packus_epi16(b[0], b[1]));
    }

  private:
    // The high half of the signed product of the pre-shifted sample and the weight.
    static __m256i term(__m256i c, __m128i pre, __m256i fix) {
        return _mm256_mulhi_epi16(_mm256_sll_epi16(c, pre), fix);
    }

    // At least clip_lo, then at most the highest code (which wins where the two limits cross).
    __m256i limit(__m256i v) const { return _mm256_min_epu8(_mm256_max_epu8(v, clip_lo_), clip_hi_); }

    __m256i r_cr_, g_cb_, g_cr_, b_cb_, r_round_, g_round_, b_round_, clip_lo_, clip_hi_;
    __m128i r_shift_, g_shift_, b_shift_, r_cr_pre_, g_cb_pre_, g_cr_pre_, b_cb_pre_;
};

// YV24 (planes Y, Cr, Cb) into four-byte pixels whose byte k is component O_k (0 R, 1 G, 2 B, 3 the constant
// fourth byte), 128 bytes a step. The byte and word unpacks work within each half, which leaves pixels 0-3, 4-7,
// 8-11 and 12-15 of the step in the low halves and 16-19 ... 28-31 in the high ones; one exchange of halves per
// store puts them in order.
template <int O0, int O1, int O2, int O3, int Fourth>
struct planar_to_four_bytes {
    template <bool AlignedLoad, store_kind S>
    static void run(u8* d, const u8* sy, const u8* scr, const u8* scb, i32 n, const void* block) {
        const int_matrix matrix(block);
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
