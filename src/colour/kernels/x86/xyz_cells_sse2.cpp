// SSE2 kernels of the cell table's pairs into and out of X'Y'Z'. Integer and float sources to X'Y'Z' the
// fixed-point and the floating-point way, and X'Y'Z' to R'G'B', are composed as composed_cells.h describes; X'Y'Z'
// to YUV (both ways) and to the float layouts are single-pass kernels in the six load/store forms of the slots.
#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "colour/kernels/call_forms.h"
#include "colour/kernels/kernel_table.h"
#include "colour/kernels/line_kernels.h"
#include "colour/kernels/x86/composed_cells.h"
#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/kernels/x86/rgb_to_yuv8_lanes.h"
#include "colour/kernels/x86/slot_forms.h"
#include "colour/kernels/x86/sse2_lanes.h"
#include "colour/maths/xyz_pixels.h"

namespace quorvane::colour {
namespace {

// Y32F (floats V, U, Y, A) read into 8-bit codes Y, V, U as the fixed-point way to X'Y'Z' takes them: luma times
// 255 plus 0.5, chroma times 255 plus 128, NaN to 255, the rest clamped to 0 .. 255 and truncated.
struct y32f_codes {
    template <int L>
    static bool simd(const colour_kernel_table&) {
        return true;
    }
    template <int L>
    static void read(const colour_kernel_table&, const u8* const* s, i32 x, u32 n, rows_t rows) {
        const float* in = reinterpret_cast<const float*>(s[0] + 16 * std::size_t(x));
        const xyz_float_codes scalar(8);
        const __m128 steps = _mm_set1_ps(255.0f), zero = _mm_setzero_ps();
        const __m128 half = _mm_set1_ps(0.5f), middle = _mm_set1_ps(128.0f);
        // minps gives its second operand when the first is NaN: NaN becomes 255.
        const auto codes = [&](__m128 c, __m128 add) {
            return _mm_cvttps_epi32(_mm_max_ps(_mm_min_ps(_mm_add_ps(_mm_mul_ps(c, steps), add), steps), zero));
        };
        for_float_pixels(
            in, n,
            [&](u32 i, const __m128(&pixel)[4]) {
                store_codes(rows[0] + i, codes(pixel[2], half));
                store_codes(rows[1] + i, codes(pixel[0], middle));
                store_codes(rows[2] + i, codes(pixel[1], middle));
            },
            [&](u32 i) {
                rows[0][i] = scalar.luma_code(float_at(in, 4 * i + 2));
                rows[1][i] = scalar.chroma_code(float_at(in, 4 * i));
                rows[2][i] = scalar.chroma_code(float_at(in, 4 * i + 1));
            });
    }
};

// The way out of X'Y'Z' for four pixels at a time, as floats of the decoder's encode table: the decode table by a
// scalar gather (codes above the table read as its top entry), the matrix in the portable order of operations, the
// index rounded half up with NaN to 0 and clamped to the table, and the encode table by a gather.
class xyz_front {
  public:
    explicit xyz_front(const xyz_decoder& d)
        : decode_(d.tables->decode.data()),
          encode_(d.tables->encode.data()),
          top_(static_cast<std::uint32_t>(std::min<std::size_t>(d.tables->decode.size() - 1, 65535))) {
        for (int e = 0; e < 9; ++e) {
            matrix_[e] = _mm_set1_ps(xyz_to_rgb_matrix[e]);
        }
    }

    // `code(c, j)` is component c (X, Y, Z) of pixel j of the four.
    template <typename Code>
    void operator()(Code code, __m128 (&encoded)[3]) const {
        const __m128 half = _mm_set1_ps(0.5f), zero = _mm_setzero_ps(), last = _mm_set1_ps(65535.0f);
        __m128 linear[3];
        for (int c = 0; c < 3; ++c) {
            const auto at = [&](int j) { return decode_[std::min<std::uint32_t>(code(c, j), top_)]; };
            linear[c] = _mm_setr_ps(at(0), at(1), at(2), at(3));
        }
        for (int k = 0; k < 3; ++k) {
            const __m128 v =
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(linear[1], matrix_[3 * k + 1]), _mm_mul_ps(linear[0], matrix_[3 * k])),
                           _mm_mul_ps(linear[2], matrix_[3 * k + 2]));
            // maxps gives its second operand when the first is NaN: NaN becomes index 0.
            const __m128i index = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(_mm_add_ps(v, half), zero), last));
            alignas(16) std::int32_t at[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
            encoded[k] = _mm_setr_ps(encode_[at[0]], encode_[at[1]], encode_[at[2]], encode_[at[3]]);
        }
    }

  private:
    const float* decode_;
    const float* encode_;
    std::uint32_t top_;
    __m128 matrix_[9];
};

