// SSE2 group-A kernels of the deep RGB to YUV cells: planar RGB of 9 to 16 bits (R27P .. R48P) and DPX10 into the
// planar YUV of the same depth (W409 .. W416, planes Y, Cr, Cb), by the fixed-point matrix of the stage's vector
// block (pxc_rgb_to_yuv_vec_int_t in its 32-bit form), eight pixels a step while eight are left and four after
// (the cells' granularity). The eight depths share each kernel: the depth lies in the block alone. They write what
// the cell's portable kernel writes for every sample word; the stage hands them only blocks for which
// pxc_rgb_to_yuv_vec_exact holds and converts the rest of a line with that kernel.
//
// The portable kernel's luma weight is floor((X << pre) * F / 2^32) for an unsigned sample X, its luma the 32-bit
// sum of the three weights and the rounding term shifted right without sign, and each chroma value
// floor((floor((D << pre) * F / 2^32) + r) / 2^s) plus the zero level, with D the sample less the luma. With
// pre <= 16 a luma weight is floor(P / 2^(16 - pre)) for P = floor(X * F / 2^16), which the kernels form from X less
// 2^15 and the unsigned halves of F in 16-bit multiplies; the constant this leaves is a multiple of 2^(16 - pre) and
// joins the rounding term. A chroma value is floor((P + r * 2^a + (zero level - 2^15) * 2^(a + s)) / 2^(a + s)) + 2^15
// with P = floor(D * F / 2^16) and a = 16 - pre, formed as in deep_matrix_products.h when D fits 16 signed bits,
// which holds for every code of up to 15 bits; a step where it does not, and a block outside these bounds, take the
// 32-bit form of the same arithmetic.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "colour/kernels/call_forms.h"
#include "colour/kernels/families.h"
#include "colour/kernels/kernel_table.h"
#include "colour/kernels/x86/deep_matrix_products.h"
#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/kernels/x86/rgb_to_yuv8_steps.h"
#include "colour/kernels/x86/slot_forms.h"
#include "colour/kernels/x86/sse2_lanes.h"
#include "colour/maths/matrix_params.h"

namespace quorvane::colour {
namespace {

using u8 = std::uint8_t;
using i32 = std::int32_t;
using i64 = std::int64_t;
using block_t = pxc_rgb_to_yuv_vec_int_t;

// The matrix in 32-bit lanes for any block the stage hands over. A luma weight is bits 32 to 63 of the unsigned
// pre-shifted sample times the signed weight: the unsigned product less the sample where the weight is negative.
// The luma sum wraps in 32 bits as the portable one does; the chroma terms are signed products.
class exact_matrix {
  public:
    explicit exact_matrix(const block_t& v) {
        rgb_to_yuv_vec_lanes(v, pre_shift_, weight_);
        for (int k = 0; k < 3; ++k) {
            negative_[k] = _mm_srai_epi32(weight_[k], 31);
        }
        luma_round_ = load_field(v.luma_round);
        luma_shift_ = load_field(v.luma_shift);
        chroma_round_ = load_field(v.chroma_round);
        chroma_shift_ = load_field(v.chroma_shift);
        chroma_offset_ = load_field(v.chroma_offset);
        // The limits' 16-bit lanes as 32-bit codes.
        const __m128i top = _mm_set1_epi32(0xFFFF);
        min_ = _mm_and_si128(load_field(v.min), top);
        luma_max_ = _mm_sub_epi32(top, _mm_and_si128(load_field(v.luma_gap), top));
        chroma_max_ = _mm_sub_epi32(top, _mm_and_si128(load_field(v.chroma_gap), top));
    }

    // Four pixels, R, G and B zero-extended to 32-bit lanes, to limited Y, Cr and Cb codes in the same lanes.
    void convert(__m128i r, __m128i g, __m128i b, __m128i (&out)[3]) const {
        const __m128i sum =
            _mm_add_epi32(_mm_add_epi32(weight(0, r), weight(1, g)), _mm_add_epi32(weight(2, b), luma_round_));
        const __m128i y = _mm_srl_epi32(sum, luma_shift_);
        out[0] = clamp_signed(y, min_, luma_max_);
        out[1] = chroma(4, r, y);
        out[2] = chroma(3, b, y);
    }

