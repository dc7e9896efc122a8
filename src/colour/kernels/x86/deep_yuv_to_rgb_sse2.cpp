// SSE2 group-A kernels of the deep YUV to RGB cells: planar YUV of 9 to 16 bits (W409 .. W416, planes Y, Cr, Cb)
// into planar RGB of the same depth (R27P .. R48P) and W410 into DPX10, by the fixed-point matrix of the stage's
// wide vector block (pxc_yuv_to_rgb_vec_wide_t), eight pixels a step. The eight depths share each kernel: the depth
// lies in the block alone. They write what the cell's portable kernel writes for every sample word; the stage hands
// them only blocks for which pxc_int_matrix_wide_exact holds and converts the rest of a line with that kernel.
//
// A term of the portable kernel is floor((C' << pre) * F / 2^32) with C' the chroma word less its zero level and F
// a 32-bit weight. For pre <= 15 and C' within 16 signed bits that is floor(P / 2^(16 - pre)) with
// P = floor(C' * F / 2^16), which deep_matrix_products.h forms in 16-bit multiplies; the rounding term joins the
// shift that follows, floor((floor(P / 2^a) + r) / 2^s) = floor((P + r * 2^a) / 2^(a + s)). The centred chroma
// stays within 16 signed bits for every word below the zero level plus 2^15, so for every code within the depth;
// a step holding another word, and a block outside these bounds, take the 32-bit form of the same arithmetic.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "colour/kernels/call_forms.h"
#include "colour/kernels/families.h"
#include "colour/kernels/kernel_table.h"
#include "colour/kernels/x86/deep_matrix_products.h"
#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/kernels/x86/slot_forms.h"
#include "colour/kernels/x86/sse2_lanes.h"
#include "colour/maths/matrix_params.h"

namespace quorvane::colour {
namespace {

using u8 = std::uint8_t;
using i32 = std::int32_t;
using i64 = std::int64_t;
using block_t = pxc_yuv_to_rgb_vec_wide_t;

// The matrix in 32-bit lanes for any block the stage hands over: each term the high half of a signed 32 x 32-bit
// product, and each sum split into its quotient and remainder by the shift so that it fits 32 bits:
//   (a + b + r) >> s == (a >> s) + (b >> s) + (((a & m) + (b & m) + r) >> s)  with m = 2^s - 1.
class exact_matrix {
  public:
    explicit exact_matrix(const block_t& v) {
        const __m128i top = _mm_set1_epi32(0xFFFF), one = _mm_set1_epi32(1);
        chroma_offset_ = _mm_and_si128(load_field(v.chroma_bias_i), top);
        const void* const weights[4] = {v.r_cr_fix, v.g_cb_fix, v.g_cr_fix, v.b_cb_fix};
        const void* const pre_shifts[4] = {v.r_cr_pre, v.g_cb_pre, v.g_cr_pre, v.b_cb_pre};
        for (int k = 0; k < 4; ++k) {
            pre_shift_[k] = load_field(pre_shifts[k]);
            weight_[k] = load_field(weights[k]);
        }
        const void* const shifts[3] = {v.r_shift, v.g_shift, v.b_shift};
        const void* const rounds[3] = {v.r_round, v.g_round, v.b_round};
        for (int k = 0; k < 3; ++k) {
            shift_[k] = load_field(shifts[k]);
            mask_[k] = _mm_sub_epi32(_mm_sll_epi32(one, shift_[k]), one);
            round_[k] = load_field(rounds[k]);
        }
        min_ = _mm_and_si128(load_field(v.clip_lo), top);
        max_ = _mm_sub_epi32(top, _mm_and_si128(load_field(v.clip_hi_gap), top));
    }