// Four pixels' R'G'B' from rows of X'Y'Z' codes at a time; `finish(i, encoded)` writes them back into the rows.
// The pixels after the last four go through the portable arithmetic.
template <typename Finish>
void decode_fours(const xyz_decoder& d, rows_t rows, u32 n, Finish finish) {
    const xyz_front front(d);
    u32 i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128 encoded[3];
        front([&](int c, int j) { return std::uint32_t{rows[c][i + j]}; }, encoded);
        finish(i, encoded);
    }
    for (; i < n; ++i) {
        std::uint16_t out[3];
        xyz_decode(d, rows[0][i], rows[1][i], rows[2][i], out);
        rows[0][i] = out[0], rows[1][i] = out[1], rows[2][i] = out[2];
    }
}

// X'Y'Z' codes to R'G'B' (not on to YUV): the decode table by a scalar gather, the matrix in the portable order
// of operations, the index rounded half up with NaN to 0 and clamped to the table, the encode table by a gather,
// and the code rounded half up.
struct xyz_to_rgb {
    template <int L>
    static bool simd(const colour_kernel_table&) {
        return true;
    }
    template <int L>
    static void run(const colour_kernel_table&, const void* block, rows_t rows, u32 n) {
        const __m128 half = _mm_set1_ps(0.5f);
        decode_fours(*static_cast<const xyz_decoder*>(block), rows, n, [&](u32 i, const __m128(&encoded)[3]) {
            for (int k = 0; k < 3; ++k) {
                const __m128i out = _mm_cvttps_epi32(_mm_add_ps(encoded[k], half));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[k] + i), pack_low_halves(out, out));
            }
        });
    }
};

// std::clamp(v, lo, hi) for lo <= hi, NaN to lo: minps gives its second operand, maxps its second, on NaN.
inline __m128 clamp_to(__m128 v, __m128 lo, __m128 hi) {
    return _mm_max_ps(_mm_min_ps(hi, v), lo);
}

// The single-pass kernels out of X'Y'Z' into YUV and the float layouts: four pixels a step, their codes read
// straight from the source, the front half above, and a finish that takes the encoded R'G'B' floats into the
// destination. The rounding is the portable kernels' (indices and codes half up), not round to nearest even. Slots
// differ only in their 16-byte stores; the loads are the same in every slot.

// A 16-byte store of the slot's kind. The kernels out of X'Y'Z' are bound by their table reads, so one body serves
// the three store kinds with the kind as an argument.
inline void store16(u8* p, __m128i v, store_kind kind) {
    if (kind == store_kind::aligned) {
        store16<store_kind::aligned>(p, v);
    } else if (kind == store_kind::streaming) {
        store16<store_kind::streaming>(p, v);
    } else {
        store16<store_kind::unaligned>(p, v);
    }
}

// Where X'Y'Z' codes come from: component c (X, Y, Z) of pixel i.
struct packed_xyz8 {
    static constexpr int planes = 1;
    static std::uint32_t at(const u8* const* s, int c, u32 i) { return s[0][3 * std::size_t{i} + c]; }
};
struct planar_xyz8 {
    static constexpr int planes = 3;
    static std::uint32_t at(const u8* const* s, int c, u32 i) { return s[c][i]; }
};
// Codes above the source's depth are not masked: they index the decode table as they stand (up to its top).
struct planar_xyz16 {
    static constexpr int planes = 3;
    static std::uint32_t at(const u8* const* s, int c, u32 i) {
        u16 v;
        std::memcpy(&v, s[c] + 2 * std::size_t{i}, 2);
        return v;
    }
};

