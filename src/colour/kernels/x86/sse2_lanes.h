// Lane helpers shared by the colour converter's SSE2 kernels. Included only by files built for SSE2 alone; the
// helpers have internal linkage, so no copy built for a wider instruction set can stand in for them.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "colour/kernels/x86/sse_word_lanes.h"

namespace quorvane::colour {
namespace {  // NOLINT(google-build-namespaces): internal linkage is the point

inline __m128i load(const std::uint16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store(std::uint16_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
inline __m128i load_bytes(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store_bytes(std::uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// A 16-byte field of a parameter block, which lies on 16 bytes.
inline __m128i load_field(const void* field) {
    return _mm_load_si128(static_cast<const __m128i*>(field));
}

inline __m128i select(__m128i mask, __m128i if_set, __m128i if_clear) {
    return _mm_or_si128(_mm_and_si128(mask, if_set), _mm_andnot_si128(mask, if_clear));
}

// v < lo ? lo : (v < hi ? v : hi), signed 32-bit lanes: the portable kernels' clamp, also when lo > hi.
inline __m128i clamp_signed(__m128i v, __m128i lo, __m128i hi) {
    return select(_mm_cmplt_epi32(v, lo), lo, select(_mm_cmplt_epi32(v, hi), v, hi));
}

// The low 16 bits of each 32-bit lane, as a cast to a 16-bit sample keeps them.
inline __m128i pack_low_halves(__m128i low, __m128i high) {
    return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(low, 16), 16), _mm_srai_epi32(_mm_slli_epi32(high, 16), 16));
}

// The low byte of each 16-bit lane of two vectors, as a cast to an 8-bit sample keeps it.
inline __m128i pack_low_bytes(__m128i low, __m128i high) {
    const __m128i mask = _mm_set1_epi16(0x00FF);
    return _mm_packus_epi16(_mm_and_si128(low, mask), _mm_and_si128(high, mask));
}

// The four bytes of each 32-bit lane in reverse order.
inline __m128i reverse_word_bytes(__m128i v) {
    const __m128i halves = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
    return _mm_or_si128(_mm_slli_epi16(halves, 8), _mm_srli_epi16(halves, 8));
}

inline __m128i sign_extend_low(__m128i v) {
    return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
}
inline __m128i sign_extend_high(__m128i v) {
    return _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
}
inline __m128i zero_extend_low(__m128i v) {
    return _mm_unpacklo_epi16(v, _mm_setzero_si128());
}
inline __m128i zero_extend_high(__m128i v) {
    return _mm_unpackhi_epi16(v, _mm_setzero_si128());
}

// The lane operations of the kernels written over the vector width. SSE2 has no unsigned 16-bit minimum and
// maximum; the saturating forms give them exactly.
struct sse2_lanes {
    using reg = __m128i;
    static constexpr int lanes = 8;
    static reg load(const std::uint16_t* p) { return colour::load(p); }
    static void store(std::uint16_t* p, reg v) { colour::store(p, v); }
    static reg load_bytes(const std::uint8_t* p) { return colour::load_bytes(p); }
    static void store_bytes(std::uint8_t* p, reg v) { colour::store_bytes(p, v); }
    static reg set16(short v) { return _mm_set1_epi16(v); }
    static reg zero() { return _mm_setzero_si128(); }
    static reg add16(reg a, reg b) { return _mm_add_epi16(a, b); }
    static reg sub16(reg a, reg b) { return _mm_sub_epi16(a, b); }
    static reg mullo16(reg a, reg b) { return _mm_mullo_epi16(a, b); }
    static reg mulhi16(reg a, reg b) { return _mm_mulhi_epi16(a, b); }
    static reg mulhi_u16(reg a, reg b) { return _mm_mulhi_epu16(a, b); }
    static reg sll16(reg a, __m128i n) { return _mm_sll_epi16(a, n); }
    static reg sra16(reg a, __m128i n) { return _mm_sra_epi16(a, n); }
    static reg srl16(reg a, __m128i n) { return _mm_srl_epi16(a, n); }
    static reg sra32(reg a, __m128i n) { return _mm_sra_epi32(a, n); }
    static reg packs32(reg a, reg b) { return _mm_packs_epi32(a, b); }
    static reg min16(reg a, reg b) { return _mm_min_epi16(a, b); }
    static reg max16(reg a, reg b) { return _mm_max_epi16(a, b); }
    static reg min_u16(reg a, reg b) { return _mm_subs_epu16(a, _mm_subs_epu16(a, b)); }
    static reg max_u16(reg a, reg b) { return _mm_adds_epu16(_mm_subs_epu16(a, b), b); }
    static reg adds_u16(reg a, reg b) { return _mm_adds_epu16(a, b); }
    static reg subs_u16(reg a, reg b) { return _mm_subs_epu16(a, b); }
    static reg cmpeq16(reg a, reg b) { return _mm_cmpeq_epi16(a, b); }
    static reg and_(reg a, reg b) { return _mm_and_si128(a, b); }
    static reg or_(reg a, reg b) { return _mm_or_si128(a, b); }
    static reg andnot(reg a, reg b) { return _mm_andnot_si128(a, b); }
    static reg packus16(reg a, reg b) { return _mm_packus_epi16(a, b); }
    static reg min_u8(reg a, reg b) { return _mm_min_epu8(a, b); }
    static reg max_u8(reg a, reg b) { return _mm_max_epu8(a, b); }
    // The bytes of the low and high halves of each 16 bytes, interleaved: l0 h0 l1 h1 ...
    static reg interleave_halves8(reg v) { return _mm_unpacklo_epi8(v, _mm_srli_si128(v, 8)); }
    static reg unpacklo16(reg a, reg b) { return _mm_unpacklo_epi16(a, b); }
    static reg unpackhi16(reg a, reg b) { return _mm_unpackhi_epi16(a, b); }
    static bool all_zero(reg v) { return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xFFFF; }
    static void store_unpacked(std::uint8_t* p, reg low, reg high) {
        store_bytes(p, low);
        store_bytes(p + 16, high);
    }
    static reg load_halves(const std::uint8_t* p, std::size_t /*apart*/) { return load_bytes(p); }
    // `lanes` bytes as samples, and samples of 0 .. 255 back into bytes.
    static reg load_widened(const std::uint8_t* p) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
    }
    static void store_narrowed(std::uint8_t* p, reg v) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, v));
    }
    // Two vectors of samples of 0 .. 255 as one vector of bytes.
    static void store_narrowed2(std::uint8_t* p, reg low, reg high) { store_bytes(p, _mm_packus_epi16(low, high)); }
    static reg set32(int v) { return _mm_set1_epi32(v); }
    static reg srl32(reg a, __m128i n) { return _mm_srl_epi32(a, n); }
    static reg add32(reg a, reg b) { return _mm_add_epi32(a, b); }
    // v < lo ? lo : min(v, hi) on unsigned lanes, compared as signed ones with their sign bits flipped.
    static reg clamp_u32(reg v, reg lo, reg hi) {
        const reg sign = _mm_set1_epi32(static_cast<int>(0x80000000u));
        const reg flipped = clamp_signed(_mm_xor_si128(v, sign), _mm_xor_si128(lo, sign), _mm_xor_si128(hi, sign));
        return _mm_xor_si128(flipped, sign);
    }
    static reg pack_low32(reg a, reg b) { return pack_low_halves(a, b); }
    template <int Order>
    static reg shuffle32(reg v) {
        return _mm_shuffle_epi32(v, Order);
    }
    static reg unpacklo64(reg a, reg b) { return _mm_unpacklo_epi64(a, b); }
    static reg unpackhi64(reg a, reg b) { return _mm_unpackhi_epi64(a, b); }
};