    // Four pixels, Y, Cr and Cb zero-extended to 32-bit lanes, to limited R, G and B codes in the same lanes.
    void convert(const __m128i (&in)[3], __m128i (&out)[3]) const {
        const __m128i d_cr = _mm_sub_epi32(in[1], chroma_offset_), d_cb = _mm_sub_epi32(in[2], chroma_offset_);
        const __m128i difference[4] = {d_cr, d_cb, d_cr, d_cb};
        __m128i term[4];
        for (int k = 0; k < 4; ++k) {
            term[k] = sse2_isa::signed_high(_mm_sll_epi32(difference[k], pre_shift_[k]), weight_[k]);
        }
        const __m128i zero = _mm_setzero_si128();
        out[0] = component(0, in[0], term[0], zero);
        out[1] = component(1, in[0], term[1], term[2]);
        out[2] = component(2, in[0], term[3], zero);
    }

  private:
    __m128i component(int k, __m128i y, __m128i first, __m128i second) const {
        const __m128i whole = _mm_add_epi32(_mm_sra_epi32(first, shift_[k]), _mm_sra_epi32(second, shift_[k]));
        const __m128i parts =
            _mm_add_epi32(_mm_add_epi32(_mm_and_si128(first, mask_[k]), _mm_and_si128(second, mask_[k])), round_[k]);
        const __m128i v = _mm_add_epi32(_mm_add_epi32(y, whole), _mm_sra_epi32(parts, shift_[k]));
        return clamp_signed(v, min_, max_);
    }

    __m128i chroma_offset_;
    __m128i pre_shift_[4], weight_[4];
    __m128i shift_[3], mask_[3], round_[3];
    __m128i min_, max_;
};

// Eight pixels by the 32-bit form, as 16-bit codes. Out of line: only words beyond the 16-bit form's reach take it.
[[gnu::noinline]] void exact_step(const block_t& v, __m128i y, __m128i cr, __m128i cb, __m128i (&rgb)[3]) {
    const exact_matrix m(v);
    const __m128i low_in[3] = {zero_extend_low(y), zero_extend_low(cr), zero_extend_low(cb)};
    const __m128i high_in[3] = {zero_extend_high(y), zero_extend_high(cr), zero_extend_high(cb)};
    __m128i low[3], high[3];
    m.convert(low_in, low);
    m.convert(high_in, high);
    for (int k = 0; k < 3; ++k) {
        rgb[k] = pack_low_halves(low[k], high[k]);
    }
}

// The matrix in 16-bit multiplies, for blocks within its bounds (`usable`): every weighted term with a pre-shift of
// at most 15, each weight below 2^31 - 2^15, rounding terms that leave the sums within 31 bits, shifts of 1 to 31,
// a chroma zero level of at most 2^15 and limits in order.
class madd_matrix {
  public:
    bool usable = true;
    bool checked = false;  // words above the zero level plus 32767 may come: each step tests for them

    explicit madd_matrix(const block_t& v) {
        const i32 weights[4] = {lane0<i32>(v.r_cr_fix), lane0<i32>(v.g_cb_fix), lane0<i32>(v.g_cr_fix),
                                lane0<i32>(v.b_cb_fix)};
        const std::uint64_t pre[4] = {count_of(v.r_cr_pre), count_of(v.g_cb_pre), count_of(v.g_cr_pre),
                                      count_of(v.b_cb_pre)};
        int a[4];  // 16 - pre: the shift that takes P to the term
        for (int k = 0; k < 4; ++k) {
            usable = usable && split_weight::fits(weights[k]) && (weights[k] == 0 || pre[k] <= 15);
            a[k] = weights[k] == 0 || pre[k] > 15 ? 0 : 16 - static_cast<int>(pre[k]);
            weight_[k] = split_weight(weights[k]);
        }
        const std::uint64_t shifts[3] = {count_of(v.r_shift), count_of(v.g_shift), count_of(v.b_shift)};
        const i64 rounds[3] = {lane0<i32>(v.r_round), lane0<i32>(v.g_round), lane0<i32>(v.b_round)};
        // The rounding term joins the term of R and B, and the Cb term of G.
        const int joined[3] = {a[0], a[1], a[3]};
        for (int k = 0; k < 3; ++k) {
            const i64 joined_round = rounds[k] * (i64{1} << joined[k]);
            usable = usable && shifts[k] >= 1 && shifts[k] <= 31 && joined_round >= -(i64{1} << 29) &&
                     joined_round <= (i64{1} << 29);
            const int s = shifts[k] > 31 ? 31 : static_cast<int>(shifts[k]);
            round_[k] = _mm_set1_epi32(static_cast<i32>(joined_round));
            count_[k] = _mm_cvtsi32_si128(k == 1 ? s : s + joined[k]);
        }
        g_cb_count_ = _mm_cvtsi32_si128(a[1]);
        g_cr_count_ = _mm_cvtsi32_si128(a[2]);
        const int bias = lane0<std::uint16_t>(v.chroma_bias_i);
        const int lo = lane0<std::uint16_t>(v.clip_lo), hi = 65535 - lane0<std::uint16_t>(v.clip_hi_gap);
        usable = usable && bias <= 32768 && lo <= hi;
        checked = bias < 32768;
        bias_ = _mm_set1_epi16(static_cast<short>(bias));
        lower_ = _mm_set1_epi16(static_cast<short>(lo - 32768));
        upper_ = _mm_set1_epi16(static_cast<short>(hi - 32768));
    }

