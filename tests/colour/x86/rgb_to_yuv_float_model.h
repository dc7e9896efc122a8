// The SIMD levels' floating-point RGB to YUV arithmetic, pixel by pixel, as the reference that the group-B kernels of
// the cells from deep planar RGB, DPX10 and B32F are held to: B32F components to 8-bit codes by 255 f to nearest even
// (NaN to 0), Y' = (R w_r + G w_g) + B w_b, Cr' = (R - Y') s_r and Cb' = (B - Y') s_b, each to nearest even, the
// chroma offset added, saturated and limited, the lower limit first. The portable kernels add one half and truncate.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "../frame_buffer.h"
#include "colour/kernels/kernel_table.h"
#include "colour/maths/matrix_params.h"
#include "float_matrix_model.h"

namespace quorvane::colour::testing {

inline bool rgb_to_yuv_float_model_covers(pxc_format_id s) {
    using id = pxc_format_id;
    const pxc_format_id deep[] = {id::R27P, id::R30P, id::R33P, id::R36P,  id::R39P,
                                  id::R42P, id::R45P, id::R48P, id::DPX10, id::B32F};
    return std::find(std::begin(deep), std::end(deep), s) != std::end(deep);
}

// Pixels [0, n) of every row of `out` (YV24 or W409 .. W416, planes Y, V, U) from `in`.
inline void rgb_to_yuv_float_model(pxc_format_id s, const pxc_rgb_to_yuv_vec_flt_t& p, frame_buffer& out,
                                   frame_buffer& in, std::uint32_t n) {
    using id = pxc_format_id;
    const bool wide = s != id::B32F;
    const std::int32_t top = wide ? 65535 : 255, offset = wide ? static_cast<std::int32_t>(p.chroma_offset[0]) : 128;
    const auto code_of = [&](const std::uint8_t* field) {
        return wide ? static_cast<std::int32_t>(field[0] | field[1] << 8) : std::int32_t{field[0]};
    };
    const std::int32_t lo = code_of(p.min), luma_hi = top - code_of(p.luma_gap),
                       chroma_hi = top - code_of(p.chroma_gap);
    for (std::uint32_t row = 0; row < in.height; ++row) {
        for (std::uint32_t x = 0; x < n; ++x) {
            std::int32_t c[3];  // R, G, B
            if (s == id::B32F) {
                for (int k = 0; k < 3; ++k) {
                    float f;
                    std::memcpy(&f, in.row(0, row) + 16 * std::size_t{x} + 4 * (2 - k), 4);
                    c[k] = std::clamp(nearest_even(f * 255.0f), 0, 255);
                }
            } else if (s == id::DPX10) {
                const std::uint8_t* q = in.row(0, row) + 4 * std::size_t{x};
                const std::uint32_t w = std::uint32_t{q[0]} << 24 | std::uint32_t{q[1]} << 16 | q[2] << 8 | q[3];
                c[0] = (w >> 2) & 1023, c[1] = (w >> 12) & 1023, c[2] = (w >> 22) & 1023;
            } else {
                for (int k = 0; k < 3; ++k) {
                    std::uint16_t v;
                    std::memcpy(&v, in.row(k, row) + 2 * std::size_t{x}, 2);
                    c[k] = v;
                }
            }
            const float r = static_cast<float>(c[0]), g = static_cast<float>(c[1]), b = static_cast<float>(c[2]);
            const float y = (r * p.luma_weight[0][0] + g * p.luma_weight[1][0]) + b * p.luma_weight[2][0];
            const auto limit = [&](std::int32_t v, std::int32_t hi) {
                return std::min(std::max(std::clamp(v, 0, top), lo), hi);
            };
            const auto chroma = [&](float v) {
                const std::int32_t i = nearest_even(v);
                return i == INT32_MIN ? lo : limit(i + offset, chroma_hi);
            };
            const std::int32_t yuv[3] = {nearest_even(y) == INT32_MIN ? lo : limit(nearest_even(y), luma_hi),
                                         chroma((r - y) * p.cr_scale[0]), chroma((b - y) * p.cb_scale[0])};
            for (int k = 0; k < 3; ++k) {
                if (wide) {
                    const auto w = static_cast<std::uint16_t>(yuv[k]);
                    std::memcpy(out.row(k, row) + 2 * std::size_t{x}, &w, 2);
                } else {
                    out.row(k, row)[x] = static_cast<std::uint8_t>(yuv[k]);
                }
            }
        }
    }
}

}  // namespace quorvane::colour::testing
