// The curve tables of the X'Y'Z' conversions against the published curves, evaluated here in double precision.
#include "colour/maths/transfer_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quorvane::colour {
namespace {

double srgb_decode(double x) {
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}
double srgb_encode(double x) {
    return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
}

TEST(TransferTables, RgbCurvesFollowSrgbAndGammaTwoPointTwo) {
    for (const bool gamma22 : {false, true}) {
        std::vector<float> decode(4096), encode(4096);
        pxc_build_gamma_decode_table(decode, gamma22);
        pxc_build_gamma_encode_table(encode, 16.0f, 235.0f, gamma22, 255.0f);
        for (std::size_t i = 0; i < decode.size(); ++i) {
            const double x = static_cast<double>(i) / 4095.0;
            const double linear = gamma22 ? std::pow(x, 2.2) : srgb_decode(x);
            const double code = 255.0 * (gamma22 ? std::pow(x, 1 / 2.2) : srgb_encode(x));
            EXPECT_NEAR(decode[i], linear, 2e-6 + linear * 1e-6) << i;
            EXPECT_NEAR(encode[i], std::clamp(code, 16.0, 235.0), 1e-4) << i;
        }
    }
    // On a grid of 10,000 steps entry 405 is x = 0.0405, just past the knee at 0.04045.
    std::vector<float> decode(10001);
    pxc_build_gamma_decode_table(decode, false);
    EXPECT_NEAR(decode[404], 0.0404 / 12.92, 1e-8);
    EXPECT_NEAR(decode[405], std::pow((0.0405 + 0.055) / 1.055, 2.4), 1e-8);
}

TEST(TransferTables, DigitalCinemaEncodingRunsPastItsNominalRange) {
    EXPECT_EQ(pxc_dci_encode_count(4096), 4468u);
    EXPECT_EQ(pxc_dci_encode_count(65536), 71502u);
    EXPECT_EQ(pxc_dci_encode_count(0), 0u);
    std::vector<float> codes(pxc_dci_encode_count(4096));
    std::vector<std::uint16_t> rounded(codes.size());
    pxc_build_dci_encode_table(codes, rounded, 4096, 48.0f, 4095.0f);
    // Linear white of a 48 cd/m2 reference: (48 / 52.37)^(1 / 2.6) of the scale.
    EXPECT_NEAR(codes[4095], std::pow(48.0 / 52.37, 1 / 2.6) * 4095.0, 1e-2);
    EXPECT_EQ(rounded[4095], static_cast<std::uint16_t>(std::floor(codes[4095] + 0.5f)));
    // The table ends where the encoding of a 48 cd/m2 reference reaches the scale; a brighter reference would pass
    // it there and is held at the scale.
    EXPECT_NEAR(codes.back(), 4095.0f, 0.5f);
    pxc_build_dci_encode_table(codes, rounded, 4096, 53.0f, 4095.0f);
    for (std::size_t i = 1; i < codes.size(); ++i) {
        EXPECT_LE(codes[i], 4095.0f);
        EXPECT_GE(codes[i], codes[i - 1]);
    }
    std::vector<float> decode(4096);
    pxc_build_dci_decode_table(decode, 48.0f);
    EXPECT_NEAR(decode[4095], 52.37 / 48.0 * 65535.0, 1e-1);
    EXPECT_NEAR(decode[2048], std::pow(2048.0 / 4095.0, 2.6) * 52.37 / 48.0 * 65535.0, 1e-1);
}

}  // namespace
}  // namespace quorvane::colour
