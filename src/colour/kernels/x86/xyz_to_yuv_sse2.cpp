// SSE2 kernels of the cell table's pairs out of X'Y'Z' into YUV and the float layouts, in one pass: XYZ8 and
// PLXYZ8 into YV24, VUYA, AYUV and Y32F the fixed-point and the floating-point way and into B32F, and PLXYZ9 to
// PLXYZ16 into W409 to W416 the floating-point way.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "colour/kernels/call_forms.h"
#include "colour/kernels/kernel_table.h"
#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/kernels/x86/rgb_to_yuv8_steps.h"
#include "colour/kernels/x86/slot_forms.h"
#include "colour/kernels/x86/sse2_lanes.h"
#include "colour/kernels/x86/xyz_front.h"
#include "colour/maths/xyz_pixels.h"

namespace quorvane::colour {
namespace {

// The single-pass kernels out of X'Y'Z' into YUV and the float layouts: four pixels a step the floating-point way and
// sixteen the fixed-point way, their codes read straight from the source, the front half of xyz_front.h, and a
// finish that takes the encoded R'G'B' floats into the destination. They read the stage's vector block, the way out
// of X'Y'Z' followed by the group's RGB to YUV form (maths/xyz_pixels.h). Every conversion to an integer (indices,
// R'G'B' codes and the codes of the floating-point way) rounds in the current rounding mode, to nearest even under a
// conversion; the portable kernels add one half and truncate, so the two differ on values that lie on a half. Slots
// differ only in their 16-byte stores; the loads are the same in every slot. Each code indexes the decode table, and
// the planar sources' codes are read one by one: taking sixteen codes of each plane from one vector load (aligned
// in slots 1 to 3) measured 1.00 to 1.04 times as long at 2160p, the fixed-point way into YV24, VUYA, AYUV and Y32F.

// Where four pixels' Y, Cr and Cb codes (32-bit lanes) go, besides the planar writers of xyz_front.h.
// Four bytes a pixel: Y, Cr, Cb and alpha 255 at their bytes.
template <int Y, int Cr, int Cb, int A>
struct bytes444_out {
    static constexpr int planes = 1;
    static constexpr bool narrow = false;
    static void put(u8* const* d, u32 i, __m128i y, __m128i cr, __m128i cb, store_kind kind) {
        const __m128i low = _mm_set1_epi32(0xFF);
        const __m128i w = _mm_or_si128(
            _mm_or_si128(_mm_slli_epi32(_mm_and_si128(y, low), 8 * Y), _mm_slli_epi32(_mm_and_si128(cr, low), 8 * Cr)),
            _mm_or_si128(_mm_slli_epi32(_mm_and_si128(cb, low), 8 * Cb), _mm_slli_epi32(low, 8 * A)));
        store16(d[0] + 4 * std::size_t{i}, w, kind);
    }
};
using vuya_out = bytes444_out<2, 0, 1, 3>;
using ayuv_out = bytes444_out<1, 3, 2, 0>;

// Four pixels of four floats from their components, one a vector, in the slot's stores.
void put_float_pixels(u8* out, __m128 c0, __m128 c1, __m128 c2, __m128 c3, store_kind kind) {
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    store16(out, _mm_castps_si128(c0), kind);
    store16(out + 16, _mm_castps_si128(c1), kind);
    store16(out + 32, _mm_castps_si128(c2), kind);
    store16(out + 48, _mm_castps_si128(c3), kind);
}

// Y32F (floats V, U, Y, A) from 8-bit codes: luma c k within 0 .. 1, chroma c k - 0.5 within -0.5 .. 0.5, alpha
// 1.0, with k the float nearest 1 / 255 (the portable kernel divides by 255, which may differ in the last bit).
struct y32f_out {
    static void put(u8* const* d, u32 i, __m128i y, __m128i cr, __m128i cb, store_kind kind) {
        const __m128 step = _mm_set1_ps(1.0f / 255.0f), one = _mm_set1_ps(1.0f);
        const __m128 half = _mm_set1_ps(0.5f), minus_half = _mm_set1_ps(-0.5f);
        const __m128i low = _mm_set1_epi32(0xFFFF);
        const auto unit = [&](__m128i c) { return _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(c, low)), step); };
        put_float_pixels(d[0] + 16 * std::size_t{i}, clamp_to(_mm_sub_ps(unit(cr), half), minus_half, half),
                         clamp_to(_mm_sub_ps(unit(cb), half), minus_half, half),
                         clamp_to(unit(y), _mm_setzero_ps(), one), one, kind);
    }
};

