// SSE2 kernels of the cell table's pairs into and out of X'Y'Z', composed as composed_cells.h describes: integer
// and float sources to X'Y'Z' the fixed-point and the floating-point way, and X'Y'Z' to R'G'B', YUV and the float
// layouts.
#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "colour/kernels/call_forms.h"
#include "colour/kernels/kernel_table.h"
#include "colour/kernels/line_kernels.h"
#include "colour/kernels/x86/composed_cells.h"
#include "colour/kernels/x86/line_kernels_x86.h"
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

// Four pixels' R'G'B' from X'Y'Z' at a time, as floats of the decoder's encode table; `finish(i, encoded)` writes
// them back into the rows. The pixels after the last four go through the portable arithmetic.
template <typename Finish>
void decode_fours(const xyz_decoder& d, rows_t rows, u32 n, Finish finish) {
    const float* decode = d.tables->decode.data();
    const float* encode = d.tables->encode.data();
    const auto top = static_cast<u16>(std::min<std::size_t>(d.tables->decode.size() - 1, 65535));
    __m128 matrix[9];
    for (int e = 0; e < 9; ++e) {
        matrix[e] = _mm_set1_ps(xyz_to_rgb_matrix[e]);
    }
    const __m128 half = _mm_set1_ps(0.5f), zero = _mm_setzero_ps(), last = _mm_set1_ps(65535.0f);
    u32 i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128 linear[3], encoded[3];
        for (int c = 0; c < 3; ++c) {
            const u16* code = rows[c] + i;
            const auto at = [&](int j) { return decode[std::min(code[j], top)]; };
            linear[c] = _mm_setr_ps(at(0), at(1), at(2), at(3));
        }
        for (int k = 0; k < 3; ++k) {
            const __m128 v =
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(linear[1], matrix[3 * k + 1]), _mm_mul_ps(linear[0], matrix[3 * k])),
                           _mm_mul_ps(linear[2], matrix[3 * k + 2]));
            // maxps gives its second operand when the first is NaN: NaN becomes index 0.
            const __m128i index = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(_mm_add_ps(v, half), zero), last));
            alignas(16) std::int32_t at[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
            encoded[k] = _mm_setr_ps(encode[at[0]], encode[at[1]], encode[at[2]], encode[at[3]]);
        }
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

// X'Y'Z' on to YUV the floating-point way: the matrix takes the encode table's R'G'B' in [0, 1] unrounded. 8-bit
// codes round by adding 0.5 and truncating; deeper ones scale first and round to nearest (the rounding mode of the
// thread, as the portable kernel's), chroma centred on the block's offset.
struct xyz_to_yuv_float {
    template <int L>
    static bool simd(const colour_kernel_table&) {
        return true;
    }
    template <int L>
    static void run(const colour_kernel_table&, const void* block, rows_t rows, u32 n) {
        xyz_decoder d = *static_cast<const xyz_decoder*>(block);
        d.unit_range = true;
        const pxc_rgb_to_yuv_params_t& p = d.yuv;
        __m128 coef[5];
        for (int k = 0; k < 5; ++k) {
            coef[k] = _mm_set1_ps(p.coef[k]);
        }
        const __m128 lower = _mm_set1_ps(static_cast<float>(p.min));
        const __m128 luma_upper = _mm_set1_ps(static_cast<float>(p.luma_max));
        const __m128 chroma_upper = _mm_set1_ps(static_cast<float>(p.chroma_max));
        const __m128 half = _mm_set1_ps(0.5f), code_scale = _mm_set1_ps(255.0f);
        const __m128 scale = _mm_set1_ps(static_cast<float>((1u << d.bits) - 1));
        const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(65535.0f), far = _mm_set1_ps(1073741824.0f);
        const __m128 offset = _mm_set1_ps(static_cast<float>(p.chroma_offset));
        const __m128i lower_code = _mm_set1_epi32(static_cast<int>(p.min));
        const __m128i luma_top = _mm_set1_epi32(static_cast<int>(std::max(p.min, p.luma_max)));
        const __m128i chroma_top = _mm_set1_epi32(static_cast<int>(std::max(p.min, p.chroma_max)));
        const auto store_codes = [&](u32 i, __m128i y, __m128i cb, __m128i cr) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[0] + i), pack_low_halves(y, y));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[1] + i), pack_low_halves(cr, cr));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[2] + i), pack_low_halves(cb, cb));
        };
        decode_fours(d, rows, n, [&](u32 i, const __m128(&e)[3]) {
            if (d.bits <= 8) {
                const __m128 y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(e[1], coef[1]), _mm_mul_ps(e[0], coef[0])),
                                            _mm_mul_ps(e[2], coef[2]));
                const __m128 cb = _mm_mul_ps(_mm_sub_ps(e[2], y), coef[3]);
                const __m128 cr = _mm_mul_ps(_mm_sub_ps(e[0], y), coef[4]);
                const auto chroma = [&](__m128 c) {
                    const __m128 v = _mm_add_ps(_mm_mul_ps(_mm_add_ps(c, half), code_scale), half);
                    return _mm_cvttps_epi32(clamp_to(v, lower, chroma_upper));
                };
                const __m128 luma = _mm_add_ps(_mm_mul_ps(y, code_scale), half);
                store_codes(i, _mm_cvttps_epi32(clamp_to(luma, lower, luma_upper)), chroma(cb), chroma(cr));
                return;
            }
            const __m128 r = _mm_mul_ps(e[0], scale), g = _mm_mul_ps(e[1], scale), b = _mm_mul_ps(e[2], scale);
            const __m128 y =
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(g, coef[1]), _mm_mul_ps(r, coef[0])), _mm_mul_ps(b, coef[2]));
            const __m128 cb = _mm_mul_ps(_mm_sub_ps(b, y), coef[3]), cr = _mm_mul_ps(_mm_sub_ps(r, y), coef[4]);
            // A value rounded to nearest within 0 .. 65535, then clamped to the limits. Clamping before rounding
            // gives the same code and keeps the conversion in range.
            const auto code = [&](__m128 v, __m128i top_code) {
                return clamp_signed(_mm_cvtps_epi32(clamp_to(v, zero, top)), lower_code, top_code);
            };
            const auto centred = [&](__m128 c) {
                const __m128 rounded = _mm_cvtepi32_ps(_mm_cvtps_epi32(clamp_to(c, _mm_sub_ps(zero, far), far)));
                return code(_mm_add_ps(rounded, offset), chroma_top);
            };
            store_codes(i, code(y, luma_top), centred(cb), centred(cr));
        });
    }
};

