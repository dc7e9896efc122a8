// The SIMD kernels of the colorimetry cell (the HDR step). At the SIMD levels all but the last max(n mod 8, 4)
// pixels of a line go through single-precision matrices and the level's transfer line, the rest through the
// portable kernel; a scalar statement of those matrices makes the expected line, which must agree exactly. Against
// the portable kernel, PQ <-> HLG is compared in linear light: near black the 20-bit tables map one table step onto
// many output codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "colour/kernels/aux_kernels.h"
#include "colour/kernels/kernel_table.h"
#include "colour/maths/colour_maths.h"
#include "colour/maths/hdr_transfer.h"
#include "colour/maths/matrix_params.h"
#include "colour/plan/colour_validation.h"

namespace quorvane::colour {
namespace {

// BT.2100 in double precision, written from the standard.
constexpr double pq_m1 = 2610.0 / 16384, pq_m2 = 2523.0 / 4096 * 128, pq_c1 = 3424.0 / 4096, pq_c2 = 2413.0 / 4096 * 32,
                 pq_c3 = 2392.0 / 4096 * 32;
double pq_light(double signal) {  // cd/m2
    const double v = std::pow(std::clamp(signal, 0.0, 1.0), 1 / pq_m2);
    return 10000.0 * std::pow(std::max(v - pq_c1, 0.0) / (pq_c2 - pq_c3 * v), 1 / pq_m1);
}
double hlg_scene(double signal) {
    const double a = 0.17883277, b = 1 - 4 * a, c = 0.5 - a * std::log(4 * a);
    signal = std::clamp(signal, 0.0, 1.0);
    return signal <= 0.5 ? signal * signal / 3 : (std::exp((signal - c) / a) + b) / 12;
}

// Full-range BT.2020 Y, Cr, Cb codes back to the non-linear R', G', B' signals.
void to_rgb(const std::uint16_t (&yuv)[3], double (&rgb)[3]) {
    const double kr = 0.2627, kb = 0.0593, kg = 1 - kr - kb;
    const double y = yuv[0] / 65535.0, cr = (yuv[1] - 32768) / 65535.0, cb = (yuv[2] - 32768) / 65535.0;
    rgb[0] = y + 2 * (1 - kr) * cr;
    rgb[2] = y + 2 * (1 - kb) * cb;
    rgb[1] = (y - kr * rgb[0] - kb * rgb[2]) / kg;
}

// a * b + c, fused at the AVX2 level. Not every C library's fmaf rounds once, so the fused form is taken in double:
// the product of two floats is exact there, and the sum's second rounding differs from one only on the rarest ties.
float mul_add(bool fused, float a, float b, float c) {
    return fused ? static_cast<float>(static_cast<double>(a) * b + c) : a * b + c;
}

// Rounded to nearest (ties to even), within lo..hi.
std::int32_t rounded(float v, float lo, float hi) {
    return static_cast<std::int32_t>(std::nearbyint(std::clamp(v, lo, hi)));
}

// The SIMD levels' line: Y, Cr, Cb to R', G', B' in single precision with the source's matrix, the level's transfer
// line, then back with the destination's, the chroma rounded before its offset of 32768; the tail of
// max(n mod 8, 4) pixels by the portable kernel.
void simd_model(const pxc_colorimetry_params_t& p, int level, pxc_aux_row_fn portable, std::uint16_t* const (&out)[3],
                const std::uint16_t* const (&in)[3], std::uint32_t n) {
    const bool fused = level == 3;
    const std::uint32_t tail = std::max(n % 8, 4u), main = n > tail ? n - tail : 0;
    const float* m = p.to_rgb.coef;
    for (std::uint32_t x = 0; x < main; ++x) {
        const float y = in[0][x], cr = in[1][x] - p.to_rgb.chroma_offset, cb = in[2][x] - p.to_rgb.chroma_offset;
        out[0][x] = static_cast<std::uint16_t>(rounded(mul_add(fused, cr, m[0], y), 0, 65535));
        out[1][x] =
            static_cast<std::uint16_t>(rounded(mul_add(fused, cr, m[2], mul_add(fused, cb, m[1], y)), 0, 65535));
        out[2][x] = static_cast<std::uint16_t>(rounded(mul_add(fused, cb, m[3], y), 0, 65535));
    }
    p.state->apply(level, out, main);
    const float* w = p.to_yuv.coef;
    const auto offset = static_cast<std::int32_t>(p.to_yuv.chroma_offset);
    for (std::uint32_t x = 0; x < main; ++x) {
        const float r = out[0][x], g = out[1][x], b = out[2][x];
        const float y = mul_add(fused, b, w[2], mul_add(fused, g, w[1], r * w[0]));
        out[0][x] = static_cast<std::uint16_t>(rounded(y, 0, 65535));
        out[1][x] = static_cast<std::uint16_t>(rounded((r - y) * w[4], -32768, 32767) + offset);
        out[2][x] = static_cast<std::uint16_t>(rounded((b - y) * w[3], -32768, 32767) + offset);
    }
    std::uint16_t* rest[3] = {out[0] + main, out[1] + main, out[2] + main};
    const std::uint16_t* from[3] = {in[0] + main, in[1] + main, in[2] + main};
    portable(rest, from, static_cast<std::int32_t>(n - main), &p);
}

struct mode_case {
    std::int32_t source_transfer, destination_transfer;
};

TEST(SimdCells, ColorimetryKernelsMatchPortable) {
    const auto& cell = pxc_kernel_table().aux<pxc_aux_row_fn>(pxc_aux_column::colorimetry);
    const pxc_aux_row_fn portable = cell.kernel(0, pxc_kernel_group::C);
    ASSERT_NE(portable, nullptr);
    for (const mode_case m : {mode_case{16, 1}, mode_case{16, 18}, mode_case{18, 16}}) {
        pxc_colour_desc_t s{}, d{};
        s.transfer_characteristics = m.source_transfer;
        d.transfer_characteristics = m.destination_transfer;
        s.colour_primaries = d.colour_primaries = 9;
        s.matrix_coefficients = d.matrix_coefficients = 9;
        s.signal_range = d.signal_range = pxc_range_full;
        pxc_colour_desc_derive(s);
        pxc_colour_desc_derive(d);
        pxc_step_limits limits{};
        limits.bits = 16;
        for (int k = 0; k < 4; ++k) {
            limits.limit_max[k] = limits.source_max[k] = 65535;
        }
        transfer_state state;
        const pxc_colorimetry_params_t p{pxc_yuv_to_rgb_params(s, d, limits), pxc_rgb_to_yuv_params(d, d, limits),
                                         &state};
        const float weights[3] = {p.to_yuv.coef[0], 1.0f - p.to_yuv.coef[0] - p.to_yuv.coef[2], p.to_yuv.coef[2]};
        const auto mode = static_cast<transfer_mode>(pxc_transfer_mode(m.source_transfer, m.destination_transfer));
        state.setup(0.0001f, 1000.0f, weights, mode);
        const double span = state.range().span, gamma = state.range().gamma;
        // The sum of what each side may differ from BT.2100 (see the transfer lines' own test): 0.4 % of the light,
        // the range minimum and three steps of the value table for PQ output; for HLG output the scene light of the
        // range minimum and of a pure blue whose luma is half a step of its table.
        const double dark = mode == transfer_mode::hlg_to_pq ? state.range().minimum + 3 * span / 1048575
                                                             : std::pow(state.range().minimum / span, 1 / gamma) +
                                                                   1.5 * std::pow(0.5 / 1048575, 1 / gamma) / 0.0593;
        const auto light = [&](double signal) {
            return mode == transfer_mode::hlg_to_pq ? pq_light(signal) : hlg_scene(signal);
        };
        std::uint32_t random = 77;
        for (int level = 1; level < pxc_kernel_level_count; ++level) {
            const pxc_aux_row_fn simd = cell.kernel(level, pxc_kernel_group::C);
            if (simd == nullptr) {
                continue;
            }
            for (const std::uint32_t n : {1u, 4u, 7u, 8u, 12u, 13u, 16u, 37u, 300u}) {
                const std::string where = std::to_string(m.source_transfer) + " > " +
                                          std::to_string(m.destination_transfer) + ", level " + std::to_string(level) +
                                          ", " + std::to_string(n) + " pixels";
                // Rows of exactly n samples on the heap: grey, black, white and random codes.
                std::vector<std::uint16_t> in[3], want[3], got[3], model[3];
                for (int k = 0; k < 3; ++k) {
                    in[k].resize(n);
                    for (std::uint32_t x = 0; x < n; ++x) {
                        random = random * 1103515245u + 12345u;
                        in[k][x] = static_cast<std::uint16_t>(x % 5 == 0   ? (k == 0 ? 0 : 32768)
                                                              : x % 5 == 1 ? (k == 0 ? 65535 : 32768)
                                                                           : random >> 16);
                    }
                    want[k].resize(n), got[k].resize(n), model[k].resize(n);
                }
                const std::uint16_t* source[3] = {in[0].data(), in[1].data(), in[2].data()};
                std::uint16_t* to_want[3] = {want[0].data(), want[1].data(), want[2].data()};
                std::uint16_t* to_got[3] = {got[0].data(), got[1].data(), got[2].data()};
                std::uint16_t* const to_model[3] = {model[0].data(), model[1].data(), model[2].data()};
                const std::uint16_t* const model_source[3] = {in[0].data(), in[1].data(), in[2].data()};
                simd_model(p, level, portable, to_model, model_source, n);
                portable(to_want, source, static_cast<std::int32_t>(n), &p);
                simd(to_got, source, static_cast<std::int32_t>(n), &p);
                std::vector<std::uint16_t> same[3] = {in[0], in[1], in[2]};
                std::uint16_t* in_place[3] = {same[0].data(), same[1].data(), same[2].data()};
                simd(in_place, in_place, static_cast<std::int32_t>(n), &p);
                for (std::uint32_t x = 0; x < n; ++x) {
                    const std::uint16_t a[3] = {want[0][x], want[1][x], want[2][x]};
                    const std::uint16_t b[3] = {got[0][x], got[1][x], got[2][x]};
                    for (int k = 0; k < 3; ++k) {
                        ASSERT_EQ(got[k][x], model[k][x]) << where << ", pixel " << x << ", component " << k;
                        ASSERT_EQ(same[k][x], got[k][x]) << where << ", in place";
                    }
                    if (mode == transfer_mode::pq_to_sdr) {
                        continue;
                    }
                    double rgb_want[3], rgb_got[3];
                    to_rgb(a, rgb_want);
                    to_rgb(b, rgb_got);
                    for (int k = 0; k < 3; ++k) {
                        const double l_want = light(rgb_want[k]), l_got = light(rgb_got[k]);
                        ASSERT_LE(std::abs(l_got - l_want), 0.008 * std::max(l_want, l_got) + 2 * dark)
                            << where << ", pixel " << x << ", component " << k;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace quorvane::colour
