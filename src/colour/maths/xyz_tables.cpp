// The shared tables of the XYZ conversions.
#include "colour/maths/xyz_tables.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>

#include "colour/maths/transfer_tables.h"

namespace quorvane::colour {

void xyz_decode_tables::build(std::uint32_t xyz_bits, float reference_white, bool pure_gamma, std::uint32_t lower,
                              std::uint32_t upper, std::uint32_t rgb_bits, bool to_unit_range) {
    if (bits == xyz_bits && reference == reference_white && gamma22 == pure_gamma && rgb_lower == lower &&
        rgb_upper == upper && rgb_depth == rgb_bits && normalised == to_unit_range && !decode.empty()) {
        return;
    }
    // Unbuilt until both tables are whole: a failed allocation leaves them to be built again.
    bits = 0;
    decode.resize(std::size_t{1} << xyz_bits);
    pxc_build_dci_decode_table(decode, reference_white);
    const auto top = static_cast<float>((1u << rgb_bits) - 1);
    // In the unit range the limits of the codes become the same fractions of the top code.
    const float scale = to_unit_range ? 1.0f : top;
    const float unit = to_unit_range ? top : 1.0f;
    encode.resize(xyz_index_entries);
    pxc_build_gamma_encode_table(encode, static_cast<float>(lower) / unit, static_cast<float>(upper) / unit, pure_gamma,
                                 scale);
    bits = xyz_bits;
    reference = reference_white;
    gamma22 = pure_gamma;
    rgb_lower = lower;
    rgb_upper = upper;
    rgb_depth = rgb_bits;
    normalised = to_unit_range;
}

void xyz_tables::build(std::uint32_t code_bits, float reference_white, bool pure_gamma) {
    if (bits == code_bits && reference == reference_white && gamma22 == pure_gamma && !linear.empty()) {
        return;
    }
    // Unbuilt until every table is whole: a failed allocation leaves them to be built again.
    bits = 0;
    const float code_maximum = static_cast<float>((1u << code_bits) - 1);
    // The fixed-point way reads the light of each code of the depth, taken from the curve at code / (2^bits - 1)
    // before the floating-point table takes its 65536 points in the same storage.
    const std::size_t codes = std::size_t{1} << code_bits;
    linear.resize(xyz_index_entries);
    const std::span<float> curve(linear.data(), codes);
    pxc_build_gamma_decode_table(curve, pure_gamma);
    linear16.resize(code_bits > 8 ? xyz_index_entries : codes);
    for (std::size_t i = 0; i < codes; ++i) {
        linear16[i] =
            static_cast<std::uint16_t>(std::clamp(std::trunc(curve[i] * 65536.0f - 1.0f + 0.5f), 0.0f, 65535.0f));
    }
    // A host's 16-bit word may hold more than the depth: such words read as the top code.
    std::fill(linear16.begin() + static_cast<std::ptrdiff_t>(codes), linear16.end(), linear16[codes - 1]);
    // The floating-point way from deep R'G'B' reads the same points of the curve, so that every code has its own
    // light rather than that of the nearest of 65536 points.
    code_linear.clear();
    if (code_bits > 8 && codes != linear.size()) {
        code_linear.resize(xyz_index_entries);
        for (std::size_t i = 0; i < codes; ++i) {
            code_linear[i] = curve[i] * 65535.0f;
        }
        std::fill(code_linear.begin() + static_cast<std::ptrdiff_t>(codes), code_linear.end(), code_linear[codes - 1]);
    }
    if (codes != linear.size()) {
        pxc_build_gamma_decode_table(linear, pure_gamma);
    }
    for (float& v : linear) {
        v *= 65535.0f;
    }
    encode.resize(xyz_encode_entries);
    pxc_build_dci_encode_table(encode, {}, 65536, reference_white, code_maximum);
    encode16.resize(xyz_encode_entries_fixed);
    pxc_build_dci_encode_table({}, encode16, 32768, reference_white, code_maximum);
    bits = code_bits;
    reference = reference_white;
    gamma22 = pure_gamma;
}

}  // namespace quorvane::colour
