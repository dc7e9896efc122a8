// SSE2 kernels of the cell table's pairs out of X'Y'Z' into YUV and the float layouts, in one pass: XYZ8 and
// PLXYZ8 into YV24, VUYA, AYUV and Y32F the fixed-point and the floating-point way and into B32F, and PLXYZ9 to
// PLXYZ16 into W409 to W416 the floating-point way.
#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "colour/kernels/call_forms.h"
#include "colour/kernels/kernel_table.h"
#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/kernels/x86/rgb_to_yuv8_lanes.h"
#include "colour/kernels/x86/slot_forms.h"
#include "colour/kernels/x86/sse2_lanes.h"
#include "colour/kernels/x86/xyz_front.h"
#include "colour/maths/xyz_pixels.h"

namespace quorvane::colour {
namespace {

// The single-pass kernels out of X'Y'Z' into YUV and the float layouts: four or eight pixels a step, their codes read
// straight from the source, the front half of xyz_front.h, and a finish that takes the encoded R'G'B' floats into the
// destination. The rounding is the portable kernels' (indices and codes half up), not round to nearest even. Slots
// differ only in their 16-byte stores; the loads are the same in every slot.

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

// Y32F (floats V, U, Y, A) from 8-bit codes: luma c / 255 within 0 .. 1, chroma c / 255 - 0.5 within -0.5 .. 0.5,
// alpha 1.0.
struct y32f_out {
    static constexpr int planes = 1;
    static constexpr bool narrow = false;
    static void put(u8* const* d, u32 i, __m128i y, __m128i cr, __m128i cb, store_kind kind) {
        const __m128 steps = _mm_set1_ps(255.0f), one = _mm_set1_ps(1.0f);
        const __m128 half = _mm_set1_ps(0.5f), minus_half = _mm_set1_ps(-0.5f);
        const __m128i low = _mm_set1_epi32(0xFFFF);
        const auto unit = [&](__m128i c) { return _mm_div_ps(_mm_cvtepi32_ps(_mm_and_si128(c, low)), steps); };
        put_float_pixels(d[0] + 16 * std::size_t{i}, clamp_to(_mm_sub_ps(unit(cr), half), minus_half, half),
                         clamp_to(_mm_sub_ps(unit(cb), half), minus_half, half),
                         clamp_to(unit(y), _mm_setzero_ps(), one), one, kind);
    }
};

// The fixed-point way on to YUV: R'G'B' codes rounded half up, then the 8-bit fixed-point matrix of the block
// (rgb_to_yuv8_lanes.h; a block outside its lanes takes the portable arithmetic pixel by pixel).
template <typename Out>
class fixed_finish {
  public:
    static constexpr int planes = Out::planes;
    static constexpr bool narrow = Out::narrow;
    using block_type = xyz_decoder;
    explicit fixed_finish(const xyz_decoder& d)
        : yuv_(d.yuv), fits_(rgb_to_yuv8_lanes::fits(d.yuv)), matrix_(fits_ ? d.yuv : pxc_rgb_to_yuv_params_t{}) {}

    // Eight pixels a step: the matrix takes eight 16-bit lanes.
    static constexpr u32 step = 8;

    // `e` and `f` are the encoded R'G'B' of pixels i .. i + 3 and i + 4 .. i + 7.
    void put(u8* const* d, u32 i, const __m128 (&e)[3], const __m128 (&f)[3], store_kind kind) const {
        const __m128 half = _mm_set1_ps(0.5f);
        __m128i code[3];
        for (int k = 0; k < 3; ++k) {
            code[k] =
                pack_low_halves(_mm_cvttps_epi32(_mm_add_ps(e[k], half)), _mm_cvttps_epi32(_mm_add_ps(f[k], half)));
        }
        __m128i y, cr, cb;
        if (fits_) {
            matrix_(code[0], code[1], code[2], y, cr, cb);
        } else {
            portable_eight(yuv_, code, y, cr, cb);
        }
        Out::put(d, i, zero_extend_low(y), zero_extend_low(cr), zero_extend_low(cb), kind);
        Out::put(d, i + 4, zero_extend_high(y), zero_extend_high(cr), zero_extend_high(cb), kind);
    }

