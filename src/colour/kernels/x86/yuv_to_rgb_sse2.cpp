// SSE2 kernels of the YUV to RGB cells: planar YV24 into the nine 8-bit RGB layouts and B32F, packed AYUV and VUYA
// into BGRA and ARGB, and planar YUV of 9 to 16 bits (W409 .. W416) into planar RGB of the same depth and W410 into
// DPX10, in the six load/store forms of the table's slots (see slot_forms.h); and the float repack of R24P into
// B32F, which shares the float pixels' writer.
//
// Group A, the fixed-point matrix, converts sixteen pixels a step in 16-bit lanes from the stage's vector block
// (pxc_yuv_to_rgb_vec_int_t) by the arithmetic of int_matrix_steps.h; the stage hands these kernels only blocks for
// which pxc_int_matrix_exact holds, where they write what the cell's portable kernel writes.
//
// Group B, the floating-point matrix, converts one pixel a 32-bit lane, sixteen pixels a step while sixteen are left
// and four a step after (its granularity), from the stage's vector block (pxc_yuv_to_rgb_vec_flt_t). Its single-
// precision operations sum G as Y g_y + Cr' g_cr, then Cb' g_cb, and convert to integers in the current rounding
// mode, which a conversion sets to nearest: a value halfway between two codes gives the even one (36.5 gives 36,
// 37.5 gives 38). The portable kernel, which converts the end of a line, sums G as Cb' g_cb + Y, then Cr' g_cr, and
// adds one half and truncates, so the two differ only where a value lies on or next to such a half.
//
// The deep cells' group B converts four pixels a step in 32-bit lanes from the floating-point vector block and
// rounds as the 8-bit kernels do; their group A is in deep_yuv_to_rgb_sse2.cpp.
//
// The stage converts the rest of a line with the portable kernel.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>

#include "colour/kernels/call_forms.h"
#include "colour/kernels/families.h"
#include "colour/kernels/kernel_table.h"
#include "colour/kernels/x86/int_matrix_steps.h"
#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/kernels/x86/rgb_writers.h"
#include "colour/kernels/x86/slot_forms.h"
#include "colour/kernels/x86/sse2_lanes.h"
#include "colour/maths/matrix_params.h"