// Where four pixels' Y, Cr and Cb codes (32-bit lanes) go. Each keeps the low bits of a code that its samples
// hold, as the portable writers' casts do.
struct yv24_out {
    static constexpr int planes = 3;
    static constexpr bool narrow = true;  // stores of 4 bytes only: one routine in every slot
    static void put(u8* const* d, u32 i, __m128i y, __m128i cr, __m128i cb, store_kind) {
        const auto bytes = [](__m128i v) {
            const __m128i words = pack_low_halves(v, v);
            return pack_low_bytes(words, words);
        };
        store4(d[0] + i, bytes(y));
        store4(d[1] + i, bytes(cr));
        store4(d[2] + i, bytes(cb));
    }
};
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
// Three planes of 16-bit samples.
struct w4_out {
    static constexpr int planes = 3;
    static constexpr bool narrow = true;
    static void put(u8* const* d, u32 i, __m128i y, __m128i cr, __m128i cb, store_kind) {
        store8(d[0] + 2 * std::size_t{i}, pack_low_halves(y, y));
        store8(d[1] + 2 * std::size_t{i}, pack_low_halves(cr, cr));
        store8(d[2] + 2 * std::size_t{i}, pack_low_halves(cb, cb));
    }
};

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
    explicit fixed_finish(const xyz_decoder& d)
        : yuv_(d.yuv), fits_(rgb_to_yuv8_lanes::fits(d.yuv)), matrix_(fits_ ? d.yuv : pxc_rgb_to_yuv_params_t{}) {}

    void put(u8* const* d, u32 i, const __m128 (&e)[3], store_kind kind) const {
        const __m128 half = _mm_set1_ps(0.5f);
        __m128i code[3];
        for (int k = 0; k < 3; ++k) {
            const __m128i c = _mm_cvttps_epi32(_mm_add_ps(e[k], half));
            code[k] = pack_low_halves(c, c);
        }
        __m128i y, cr, cb;
        if (fits_) {
            matrix_(code[0], code[1], code[2], y, cr, cb);
        } else {
            portable_four(yuv_, code, y, cr, cb);
        }
        Out::put(d, i, zero_extend_low(y), zero_extend_low(cr), zero_extend_low(cb), kind);
    }

  private:
    // Four pixels' codes (the low lanes) through the portable arithmetic.
    [[gnu::noinline]] static void portable_four(const pxc_rgb_to_yuv_params_t& p, const __m128i (&code)[3], __m128i& y,
                                                __m128i& cr, __m128i& cb) {
        alignas(16) u16 rgb[3][8], out[3][4];
        for (int k = 0; k < 3; ++k) {
            _mm_store_si128(reinterpret_cast<__m128i*>(rgb[k]), code[k]);
        }
        for (int j = 0; j < 4; ++j) {
            const yuv_sample s = rgb_to_yuv_fixed<false>(p, rgb[0][j], rgb[1][j], rgb[2][j]);
            out[0][j] = static_cast<u16>(s.y), out[1][j] = static_cast<u16>(s.cr), out[2][j] = static_cast<u16>(s.cb);
        }
        y = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(out[0]));
        cr = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(out[1]));
        cb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(out[2]));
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
    explicit b32f_finish(const xyz_decoder&) {}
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

// A kernel out of X'Y'Z': whole steps of four pixels (every cell's granularity is a multiple of four).
template <typename Src, typename Finish>
struct from_xyz {
    // Not cloned per store kind: the kind is an argument to keep one body.
    [[gnu::noipa]] static void run(u8* const* d, const u8* const* s, i32 n, const void* block, store_kind kind) {
        const xyz_decoder& decoder = *static_cast<const xyz_decoder*>(block);
        const xyz_front front(decoder);
        const Finish finish(decoder);
        for (u32 i = 0; i + 4 <= static_cast<u32>(n); i += 4) {
            __m128 encoded[3];
            front([&](int c, int j) { return Src::at(s, c, i + static_cast<u32>(j)); }, encoded);
            finish.put(d, i, encoded, kind);
        }
    }
    template <store_kind S>
    static void body(u8* const* d, const u8* const* s, i32 n, const void* block) {
        run(d, s, n, block, S);
    }
};

// Registers a kernel out of X'Y'Z' in the six slots: aligned, streaming and unaligned stores, twice; one routine
// where the stores are narrower than a vector.
template <typename Src, typename Finish>
void put_from_xyz(pxc_kernel_table_t& table, pxc_format_id source, pxc_format_id destination, pxc_kernel_group group) {
    using enum store_kind;
    using K = from_xyz<Src, Finish>;
    const auto a = call_forms::form<&K::template body<aligned>, Finish::planes, Src::planes>();
    if constexpr (Finish::narrow) {
        pxc_register_simd_kernel(table, source, destination, 1, group, {a, a, a, a, a, a});
    } else {
        const auto t = call_forms::form<&K::template body<streaming>, Finish::planes, Src::planes>();
        const auto u = call_forms::form<&K::template body<unaligned>, Finish::planes, Src::planes>();
        pxc_register_simd_kernel(table, source, destination, 1, group, {a, t, u, a, t, u});
    }
}