    // Whether a step's chroma words lie beyond the 16-bit form: a word at or above the zero level plus 2^15 has its
    // top bit set and centres, modulo 2^16, to a negative value; below that (the zero level being at most 2^15) a
    // word with its top bit set centres to a positive one.
    [[gnu::always_inline]] static bool beyond(__m128i cr, __m128i cr_centred, __m128i cb, __m128i cb_centred) {
        const __m128i both = _mm_or_si128(_mm_and_si128(cr, cr_centred), _mm_and_si128(cb, cb_centred));
        return (_mm_movemask_epi8(both) & 0xAAAA) != 0;
    }

    [[gnu::always_inline]] __m128i centre(__m128i c) const { return _mm_sub_epi16(c, bias_); }

    // Eight pixels: Y and the centred Cr and Cb to limited R, G and B codes.
    [[gnu::always_inline]] void convert(__m128i y, __m128i cr, __m128i cb, __m128i (&rgb)[3]) const {
        __m128i r[2], gb[2], gr[2], b[2];
        split_product(cr, weight_[0], r[0], r[1]);
        split_product(cb, weight_[1], gb[0], gb[1]);
        split_product(cr, weight_[2], gr[0], gr[1]);
        split_product(cb, weight_[3], b[0], b[1]);
        const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi32(32768);
        // Luma less 32768, so that the signed pack saturates the sums to codes.
        const __m128i luma[2] = {_mm_sub_epi32(_mm_unpacklo_epi16(y, zero), half),
                                 _mm_sub_epi32(_mm_unpackhi_epi16(y, zero), half)};
        __m128i out[3][2];
        for (int h = 0; h < 2; ++h) {
            out[0][h] = _mm_add_epi32(luma[h], _mm_sra_epi32(_mm_add_epi32(r[h], round_[0]), count_[0]));
            const __m128i g = _mm_add_epi32(_mm_sra_epi32(_mm_add_epi32(gb[h], round_[1]), g_cb_count_),
                                            _mm_sra_epi32(gr[h], g_cr_count_));
            out[1][h] = _mm_add_epi32(luma[h], _mm_sra_epi32(g, count_[1]));
            out[2][h] = _mm_add_epi32(luma[h], _mm_sra_epi32(_mm_add_epi32(b[h], round_[2]), count_[2]));
        }
        for (int k = 0; k < 3; ++k) {
            rgb[k] = limited_codes(out[k][0], out[k][1], lower_, upper_);
        }
    }

