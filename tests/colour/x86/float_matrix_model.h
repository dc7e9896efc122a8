// The SIMD levels' floating-point YUV to RGB arithmetic, pixel by pixel, as the reference that the group-B kernels of
// the YUV to RGB cells are held to: G summed as (Y g_y + Cr' g_cr) + Cb' g_cb, each value converted to an integer
// to nearest with ties to even (a value that no 32-bit integer holds gives the most negative one, as the processor's
// conversion does), saturated and limited as integers; B32F limited in single precision and divided by 255. The
// portable kernels add one half and truncate instead, so the two differ where a value lies on a half.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "../frame_buffer.h"
#include "colour/kernels/kernel_table.h"
#include "colour/maths/matrix_params.h"

namespace quorvane::colour::testing {

inline std::int32_t nearest_even(float v) {
    return std::fabs(v) < 2147483648.0f ? static_cast<std::int32_t>(std::nearbyint(v)) : INT32_MIN;
}

// Pixels [0, n) of every row of `out` from `in`, by the block's vector form: the cells from YV24, AYUV and VUYA
// into 8-bit RGB and B32F, and from W409 .. W416 into planar RGB and DPX10.
inline void float_matrix_model(pxc_format_id s, pxc_format_id d, const pxc_yuv_to_rgb_vec_flt_t& p, frame_buffer& out,
                               frame_buffer& in, std::uint32_t n) {
    using id = pxc_format_id;
    using u8 = std::uint8_t;
    const bool deep = !(s == id::YV24 || s == id::AYUV || s == id::VUYA);
    const std::int32_t top = deep ? 65535 : 255;
    const auto limit = [&](std::int32_t v) { return std::clamp(v, 0, top); };
    const std::int32_t lo = limit(p.clip_lo[0]), hi = top - limit(p.clip_hi_gap[0]);
    for (std::uint32_t row = 0; row < in.height; ++row) {
        for (std::uint32_t x = 0; x < n; ++x) {
            std::uint32_t c[4] = {};  // Y, Cr, Cb, A
            const auto word = [&](std::size_t k) {
                std::uint16_t w;
                std::memcpy(&w, in.row(k, row) + 2 * std::size_t{x}, 2);
                return w;
            };
            const u8* px = in.row(0, row) + 4 * std::size_t{x};
            if (s == id::YV24) {
                c[0] = in.row(0, row)[x], c[1] = in.row(1, row)[x], c[2] = in.row(2, row)[x];
            } else if (s == id::AYUV) {
                c[0] = px[1], c[1] = px[3], c[2] = px[2], c[3] = px[0];
            } else if (s == id::VUYA) {
                c[0] = px[2], c[1] = px[0], c[2] = px[1], c[3] = px[3];
            } else {
                c[0] = word(0), c[1] = word(1), c[2] = word(2);
            }
            const float y = static_cast<float>(c[0]);
            const float cr = deep ? static_cast<float>(c[1]) - p.chroma_bias_f[0] : static_cast<float>(c[1] - 128.0f);
            const float cb = deep ? static_cast<float>(c[2]) - p.chroma_bias_f[0] : static_cast<float>(c[2] - 128.0f);
            const float r_cr = cr * p.r_cr[0], g_y = y * p.g_y[0], g_cr = cr * p.g_cr[0], g_cb = cb * p.g_cb[0];
            const float b_cb = cb * p.b_cb[0];
            const float rgb[3] = {r_cr + y, (g_y + g_cr) + g_cb, b_cb + y};
            if (d == id::B32F) {
                float f[4];
                for (int k = 0; k < 3; ++k) {
                    const float v = std::isnan(rgb[k]) ? p.clip_lo_f[0] : std::max(rgb[k], p.clip_lo_f[0]);
                    f[2 - k] = std::min(v, p.clip_hi_f[0]) / 255.0f;
                }
                f[3] = 1.0f;
                std::memcpy(out.row(0, row) + 16 * std::size_t{x}, f, 16);
                continue;
            }
            std::int32_t code[3];
            for (int k = 0; k < 3; ++k) {
                const std::int32_t i = nearest_even(rgb[k]);
                const std::int32_t saturated = deep ? std::clamp(i, 0, 65535) : std::clamp(i, -32768, 32767);
                code[k] = std::min(std::max(saturated, lo), hi);
            }
            const auto [r, g, b] = code;
            u8* o = out.row(0, row);
            const auto put16 = [](u8* at, std::uint32_t v) {
                const auto w = static_cast<std::uint16_t>(v);
                std::memcpy(at, &w, 2);
            };
            const u8 alpha = s == id::YV24 ? u8{255} : static_cast<u8>(c[3]);
            switch (d) {
                case id::BGRA:
                    o[4 * x] = u8(b), o[4 * x + 1] = u8(g), o[4 * x + 2] = u8(r), o[4 * x + 3] = alpha;
                    break;
                case id::BGR4:
                    o[4 * x] = u8(b), o[4 * x + 1] = u8(g), o[4 * x + 2] = u8(r), o[4 * x + 3] = 0;
                    break;
                case id::RGBA:
                    o[4 * x] = u8(r), o[4 * x + 1] = u8(g), o[4 * x + 2] = u8(b), o[4 * x + 3] = 255;
                    break;
                case id::ARGB:
                    o[4 * x] = alpha, o[4 * x + 1] = u8(r), o[4 * x + 2] = u8(g), o[4 * x + 3] = u8(b);
                    break;
                case id::RGB3:
                    o[3 * x] = u8(r), o[3 * x + 1] = u8(g), o[3 * x + 2] = u8(b);
                    break;
                case id::BGR3:
                    o[3 * x] = u8(b), o[3 * x + 1] = u8(g), o[3 * x + 2] = u8(r);
                    break;
                case id::R555:
                    put16(o + 2 * x, (r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
                    break;
                case id::R565:
                    put16(o + 2 * x, (r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
                    break;
                case id::R24P:
                    out.row(0, row)[x] = u8(r), out.row(1, row)[x] = u8(g), out.row(2, row)[x] = u8(b);
                    break;
                case id::DPX10: {
                    const std::uint32_t w = (std::uint32_t(b) & 1023) << 22 | (std::uint32_t(g) & 1023) << 12 |
                                            (std::uint32_t(r) & 1023) << 2;
                    const u8 bytes[4] = {u8(w >> 24), u8(w >> 16), u8(w >> 8), u8(w)};
                    std::memcpy(o + 4 * x, bytes, 4);
                    break;
                }
                default:  // planar 16-bit RGB
                    for (int k = 0; k < 3; ++k) {
                        put16(out.row(k, row) + 2 * std::size_t{x}, static_cast<std::uint32_t>(code[k]));
                    }
            }
        }
    }
}

}  // namespace quorvane::colour::testing