// The fixed-point way on to YUV, sixteen pixels a step: R'G'B' codes rounded to nearest even, then the 8-bit
// fixed-point matrix in 16-bit lanes (rgb_to_yuv8_steps.h) from the block's RGB to YUV part, which the stage hands
// these kernels only where the lanes give the portable bytes.
template <typename Dst>
class fixed_finish {
  public:
    static constexpr int planes = Dst::planes;
    static constexpr bool narrow = false;
    static constexpr u32 step = 16;
    using block_type = pxc_xyz_yuv_int_simd_params_t;
    explicit fixed_finish(const block_type& p) : matrix_(p.yuv) {}

    // `e[q]` is the encoded R'G'B' of pixels i + 4q .. i + 4q + 3.
    void put(u8* const* d, u32 i, const __m128 (&e)[4][3], store_kind kind) const {
        const auto code = [&](int q, int k) { return _mm_cvtps_epi32(e[q][k]); };
        rgb_step c;
        __m128i* const lanes[3] = {c.r, c.g, c.b};
        for (int k = 0; k < 3; ++k) {
            for (int h = 0; h < 2; ++h) {
                lanes[k][h] = pack_low_halves(code(2 * h, k), code(2 * h + 1, k));
            }
        }
        const yuv_step v = matrix_.convert(c);
        const __m128i opaque = _mm_set1_epi8(-1);
        const auto x = static_cast<std::int32_t>(i);
        using enum store_kind;
        if (kind == aligned) {
            Dst::template write<aligned>(d, x, v, opaque);
        } else if (kind == streaming) {
            Dst::template write<streaming>(d, x, v, opaque);
        } else {
            Dst::template write<unaligned>(d, x, v, opaque);
        }
    }

  private:
    narrow_fixed_matrix matrix_;
};

// Y32F from sixteen pixels' bytes, four pixels a time through y32f_out.
struct y32f_bytes_out {
    static constexpr int planes = 1;
    template <store_kind S>
    static void write(u8* const* d, std::int32_t x, const yuv_step& v, __m128i) {
        const __m128i zero = _mm_setzero_si128();
        const auto quad = [&](__m128i bytes, int q) {
            const __m128i words = q < 2 ? _mm_unpacklo_epi8(bytes, zero) : _mm_unpackhi_epi8(bytes, zero);
            return q % 2 == 0 ? zero_extend_low(words) : zero_extend_high(words);
        };
        for (int q = 0; q < 4; ++q) {
            y32f_out::put(d, static_cast<u32>(x + 4 * q), quad(v.y, q), quad(v.cr, q), quad(v.cb, q), S);
        }
    }
};

// The floating-point R'G'B' to YUV weights of the block, and luma and the colour differences in the portable
// kernel's order.
struct float_weights {
    explicit float_weights(const pxc_rgb_to_yuv_vec_flt_t& v)
        : luma{_mm_load_ps(v.luma_weight[0]), _mm_load_ps(v.luma_weight[1]), _mm_load_ps(v.luma_weight[2])},
          cb(_mm_load_ps(v.cb_scale)),
          cr(_mm_load_ps(v.cr_scale)) {}
    __m128 y(__m128 r, __m128 g, __m128 b) const {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(g, luma[1]), _mm_mul_ps(r, luma[0])), _mm_mul_ps(b, luma[2]));
    }
    __m128 u(__m128 b, __m128 y) const { return _mm_mul_ps(_mm_sub_ps(b, y), cb); }
    __m128 v(__m128 r, __m128 y) const { return _mm_mul_ps(_mm_sub_ps(r, y), cr); }

    __m128 luma[3];
    __m128 cb, cr;
};