namespace quorvane::colour {
namespace {

using u8 = std::uint8_t;
using i32 = std::int32_t;

using fixed_matrix = int_matrix<sse2_matrix_lanes>;

// YV24 (planes Y, Cr, Cb) into a packed RGB layout.
template <typename Layout>
struct planar_to_packed {
    template <bool AlignedLoad, store_kind S>
    static void run(u8* d, const u8* sy, const u8* scr, const u8* scb, i32 n, const void* block) {
        const fixed_matrix matrix(block);
        __m128i c[4];
        c[3] = _mm_set1_epi8(static_cast<char>(Layout::fourth));
        i32 x = 0;
        do {
            matrix.convert(load16<AlignedLoad>(sy + x), load16<AlignedLoad>(scr + x), load16<AlignedLoad>(scb + x),
                           reinterpret_cast<__m128i(&)[3]>(c));
            Layout::template put<S>(d, c);
            d += 16 * Layout::bytes;
            x += 16;
        } while (x < n);
    }
};

// YV24 into R24P: R, G and B each into its own plane.
struct planar_to_planes {
    template <bool AlignedLoad, store_kind S>
    static void run(u8* dr, u8* dg, u8* db, const u8* sy, const u8* scr, const u8* scb, i32 n, const void* block) {
        const fixed_matrix matrix(block);
        i32 x = 0;
        do {
            __m128i v[3];
            matrix.convert(load16<AlignedLoad>(sy + x), load16<AlignedLoad>(scr + x), load16<AlignedLoad>(scb + x), v);
            store16<S>(dr + x, v[0]);
            store16<S>(dg + x, v[1]);
            store16<S>(db + x, v[2]);
            x += 16;
        } while (x < n);
    }
};

// Packed 4:4:4 YUV with alpha (byte Y, U, V, A of a pixel at the positions given) into BGRA or ARGB; the source
// alpha passes through.
template <int Y, int U, int V, int A, typename Layout>
struct packed_to_packed {
    // Byte k of sixteen four-byte pixels, in pixel order: masked and moved to the bottom of each 32-bit lane, then
    // narrowed twice (exact: every value is at most 255).
    template <int K>
    static __m128i byte_of(const __m128i (&p)[4]) {
        const __m128i mask = _mm_set1_epi32(0xFF);
        const auto lane = [&](int i) { return _mm_and_si128(_mm_srli_epi32(p[i], 8 * K), mask); };
        return _mm_packus_epi16(_mm_packs_epi32(lane(0), lane(1)), _mm_packs_epi32(lane(2), lane(3)));
    }
    template <bool AlignedLoad, store_kind S>
    static void run(u8* d, const u8* s, i32 n, const void* block) {
        const fixed_matrix matrix(block);
        i32 x = 0;
        do {
            const __m128i p[4] = {load16<AlignedLoad>(s), load16<AlignedLoad>(s + 16), load16<AlignedLoad>(s + 32),
                                  load16<AlignedLoad>(s + 48)};
            __m128i c[4];
            matrix.convert(byte_of<Y>(p), byte_of<V>(p), byte_of<U>(p), reinterpret_cast<__m128i(&)[3]>(c));
            c[3] = byte_of<A>(p);
            Layout::template put<S>(d, c);
            s += 64, d += 64;
            x += 16;
        } while (x < n);
    }
};

// The floating-point matrix of one stage, read from its vector block: four pixels, Y, Cr and Cb in 32-bit lanes,
// to R, G and B in single precision, R = Cr' r + Y, G = (Y g_y + Cr' g_cr) + Cb' g_cb, B = Cb' b + Y, each product
// and sum rounded on its own.
class flt_matrix {
  public:
    flt_matrix() = default;
    explicit flt_matrix(const void* block) {
        const auto& p = *static_cast<const pxc_yuv_to_rgb_vec_flt_t*>(block);
        weight_[0] = _mm_load_ps(p.r_cr), weight_[1] = _mm_load_ps(p.g_y), weight_[2] = _mm_load_ps(p.g_cr);
        weight_[3] = _mm_load_ps(p.g_cb), weight_[4] = _mm_load_ps(p.b_cb);
        lo_f_ = _mm_load_ps(p.clip_lo_f), hi_f_ = _mm_load_ps(p.clip_hi_f);
        // The integer limits, each taken to 0..255 as the codes are: lo, and 255 minus the gap.
        const auto byte_of = [](std::int32_t v) { return static_cast<short>(v < 0 ? 0 : v > 255 ? 255 : v); };
        lo_ = _mm_set1_epi16(byte_of(p.clip_lo[0]));
        hi_ = _mm_set1_epi16(static_cast<short>(255 - byte_of(p.clip_hi_gap[0])));
    }

    [[gnu::always_inline]] void convert(__m128i y, __m128i cr, __m128i cb, __m128 (&rgb)[3]) const {
        const __m128i chroma_zero = _mm_set1_epi32(128);
        const __m128 yf = _mm_cvtepi32_ps(y);
        const __m128 crf = _mm_cvtepi32_ps(_mm_sub_epi32(cr, chroma_zero));
        const __m128 cbf = _mm_cvtepi32_ps(_mm_sub_epi32(cb, chroma_zero));
        rgb[0] = _mm_add_ps(_mm_mul_ps(crf, weight_[0]), yf);
        rgb[1] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(yf, weight_[1]), _mm_mul_ps(crf, weight_[2])),
                            _mm_mul_ps(cbf, weight_[3]));
        rgb[2] = _mm_add_ps(_mm_mul_ps(cbf, weight_[4]), yf);
    }

