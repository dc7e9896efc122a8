// The 8-bit fixed-point RGB to YUV matrix of the cells' SSE2 kernels in 16-bit lanes from start to end, sixteen
// pixels a step, read from the stage's vector block (pxc_rgb_to_yuv_vec_int_t), and the writers of its bytes into
// planar YV24 and the four-byte YUV layouts. Shared by the kernels from RGB and from X'Y'Z' into YUV, so it has
// internal linkage.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "colour/kernels/x86/slot_forms.h"
#include "colour/kernels/x86/sse2_lanes.h"
#include "colour/maths/matrix_params.h"

namespace quorvane::colour {
namespace {  // NOLINT(google-build-namespaces): internal linkage is the point

// Sixteen pixels: R, G and B of pixels 0-7 and 8-15 as 16-bit lanes, and the alpha bytes in pixel order.
struct rgb_step {
    __m128i r[2], g[2], b[2];
    __m128i alpha;
};

// Sixteen bytes each of Y, Cr and Cb.
struct yuv_step {
    __m128i y, cr, cb;
};

// The five shift counts (R, G, B, then B - Y and R - Y) and the five weights of a fixed-point RGB to YUV vector block,
// as the 128-bit lanes they are stored as.
inline void rgb_to_yuv_vec_lanes(const pxc_rgb_to_yuv_vec_int_t& v, __m128i (&shifts)[5], __m128i (&weights)[5]) {
    for (int k = 0; k < 3; ++k) {
        shifts[k] = load_field(v.pre_shift[k]);
    }
    shifts[3] = load_field(v.chroma_pre_shift[0]);
    shifts[4] = load_field(v.chroma_pre_shift[1]);
    for (int k = 0; k < 5; ++k) {
        weights[k] = load_field(v.coef_fixed[k]);
    }
}

// The fixed-point matrix in 16-bit lanes from start to end, for the blocks that the colour descriptions give (the
// stage hands this kernel a block only when pxc_rgb_to_yuv_vec_exact holds): there every value the portable kernel
// forms fits a 16-bit lane, its casts to 16 bits are the lanes' wrap-around, and its clamps of 16-bit values equal
// the bytes' saturation followed by the clamps on bytes.
class narrow_fixed_matrix {
  public:
    using block = pxc_rgb_to_yuv_vec_int_t;

    explicit narrow_fixed_matrix(const block& v)
        : luma_round_(load_field(v.luma_round)),
          luma_shift_(load_field(v.luma_shift)),
          chroma_round_(load_field(v.chroma_round)),
          chroma_shift_(load_field(v.chroma_shift)),
          lower_(load_field(v.min)),
          luma_upper_(byte_limit(v.luma_gap)),
          chroma_upper_(byte_limit(v.chroma_gap)) {
        rgb_to_yuv_vec_lanes(v, pre_shift_, coefficient_);
    }

    yuv_step convert(const rgb_step& c) const {
        __m128i y[2], cr[2], cb[2];
        const __m128i zero_level = _mm_set1_epi16(128);
        for (int h = 0; h < 2; ++h) {
            const __m128i sum = _mm_add_epi16(_mm_add_epi16(weight(c.r[h], 0), weight(c.g[h], 1)),
                                              _mm_add_epi16(weight(c.b[h], 2), luma_round_));
            y[h] = _mm_srl_epi16(sum, luma_shift_);
            const auto chroma = [&](__m128i sample, int k) {
                const __m128i t =
                    _mm_mulhi_epi16(_mm_sll_epi16(_mm_sub_epi16(sample, y[h]), pre_shift_[k]), coefficient_[k]);
                return _mm_add_epi16(_mm_sra_epi16(_mm_add_epi16(t, chroma_round_), chroma_shift_), zero_level);
            };
            cr[h] = chroma(c.r[h], 4);
            cb[h] = chroma(c.b[h], 3);
        }
        const auto limit = [&](__m128i low, __m128i high, __m128i upper) {
            return _mm_min_epu8(_mm_max_epu8(_mm_packus_epi16(low, high), lower_), upper);
        };
        return {limit(y[0], y[1], luma_upper_), limit(cr[0], cr[1], chroma_upper_), limit(cb[0], cb[1], chroma_upper_)};
    }

  private:
    // 255 less the gap: the upper limit as bytes.
    static __m128i byte_limit(const std::uint8_t (&gap)[16]) {
        return _mm_xor_si128(load_field(gap), _mm_set1_epi8(-1));
    }
    __m128i weight(__m128i sample, int k) const {
        return _mm_mulhi_epu16(_mm_sll_epi16(sample, pre_shift_[k]), coefficient_[k]);
    }

    __m128i pre_shift_[5], coefficient_[5];
    __m128i luma_round_, luma_shift_, chroma_round_, chroma_shift_;
    __m128i lower_, luma_upper_, chroma_upper_;
};

inline yuv_step convert(const narrow_fixed_matrix& m, const rgb_step& c) {
    return m.convert(c);
}

// Planar YV24: Y, Cr, Cb.
struct planar_destination {
    static constexpr int planes = 3;
    template <store_kind S>
    static void write(std::uint8_t* const* d, std::int32_t x, const yuv_step& v, __m128i) {
        store16<S>(d[0] + x, v.y);
        store16<S>(d[1] + x, v.cr);
        store16<S>(d[2] + x, v.cb);
    }
};

// Four-byte pixels of Y, U (Cb), V (Cr) and the source's alpha at bytes Y, U, V and A.
template <int Y, int U, int V, int A>
struct packed_destination {
    static constexpr int planes = 1;
    template <store_kind S>
    static void write(std::uint8_t* const* d, std::int32_t x, const yuv_step& v, __m128i alpha) {
        __m128i c[4];
        c[Y] = v.y, c[U] = v.cb, c[V] = v.cr, c[A] = alpha;
        const __m128i front_low = _mm_unpacklo_epi8(c[0], c[1]), front_high = _mm_unpackhi_epi8(c[0], c[1]);
        const __m128i back_low = _mm_unpacklo_epi8(c[2], c[3]), back_high = _mm_unpackhi_epi8(c[2], c[3]);
        std::uint8_t* q = d[0] + 4 * std::size_t(x);
        store16<S>(q, _mm_unpacklo_epi16(front_low, back_low));
        store16<S>(q + 16, _mm_unpackhi_epi16(front_low, back_low));
        store16<S>(q + 32, _mm_unpacklo_epi16(front_high, back_high));
        store16<S>(q + 48, _mm_unpackhi_epi16(front_high, back_high));
    }
};

}  // namespace
}  // namespace quorvane::colour