// A float rounded half up to a table index, NaN to 0 and the rest clamped to the table (maxps gives its second
// operand when the first is NaN).
inline __m128i table_index(__m128 v, __m128 last) {
    return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(_mm_add_ps(v, _mm_set1_ps(0.5f)), _mm_setzero_ps()), last));
}

template <typename T>
__m128 gather_floats(const T* table, __m128i index) {
    alignas(16) std::int32_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
    return _mm_setr_ps(table[at[0]], table[at[1]], table[at[2]], table[at[3]]);
}

// Linear R, G and B of four pixels to X'Y'Z' codes: the D65 matrix in the portable order, the encode table by a
// gather at the index rounded half up, and the code rounded half up.
class light_encoder {
  public:
    explicit light_encoder(const xyz_tables& t)
        : t_(t), encode_last_(_mm_set1_ps(static_cast<float>(xyz_encode_entries - 1))), half_(_mm_set1_ps(0.5f)) {
        for (int j = 0; j < 9; ++j) {
            matrix_[j] = _mm_set1_ps(rgb_to_xyz_matrix[j]);
        }
    }

    void operator()(__m128 r, __m128 g, __m128 b, __m128i (&codes)[3]) const {
        for (int c = 0; c < 3; ++c) {
            const __m128 xyz = _mm_add_ps(_mm_add_ps(_mm_mul_ps(g, matrix_[3 * c + 1]), _mm_mul_ps(r, matrix_[3 * c])),
                                          _mm_mul_ps(b, matrix_[3 * c + 2]));
            const __m128 code = gather_floats(t_.encode.data(), table_index(xyz, encode_last_));
            codes[c] = _mm_cvttps_epi32(_mm_add_ps(code, half_));
        }
    }

  private:
    const xyz_tables& t_;
    __m128 matrix_[9];
    __m128 encode_last_, half_;
};

