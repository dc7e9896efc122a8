// The fixed-point YUV to 8-bit RGB matrix of the single-pass kernels, written once over a lane set `L` (the SSE2
// and AVX2 files give theirs): the stage's vector block (pxc_yuv_to_rgb_vec_int_t) read once, each chroma term the
// high half of a 16-bit product of the pre-shifted centred sample, 16-bit sums and shifts, then saturation to bytes
// and the limits. For every block that pxc_int_matrix_exact accepts (pre-shifts of at most 8 among its bounds) this
// writes what the portable kernel writes.
//
// `L` gives the vector type `reg`, `field` (a 16-byte field of the block in every 128-bit half; SSE2's lanes are
// below), `zero`, `set8`, `set16`, `sub8`, the byte unpacks `unpacklo8` / `unpackhi8` (within each 128-bit half),
// `sra16` by a count, `mulhi16`, `add16`, `packus16`, the unsigned byte `max8` / `min8`, and `round_shift`, a sum
// rounded and shifted right: by adding the rounding term and shifting, or where the lanes have it by one rounding
// multiply-high with the scale 2^(15 - shift), which is the same for the rounding terms the builders make.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

#include "colour/maths/matrix_params.h"

namespace quorvane::colour {
namespace {  // NOLINT(google-build-namespaces): each instruction-set file has its own copy

template <typename L>
class int_matrix {
  public:
    using reg = typename L::reg;

    explicit int_matrix(const void* block) {
        const auto& p = *static_cast<const pxc_yuv_to_rgb_vec_int_t*>(block);
        const auto count = [](const void* f) { return _mm_load_si128(static_cast<const __m128i*>(f)); };
        // A centred sample c sits in the high byte of its lane as c * 256, so an arithmetic shift by 8 - pre gives
        // c << pre exactly, for pre-shifts up to 8, in one shift per term.
        const auto from_high_byte = [&](const void* pre) { return _mm_sub_epi64(_mm_cvtsi32_si128(8), count(pre)); };
        r_cr_ = L::field(p.r_cr_fix), g_cb_ = L::field(p.g_cb_fix), g_cr_ = L::field(p.g_cr_fix);
        b_cb_ = L::field(p.b_cb_fix);
        const auto rounding_of = [&](const void* round, const std::uint16_t(&shift)[8]) {
            const int scale = 1 << (15 - std::clamp<int>(shift[0], 1, 15));
            return rounding{L::field(round), L::set16(static_cast<short>(scale)), count(shift)};
        };
        r_ = rounding_of(p.r_round, p.r_shift), g_ = rounding_of(p.g_round, p.g_shift);
        b_ = rounding_of(p.b_round, p.b_shift);
        // 255 - clip_hi_gap, the highest code: the limits then take one maximum and one minimum.
        clip_lo_ = L::field(p.clip_lo), clip_hi_ = L::sub8(L::set8(-1), L::field(p.clip_hi_gap));
        r_cr_down_ = from_high_byte(p.r_cr_pre), g_cb_down_ = from_high_byte(p.g_cb_pre);
        g_cr_down_ = from_high_byte(p.g_cr_pre), b_cb_down_ = from_high_byte(p.b_cb_pre);
    }

    // Y, Cr and Cb of a vector of pixels to R, G and B, each saturated to a byte and then limited; pixels stay in
    // order, as the pack undoes the unpacks.
    void convert(reg y, reg cr, reg cb, reg (&rgb)[3]) const {
        const reg zero = L::zero();
        const reg bias = L::set8(-128);  // the chroma zero level
        // C - 128 modulo 256 is the centred sample as a signed byte; placed in the high byte of a 16-bit lane, each
        // term shifts it down to its pre-shift.
        const reg crc = L::sub8(cr, bias), cbc = L::sub8(cb, bias);
        const reg cr_lanes[2] = {L::unpacklo8(zero, crc), L::unpackhi8(zero, crc)};
        const reg cb_lanes[2] = {L::unpacklo8(zero, cbc), L::unpackhi8(zero, cbc)};
        const reg y_lanes[2] = {L::unpacklo8(y, zero), L::unpackhi8(y, zero)};
        reg r[2], g[2], b[2];
        for (int h = 0; h < 2; ++h) {
            const reg tr = term(cr_lanes[h], r_cr_down_, r_cr_);
            const reg tgb = term(cb_lanes[h], g_cb_down_, g_cb_);
            const reg tgr = term(cr_lanes[h], g_cr_down_, g_cr_);
            const reg tb = term(cb_lanes[h], b_cb_down_, b_cb_);
            r[h] = L::add16(y_lanes[h], L::round_shift(tr, r_.round, r_.scale, r_.shift));
            g[h] = L::add16(y_lanes[h], L::round_shift(L::add16(tgb, tgr), g_.round, g_.scale, g_.shift));
            b[h] = L::add16(y_lanes[h], L::round_shift(tb, b_.round, b_.scale, b_.shift));
        }
        rgb[0] = limit(L::packus16(r[0], r[1]));
        rgb[1] = limit(L::packus16(g[0], g[1]));
        rgb[2] = limit(L::packus16(b[0], b[1]));
    }

  private:
    // A component's rounding term, its scale for a rounding multiply-high and its shift count.
    struct rounding {
        reg round, scale;
        __m128i shift;
    };

    // The high half of the signed product of the pre-shifted sample and the weight, from the sample's high byte.
    static reg term(reg high_byte, __m128i down, reg fix) { return L::mulhi16(L::sra16(high_byte, down), fix); }

    // At least clip_lo, then at most the highest code (which wins where the two limits cross).
    reg limit(reg v) const { return L::min8(L::max8(v, clip_lo_), clip_hi_); }

    reg r_cr_, g_cb_, g_cr_, b_cb_, clip_lo_, clip_hi_;
    rounding r_, g_, b_;
    __m128i r_cr_down_, g_cb_down_, g_cr_down_, b_cb_down_;
};

// The byte lanes of the matrix at SSE2.
struct sse2_matrix_lanes {
    using reg = __m128i;
    static reg field(const void* f) { return _mm_load_si128(static_cast<const __m128i*>(f)); }
    static reg zero() { return _mm_setzero_si128(); }
    static reg set8(char v) { return _mm_set1_epi8(v); }
    static reg set16(short v) { return _mm_set1_epi16(v); }
    static reg sub8(reg a, reg b) { return _mm_sub_epi8(a, b); }
    static reg unpacklo8(reg a, reg b) { return _mm_unpacklo_epi8(a, b); }
    static reg unpackhi8(reg a, reg b) { return _mm_unpackhi_epi8(a, b); }
    static reg sra16(reg a, __m128i n) { return _mm_sra_epi16(a, n); }
    static reg mulhi16(reg a, reg b) { return _mm_mulhi_epi16(a, b); }
    static reg add16(reg a, reg b) { return _mm_add_epi16(a, b); }
    // SSE2 has no rounding multiply-high.
    static reg round_shift(reg sum, reg round, reg, __m128i shift) { return sra16(add16(sum, round), shift); }
    static reg packus16(reg a, reg b) { return _mm_packus_epi16(a, b); }
    static reg max8(reg a, reg b) { return _mm_max_epu8(a, b); }
    static reg min8(reg a, reg b) { return _mm_min_epu8(a, b); }
};

}  // namespace
}  // namespace quorvane::colour
