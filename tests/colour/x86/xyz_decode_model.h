// The SIMD levels' way out of X'Y'Z', pixel by pixel, as the reference that the SIMD kernels of the cells out of
// X'Y'Z' are held to. The codes' light from the decode table (codes past its top read as the top entry), the D65 rows
// summed (X m0 + Y m1) + Z m2, the sum limited to 0 .. 65535 (NaN to 0) and rounded to an index of the encode table;
// then, by destination, the encoded R'G'B' rounded to codes, or on to YUV: the fixed-point way through the 8-bit
// codes and the scalar block's fixed-point matrix, the floating-point way from the unrounded floats. Every conversion
// to an integer rounds to nearest with ties to even; the portable kernels add one half and truncate instead. Packed
// destinations are written by the portable repack from the planar layout of their depth.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "../cell_kernel_call.h"
#include "../frame_buffer.h"
#include "colour/kernels/kernel_table.h"
#include "colour/maths/matrix_params.h"
#include "colour/maths/xyz_pixels.h"
#include "colour/plan/format_desc.h"
#include "float_matrix_model.h"

namespace quorvane::colour::testing {

// The encoded R'G'B' of one pixel's X'Y'Z' codes.
inline void xyz_decode_model_encoded(const pxc_xyz_rgb_simd_params_t& p, const std::uint32_t (&code)[3],
                                     float (&encoded)[3]) {
    float light[3];
    for (int c = 0; c < 3; ++c) {
        light[c] = p.decode_table[std::min(code[c], p.decode_top)];
    }
    for (int r = 0; r < 3; ++r) {
        const float v =
            (light[0] * p.matrix[3 * r][0] + light[1] * p.matrix[3 * r + 1][0]) + light[2] * p.matrix[3 * r + 2][0];
        const float limited = std::isnan(v) ? 0.0f : std::min(std::max(v, 0.0f), 65535.0f);
        encoded[r] = p.encode_table[nearest_even(limited)];
    }
}

// An integer code limited as a kernel limits it: the lower limit first, so the upper one wins where they cross.
inline std::int32_t xyz_model_limited(std::int32_t v, std::int32_t lower, std::int32_t upper) {
    return std::min(std::max(v, lower), upper);
}

// The lanes of a limit field: bytes for 8-bit outputs, 16-bit words for deeper ones.
inline std::int32_t xyz_model_field(const std::uint8_t (&field)[16], bool words) {
    return words ? field[0] | field[1] << 8 : field[0];
}

// Pixels [0, n) of every row of `out` from `in` (XYZ8, PLXYZ8 or PLXYZ9 .. PLXYZ16) into destination `d`: from the
// vector block that the SIMD kernel of the cell reads (`vector`: pxc_xyz_rgb_simd_params_t, or the fixed-point or
// floating-point X'Y'Z' to YUV form), and for the fixed-point way on to YUV the decoder's scalar matrix.
inline void xyz_decode_model(pxc_format_id s, pxc_format_id d, const xyz_decoder& decoder, const void* vector,
                             bool fixed, frame_buffer& out, frame_buffer& in, std::uint32_t n) {
    using id = pxc_format_id;
    const auto& front = *static_cast<const pxc_xyz_rgb_simd_params_t*>(vector);
    const auto& floating = static_cast<const pxc_xyz_yuv_flt_simd_params_t*>(vector)->yuv;
    pxc_format_desc_t dd;
    pxc_format_describe(dd, static_cast<std::uint32_t>(d), describe_role::destination, true);
    const bool yuv = dd.model == colour_model::yuv || d == id::Y32F;
    const bool deep = dd.bits[0] > 8 && d != id::Y32F && d != id::B32F;
    // Codes of 8-bit R'G'B' and YUV go into R24P and YV24 planes, deep R'G'B' into R30P-like planes, and the
    // portable repack of the cell from those takes them into the packed layouts.
    const id planar = d == id::DPX10 ? id::R30P : deep ? d : yuv ? id::YV24 : id::R24P;
    frame_buffer planes(pxc_format_fourcc(static_cast<std::uint32_t>(planar), false), in.width, in.height);
    const bool floats = d == id::B32F || d == id::Y32F;
    frame_buffer& target = floats || planar == d ? out : planes;
    for (std::uint32_t row = 0; row < in.height; ++row) {
        for (std::uint32_t x = 0; x < n; ++x) {
            std::uint32_t code[3];
            for (int c = 0; c < 3; ++c) {
                if (s == id::XYZ8) {
                    code[c] = in.row(0, row)[3 * std::size_t{x} + static_cast<std::size_t>(c)];
                } else if (s == id::PLXYZ8) {
                    code[c] = in.row(static_cast<std::size_t>(c), row)[x];
                } else {
                    std::uint16_t w;
                    std::memcpy(&w, in.row(static_cast<std::size_t>(c), row) + 2 * std::size_t{x}, 2);
                    code[c] = w;
                }
            }
            float e[3];
            xyz_decode_model_encoded(front, code, e);
            std::int32_t v[3];  // in plane order: R, G, B or Y, Cr, Cb
            float f[4];         // B32F: B, G, R, A; Y32F: V, U, Y, A
            if (d == id::B32F) {
                f[0] = e[2], f[1] = e[1], f[2] = e[0], f[3] = 1.0f;
            } else if (!yuv) {
                for (int k = 0; k < 3; ++k) {
                    v[k] = deep ? std::clamp(nearest_even(e[k]), 0, 65535) : std::clamp(nearest_even(e[k]), 0, 255);
                }
            } else if (fixed) {
                std::int32_t rgb[3];
                for (int k = 0; k < 3; ++k) {
                    rgb[k] = std::clamp(nearest_even(e[k]), 0, 255);
                }
                const yuv_sample c = rgb_to_yuv_fixed<false>(decoder.yuv, rgb[0], rgb[1], rgb[2]);
                v[0] = static_cast<std::int32_t>(c.y), v[1] = static_cast<std::int32_t>(c.cr),
                v[2] = static_cast<std::int32_t>(c.cb);
                // Y32F from the bytes, each times the float nearest 1 / 255.
                const float k = 1.0f / 255.0f;
                f[0] = std::min(std::max(static_cast<float>(v[1]) * k - 0.5f, -0.5f), 0.5f);
                f[1] = std::min(std::max(static_cast<float>(v[2]) * k - 0.5f, -0.5f), 0.5f);
                f[2] = std::min(std::max(static_cast<float>(v[0]) * k, 0.0f), 1.0f);
                f[3] = 1.0f;
            } else {
                const float scale = deep ? front.out_scale[0] : 1.0f;
                const float r = e[0] * scale, g = e[1] * scale, b = e[2] * scale;
                const float luma =
                    (r * floating.luma_weight[0][0] + g * floating.luma_weight[1][0]) + b * floating.luma_weight[2][0];
                const float cr = (r - luma) * floating.cr_scale[0], cb = (b - luma) * floating.cb_scale[0];
                const std::int32_t lower = xyz_model_field(floating.min, deep);
                const std::int32_t top = deep ? 65535 : 255;
                const std::int32_t luma_upper = top - xyz_model_field(floating.luma_gap, deep);
                const std::int32_t chroma_upper = top - xyz_model_field(floating.chroma_gap, deep);
                if (d == id::Y32F) {
                    f[0] = std::min(std::max(cr, -0.5f), 0.5f), f[1] = std::min(std::max(cb, -0.5f), 0.5f);
                    f[2] = std::min(std::max(luma, 0.0f), 1.0f), f[3] = 1.0f;
                } else if (deep) {
                    // Chroma rounded, then centred on the offset; the codes within 16 bits, then limited.
                    const auto offset = static_cast<std::int32_t>(floating.chroma_offset[0]);
                    const auto code_of = [&](std::int32_t c, std::int32_t upper) {
                        return c == INT32_MIN ? lower : xyz_model_limited(std::clamp(c, 0, 65535), lower, upper);
                    };
                    const auto centred = [&](float c) {
                        const std::int32_t i = nearest_even(c);
                        return i == INT32_MIN ? lower : code_of(i + offset, chroma_upper);
                    };
                    v[0] = code_of(nearest_even(luma), luma_upper), v[1] = centred(cr), v[2] = centred(cb);
                } else {
                    const auto code_of = [&](float c, std::int32_t upper) {
                        const std::int32_t i = nearest_even(c);
                        return i == INT32_MIN ? lower : xyz_model_limited(std::clamp(i, 0, 255), lower, upper);
                    };
                    v[0] = code_of(luma * 255.0f, luma_upper);
                    v[1] = code_of((cr + 0.5f) * 255.0f, chroma_upper);
                    v[2] = code_of((cb + 0.5f) * 255.0f, chroma_upper);
                }
            }
            if (floats) {
                std::memcpy(out.row(0, row) + 16 * std::size_t{x}, f, sizeof f);
                continue;
            }
            for (std::size_t k = 0; k < 3; ++k) {
                if (planar == id::R24P || planar == id::YV24) {
                    target.row(k, row)[x] = static_cast<std::uint8_t>(v[k]);
                } else {
                    const auto w = static_cast<std::uint16_t>(v[k]);
                    std::memcpy(target.row(k, row) + 2 * std::size_t{x}, &w, 2);
                }
            }
        }
    }
    if (&target == &planes) {
        run_cell_kernel_rows(pair_cell_kernel(planar, d, 0, pxc_kernel_group::C), out, planes, nullptr,
                             static_cast<int>(n));
    }
}

}  // namespace quorvane::colour::testing