// X'Y'Z' on to YUV the fixed-point way: R'G'B' codes as above, then the fixed-point RGB to YUV kernel.
struct xyz_to_yuv_fixed {
    template <int L>
    static bool simd(const colour_kernel_table& k) {
        return simd_kernel<L>(k.rgb_to_yuv[0][0]) != nullptr && simd_kernel<L>(k.rgb_to_yuv[1][0]) != nullptr;
    }
    template <int L>
    static void run(const colour_kernel_table& k, const void* block, rows_t rows, u32 n) {
        xyz_decoder rgb = *static_cast<const xyz_decoder*>(block);
        rgb.to_yuv = false;
        xyz_to_rgb::run<L>(k, &rgb, rows, n);
        simd_kernel<L>(k.rgb_to_yuv[rgb.bits > 8][0])(rgb.yuv, rows[0], rows[1], rows[2], n);
    }
};

// Y32F (floats V, U, Y, A) written from 8-bit codes Y, V, U: luma c / 255 within 0 .. 1, chroma c / 255 - 0.5 within
// -0.5 .. 0.5, alpha 1.0.
struct y32f_floats {
    template <int L>
    static bool simd(const colour_kernel_table&) {
        return true;
    }
    template <int L>
    static void write(const colour_kernel_table&, u8* const* d, i32 x, u32 n, rows_t rows) {
        u8* out = d[0] + 16 * std::size_t(x);
        const xyz_float_codes scalar(8);
        const __m128 steps = _mm_set1_ps(255.0f), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
        const __m128 half = _mm_set1_ps(0.5f), minus_half = _mm_set1_ps(-0.5f);
        const auto unit = [&](int c, u32 i) {
            const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[c] + i));
            return _mm_div_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(v, _mm_setzero_si128())), steps);
        };
        u32 i = 0;
        for (; i + 4 <= n; i += 4) {
            const __m128 y = clamp_to(unit(0, i), zero, one);
            const __m128 v = clamp_to(_mm_sub_ps(unit(1, i), half), minus_half, half);
            const __m128 u = clamp_to(_mm_sub_ps(unit(2, i), half), minus_half, half);
            store_float_pixels(out + 16 * std::size_t{i}, v, u, y, one);
        }
        for (; i < n; ++i) {
            const float pixel[4] = {scalar.chroma(rows[1][i]), scalar.chroma(rows[2][i]), scalar.luma(rows[0][i]),
                                    1.0f};
            std::memcpy(out + 16 * std::size_t{i}, pixel, 16);
        }
    }
};

// The encode table's R'G'B' floats as they stand, as B32F: B, G, R, 1.0.
struct b32f_from_rgb {
    explicit b32f_from_rgb(const xyz_decoder&) {}
    void operator()(u8* out, const __m128 (&e)[3]) const {
        store_float_pixels(out, e[2], e[1], e[0], _mm_set1_ps(1.0f));
    }
};