// The lane operations of the kernels written over the instruction set with 32-bit lanes (matrix3_kernels.h), in
// their SSE2 form; the signed and unsigned high products also serve the deep matrix cells' 32-bit forms.
struct sse2_isa : sse_word_lanes {
    static __m128i load(const std::uint16_t* p) { return colour::load(p); }
    static void store(std::uint16_t* p, __m128i v) { colour::store(p, v); }
    static __m128i widen_low(__m128i v) { return zero_extend_low(v); }
    static __m128i widen_high(__m128i v) { return zero_extend_high(v); }
    static __m128i sign_widen_low(__m128i v) { return sign_extend_low(v); }
    static __m128i sign_widen_high(__m128i v) { return sign_extend_high(v); }
    static __m128i clamp_signed(__m128i v, __m128i lo, __m128i hi) { return colour::clamp_signed(v, lo, hi); }
    static __m128i pack_low_halves(__m128i low, __m128i high) { return colour::pack_low_halves(low, high); }
    static __m128i unsigned_high(__m128i x, __m128i coefficient) {
        const __m128i even = _mm_mul_epu32(x, coefficient);
        const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(x, 32), coefficient);
        const __m128i odd_lanes = _mm_setr_epi32(0, -1, 0, -1);
        return _mm_or_si128(_mm_srli_epi64(even, 32), _mm_and_si128(odd, odd_lanes));
    }
    // The unsigned high half, less the coefficient where the lane is negative and the lane where the coefficient is.
    static __m128i signed_high(__m128i x, __m128i coefficient) {
        const __m128i x_negative = _mm_srai_epi32(x, 31), c_negative = _mm_srai_epi32(coefficient, 31);
        return _mm_sub_epi32(_mm_sub_epi32(unsigned_high(x, coefficient), _mm_and_si128(x_negative, coefficient)),
                             _mm_and_si128(c_negative, x));
    }
};

}  // namespace
}  // namespace quorvane::colour