// The floating-point way on to YUV: the block's matrix takes the encode table's R'G'B' in [0, 1] unrounded. 8-bit
// codes are luma times 255 and chroma plus one half times 255; deeper ones (`Deep`) scale R'G'B' by the block's
// output scale first, chroma centred on the block's offset. Both round to nearest (the rounding mode of the thread),
// where the portable kernel rounds the 8-bit codes half up.
template <typename Out, bool Deep>
class float_finish {
  public:
    static constexpr int planes = Out::planes;
    static constexpr bool narrow = Out::narrow;
    static constexpr u32 step = 4;
    using block_type = pxc_xyz_yuv_flt_simd_params_t;
    explicit float_finish(const block_type& p)
        : weights_(p.yuv),
          scale_(_mm_load_ps(p.xyz.out_scale)),
          offset_(_mm_cvtepi32_ps(load_field(p.yuv.chroma_offset))) {
        // The limits' codes from their lanes: bytes up to 8 bits, 16-bit lanes above.
        const __m128i mask = _mm_set1_epi32(Deep ? 0xFFFF : 0xFF);
        lower_ = _mm_and_si128(load_field(p.yuv.min), mask);
        luma_upper_ = _mm_sub_epi32(mask, _mm_and_si128(load_field(p.yuv.luma_gap), mask));
        chroma_upper_ = _mm_sub_epi32(mask, _mm_and_si128(load_field(p.yuv.chroma_gap), mask));
        limits_[0] = _mm_cvtepi32_ps(lower_);
        limits_[1] = _mm_cvtepi32_ps(luma_upper_);
        limits_[2] = _mm_cvtepi32_ps(chroma_upper_);
    }

    void put(u8* const* d, u32 i, const __m128 (&e)[3], store_kind kind) const {
        if constexpr (!Deep) {
            const __m128 code_scale = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
            const __m128 y = weights_.y(e[0], e[1], e[2]);
            const __m128 cb = weights_.u(e[2], y), cr = weights_.v(e[0], y);
            // Limited in floating point, the lower limit first (NaN takes it, and the upper one wins where they
            // cross), then rounded: for limits that are codes, the codes of rounding first, saturating to bytes and
            // limiting, for every value that a 32-bit integer holds.
            const auto code = [&](__m128 v, __m128 upper) {
                return _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(v, limits_[0]), upper));
            };
            const auto chroma = [&](__m128 c) { return code(_mm_mul_ps(_mm_add_ps(c, half), code_scale), limits_[2]); };
            Out::put(d, i, code(_mm_mul_ps(y, code_scale), limits_[1]), chroma(cr), chroma(cb), kind);
        } else {
            const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(65535.0f), far = _mm_set1_ps(1073741824.0f);
            // An upper limit below the lower one gives the lower one, as the portable kernel's clamp does.
            const __m128i luma_top = max_signed(lower_, luma_upper_), chroma_top = max_signed(lower_, chroma_upper_);
            const __m128 r = _mm_mul_ps(e[0], scale_), g = _mm_mul_ps(e[1], scale_), b = _mm_mul_ps(e[2], scale_);
            const __m128 y = weights_.y(r, g, b);
            const __m128 cb = weights_.u(b, y), cr = weights_.v(r, y);
            // A value rounded to nearest within 0 .. 65535, then clamped to the limits. Clamping before rounding
            // gives the same code and keeps the conversion in range.
            const auto code = [&](__m128 v, __m128i top_code) {
                return clamp_signed(_mm_cvtps_epi32(clamp_to(v, zero, top)), lower_, top_code);
            };
            const auto centred = [&](__m128 c) {
                const __m128 rounded = _mm_cvtepi32_ps(_mm_cvtps_epi32(clamp_to(c, _mm_sub_ps(zero, far), far)));
                return code(_mm_add_ps(rounded, offset_), chroma_top);
            };
            Out::put(d, i, code(y, luma_top), centred(cr), centred(cb), kind);
        }
    }

  private:
    static __m128i max_signed(__m128i a, __m128i b) { return select(_mm_cmpgt_epi32(b, a), b, a); }

    float_weights weights_;
    __m128 scale_, offset_;
    __m128i lower_, luma_upper_, chroma_upper_;
    __m128 limits_[3];  // lower, luma upper and chroma upper, as floats
};

