#include "colour/hdr_transfer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "colour/colour_validation.h"
#include "colour/converter.h"
#include "colour/kernels/aux_kernels.h"
#include "frame_buffer.h"

namespace quorvane::colour {
namespace {

using testing::frame_buffer;

// SMPTE ST 2084 and BT.2100 HLG in double precision, written from the standards.
double model_pq_inverse_eotf(double luminance) {
    const double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128, c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32,
                 c3 = 2392.0 / 4096 * 32;
    const double y = std::pow(luminance / 10000.0, m1);
    return std::pow((c1 + c2 * y) / (1 + c3 * y), m2);
}
double model_hlg_oetf(double e) {
    const double a = 0.17883277, b = 1 - 4 * a, c = 0.5 - a * std::log(4 * a);
    return e <= 1.0 / 12 ? std::sqrt(3 * e) : a * std::log(12 * e - b) + c;
}

TEST(HdrTransfer, CurvesAgreeWithTheStandards) {
    for (double l : {0.0, 0.01, 1.0, 100.0, 1000.0, 4000.0, 10000.0}) {
        EXPECT_NEAR(pq_inverse_eotf(l / 10000.0), model_pq_inverse_eotf(l), 1e-9) << l;
    }
    for (double e : {0.0, 0.01, 1.0 / 12, 0.5, 1.0}) {
        EXPECT_NEAR(hlg_oetf(e), model_hlg_oetf(e), 1e-7) << e;
        EXPECT_NEAR(hlg_inverse_oetf(hlg_oetf(e)), e, 1e-7) << e;
    }
    EXPECT_NEAR(hlg_oetf(1.0), 1.0, 5e-8);
    EXPECT_DOUBLE_EQ(hlg_inverse_oetf(0.5), 0.25 / 3);
    pxc_luminance_range_t range = pxc_default_luminance_range;
    EXPECT_FLOAT_EQ(pxc_pq_eotf(range, 0.0), 0.0001f);
    EXPECT_FLOAT_EQ(pxc_pq_eotf(range, 1.0), 1000.0f);
    EXPECT_NEAR(pxc_pq_eotf(range, model_pq_inverse_eotf(100.0)), 100.0f, 0.01f);
}

TEST(HdrTransfer, SystemGamma) {
    pxc_luminance_range_t range = pxc_default_luminance_range;
    EXPECT_FALSE(pxc_hlg_system_gamma(range, 0.0001f, 1000.0f));
    EXPECT_TRUE(pxc_hlg_system_gamma(range, 0.0001f, 10000.0f));
    EXPECT_NEAR(range.gamma, 1.62f, 1e-5);
    EXPECT_TRUE(pxc_hlg_system_gamma(range, 0.0001f, 100.0f));
    EXPECT_NEAR(range.gamma, 0.78f, 1e-5);
}

TEST(HdrTransfer, ToneCurveAnchors) {
    pxc_luminance_range_t range = pxc_default_luminance_range;
    pxc_hlg_system_gamma(range, 0.0001f, 10000.0f);
    EXPECT_NEAR(sdr_tone(range, 0), 1475, 3);
    EXPECT_EQ(sdr_tone(range, 65535), 65535);
    // A source no brighter than the SDR display has no knee, and the curve stays finite and monotonic.
    pxc_hlg_system_gamma(range, 0.0001f, 80.0f);
    std::uint16_t previous = 0;
    for (std::uint32_t code = 0; code < 65536; code += 257) {
        const std::uint16_t v = sdr_tone(range, static_cast<std::uint16_t>(code));
        EXPECT_GE(v, previous);
        previous = v;
    }
}

void fill_grey(frame_buffer& f, std::uint32_t luma, std::uint32_t chroma) {
    for (std::size_t k = 0; k < f.planes.size(); ++k) {
        for (std::uint32_t y = 0; y < f.planes[k].rows; ++y) {
            std::uint8_t* row = f.picture_row(k, y);
            for (std::size_t x = 0; x < f.planes[k].row_bytes / 2; ++x) {
                const std::uint32_t v = k == 0 ? luma : chroma;
                row[2 * x] = static_cast<std::uint8_t>(v);
                row[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
            }
        }
    }
}

std::uint32_t word(frame_buffer& f, std::size_t k, std::uint32_t y, std::uint32_t x) {
    const std::uint8_t* row = f.picture_row(k, y);
    return row[2 * x] | (row[2 * x + 1] << 8);
}

struct hdr_case {
    std::int32_t source_transfer, destination_transfer;
    const char* destination;
    const char* source = "X010";
};

TEST(HdrTransfer, GreyStaysNeutralThroughEveryMode) {
    const hdr_case cases[] = {{16, 1, "X010"},  {16, 1, "I420"},         {16, 18, "X010"},
                              {18, 16, "X010"}, {16, 1, "X010", "P010"}, {16, 18, "X010", "P010"}};
    for (const hdr_case& c : cases) {
        pxc_master_t* master = pxc_create_for_decoder(nullptr);
        frame_buffer source(c.source, 32, 8), destination(c.destination, 32, 8);
        const int shift = std::string(c.source) == "P010" ? 6 : 0;
        fill_grey(source, 600u << shift, 512u << shift);
        pxc_frame_t s = source.frame(), d = destination.frame();
        s.colour.transfer_characteristics = c.source_transfer;
        d.colour.transfer_characteristics = c.destination_transfer;
        s.colour.colour_primaries = d.colour.colour_primaries = 9;
        s.colour.matrix_coefficients = d.colour.matrix_coefficients = 9;
        s.colour.signal_range = d.colour.signal_range = 2;
        s.colour.mastering_display_present = 1;
        s.colour.mastering_display.min_luminance = 50;
        s.colour.mastering_display.max_luminance = 10000000;
        pxc_settings_t settings{};
        ASSERT_EQ(pxc_convert_decoded_frame(master, &d, &s, &settings), 0) << c.destination_transfer;
        if (std::string(c.destination) == "X010") {
            EXPECT_NEAR(static_cast<int>(word(destination, 1, 0, 0)), 512, 1);
            EXPECT_NEAR(static_cast<int>(word(destination, 2, 0, 0)), 512, 1);
            EXPECT_GT(word(destination, 0, 0, 0), 64u);
            EXPECT_LT(word(destination, 0, 0, 0), 940u);
        } else {
            EXPECT_NEAR(destination.picture_row(1, 0)[0], 128, 1);
        }
        EXPECT_TRUE(destination.guards_intact());
        pxc_master_destroy(master);
    }
}

// The colorimetry cell of the kernel table is the HDR step of the converter: a 16-bit full-range 4:4:4 picture
// converted from PQ to SDR, to HLG and back, equals the cell's line at every level, wherever its planes lie.
TEST(HdrTransfer, ColorimetryCellIsTheConvertersHdrStep) {
    const std::int32_t modes[][2] = {{16, 1}, {16, 18}, {18, 16}};
    for (const auto& m : modes) {
        constexpr std::uint32_t w = 37, h = 2;
        frame_buffer source("X416", w, h), converted("X416", w, h);
        for (std::size_t k = 0; k < 3; ++k) {
            for (std::uint32_t y = 0; y < h; ++y) {
                for (std::uint32_t x = 0; x < w; ++x) {
                    const std::uint32_t v = (k * 20011 + y * 7919 + x * 1777) % 65536;
                    source.picture_row(k, y)[2 * x] = static_cast<std::uint8_t>(v);
                    source.picture_row(k, y)[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
                }
            }
        }
        pxc_frame_t s = source.frame(), d = converted.frame();
        s.colour.transfer_characteristics = m[0];
        d.colour.transfer_characteristics = m[1];
        s.colour.colour_primaries = d.colour.colour_primaries = 9;
        s.colour.matrix_coefficients = d.colour.matrix_coefficients = 9;
        s.colour.signal_range = d.colour.signal_range = pxc_range_full;
        pxc_master_t* master = pxc_create_for_decoder(nullptr);
        pxc_settings_t settings{};
        pxc_frame_t dc = d, sc = s;
        ASSERT_EQ(pxc_convert_decoded_frame(master, &dc, &sc, &settings), 0);
        pxc_master_destroy(master);

        pxc_colour_desc_derive(s.colour);
        pxc_colour_desc_derive(d.colour);
        pxc_step_limits limits{};
        limits.bits = 16;
        for (int k = 0; k < 4; ++k) {
            limits.limit_max[k] = limits.source_max[k] = 65535;
        }
        transfer_state state;
        pxc_colorimetry_params_t p{pxc_yuv_to_rgb_params(s.colour, d.colour, limits),
                                   pxc_rgb_to_yuv_params(d.colour, d.colour, limits), &state};
        const float weights[3] = {p.to_yuv.coef[0], 1.0f - p.to_yuv.coef[0] - p.to_yuv.coef[2], p.to_yuv.coef[2]};
        state.setup(0.0001f, 10000.0f, weights, static_cast<transfer_mode>(pxc_transfer_mode(m[0], m[1])));
        ASSERT_NE(pxc_aux_kernel(pxc_aux_column::colorimetry), nullptr);
        const pxc_kernel_cell_t& cell = pxc_kernel_table().aux(pxc_aux_column::colorimetry);
        for (int level = 0; level < pxc_kernel_level_count; ++level) {
            const auto kernel = reinterpret_cast<pxc_aux_row_fn>(cell.levels[level].groups[2].slots[0]);
            if (kernel == nullptr) {
                continue;
            }
            for (std::uint32_t y = 0; y < h; ++y) {
                // Planes Y, Cr, Cb: X416 stores Y, U, V.
                std::vector<std::uint16_t> in[3], out[3];
                for (int k = 0; k < 3; ++k) {
                    const std::size_t plane = k == 0 ? 0 : 3 - k;
                    in[k].resize(w), out[k].resize(w);
                    std::memcpy(in[k].data(), source.picture_row(plane, y), 2 * w);
                }
                const std::uint16_t* src[3] = {in[0].data(), in[1].data(), in[2].data()};
                std::uint16_t* dst[3] = {out[0].data(), out[1].data(), out[2].data()};
                kernel(dst, src, w, &p);
                std::uint16_t* same[3] = {in[0].data(), in[1].data(), in[2].data()};
                kernel(same, src, w, &p);  // in place
                for (int k = 0; k < 3; ++k) {
                    const std::size_t plane = k == 0 ? 0 : 3 - k;
                    for (std::uint32_t x = 0; x < w; ++x) {
                        ASSERT_EQ(out[k][x], word(converted, plane, y, x))
                            << m[0] << " > " << m[1] << ", level " << level << ", " << k << x;
                        ASSERT_EQ(in[k][x], out[k][x]);
                    }
                }
            }
        }
    }
}

// Degenerate mastering ranges fall back to the full range instead of producing NaN.
TEST(HdrTransfer, DegenerateRangesStayFinite) {
    transfer_state state;
    const float weights[3] = {0.2627f, 0.678f, 0.0593f};
    state.setup(100.0f, 100.0f, weights, transfer_mode::pq_to_sdr);
    EXPECT_GT(state.range().maximum, state.range().minimum);
    std::uint16_t r[2] = {0, 65535}, g[2] = {0, 65535}, b[2] = {0, 65535};
    state.apply(r, g, b, 2);
    EXPECT_LT(r[0], r[1]);
    state.setup(0.0f, 50.0f, weights, transfer_mode::hlg_to_pq);  // system gamma below 1
    std::uint16_t black[1] = {0};
    std::uint16_t black_g[1] = {0}, black_b[1] = {0};
    state.apply(black, black_g, black_b, 1);
    EXPECT_EQ(black[0], 0);
}

}  // namespace
}  // namespace quorvane::colour

namespace quorvane::colour {
namespace {

// A legal-range P010 surface is expanded to full range before the curves, so it tone-maps like its 10-bit twin.
TEST(HdrTransfer, P010SourcesMatchTheirTenBitTwins) {
    std::uint32_t luma[2];
    int i = 0;
    for (const char* code : {"X010", "P010"}) {
        pxc_master_t* master = pxc_create_for_decoder(nullptr);
        frame_buffer source(code, 32, 8), destination("X010", 32, 8);
        const int shift = std::string(code) == "P010" ? 6 : 0;
        fill_grey(source, 700u << shift, 512u << shift);
        pxc_frame_t s = source.frame(), d = destination.frame();
        s.colour.transfer_characteristics = 16;
        s.colour.signal_range = d.colour.signal_range = 2;
        pxc_settings_t settings{};
        ASSERT_EQ(pxc_convert_decoded_frame(master, &d, &s, &settings), 0);
        luma[i++] = word(destination, 0, 0, 0);
        pxc_master_destroy(master);
    }
    EXPECT_NEAR(static_cast<int>(luma[0]), static_cast<int>(luma[1]), 1);
}

}  // namespace
}  // namespace quorvane::colour
