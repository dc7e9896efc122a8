// The shared tables of the XYZ conversions.
#include "colour/maths/xyz_tables.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "colour/maths/transfer_tables.h"

namespace quorvane::colour {

void xyz_decode_tables::build(std::uint32_t xyz_bits, float reference_white, bool pure_gamma, std::uint32_t lower,
                              std::uint32_t upper, std::uint32_t rgb_bits, bool to_unit_range) {
    if (bits == xyz_bits && reference == reference_white && gamma22 == pure_gamma && rgb_lower == lower &&
        rgb_upper == upper && normalised == to_unit_range && !decode.empty()) {
        return;
    }
    // Unbuilt until both tables are whole: a failed allocation leaves them to be built again.
    bits = 0;
    decode.resize(std::size_t{1} << xyz_bits);
    pxc_build_dci_decode_table(decode, reference_white);
    const float scale = to_unit_range ? 1.0f : static_cast<float>((1u << rgb_bits) - 1);
    encode.resize(xyz_index_entries);
    pxc_build_gamma_encode_table(encode, static_cast<float>(lower), static_cast<float>(upper), pure_gamma, scale);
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
    linear.resize(xyz_index_entries);
    pxc_build_gamma_decode_table(linear, pure_gamma);
    for (float& v : linear) {
        v *= 65535.0f;
    }
    std::array<float, 256> linear8;
    pxc_build_gamma_decode_table(linear8, pure_gamma);
    linear16.resize(linear8.size());
    for (std::size_t i = 0; i < linear8.size(); ++i) {
        linear16[i] =
            static_cast<std::uint16_t>(std::clamp(std::trunc(linear8[i] * 65536.0f - 1.0f + 0.5f), 0.0f, 65535.0f));
    }
    encode.resize(xyz_encode_entries);
    pxc_build_dci_encode_table(encode, {}, 65536, reference_white, code_maximum);
    encode16.resize(xyz_encode_entries_fixed);
    pxc_build_dci_encode_table({}, encode16, 32768, reference_white, 255.0f);
    bits = code_bits;
    reference = reference_white;
    gamma22 = pure_gamma;
}

}  // namespace quorvane::colour