    // B32F's values: the matrix limited in single precision, the lower limit first (NaN gives it), unrounded.
    [[gnu::always_inline]] void limited(__m128i y, __m128i cr, __m128i cb, __m128 (&rgb)[3]) const {
        convert(y, cr, cb, rgb);
        for (__m128& v : rgb) {
            v = _mm_min_ps(_mm_max_ps(v, lo_f_), hi_f_);  // maxps gives its second operand where v is NaN
        }
    }

    // The codes of four pixels in 32-bit lanes, each 0 to 255.
    void codes(__m128i y, __m128i cr, __m128i cb, __m128i (&c)[4]) const {
        const __m128i zero = _mm_setzero_si128();
        __m128i words[2];
        codes_of(y, cr, cb, words);
        c[0] = _mm_unpacklo_epi16(words[0], zero);
        c[1] = _mm_unpackhi_epi16(words[0], zero);
        c[2] = _mm_unpacklo_epi16(words[1], zero);
    }

    // The codes of sixteen pixels, from and to vectors of bytes: one routine for every layout, its four quarters
    // inlined.
    [[gnu::noinline]] void codes16(__m128i y, __m128i cr, __m128i cb, __m128i (&c)[3]) const {
        const __m128i zero = _mm_setzero_si128();
        const __m128i in[3][2] = {{_mm_unpacklo_epi8(y, zero), _mm_unpackhi_epi8(y, zero)},
                                  {_mm_unpacklo_epi8(cr, zero), _mm_unpackhi_epi8(cr, zero)},
                                  {_mm_unpacklo_epi8(cb, zero), _mm_unpackhi_epi8(cb, zero)}};
        __m128i words[3][2];
        for (int h = 0; h < 2; ++h) {
            __m128i low[2], high[2];
            const auto quarter = [&](int k, bool upper) {
                return upper ? _mm_unpackhi_epi16(in[k][h], zero) : _mm_unpacklo_epi16(in[k][h], zero);
            };
            codes_of(quarter(0, false), quarter(1, false), quarter(2, false), low);
            codes_of(quarter(0, true), quarter(1, true), quarter(2, true), high);
            // low and high hold R, G in words 0-3 and 4-7 of the first vector and B in words 0-3 of the second.
            words[0][h] = _mm_unpacklo_epi64(low[0], high[0]);
            words[1][h] = _mm_unpackhi_epi64(low[0], high[0]);
            words[2][h] = _mm_unpacklo_epi64(low[1], high[1]);
        }
        for (int k = 0; k < 3; ++k) {
            c[k] = _mm_packus_epi16(words[k][0], words[k][1]);
        }
    }

  private:
    // Four pixels' R and G codes in 16-bit lanes 0-3 and 4-7 of `w[0]`, B in lanes 0-3 of `w[1]`: each value to
    // an integer in the current rounding mode (to nearest, ties to even, under a conversion), saturated to 16
    // bits, then at least the lower and at most the upper limit. Saturating to 0..255 before the limits, as
    // bytes, gives the same codes, since both limits lie in 0..255.
    [[gnu::always_inline]] void codes_of(__m128i y, __m128i cr, __m128i cb, __m128i (&w)[2]) const {
        __m128 rgb[3];
        convert(y, cr, cb, rgb);
        const __m128i rg = _mm_packs_epi32(_mm_cvtps_epi32(rgb[0]), _mm_cvtps_epi32(rgb[1]));
        const __m128i b = _mm_packs_epi32(_mm_cvtps_epi32(rgb[2]), _mm_cvtps_epi32(rgb[2]));
        w[0] = _mm_min_epi16(_mm_max_epi16(rg, lo_), hi_);
        w[1] = _mm_min_epi16(_mm_max_epi16(b, lo_), hi_);
    }

    __m128 weight_[5] = {};
    __m128 lo_f_{}, hi_f_{};
    __m128i lo_{}, hi_{};
};

// Four 8-bit samples widened to 32-bit lanes.
inline __m128i widen4(__m128i bytes) {
    const __m128i zero = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero);
}

