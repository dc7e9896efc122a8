// The SIMD levels' floating-point way into X'Y'Z', pixel by pixel, as the reference that the group-B kernels of the
// cells into X'Y'Z' are held to: R'G'B' (from YUV through the block's matrix, G summed as (Y + V' g_v) + U' g_u)
// scaled to an index of the linear table, limited from above first (NaN takes the top entry) and then from below;
// the D65 rows; the encode table at the index; every conversion to an integer to nearest with ties to even. The
// portable kernels add one half and truncate instead.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "../frame_buffer.h"
#include "colour/kernels/kernel_table.h"
#include "colour/maths/xyz_pixels.h"
#include "colour/maths/xyz_tables.h"
#include "float_matrix_model.h"

namespace quorvane::colour::testing {

// An index of a table of `entries`.
inline std::uint32_t xyz_model_index(float v, std::size_t entries) {
    const auto last = static_cast<float>(entries - 1);
    return static_cast<std::uint32_t>(nearest_even(std::isnan(v) ? last : std::max(std::min(v, last), 0.0f)));
}

// Whether the model covers the cell: planar deep RGB and YUV, Y32F, B32F and 8-bit YUV sources; 8-bit RGB codes
// index their light directly and round only where the portable kernel also agrees.
inline bool xyz_float_model_covers(pxc_format_id s) {
    using id = pxc_format_id;
    const pxc_format_id deep[] = {id::W409, id::W410, id::W411, id::W412, id::W413, id::W414, id::W415, id::W416,
                                  id::R27P, id::R30P, id::R33P, id::R36P, id::R39P, id::R42P, id::R45P, id::R48P};
    return std::find(std::begin(deep), std::end(deep), s) != std::end(deep) || s == id::Y32F || s == id::B32F ||
           s == id::YV24 || s == id::VUYA || s == id::AYUV;
}

// Pixels [0, n) of every row of `out` (XYZ8, PLXYZ8 or PLXYZ9 .. PLXYZ16) from `in`, by the block's vector form.
inline void xyz_float_model(pxc_format_id s, pxc_format_id d, const pxc_xyz_vector_t& v, frame_buffer& out,
                            frame_buffer& in, std::uint32_t n) {
    using id = pxc_format_id;
    using u8 = std::uint8_t;
    const bool yuv = s == id::YV24 || s == id::VUYA || s == id::AYUV || s == id::Y32F || s == id::W409 ||
                     s == id::W410 || s == id::W411 || s == id::W412 || s == id::W413 || s == id::W414 ||
                     s == id::W415 || s == id::W416;
    const pxc_xyz_flt_rows_t& rows = yuv ? v.yuv_flt.rows : v.rgb_flt.rows;
    const float scale = yuv ? v.yuv_flt.index_scale[0] : v.rgb_flt.index_scale[0];
    const pxc_yuv_to_rgb_vec_flt_t& m = v.yuv_flt.yuv_to_rgb;
    for (std::uint32_t row = 0; row < in.height; ++row) {
        for (std::uint32_t x = 0; x < n; ++x) {
            float c[3];  // R, G, B or Y, V, U as the source holds them
            const u8* px = in.row(0, row);
            const auto word = [&](std::size_t k) {
                std::uint16_t w;
                std::memcpy(&w, in.row(k, row) + 2 * std::size_t{x}, 2);
                return static_cast<float>(w);
            };
            const auto at = [&](std::size_t k) {
                float f;
                std::memcpy(&f, px + 16 * std::size_t{x} + 4 * k, 4);
                return f;
            };
            if (s == id::YV24) {
                c[0] = in.row(0, row)[x], c[1] = in.row(1, row)[x], c[2] = in.row(2, row)[x];
            } else if (s == id::VUYA) {
                c[0] = px[4 * x + 2], c[1] = px[4 * x], c[2] = px[4 * x + 1];
            } else if (s == id::AYUV) {
                c[0] = px[4 * x + 1], c[1] = px[4 * x + 3], c[2] = px[4 * x + 2];
            } else if (s == id::Y32F) {
                c[0] = at(2), c[1] = at(0), c[2] = at(1);
            } else if (s == id::B32F) {
                for (int k = 0; k < 3; ++k) {  // floats B, G, R to codes of the linear table
                    const float f = at(2 - static_cast<std::size_t>(k)) * 65535.0f;
                    c[k] = std::isnan(f) || f >= 65535.0f ? 65535.0f
                                                          : (f > 0.0f ? static_cast<float>(nearest_even(f)) : 0.0f);
                }
            } else {
                c[0] = word(0), c[1] = word(1), c[2] = word(2);
            }
            float rgb[3];
            if (yuv) {
                const float bias = s == id::Y32F ? 0.0f : m.chroma_bias_f[0];
                const float luma = c[0], cr = c[1] - bias, cb = c[2] - bias;
                rgb[0] = cr * m.r_cr[0] + luma;
                rgb[1] = (luma + cr * m.g_cr[0]) + cb * m.g_cb[0];
                rgb[2] = cb * m.b_cb[0] + luma;
            } else {
                std::copy(std::begin(c), std::end(c), rgb);
            }
            float light[3];
            for (int k = 0; k < 3; ++k) {
                light[k] = rows.linear_lut[xyz_model_index(rgb[k] * scale, 65536)];
            }
            std::uint32_t code[3];
            for (int k = 0; k < 3; ++k) {
                const float xyz = (light[0] * rows.coef[3 * k][0] + light[1] * rows.coef[3 * k + 1][0]) +
                                  light[2] * rows.coef[3 * k + 2][0];
                code[k] =
                    static_cast<std::uint32_t>(nearest_even(rows.encode_lut[xyz_model_index(xyz, xyz_encode_entries)]));
            }
            for (int k = 0; k < 3; ++k) {
                if (d == id::XYZ8) {
                    out.row(0, row)[3 * std::size_t{x} + k] = static_cast<u8>(code[k]);
                } else if (d == id::PLXYZ8) {
                    out.row(k, row)[x] = static_cast<u8>(code[k]);
                } else {
                    const auto w = static_cast<std::uint16_t>(code[k]);
                    std::memcpy(out.row(k, row) + 2 * std::size_t{x}, &w, 2);
                }
            }
        }
    }
}

}  // namespace quorvane::colour::testing