// R'G'B' or YUV codes to X'Y'Z' (the block says which). The 8-bit fixed-point way takes 16-bit linear light by a
// gather, sums the products' high halves in 16-bit lanes and gathers the codes; the floating-point way gathers
// linear light at rounded indices, takes the matrix in the portable order and gathers the codes. YUV goes first
// through the 8-bit YUV to RGB kernel on the fixed-point way, through the block's float matrix on the other.
template <bool Float>
struct to_xyz {
    template <int L>
    static bool simd(const colour_kernel_table& k) {
        return simd_kernel<L>(k.yuv_to_rgb[0][0]) != nullptr;
    }
    template <int L>
    static void run(const colour_kernel_table& k, const void* block, rows_t rows, u32 n) {
        xyz_encoder e = *static_cast<const xyz_encoder*>(block);
        e.fixed = !Float && e.bits <= 8;
        const xyz_tables& t = *e.tables;
        if (e.fixed) {
            if (!e.from_rgb) {
                simd_kernel<L>(k.yuv_to_rgb[0][0])(e.rgb, rows[0], rows[1], rows[2], n);
            }
            fixed(t, rows, n);
        } else {
            real(e, rows, n);
        }
    }
    static void fixed(const xyz_tables& t, rows_t rows, u32 n) {
        const u16* linear = t.linear16.data();
        const u16* encode = t.encode16.data();
        u32 i = 0;
        for (; i + 8 <= n; i += 8) {
            __m128i light[3];
            for (int c = 0; c < 3; ++c) {
                alignas(16) u16 gathered[8];
                for (int j = 0; j < 8; ++j) {
                    gathered[j] = linear[rows[c][i + j]];
                }
                light[c] = _mm_load_si128(reinterpret_cast<const __m128i*>(gathered));
            }
            for (int c = 0; c < 3; ++c) {
                const auto term = [&](int j) {
                    return _mm_mulhi_epu16(light[j], _mm_set1_epi16(static_cast<short>(rgb_to_xyz_fixed[3 * c + j])));
                };
                const __m128i v = _mm_add_epi16(_mm_add_epi16(term(0), term(1)), term(2));
                alignas(16) u16 index[8];
                _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_slli_epi16(v, rgb_to_xyz_row_align[c]));
                for (int j = 0; j < 8; ++j) {
                    const u32 at = std::min<u32>(index[j], xyz_encode_entries_fixed - 1);
                    rows[c][i + j] = static_cast<u16>(encode[at] & 0xFF);
                }
            }
        }
        for (; i < n; ++i) {
            const std::uint32_t light_of[3] = {linear[rows[0][i]], linear[rows[1][i]], linear[rows[2][i]]};
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t v = ((rgb_to_xyz_fixed[3 * c] * light_of[0]) >> 16) +
                                        ((rgb_to_xyz_fixed[3 * c + 1] * light_of[1]) >> 16) +
                                        ((rgb_to_xyz_fixed[3 * c + 2] * light_of[2]) >> 16);
                const std::uint32_t at =
                    std::min<std::uint32_t>(v << rgb_to_xyz_row_align[c], xyz_encode_entries_fixed - 1);
                rows[c][i] = static_cast<u16>(t.encode16[at] & 0xFF);
            }
        }
    }
    static void real(const xyz_encoder& e, rows_t rows, u32 n) {
        const xyz_tables& t = *e.tables;
        const __m128 scale = _mm_set1_ps(e.index_scale), linear_last = _mm_set1_ps(65535.0f);
        const __m128 bias = _mm_set1_ps(e.bias);
        const light_encoder encode(t);
        __m128 coef[4];
        for (int j = 0; j < 4; ++j) {
            coef[j] = _mm_set1_ps(e.rgb.coef[j]);
        }
        const auto samples = [&](int c, u32 i) {
            const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[c] + i));
            return _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, _mm_setzero_si128()));
        };
        const auto light = [&](__m128 index_value) {
            return gather_floats(t.linear.data(), table_index(index_value, linear_last));
        };
        u32 i = 0;
        for (; i + 4 <= n; i += 4) {
            __m128 r, g, b;
            if (e.from_rgb) {
                r = light(_mm_mul_ps(samples(0, i), scale));
                g = light(_mm_mul_ps(samples(1, i), scale));
                b = light(_mm_mul_ps(samples(2, i), scale));
            } else {
                const __m128 luma = samples(0, i);
                const __m128 u = _mm_sub_ps(samples(2, i), bias), v = _mm_sub_ps(samples(1, i), bias);
                r = light(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(v, coef[0]), luma), scale));
                g = light(
                    _mm_mul_ps(scale, _mm_add_ps(_mm_add_ps(_mm_mul_ps(u, coef[1]), luma), _mm_mul_ps(v, coef[2]))));
                b = light(_mm_mul_ps(scale, _mm_add_ps(_mm_mul_ps(u, coef[3]), luma)));
            }
            __m128i codes[3];
            encode(r, g, b, codes);
            for (int c = 0; c < 3; ++c) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[c] + i), pack_low_halves(codes[c], codes[c]));
            }
        }
        for (; i < n; ++i) {
            std::uint16_t out[3];
            xyz_encode(e, rows[0][i], rows[1][i], rows[2][i], out);
            rows[0][i] = out[0], rows[1][i] = out[1], rows[2][i] = out[2];
        }
    }
};