// The encode table's R'G'B' floats on to Y32F the floating-point way: the block's matrix in the portable order,
// luma limited to [0, 1] and chroma, from the unlimited luma, to [-0.5, 0.5]; V, U, Y, 1.0.
struct y32f_from_rgb {
    __m128 coef[5];
    explicit y32f_from_rgb(const xyz_decoder& d) {
        for (int k = 0; k < 5; ++k) {
            coef[k] = _mm_set1_ps(d.yuv.coef[k]);
        }
    }
    void operator()(u8* out, const __m128 (&e)[3]) const {
        const __m128 half = _mm_set1_ps(0.5f), minus_half = _mm_set1_ps(-0.5f);
        const __m128 y =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(e[1], coef[1]), _mm_mul_ps(e[0], coef[0])), _mm_mul_ps(e[2], coef[2]));
        const __m128 u = clamp_to(_mm_mul_ps(_mm_sub_ps(e[2], y), coef[3]), minus_half, half);
        const __m128 v = clamp_to(_mm_mul_ps(_mm_sub_ps(e[0], y), coef[4]), minus_half, half);
        const __m128 one = _mm_set1_ps(1.0f);
        store_float_pixels(out, v, u, clamp_to(y, _mm_setzero_ps(), one), one);
    }
};

// Planar 8-bit X'Y'Z' to a layout of four floats a pixel from the encode table's R'G'B'. A pixel after the last four
// takes the portable decode, then the same vector arithmetic in one lane.
template <int L, typename Floats>
void xyz_to_floats(u8* const* d, const u8* const* s, i32 n, const void* block) {
    const colour_kernel_table& k = colour_kernels();
    const xyz_decoder& decoder = *static_cast<const xyz_decoder*>(block);
    const Floats floats(decoder);
    alignas(16) u16 storage[4][chunk];
    u16* const rows[4] = {storage[0], storage[1], storage[2], storage[3]};
    for (i32 x = 0; x < n; x += static_cast<i32>(chunk)) {
        const u32 m = std::min(chunk, static_cast<u32>(n - x));
        const u32 fours = m - m % 4;
        u8* out = d[0] + 16 * std::size_t(x);
        planar8::read<L>(k, s, x, m, rows);
        decode_fours(decoder, rows, fours,
                     [&](u32 i, const __m128(&encoded)[3]) { floats(out + 16 * std::size_t{i}, encoded); });
        for (u32 i = fours; i < m; ++i) {
            float e[3];
            xyz_decode_rgb(decoder, rows[0][i], rows[1][i], rows[2][i], e);
            const __m128 lanes[3] = {_mm_set1_ps(e[0]), _mm_set1_ps(e[1]), _mm_set1_ps(e[2])};
            alignas(16) u8 four[64];
            floats(four, lanes);
            std::memcpy(out + 16 * std::size_t{i}, four, 16);
        }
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
    put<L, yv24, xyz_to_yuv_fixed, rgb3>(table, id::XYZ8, id::YV24, pxc_kernel_group::A);
    put<L, vuya, xyz_to_yuv_fixed, planar8>(table, id::PLXYZ8, id::VUYA, pxc_kernel_group::A);
    put<L, ayuv, xyz_to_yuv_fixed, planar8>(table, id::PLXYZ8, id::AYUV, pxc_kernel_group::A);
    put<L, yv24, xyz_to_yuv_fixed, planar8>(table, id::PLXYZ8, id::YV24, pxc_kernel_group::A);
    put<L, yv24, xyz_to_yuv_float, rgb3>(table, id::XYZ8, id::YV24, pxc_kernel_group::B);
    put<L, vuya, xyz_to_yuv_float, planar8>(table, id::PLXYZ8, id::VUYA, pxc_kernel_group::B);
    put<L, ayuv, xyz_to_yuv_float, planar8>(table, id::PLXYZ8, id::AYUV, pxc_kernel_group::B);
    put<L, yv24, xyz_to_yuv_float, planar8>(table, id::PLXYZ8, id::YV24, pxc_kernel_group::B);
    for (auto [s, d] : {std::pair{id::PLXYZ9, id::W409},
                        {id::PLXYZ10, id::W410},
                        {id::PLXYZ11, id::W411},
                        {id::PLXYZ12, id::W412},
                        {id::PLXYZ13, id::W413},
                        {id::PLXYZ14, id::W414},
                        {id::PLXYZ15, id::W415},
                        {id::PLXYZ16, id::W416}}) {
        put<L, planar16, xyz_to_yuv_float, planar16>(table, s, d, pxc_kernel_group::B);
    }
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
    put<L, y32f_floats, xyz_to_yuv_fixed, planar8>(table, id::PLXYZ8, id::Y32F, pxc_kernel_group::A);
    if (planar8::simd<L>(colour_kernels())) {
        const auto real = call_forms::form<xyz_to_floats<L, y32f_from_rgb>, 1, 3>();
        pxc_register_simd_kernel(table, id::PLXYZ8, id::Y32F, L, pxc_kernel_group::B,
                                 {real, real, real, real, real, real});
        const auto b32f = call_forms::form<xyz_to_floats<L, b32f_from_rgb>, 1, 3>();
        pxc_register_simd_kernel(table, id::PLXYZ8, id::B32F, L, pxc_kernel_group::B,
                                 {b32f, b32f, b32f, b32f, b32f, b32f});
    }
}

}  // namespace

void register_sse2_xyz_cells(pxc_kernel_table_t& table) {
    register_level<1>(table);
}

}  // namespace quorvane::colour