// Group B: YV24 into a packed RGB layout, four pixels a step from four-byte loads; where four pixels are not one
// whole store, sixteen a step first while sixteen are left, written as the fixed-point kernels write them.
template <typename Layout>
struct planar_to_packed_flt {
    template <store_kind S>
    static void run(u8* d, const u8* sy, const u8* scr, const u8* scb, i32 n, const void* block) {
        const flt_matrix matrix(block);
        __m128i c[4];
        c[3] = _mm_set1_epi8(static_cast<char>(Layout::fourth));
        i32 x = 0;
        for (; !Layout::whole_put4 && x + 16 <= n; x += 16) {
            matrix.codes16(load16<false>(sy + x), load16<false>(scr + x), load16<false>(scb + x),
                           reinterpret_cast<__m128i(&)[3]>(c));
            Layout::template put<S>(d, c);
            d += 16 * Layout::bytes;
        }
        c[3] = _mm_set1_epi32(Layout::fourth);
        for (; x < n; x += 4) {
            matrix.codes(widen4(load4(sy + x)), widen4(load4(scr + x)), widen4(load4(scb + x)), c);
            Layout::template put4<S>(d, c);
            d += 4 * Layout::bytes;
        }
    }
};

// Group B: YV24 into R24P, sixteen bytes into each plane a step while sixteen pixels are left, then four.
struct planar_to_planes_flt {
    template <store_kind S>
    static void run(u8* dr, u8* dg, u8* db, const u8* sy, const u8* scr, const u8* scb, i32 n, const void* block) {
        const flt_matrix matrix(block);
        i32 x = 0;
        for (; x + 16 <= n; x += 16) {
            __m128i c[3];
            matrix.codes16(load16<false>(sy + x), load16<false>(scr + x), load16<false>(scb + x), c);
            store16<S>(dr + x, c[0]);
            store16<S>(dg + x, c[1]);
            store16<S>(db + x, c[2]);
        }
        for (; x < n; x += 4) {
            __m128i c[4];
            matrix.codes(widen4(load4(sy + x)), widen4(load4(scr + x)), widen4(load4(scb + x)), c);
            u8* const planes[3] = {dr + x, dg + x, db + x};
            for (int k = 0; k < 3; ++k) {
                const __m128i words = _mm_packs_epi32(c[k], c[k]);
                store4(planes[k], _mm_packus_epi16(words, words));
            }
        }
    }
};

// Group B: packed 4:4:4 YUV with alpha (bytes Y, U, V, A at the positions given) into BGRA or ARGB, four pixels
// from one load into one store; the source alpha passes through.
template <int Y, int U, int V, int A, typename Layout>
struct packed_to_packed_flt {
    template <bool AlignedLoad, store_kind S>
    static void run(u8* d, const u8* s, i32 n, const void* block) {
        const flt_matrix matrix(block);
        const __m128i byte = _mm_set1_epi32(0xFF);
        const auto component = [&](__m128i p, int k) { return _mm_and_si128(_mm_srli_epi32(p, 8 * k), byte); };
        __m128i c[4];
        i32 x = 0;
        do {
            const __m128i p = load16<AlignedLoad>(s);
            matrix.codes(component(p, Y), component(p, V), component(p, U), c);
            c[3] = component(p, A);
            Layout::template put4<S>(d, c);
            s += 16, d += 16;
            x += 4;
        } while (x < n);
    }
};