  private:
    __m128i weight(int k, __m128i x) const {
        const __m128i shifted = _mm_sll_epi32(x, pre_shift_[k]);
        return _mm_sub_epi32(sse2_isa::unsigned_high(shifted, weight_[k]), _mm_and_si128(shifted, negative_[k]));
    }
    __m128i chroma(int k, __m128i sample, __m128i y) const {
        const __m128i t = sse2_isa::signed_high(_mm_sll_epi32(_mm_sub_epi32(sample, y), pre_shift_[k]), weight_[k]);
        const __m128i v = _mm_add_epi32(_mm_sra_epi32(_mm_add_epi32(t, chroma_round_), chroma_shift_), chroma_offset_);
        return clamp_signed(v, min_, chroma_max_);
    }

    __m128i pre_shift_[5], weight_[5], negative_[3];
    __m128i luma_round_, luma_shift_, chroma_round_, chroma_shift_, chroma_offset_;
    __m128i min_, luma_max_, chroma_max_;
};

// Four pixels by the 32-bit form, stored as eight bytes into each plane.
[[gnu::noinline]] void exact_quad(const block_t& v, u8* const* d, std::size_t at, __m128i r, __m128i g, __m128i b) {
    const exact_matrix m(v);
    __m128i out[3];
    m.convert(r, g, b, out);
    for (int k = 0; k < 3; ++k) {
        store8(d[k] + at, pack_low_halves(out[k], out[k]));
    }
}

// Eight pixels by the 32-bit form, as 16-bit codes. Out of line: only blocks and steps beyond the 16-bit form's
// reach take it.
[[gnu::noinline]] void exact_step(const block_t& v, const __m128i (&rgb)[3], __m128i (&yuv)[3]) {
    const exact_matrix m(v);
    __m128i low[3], high[3];
    m.convert(zero_extend_low(rgb[0]), zero_extend_low(rgb[1]), zero_extend_low(rgb[2]), low);
    m.convert(zero_extend_high(rgb[0]), zero_extend_high(rgb[1]), zero_extend_high(rgb[2]), high);
    for (int k = 0; k < 3; ++k) {
        yuv[k] = pack_low_halves(low[k], high[k]);
    }
}

// A luma weight split as Fh * 2^16 + Fl with Fl unsigned. With X = Xs + 2^15 and h the unsigned high half of X * Fl,
// floor(X * F / 2^16) = X * Fh + h = pmaddwd((Xs, h - 2^15), (Fh, 1)) + 2^15 * (Fh + 1).
struct luma_weight {
    __m128i low;       // Fl
    __m128i high_one;  // Fh, 1
    __m128i count;     // 16 - pre
    i64 constant;      // 2^15 * (Fh + 1) / 2^(16 - pre)
};

// The matrix in 16-bit multiplies, for blocks within its bounds (`usable`): luma weights with pre-shifts of 1 to
// 16, whose sum with the rounding term lies in 0 .. 2^(16 + luma shift) - 1 (so the luma is a 16-bit code) for every
// sample and below 2^31; a luma shift of at most 16; chroma weights below 2^31 - 2^15 with pre-shifts of at most 16,
// a chroma shift of at most 31 and a constant that leaves the sums within 31 bits; limits in order.
class madd_matrix {
  public:
    bool usable = true;