  private:
    // Eight pixels' codes through the portable arithmetic.
    [[gnu::noinline]] static void portable_eight(const pxc_rgb_to_yuv_params_t& p, const __m128i (&code)[3], __m128i& y,
                                                 __m128i& cr, __m128i& cb) {
        alignas(16) u16 rgb[3][8], out[3][8];
        for (int k = 0; k < 3; ++k) {
            _mm_store_si128(reinterpret_cast<__m128i*>(rgb[k]), code[k]);
        }
        for (int j = 0; j < 8; ++j) {
            const yuv_sample s = rgb_to_yuv_fixed<false>(p, rgb[0][j], rgb[1][j], rgb[2][j]);
            out[0][j] = static_cast<u16>(s.y), out[1][j] = static_cast<u16>(s.cr), out[2][j] = static_cast<u16>(s.cb);
        }
        y = _mm_load_si128(reinterpret_cast<const __m128i*>(out[0]));
        cr = _mm_load_si128(reinterpret_cast<const __m128i*>(out[1]));
        cb = _mm_load_si128(reinterpret_cast<const __m128i*>(out[2]));
    }

    pxc_rgb_to_yuv_params_t yuv_;
    bool fits_;
    rgb_to_yuv8_lanes matrix_;
};

// The floating-point way on to YUV: the block's matrix takes the encode table's R'G'B' in [0, 1] unrounded. 8-bit
// codes round by adding 0.5 and truncating; deeper ones (`Deep`) scale first and round to nearest (the rounding
// mode of the thread, as the portable kernel's), chroma centred on the block's offset.
template <typename Out, bool Deep>
class float_finish {
  public:
    static constexpr int planes = Out::planes;
    static constexpr bool narrow = Out::narrow;
    static constexpr u32 step = 4;
    using block_type = xyz_decoder;
    explicit float_finish(const xyz_decoder& d) : p_(d.yuv), bits_(d.bits) {
        for (int k = 0; k < 5; ++k) {
            coef_[k] = _mm_set1_ps(p_.coef[k]);
        }
    }