// B32F from three 8-bit planes, four pixels a step: blue, green, red and 1 as floats, each value divided by 255.
// With `Matrix` the planes are Y, Cr and Cb and the values those of the block's matrix, limited; without, the planes
// are R, G and B and the values their codes.
template <bool Matrix>
struct planes_to_float_pixels {
    template <store_kind S>
    static void run(u8* d, const u8* s0, const u8* s1, const u8* s2, i32 n, const void* block) {
        const flt_matrix matrix = Matrix ? flt_matrix(block) : flt_matrix();
        const __m128 scale = _mm_set1_ps(255.0f);
        i32 x = 0;
        do {
            const __m128i c0 = widen4(load4(s0 + x)), c1 = widen4(load4(s1 + x)), c2 = widen4(load4(s2 + x));
            __m128 rgb[3];
            if constexpr (Matrix) {
                matrix.limited(c0, c1, c2, rgb);
            } else {
                rgb[0] = _mm_cvtepi32_ps(c0), rgb[1] = _mm_cvtepi32_ps(c1), rgb[2] = _mm_cvtepi32_ps(c2);
            }
            __m128 blue = _mm_div_ps(rgb[2], scale), green = _mm_div_ps(rgb[1], scale);
            __m128 red = _mm_div_ps(rgb[0], scale), alpha = _mm_set1_ps(1.0f);
            _MM_TRANSPOSE4_PS(blue, green, red, alpha);
            store16<S>(d, _mm_castps_si128(blue));
            store16<S>(d + 16, _mm_castps_si128(green));
            store16<S>(d + 32, _mm_castps_si128(red));
            store16<S>(d + 48, _mm_castps_si128(alpha));
            d += 64;
            x += 4;
        } while (x < n);
    }
};

// Deep destinations from R, G and B codes in 32-bit lanes: `put4` writes four pixels at pixel x.
struct planar16_rgb {
    static constexpr int planes = 3;
    template <store_kind>
    static void put4(u8* const* d, i32 x, const __m128i (&c)[3]) {
        for (int k = 0; k < 3; ++k) {
            store8(d[k] + 2 * std::size_t(x), pack_low_halves(c[k], c[k]));
        }
    }
};

// DPX10: B in bits 22-31, G in 12-21, R in 2-11 of a word stored most significant byte first; each code keeps its
// low ten bits, as the portable kernel keeps them.
struct dpx10_rgb {
    static constexpr int planes = 1;
    static __m128i words(const __m128i (&c)[3]) {
        const __m128i ten = _mm_set1_epi32(0x3FF);
        const __m128i w = _mm_or_si128(
            _mm_or_si128(_mm_slli_epi32(_mm_and_si128(c[2], ten), 22), _mm_slli_epi32(_mm_and_si128(c[1], ten), 12)),
            _mm_slli_epi32(_mm_and_si128(c[0], ten), 2));
        // Swap the halves of each word, then the bytes of each half.
        const __m128i halves = _mm_shufflehi_epi16(_mm_shufflelo_epi16(w, 0xB1), 0xB1);
        return _mm_or_si128(_mm_slli_epi16(halves, 8), _mm_srli_epi16(halves, 8));
    }
    template <store_kind S>
    static void put4(u8* const* d, i32 x, const __m128i (&c)[3]) {
        store16<S>(d[0] + 4 * std::size_t(x), words(c));
    }
};