// The encode table's R'G'B' floats as they stand, as B32F: B, G, R, 1.0.
struct b32f_finish {
    static constexpr int planes = 1;
    static constexpr bool narrow = false;
    static constexpr u32 step = 4;
    using block_type = pxc_xyz_rgb_simd_params_t;
    explicit b32f_finish(const pxc_xyz_rgb_simd_params_t&) {}
    void put(u8* const* d, u32 i, const __m128 (&e)[3], store_kind kind) const {
        put_float_pixels(d[0] + 16 * std::size_t{i}, e[2], e[1], e[0], _mm_set1_ps(1.0f), kind);
    }
};

// The encode table's R'G'B' floats on to Y32F the floating-point way: the block's matrix in the portable order,
// luma limited to [0, 1] and chroma, from the unlimited luma, to [-0.5, 0.5]; V, U, Y, 1.0.
class y32f_finish {
  public:
    static constexpr int planes = 1;
    static constexpr bool narrow = false;
    static constexpr u32 step = 4;
    using block_type = pxc_xyz_yuv_flt_simd_params_t;
    explicit y32f_finish(const block_type& p) : weights_(p.yuv) {}
    void put(u8* const* d, u32 i, const __m128 (&e)[3], store_kind kind) const {
        const __m128 half = _mm_set1_ps(0.5f), minus_half = _mm_set1_ps(-0.5f), one = _mm_set1_ps(1.0f);
        const __m128 y = weights_.y(e[0], e[1], e[2]);
        const __m128 u = clamp_to(weights_.u(e[2], y), minus_half, half);
        const __m128 v = clamp_to(weights_.v(e[0], y), minus_half, half);
        put_float_pixels(d[0] + 16 * std::size_t{i}, v, u, clamp_to(y, _mm_setzero_ps(), one), one, kind);
    }

  private:
    float_weights weights_;
};

}  // namespace

void register_sse2_xyz_to_yuv(pxc_kernel_table_t& table) {
    using id = pxc_format_id;
    using group = pxc_kernel_group;
    put_from_xyz<packed_xyz8, fixed_finish<planar_destination>>(table, id::XYZ8, id::YV24, group::A);
    put_from_xyz<planar_xyz8, fixed_finish<packed_destination<2, 1, 0, 3>>>(table, id::PLXYZ8, id::VUYA, group::A);
    put_from_xyz<planar_xyz8, fixed_finish<packed_destination<1, 2, 3, 0>>>(table, id::PLXYZ8, id::AYUV, group::A);
    put_from_xyz<planar_xyz8, fixed_finish<planar_destination>>(table, id::PLXYZ8, id::YV24, group::A);
    put_from_xyz<planar_xyz8, fixed_finish<y32f_bytes_out>>(table, id::PLXYZ8, id::Y32F, group::A);
    put_from_xyz<packed_xyz8, float_finish<planes8_out, false>>(table, id::XYZ8, id::YV24, group::B);
    put_from_xyz<planar_xyz8, float_finish<vuya_out, false>>(table, id::PLXYZ8, id::VUYA, group::B);
    put_from_xyz<planar_xyz8, float_finish<ayuv_out, false>>(table, id::PLXYZ8, id::AYUV, group::B);
    put_from_xyz<planar_xyz8, float_finish<planes8_out, false>>(table, id::PLXYZ8, id::YV24, group::B);
    put_from_xyz<planar_xyz8, y32f_finish>(table, id::PLXYZ8, id::Y32F, group::B);
    put_from_xyz<planar_xyz8, b32f_finish>(table, id::PLXYZ8, id::B32F, group::B);
    // One kernel serves the eight depths: the block carries the destination's.
    for (auto [s, d] : {std::pair{id::PLXYZ9, id::W409},
                        {id::PLXYZ10, id::W410},
                        {id::PLXYZ11, id::W411},
                        {id::PLXYZ12, id::W412},
                        {id::PLXYZ13, id::W413},
                        {id::PLXYZ14, id::W414},
                        {id::PLXYZ15, id::W415},
                        {id::PLXYZ16, id::W416}}) {
        put_from_xyz<planar_xyz16, float_finish<planes16_out, true>>(table, s, d, group::B);
    }
}

}  // namespace quorvane::colour
