// The shared tables of the XYZ conversions.
#include "colour/xyz_tables.h"

#include <algorithm>
#include <cmath>

namespace quorvane::colour {
namespace {

// Takes a companded value in 0 to 1 to linear light: 0.5 gives about 0.218 with the pure power and
// 0.214 with the sRGB curve. The float literals are widened on purpose of the arithmetic here;
// writing them as doubles can shift the last digits of table entries.
double rgb_linearise(float x, bool gamma22) {
    if (gamma22) {
        return std::pow(static_cast<double>(x), static_cast<double>(2.2f));
    }
    return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, static_cast<double>(2.4f));
}

// Reverses rgb_linearise, with exponents close to 1/2.2 and 1/2.4. The two sRGB segments meet near
// 0.0031308, where both give about 0.04045.
double rgb_encode(float x, bool gamma22) {
    if (gamma22) {
        return std::pow(static_cast<double>(x), static_cast<double>(0.45454544f));
    }
    return x <= 0.0031308f ? 12.92f * x
                           : 1.055 * std::pow(static_cast<double>(x), static_cast<double>(0.41666666f)) - 0.055;
}

}  // namespace

void xyz_decode_tables::build(std::uint32_t xyz_bits, float reference_white, bool pure_gamma, std::uint32_t lower,
                              std::uint32_t upper, std::uint32_t rgb_bits, bool to_unit_range) {
    // The emptiness test forces the first build even if the initial field values happen to equal
    // the request.
    if (bits == xyz_bits && reference == reference_white && gamma22 == pure_gamma && rgb_lower == lower &&
        rgb_upper == upper && normalised == to_unit_range && !decode.empty()) {
        return;
    }
    // Unbuilt until both tables are whole: a failed allocation leaves them to be built again.
    bits = 0;
    const float top = static_cast<float>((1u << xyz_bits) - 1);
    decode.resize(std::size_t{1} << xyz_bits);
    for (std::size_t i = 0; i < decode.size(); ++i) {
        // Linear light is scaled so that 65535 means 1.0, the unit in which `encode` is indexed.
        // Nothing is clamped here: with a reference white of 48 the top code gives about 71501, so
        // a decoded value can exceed the last index of `encode`.
        decode[i] = static_cast<float>(std::pow(static_cast<double>(static_cast<float>(i) / top), 2.6)) * 52.37f /
                    reference_white * 65535.0f;
    }
    const float scale = to_unit_range ? 1.0f : static_cast<float>((1u << rgb_bits) - 1);
    encode.resize(65536);
    for (std::size_t i = 0; i < encode.size(); ++i) {
        const float v = static_cast<float>(rgb_encode(static_cast<float>(i) / 65535.0f, pure_gamma)) * scale;
        // The limits are in output codes and the entries keep their fractions. With 10 bits and
        // limits 64 to 940, the last entry falls from 1023 to 940. Unit-range entries pass
        // unchanged when the limits are 0 and a code maximum.
        encode[i] = std::clamp(v, static_cast<float>(lower), static_cast<float>(upper));
    }
    bits = xyz_bits;
    reference = reference_white;
    gamma22 = pure_gamma;
    rgb_lower = lower;
    rgb_upper = upper;
    normalised = to_unit_range;
}

void xyz_tables::build(std::uint32_t code_bits, float reference_white, bool pure_gamma) {
    if (bits == code_bits && reference == reference_white && gamma22 == pure_gamma && !linear.empty()) {
        return;
    }
    const float code_maximum = static_cast<float>((1u << code_bits) - 1);
    linear.resize(65536);
    for (std::size_t i = 0; i < linear.size(); ++i) {
        linear[i] = static_cast<float>(rgb_linearise(static_cast<float>(i) / 65535.0f, pure_gamma)) * 65535.0f;
    }
    linear16.resize(256);
    for (std::size_t i = 0; i < linear16.size(); ++i) {
        const float x = static_cast<float>(rgb_linearise(static_cast<float>(i) / 255.0f, pure_gamma));
        // The offsets put 1.0 on 65535 rather than 65536, which would not fit 16 bits: 65536 - 1 +
        // 0.5 truncates to 65535. Zero gives -0.5, which truncates to zero.
        linear16[i] = static_cast<std::uint16_t>(std::clamp(std::trunc(x * 65536.0f - 1.0f + 0.5f), 0.0f, 65535.0f));
    }
    const float exponent = 1.0f / 2.6f;
    // Codes are limited to the maximum once here: a reference white above 48 cd/m2 would otherwise lift white's Z
    // past it.
    const auto dci = [&](std::size_t i, float base, float maximum) {
        const float x = static_cast<float>(i) / base * reference_white / 52.37f;
        // This inverts the 2.6 power of the decode tables. With 12-bit codes and a reference white
        // of 48, index 65535 gives x of about 0.9166 and a code near 3960.
        return std::min(static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(exponent))) * maximum,
                        maximum);
    };
    encode.resize(xyz_encode_entries);
    for (std::size_t i = 0; i < encode.size(); ++i) {
        encode[i] = dci(i, 65535.0f, code_maximum);
    }
    encode16.resize(xyz_encode_entries_fixed);
    for (std::size_t i = 0; i < encode16.size(); ++i) {
        // This table holds 8-bit codes whatever `code_bits` is, and index 32767 stands for 1.0. At
        // a reference white of 48 that index gives 246.6, rounded to 247.
        encode16[i] = static_cast<std::uint16_t>(std::floor(dci(i, 32767.0f, 255.0f) + 0.5f));
    }
    bits = code_bits;
    reference = reference_white;
    gamma22 = pure_gamma;
}

}  // namespace quorvane::colour