// Group B: W409 .. W416 into a deep destination, four pixels a step from eight-byte loads. R = Cr' r + Y,
// G = (Y g_y + Cr' g_cr) + Cb' g_cb, B = Cb' b + Y with the chroma centred in single precision; each value converted
// in the current rounding mode, saturated to 0..65535, then at least the lower and at most the upper limit (each
// limit itself taken to 0..65535). A value that does not convert (NaN, infinite, past 32 bits) gives the lower limit.
template <typename Dst>
struct deep_to_rgb_flt {
    template <store_kind S>
    static void body(u8* const* d, const u8* const* s, i32 n, const void* block) {
        const auto& p = *static_cast<const pxc_yuv_to_rgb_vec_flt_t*>(block);
        const __m128 r_cr = _mm_load_ps(p.r_cr), g_y = _mm_load_ps(p.g_y), g_cb = _mm_load_ps(p.g_cb);
        const __m128 g_cr = _mm_load_ps(p.g_cr), b_cb = _mm_load_ps(p.b_cb), bias = _mm_load_ps(p.chroma_bias_f);
        // The codes go through signed 16-bit lanes biased by -32768, where SSE2 has saturation, max and min.
        const auto word_of = [](std::int32_t v) { return v < 0 ? 0 : v > 65535 ? 65535 : v; };
        const __m128i lo = _mm_set1_epi16(static_cast<short>(word_of(p.clip_lo[0]) - 32768));
        const __m128i hi = _mm_set1_epi16(static_cast<short>(32767 - word_of(p.clip_hi_gap[0])));
        const __m128i bias32 = _mm_set1_epi32(32768), flip = _mm_set1_epi16(static_cast<short>(0x8000));
        const __m128i zero = _mm_setzero_si128();
        const auto biased = [&](__m128 v) {
            const __m128i i = _mm_cvtps_epi32(v);
            return _mm_sub_epi32(_mm_andnot_si128(_mm_srai_epi32(i, 31), i), bias32);  // negatives to 0 first
        };
        const auto finish = [&](__m128 a, __m128 b) {
            return _mm_xor_si128(_mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(biased(a), biased(b)), lo), hi), flip);
        };
        const auto samples = [&](int k, i32 x) {
            return _mm_cvtepi32_ps(zero_extend_low(load8(s[k] + 2 * std::size_t(x))));
        };
        i32 x = 0;
        do {
            const __m128 y = samples(0, x), cr = _mm_sub_ps(samples(1, x), bias), cb = _mm_sub_ps(samples(2, x), bias);
            const __m128 r = _mm_add_ps(_mm_mul_ps(cr, r_cr), y), b = _mm_add_ps(_mm_mul_ps(cb, b_cb), y);
            const __m128 g = _mm_add_ps(_mm_add_ps(_mm_mul_ps(y, g_y), _mm_mul_ps(cr, g_cr)), _mm_mul_ps(cb, g_cb));
            const __m128i rg = finish(r, g), bb = finish(b, b);
            const __m128i c[3] = {_mm_unpacklo_epi16(rg, zero), _mm_unpackhi_epi16(rg, zero),
                                  _mm_unpacklo_epi16(bb, zero)};
            Dst::template put4<S>(d, x, c);
            x += 4;
        } while (x < n);
    }
};

// Group B of a deep cell (group A is in deep_yuv_to_rgb_sse2.cpp). The eight planar depths share the kernel: the
// depth lies in the block alone.
template <typename Dst>
void put_deep_flt(pxc_kernel_table_t& table, pxc_format_id source, pxc_format_id destination) {
    using enum store_kind;
    using flt = deep_to_rgb_flt<Dst>;
    constexpr int planes = Dst::planes;
    using fn = std::remove_const_t<decltype(call_forms::form<flt::template body<aligned>, planes, 3>())>;
    // Loads are eight bytes in every form; the planar stores are too, so one routine serves every slot there.
    const fn unaligned_form = call_forms::form<flt::template body<unaligned>, planes, 3>();
    if constexpr (planes == 3) {
        const fn forms[6] = {unaligned_form, unaligned_form, unaligned_form,
                             unaligned_form, unaligned_form, unaligned_form};
        pxc_register_simd_kernel(table, source, destination, 1, pxc_kernel_group::B, forms);
    } else {
        call_forms::register_store_forms<flt::template body<aligned>, flt::template body<streaming>,
                                         flt::template body<unaligned>, planes, 3>(table, source, destination, 1,
                                                                                   pxc_kernel_group::B);
    }
}

// The six slot forms of a kernel at level 1 in group A.
template <typename K>
void put_matrix_slots(pxc_kernel_table_t& table, pxc_format_id source, pxc_format_id destination) {
    put_slots<K>(table, source, destination, 1, pxc_kernel_group::A);
}

// The slot forms of a group-B kernel from planes: one per store form, its 16-byte loads being unaligned in every
// form (as fast as aligned ones on an aligned line) and its narrow ones the same.
template <typename K>
void put_store_slots(pxc_kernel_table_t& table, pxc_format_id source, pxc_format_id destination,
                     pxc_kernel_group group = pxc_kernel_group::B) {
    using enum store_kind;
    const auto aligned_form = &K::template run<aligned>;
    const auto streaming_form = &K::template run<streaming>;
    const auto unaligned_form = &K::template run<unaligned>;
    const decltype(unaligned_form) forms[6] = {aligned_form, streaming_form, unaligned_form,
                                               aligned_form, streaming_form, unaligned_form};
    pxc_register_simd_kernel(table, source, destination, 1, group, forms);
}