// Y32F (floats V, U, Y, A) to planar X'Y'Z' the floating-point way: the floats go straight into the block's
// matrix, whose R'G'B' is scaled to the linear table and rounded half up there, NaN to the top entry (minps gives
// its second operand when the first is NaN); then as from codes. Pixels after the last four take the portable
// arithmetic.
void y32f_to_xyz_float(u8* const* d, const u8* const* s, i32 n, const void* block) {
    const xyz_encoder& e = *static_cast<const xyz_encoder*>(block);
    const xyz_tables& t = *e.tables;
    const light_encoder encode(t);
    const float* in = reinterpret_cast<const float*>(s[0]);
    const __m128 scale = _mm_set1_ps(y32f_index_scale), last = _mm_set1_ps(65535.0f);
    const __m128 half = _mm_set1_ps(0.5f), zero = _mm_setzero_ps();
    __m128 coef[4];
    for (int j = 0; j < 4; ++j) {
        coef[j] = _mm_set1_ps(e.rgb.coef[j]);
    }
    const auto light = [&](__m128 v) {
        const __m128i index = _mm_cvttps_epi32(_mm_max_ps(_mm_min_ps(_mm_add_ps(v, half), last), zero));
        return gather_floats(t.linear.data(), index);
    };
    for_float_pixels(
        in, static_cast<u32>(n),
        [&](u32 i, const __m128(&pixel)[4]) {
            const __m128 v = pixel[0], u = pixel[1], y = pixel[2];
            const __m128 r = light(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(v, coef[0]), y), scale));
            const __m128 g =
                light(_mm_mul_ps(scale, _mm_add_ps(_mm_add_ps(_mm_mul_ps(u, coef[1]), y), _mm_mul_ps(v, coef[2]))));
            const __m128 b = light(_mm_mul_ps(scale, _mm_add_ps(_mm_mul_ps(u, coef[3]), y)));
            __m128i codes[3];
            encode(r, g, b, codes);
            for (int c = 0; c < 3; ++c) {
                const std::int32_t four =
                    _mm_cvtsi128_si32(pack_low_bytes(pack_low_halves(codes[c], codes[c]), _mm_setzero_si128()));
                std::memcpy(d[c] + i, &four, 4);
            }
        },
        [&](u32 i) {
            std::uint16_t out[3];
            xyz_encode_y32f(e, float_at(in, 4 * i + 2), float_at(in, 4 * i + 1), float_at(in, 4 * i), out);
            for (int c = 0; c < 3; ++c) {
                d[c][i] = static_cast<u8>(out[c]);
            }
        });
}

template <int L, typename Dst, typename Src>
void xyz_pair(pxc_kernel_table_t& table, pxc_format_id s, pxc_format_id d) {
    put<L, Dst, to_xyz<false>, Src>(table, s, d, pxc_kernel_group::A);
    put<L, Dst, to_xyz<true>, Src>(table, s, d, pxc_kernel_group::B);
}

template <int L>
void register_encoders(pxc_kernel_table_t& table) {
    using id = pxc_format_id;
    xyz_pair<L, rgb3, vuya>(table, id::VUYA, id::XYZ8);
    xyz_pair<L, planar8, vuya>(table, id::VUYA, id::PLXYZ8);
    xyz_pair<L, planar8, ayuv>(table, id::AYUV, id::PLXYZ8);
    xyz_pair<L, rgb3, yv24>(table, id::YV24, id::XYZ8);
    xyz_pair<L, planar8, yv24>(table, id::YV24, id::PLXYZ8);
    xyz_pair<L, planar8, bgra>(table, id::BGRA, id::PLXYZ8);
    xyz_pair<L, planar8, argb>(table, id::ARGB, id::PLXYZ8);
    xyz_pair<L, planar8, r555>(table, id::R555, id::PLXYZ8);
    xyz_pair<L, planar8, r565>(table, id::R565, id::PLXYZ8);
    xyz_pair<L, planar8, rgb3>(table, id::RGB3, id::PLXYZ8);
    xyz_pair<L, planar8, bgr3>(table, id::BGR3, id::PLXYZ8);
    xyz_pair<L, rgb3, bgr3>(table, id::BGR3, id::XYZ8);
    xyz_pair<L, planar8, bgr4>(table, id::BGR4, id::PLXYZ8);
    xyz_pair<L, planar8, r24p>(table, id::R24P, id::PLXYZ8);
    xyz_pair<L, rgb3, r24p>(table, id::R24P, id::XYZ8);
    // B32F codes are 8-bit for the fixed-point way and 16-bit table indices for the floating-point one.
    put<L, planar8, to_xyz<false>, float_codes<true>>(table, id::B32F, id::PLXYZ8, pxc_kernel_group::A);
    put<L, planar8, to_xyz<true>, float_codes<true, 65535>>(table, id::B32F, id::PLXYZ8, pxc_kernel_group::B);
    constexpr id w4[] = {id::W409, id::W410, id::W411, id::W412, id::W413, id::W414, id::W415, id::W416};
    constexpr id rp[] = {id::R27P, id::R30P, id::R33P, id::R36P, id::R39P, id::R42P, id::R45P, id::R48P};
    constexpr id xyz[] = {id::PLXYZ9,  id::PLXYZ10, id::PLXYZ11, id::PLXYZ12,
                          id::PLXYZ13, id::PLXYZ14, id::PLXYZ15, id::PLXYZ16};
    for (int i = 0; i < 8; ++i) {
        xyz_pair<L, planar16, planar16>(table, w4[i], xyz[i]);
        xyz_pair<L, planar16, planar16>(table, rp[i], xyz[i]);
    }
}