    explicit madd_matrix(const block_t& v) {
        const i64 luma_round = lane0<i32>(v.luma_round);
        const std::uint64_t luma_shift = count_of(v.luma_shift);
        i64 low_sum = luma_round, high_sum = luma_round, constant = luma_round;
        for (int k = 0; k < 3; ++k) {
            const i32 f = lane0<i32>(v.coef_fixed[k]);
            const std::uint64_t pre = count_of(v.pre_shift[k]);
            const i64 fh = f >> 16;
            const int a = f == 0 || pre < 1 || pre > 16 ? 0 : 16 - static_cast<int>(pre);
            usable = usable && (f == 0 || (pre >= 1 && pre <= 16));
            luma_[k] = {_mm_set1_epi16(static_cast<short>(f)),
                        _mm_set1_epi32(static_cast<i32>((static_cast<std::uint32_t>(fh) & 0xFFFFu) | 0x10000u)),
                        _mm_cvtsi32_si128(a), (fh + 1) * 32768 / (i64{1} << a)};
            constant += luma_[k].constant;
            // The weight of the largest sample, the extreme of a weight monotonic in the sample.
            const i64 top = f == 0 || !usable ? 0 : (65535 * i64{f}) >> (32 - pre);
            (top < 0 ? low_sum : high_sum) += top;
        }
        usable = usable && luma_shift <= 16 && low_sum >= 0 && high_sum < (i64{1} << (16 + luma_shift)) &&
                 high_sum < (i64{1} << 31);
        const int ls = usable ? static_cast<int>(luma_shift) : 0;
        // Less 2^15 after the shift, so that the luma packs to a signed 16-bit value exactly.
        luma_constant_ = _mm_set1_epi32(static_cast<i32>(constant - (i64{1} << (15 + ls))));
        luma_shift_ = _mm_cvtsi32_si128(ls);

        const std::uint64_t chroma_shift = count_of(v.chroma_shift);
        const i64 chroma_round = lane0<i32>(v.chroma_round), offset = lane0<std::uint32_t>(v.chroma_offset);
        const int cs = chroma_shift <= 31 ? static_cast<int>(chroma_shift) : 0;
        usable = usable && chroma_shift <= 31;
        // Cr from R - Y (weight 4), Cb from B - Y (weight 3).
        for (int c = 0; c < 2; ++c) {
            const i32 f = lane0<i32>(v.coef_fixed[4 - c]);
            const std::uint64_t pre = count_of(v.chroma_pre_shift[1 - c]);
            usable = usable && split_weight::fits(f) && (f == 0 || pre <= 16);
            const int a = f == 0 || pre > 16 ? 0 : 16 - static_cast<int>(pre);
            const i64 joined = chroma_round * (i64{1} << a) + (offset - 32768) * (i64{1} << (a + cs));
            const i64 largest_product = (f < 0 ? -i64{f} : i64{f}) / 2 + 1;
            usable = usable && (joined < 0 ? -joined : joined) + largest_product < (i64{1} << 31);
            chroma_[c] = split_weight(f);
            chroma_constant_[c] = _mm_set1_epi32(static_cast<i32>(joined));
            chroma_count_[c] = _mm_cvtsi32_si128(a + cs);
        }

        const int lo = lane0<std::uint16_t>(v.min), luma_hi = 65535 - lane0<std::uint16_t>(v.luma_gap),
                  chroma_hi = 65535 - lane0<std::uint16_t>(v.chroma_gap);
        usable = usable && lo <= luma_hi && lo <= chroma_hi;
        lower_ = _mm_set1_epi16(static_cast<short>(lo - 32768));
        luma_upper_ = _mm_set1_epi16(static_cast<short>(luma_hi - 32768));
        chroma_upper_ = _mm_set1_epi16(static_cast<short>(chroma_hi - 32768));
    }

    // Eight pixels of R, G and B codes to Y, Cr and Cb codes; false, with nothing converted, where a sample less
    // the luma leaves 16 signed bits.
    [[gnu::always_inline]] bool convert(const __m128i (&rgb)[3], __m128i (&yuv)[3]) const {
        const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
        __m128i offset[3], sum[2] = {luma_constant_, luma_constant_};
        for (int k = 0; k < 3; ++k) {
            offset[k] = _mm_xor_si128(rgb[k], flip);
            const __m128i h = _mm_xor_si128(_mm_mulhi_epu16(rgb[k], luma_[k].low), flip);
            const __m128i low = _mm_madd_epi16(_mm_unpacklo_epi16(offset[k], h), luma_[k].high_one);
            const __m128i high = _mm_madd_epi16(_mm_unpackhi_epi16(offset[k], h), luma_[k].high_one);
            sum[0] = _mm_add_epi32(sum[0], _mm_sra_epi32(low, luma_[k].count));
            sum[1] = _mm_add_epi32(sum[1], _mm_sra_epi32(high, luma_[k].count));
        }
        // Y less 2^15, R less Y and B less Y: the offsets cancel in the differences.
        const __m128i y = _mm_packs_epi32(_mm_sra_epi32(sum[0], luma_shift_), _mm_sra_epi32(sum[1], luma_shift_));
        const __m128i dr = _mm_sub_epi16(offset[0], y), db = _mm_sub_epi16(offset[2], y);
        const __m128i fits = _mm_and_si128(_mm_cmpeq_epi16(dr, _mm_subs_epi16(offset[0], y)),
                                           _mm_cmpeq_epi16(db, _mm_subs_epi16(offset[2], y)));
        if (_mm_movemask_epi8(fits) != 0xFFFF) {
            return false;
        }
        yuv[0] = _mm_xor_si128(_mm_min_epi16(_mm_max_epi16(y, lower_), luma_upper_), flip);
        const __m128i difference[2] = {dr, db};
        for (int c = 0; c < 2; ++c) {
            __m128i low, high;
            split_product(difference[c], chroma_[c], low, high);
            low = _mm_sra_epi32(_mm_add_epi32(low, chroma_constant_[c]), chroma_count_[c]);
            high = _mm_sra_epi32(_mm_add_epi32(high, chroma_constant_[c]), chroma_count_[c]);
            yuv[1 + c] = limited_codes(low, high, lower_, chroma_upper_);
        }
        return true;
    }