template <typename Layout>
void put_planar_flt(pxc_kernel_table_t& table, pxc_format_id destination) {
    put_store_slots<planar_to_packed_flt<Layout>>(table, pxc_format_id::YV24, destination);
}

}  // namespace

void register_sse2_yuv_to_rgb(pxc_kernel_table_t& table) {
    using id = pxc_format_id;
    put_matrix_slots<planar_to_packed<bgra>>(table, id::YV24, id::BGRA);
    put_matrix_slots<planar_to_packed<argb>>(table, id::YV24, id::ARGB);
    put_matrix_slots<planar_to_packed<rgba>>(table, id::YV24, id::RGBA);
    put_matrix_slots<planar_to_packed<bgr4>>(table, id::YV24, id::BGR4);
    put_matrix_slots<planar_to_packed<three_bytes<0, 1, 2>>>(table, id::YV24, id::RGB3);
    put_matrix_slots<planar_to_packed<three_bytes<2, 1, 0>>>(table, id::YV24, id::BGR3);
    put_matrix_slots<planar_to_packed<rgb_words<5>>>(table, id::YV24, id::R555);
    put_matrix_slots<planar_to_packed<rgb_words<6>>>(table, id::YV24, id::R565);
    put_matrix_slots<planar_to_planes>(table, id::YV24, id::R24P);
    // AYUV: A, Y, U, V; VUYA: V, U, Y, A.
    put_matrix_slots<packed_to_packed<1, 2, 3, 0, bgra>>(table, id::AYUV, id::BGRA);
    put_matrix_slots<packed_to_packed<1, 2, 3, 0, argb>>(table, id::AYUV, id::ARGB);
    put_matrix_slots<packed_to_packed<2, 1, 0, 3, bgra>>(table, id::VUYA, id::BGRA);
    put_matrix_slots<packed_to_packed<2, 1, 0, 3, argb>>(table, id::VUYA, id::ARGB);

    put_planar_flt<bgra>(table, id::BGRA);
    put_planar_flt<argb>(table, id::ARGB);
    put_planar_flt<rgba>(table, id::RGBA);
    put_planar_flt<bgr4>(table, id::BGR4);
    put_planar_flt<three_bytes<0, 1, 2>>(table, id::RGB3);
    put_planar_flt<three_bytes<2, 1, 0>>(table, id::BGR3);
    put_planar_flt<rgb_words<5>>(table, id::R555);
    put_planar_flt<rgb_words<6>>(table, id::R565);
    put_store_slots<planar_to_planes_flt>(table, id::YV24, id::R24P);
    put_store_slots<planes_to_float_pixels<true>>(table, id::YV24, id::B32F);
    put_store_slots<planes_to_float_pixels<false>>(table, id::R24P, id::B32F, pxc_kernel_group::C);
    constexpr pxc_kernel_group b = pxc_kernel_group::B;
    put_slots<packed_to_packed_flt<1, 2, 3, 0, bgra>>(table, id::AYUV, id::BGRA, 1, b);
    put_slots<packed_to_packed_flt<1, 2, 3, 0, argb>>(table, id::AYUV, id::ARGB, 1, b);
    put_slots<packed_to_packed_flt<2, 1, 0, 3, bgra>>(table, id::VUYA, id::BGRA, 1, b);
    put_slots<packed_to_packed_flt<2, 1, 0, 3, argb>>(table, id::VUYA, id::ARGB, 1, b);

    for (const deep_planar_pair& p : deep_planar_pairs) {
        put_deep_flt<planar16_rgb>(table, p.yuv, p.rgb);
    }
    put_deep_flt<dpx10_rgb>(table, id::W410, id::DPX10);
}

}  // namespace quorvane::colour
