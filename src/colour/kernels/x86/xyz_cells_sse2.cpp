// SSE2 kernels of the cell table's pairs into X'Y'Z', composed as composed_cells.h describes: integer and float
// sources to X'Y'Z' the fixed-point and the floating-point way. Its registrar also registers the single-pass
// kernels out of X'Y'Z' into YUV and the float layouts (xyz_to_yuv_sse2.cpp).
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
    put<L, planar8, to_xyz<false>, y32f_codes>(table, id::Y32F, id::PLXYZ8, pxc_kernel_group::A);
    put_direct_group(table, id::Y32F, id::PLXYZ8, L, pxc_kernel_group::B, call_forms::form_3_1<y32f_to_xyz_float>);
}

}  // namespace

void register_sse2_xyz_cells(pxc_kernel_table_t& table) {
    register_level<1>(table);
    register_sse2_xyz_to_yuv(table);
}

}  // namespace quorvane::colour