template <int L>
void register_level(pxc_kernel_table_t& table) {
    using id = pxc_format_id;
    register_encoders<L>(table);
    // X'Y'Z' on to R'G'B': the floating-point group only, whose arithmetic the fixed-point way shares here.
    for (auto [s, d] : {std::pair{id::PLXYZ9, id::R27P},
                        {id::PLXYZ10, id::R30P},
                        {id::PLXYZ11, id::R33P},
                        {id::PLXYZ12, id::R36P},
                        {id::PLXYZ13, id::R39P},
                        {id::PLXYZ14, id::R42P},
                        {id::PLXYZ15, id::R45P},
                        {id::PLXYZ16, id::R48P}}) {
        put<L, planar16, xyz_to_rgb, planar16>(table, s, d, pxc_kernel_group::B);
    }
    put<L, dpx10, xyz_to_rgb, planar16>(table, id::PLXYZ10, id::DPX10, pxc_kernel_group::B);
    put<L, bgra, xyz_to_rgb, planar8>(table, id::PLXYZ8, id::BGRA, pxc_kernel_group::B);
    put<L, argb, xyz_to_rgb, planar8>(table, id::PLXYZ8, id::ARGB, pxc_kernel_group::B);
    put<L, r555, xyz_to_rgb, planar8>(table, id::PLXYZ8, id::R555, pxc_kernel_group::B);
    put<L, r565, xyz_to_rgb, planar8>(table, id::PLXYZ8, id::R565, pxc_kernel_group::B);
    put<L, bgr3, xyz_to_rgb, planar8>(table, id::PLXYZ8, id::BGR3, pxc_kernel_group::B);
    put<L, bgr4, xyz_to_rgb, planar8>(table, id::PLXYZ8, id::BGR4, pxc_kernel_group::B);
    put<L, r24p, xyz_to_rgb, planar8>(table, id::PLXYZ8, id::R24P, pxc_kernel_group::B);
    put<L, bgra, xyz_to_rgb, rgb3>(table, id::XYZ8, id::BGRA, pxc_kernel_group::B);
    put<L, bgr3, xyz_to_rgb, rgb3>(table, id::XYZ8, id::BGR3, pxc_kernel_group::B);
    put<L, bgr4, xyz_to_rgb, rgb3>(table, id::XYZ8, id::BGR4, pxc_kernel_group::B);
    put<L, r24p, xyz_to_rgb, rgb3>(table, id::XYZ8, id::R24P, pxc_kernel_group::B);
    put<L, planar8, to_xyz<false>, y32f_codes>(table, id::Y32F, id::PLXYZ8, pxc_kernel_group::A);
    put_direct_group(table, id::Y32F, id::PLXYZ8, L, pxc_kernel_group::B, call_forms::form_3_1<y32f_to_xyz_float>);
}

}  // namespace

void register_sse2_xyz_cells(pxc_kernel_table_t& table) {
    using id = pxc_format_id;
    using group = pxc_kernel_group;
    register_level<1>(table);
    put_from_xyz<packed_xyz8, fixed_finish<yv24_out>>(table, id::XYZ8, id::YV24, group::A);
    put_from_xyz<planar_xyz8, fixed_finish<vuya_out>>(table, id::PLXYZ8, id::VUYA, group::A);
    put_from_xyz<planar_xyz8, fixed_finish<ayuv_out>>(table, id::PLXYZ8, id::AYUV, group::A);
    put_from_xyz<planar_xyz8, fixed_finish<yv24_out>>(table, id::PLXYZ8, id::YV24, group::A);
    put_from_xyz<planar_xyz8, fixed_finish<y32f_out>>(table, id::PLXYZ8, id::Y32F, group::A);
    put_from_xyz<packed_xyz8, float_finish<yv24_out, false>>(table, id::XYZ8, id::YV24, group::B);
    put_from_xyz<planar_xyz8, float_finish<vuya_out, false>>(table, id::PLXYZ8, id::VUYA, group::B);
    put_from_xyz<planar_xyz8, float_finish<ayuv_out, false>>(table, id::PLXYZ8, id::AYUV, group::B);
    put_from_xyz<planar_xyz8, float_finish<yv24_out, false>>(table, id::PLXYZ8, id::YV24, group::B);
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
        put_from_xyz<planar_xyz16, float_finish<w4_out, true>>(table, s, d, group::B);
    }
}

}  // namespace quorvane::colour