  private:
    luma_weight luma_[3];
    __m128i luma_constant_, luma_shift_;
    split_weight chroma_[2];  // Cr, Cb
    __m128i chroma_constant_[2], chroma_count_[2];
    __m128i lower_, luma_upper_, chroma_upper_;
};

// Three planes of 16-bit samples, R, G, B.
struct planar16_source {
    static constexpr int planes = 3;
    static void read(const u8* const* s, std::size_t at, __m128i (&rgb)[3]) {
        for (int k = 0; k < 3; ++k) {
            rgb[k] = load16<false>(s[k] + at);
        }
    }
    static void read4(const u8* const* s, std::size_t at, __m128i (&rgb)[3]) {
        for (int k = 0; k < 3; ++k) {
            rgb[k] = zero_extend_low(load8(s[k] + at));
        }
    }
};

// DPX10: 32-bit words stored most significant byte first, R in bits 2-11, G in 12-21, B in 22-31. `at` counts the
// bytes of a 16-bit plane, half those of the words.
struct dpx10_source {
    static constexpr int planes = 1;
    static void fields(const u8* p, __m128i (&rgb)[3]) {
        const __m128i words = reverse_word_bytes(load16<false>(p));
        const __m128i ten = _mm_set1_epi32(0x3FF);
        rgb[0] = _mm_and_si128(_mm_srli_epi32(words, 2), ten);
        rgb[1] = _mm_and_si128(_mm_srli_epi32(words, 12), ten);
        rgb[2] = _mm_and_si128(_mm_srli_epi32(words, 22), ten);
    }
    static void read(const u8* const* s, std::size_t at, __m128i (&rgb)[3]) {
        __m128i low[3], high[3];
        fields(s[0] + 2 * at, low);
        fields(s[0] + 2 * at + 16, high);
        for (int k = 0; k < 3; ++k) {
            rgb[k] = _mm_packs_epi32(low[k], high[k]);
        }
    }
    static void read4(const u8* const* s, std::size_t at, __m128i (&rgb)[3]) { fields(s[0] + 2 * at, rgb); }
};

template <typename Src, store_kind S>
void deep_to_yuv(u8* const* d, const u8* const* s, i32 n, const void* block) {
    const auto& v = *static_cast<const block_t*>(block);
    const madd_matrix m(v);
    i32 x = 0;
    for (; x + 8 <= n; x += 8) {
        const std::size_t at = 2 * std::size_t(x);
        __m128i rgb[3], yuv[3];
        Src::read(s, at, rgb);
        if (!m.usable || !m.convert(rgb, yuv)) {
            exact_step(v, rgb, yuv);
        }
        for (int k = 0; k < 3; ++k) {
            store16<S>(d[k] + at, yuv[k]);
        }
    }
    if (x < n) {
        const std::size_t at = 2 * std::size_t(x);
        __m128i rgb[3];
        Src::read4(s, at, rgb);
        exact_quad(v, d, at, rgb[0], rgb[1], rgb[2]);
    }
}

// The six slots: loads are unaligned in every form (on an aligned line they cost what aligned ones do), so the
// store kind alone tells the forms apart.
template <typename Src>
void put_deep(pxc_kernel_table_t& table, pxc_format_id source, pxc_format_id destination) {
    using enum store_kind;
    call_forms::register_store_forms<deep_to_yuv<Src, aligned>, deep_to_yuv<Src, streaming>,
                                     deep_to_yuv<Src, unaligned>, 3, Src::planes>(table, source, destination, 1,
                                                                                  pxc_kernel_group::A);
}

}  // namespace

void register_sse2_deep_rgb_to_yuv(pxc_kernel_table_t& table) {
    using id = pxc_format_id;
    for (const deep_planar_pair& p : deep_planar_pairs) {
        put_deep<planar16_source>(table, p.rgb, p.yuv);
    }
    put_deep<dpx10_source>(table, id::DPX10, id::W410);
}

}  // namespace quorvane::colour