  private:
    split_weight weight_[4];  // R<-Cr, G<-Cb, G<-Cr, B<-Cb
    __m128i round_[3];        // each rounding term times 2^a of the term it joins
    __m128i count_[3];        // R and B: a + shift; G: its shift
    __m128i g_cb_count_, g_cr_count_;
    __m128i bias_, lower_, upper_;
};

// Planar RGB: R, G and B codes each into its plane.
struct planar16_rgb {
    static constexpr int planes = 3;
    template <store_kind S>
    [[gnu::always_inline]] static void put(u8* const* d, i32 x, const __m128i (&rgb)[3]) {
        for (int k = 0; k < 3; ++k) {
            store16<S>(d[k] + 2 * std::size_t(x), rgb[k]);
        }
    }
};

// DPX10: B in bits 22-31, G in 12-21, R in 2-11 of a word stored most significant byte first; each code keeps its
// low ten bits, as the portable kernel keeps them. The word's halves are formed in 16-bit lanes, B << 6 | G >> 4
// and G << 12 | R << 2, and stored byte-swapped, the upper half first.
struct dpx10_rgb {
    static constexpr int planes = 1;
    template <store_kind S>
    [[gnu::always_inline]] static void put(u8* const* d, i32 x, const __m128i (&rgb)[3]) {
        const __m128i ten = _mm_set1_epi16(0x3FF);
        const __m128i r = _mm_and_si128(rgb[0], ten), g = _mm_and_si128(rgb[1], ten), b = _mm_and_si128(rgb[2], ten);
        const auto swap = [](__m128i v) { return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)); };
        const __m128i upper = swap(_mm_or_si128(_mm_slli_epi16(b, 6), _mm_srli_epi16(g, 4)));
        const __m128i lower = swap(_mm_or_si128(_mm_slli_epi16(g, 12), _mm_slli_epi16(r, 2)));
        u8* q = d[0] + 4 * std::size_t(x);
        store16<S>(q, _mm_unpacklo_epi16(upper, lower));
        store16<S>(q + 16, _mm_unpackhi_epi16(upper, lower));
    }
};

template <typename Dst, store_kind S, bool Checked>
void madd_run(u8* const* d, const u8* const* s, i32 n, const block_t& v, const madd_matrix& m) {
    i32 x = 0;
    do {
        const std::size_t at = 2 * std::size_t(x);
        const __m128i y = load16<false>(s[0] + at), cr = load16<false>(s[1] + at), cb = load16<false>(s[2] + at);
        const __m128i cr_centred = m.centre(cr), cb_centred = m.centre(cb);
        __m128i rgb[3];
        if (Checked && madd_matrix::beyond(cr, cr_centred, cb, cb_centred)) {
            exact_step(v, y, cr, cb, rgb);
        } else {
            m.convert(y, cr_centred, cb_centred, rgb);
        }
        Dst::template put<S>(d, x, rgb);
        x += 8;
    } while (x < n);
}

template <typename Dst, store_kind S>
void deep_to_rgb(u8* const* d, const u8* const* s, i32 n, const void* block) {
    const auto& v = *static_cast<const block_t*>(block);
    const madd_matrix m(v);
    if (!m.usable) {
        i32 x = 0;
        do {
            const std::size_t at = 2 * std::size_t(x);
            __m128i rgb[3];
            exact_step(v, load16<false>(s[0] + at), load16<false>(s[1] + at), load16<false>(s[2] + at), rgb);
            Dst::template put<S>(d, x, rgb);
            x += 8;
        } while (x < n);
    } else if (m.checked) {
        madd_run<Dst, S, true>(d, s, n, v, m);
    } else {
        madd_run<Dst, S, false>(d, s, n, v, m);
    }
}

// The six slots: loads are unaligned in every form (on an aligned line they cost what aligned ones do), so the
// store kind alone tells the forms apart.
template <typename Dst>
void put_deep(pxc_kernel_table_t& table, pxc_format_id source, pxc_format_id destination) {
    using enum store_kind;
    call_forms::register_store_forms<deep_to_rgb<Dst, aligned>, deep_to_rgb<Dst, streaming>,
                                     deep_to_rgb<Dst, unaligned>, Dst::planes, 3>(table, source, destination, 1,
                                                                                  pxc_kernel_group::A);
}

}  // namespace

void register_sse2_deep_yuv_to_rgb(pxc_kernel_table_t& table) {
    using id = pxc_format_id;
    for (const deep_planar_pair& p : deep_planar_pairs) {
        put_deep<planar16_rgb>(table, p.yuv, p.rgb);
    }
    put_deep<dpx10_rgb>(table, id::W410, id::DPX10);
}

}  // namespace quorvane::colour