    void put(u8* const* d, u32 i, const __m128 (&e)[3], store_kind kind) const {
        const __m128 lower = _mm_set1_ps(static_cast<float>(p_.min));
        const __m128 half = _mm_set1_ps(0.5f);
        if constexpr (!Deep) {
            const __m128 code_scale = _mm_set1_ps(255.0f);
            const __m128 luma_upper = _mm_set1_ps(static_cast<float>(p_.luma_max));
            const __m128 chroma_upper = _mm_set1_ps(static_cast<float>(p_.chroma_max));
            const __m128 y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(e[1], coef_[1]), _mm_mul_ps(e[0], coef_[0])),
                                        _mm_mul_ps(e[2], coef_[2]));
            const __m128 cb = _mm_mul_ps(_mm_sub_ps(e[2], y), coef_[3]);
            const __m128 cr = _mm_mul_ps(_mm_sub_ps(e[0], y), coef_[4]);
            const auto chroma = [&](__m128 c) {
                const __m128 v = _mm_add_ps(_mm_mul_ps(_mm_add_ps(c, half), code_scale), half);
                return _mm_cvttps_epi32(clamp_to(v, lower, chroma_upper));
            };
            const __m128 luma = _mm_add_ps(_mm_mul_ps(y, code_scale), half);
            Out::put(d, i, _mm_cvttps_epi32(clamp_to(luma, lower, luma_upper)), chroma(cr), chroma(cb), kind);
        } else {
            const __m128 scale = _mm_set1_ps(static_cast<float>((1u << bits_) - 1));
            const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(65535.0f), far = _mm_set1_ps(1073741824.0f);
            const __m128 offset = _mm_set1_ps(static_cast<float>(p_.chroma_offset));
            const __m128i lower_code = _mm_set1_epi32(static_cast<int>(p_.min));
            const __m128i luma_top = _mm_set1_epi32(static_cast<int>(std::max(p_.min, p_.luma_max)));
            const __m128i chroma_top = _mm_set1_epi32(static_cast<int>(std::max(p_.min, p_.chroma_max)));
            const __m128 r = _mm_mul_ps(e[0], scale), g = _mm_mul_ps(e[1], scale), b = _mm_mul_ps(e[2], scale);
            const __m128 y =
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(g, coef_[1]), _mm_mul_ps(r, coef_[0])), _mm_mul_ps(b, coef_[2]));
            const __m128 cb = _mm_mul_ps(_mm_sub_ps(b, y), coef_[3]), cr = _mm_mul_ps(_mm_sub_ps(r, y), coef_[4]);
            // A value rounded to nearest within 0 .. 65535, then clamped to the limits. Clamping before rounding
            // gives the same code and keeps the conversion in range.
            const auto code = [&](__m128 v, __m128i top_code) {
                return clamp_signed(_mm_cvtps_epi32(clamp_to(v, zero, top)), lower_code, top_code);
            };
            const auto centred = [&](__m128 c) {
                const __m128 rounded = _mm_cvtepi32_ps(_mm_cvtps_epi32(clamp_to(c, _mm_sub_ps(zero, far), far)));
                return code(_mm_add_ps(rounded, offset), chroma_top);
            };
            Out::put(d, i, code(y, luma_top), centred(cr), centred(cb), kind);
        }
    }

  private:
    pxc_rgb_to_yuv_params_t p_;
    std::uint32_t bits_;
    __m128 coef_[5];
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
    using block_type = xyz_decoder;
    explicit y32f_finish(const xyz_decoder& d) {
        for (int k = 0; k < 5; ++k) {
            coef_[k] = _mm_set1_ps(d.yuv.coef[k]);
        }
    }
    void put(u8* const* d, u32 i, const __m128 (&e)[3], store_kind kind) const {
        const __m128 half = _mm_set1_ps(0.5f), minus_half = _mm_set1_ps(-0.5f), one = _mm_set1_ps(1.0f);
        const __m128 y =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(e[1], coef_[1]), _mm_mul_ps(e[0], coef_[0])), _mm_mul_ps(e[2], coef_[2]));
        const __m128 u = clamp_to(_mm_mul_ps(_mm_sub_ps(e[2], y), coef_[3]), minus_half, half);
        const __m128 v = clamp_to(_mm_mul_ps(_mm_sub_ps(e[0], y), coef_[4]), minus_half, half);
        put_float_pixels(d[0] + 16 * std::size_t{i}, v, u, clamp_to(y, _mm_setzero_ps(), one), one, kind);
    }

  private:
    __m128 coef_[5];
};

}  // namespace

void register_sse2_xyz_to_yuv(pxc_kernel_table_t& table) {
    using id = pxc_format_id;
    using group = pxc_kernel_group;
    put_from_xyz<packed_xyz8, fixed_finish<planes8_out>>(table, id::XYZ8, id::YV24, group::A);
    put_from_xyz<planar_xyz8, fixed_finish<vuya_out>>(table, id::PLXYZ8, id::VUYA, group::A);
    put_from_xyz<planar_xyz8, fixed_finish<ayuv_out>>(table, id::PLXYZ8, id::AYUV, group::A);
    put_from_xyz<planar_xyz8, fixed_finish<planes8_out>>(table, id::PLXYZ8, id::YV24, group::A);
    put_from_xyz<planar_xyz8, fixed_finish<y32f_out>>(table, id::PLXYZ8, id::Y32F, group::A);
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
