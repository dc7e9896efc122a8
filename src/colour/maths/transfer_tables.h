// The curve tables of the X'Y'Z' conversions: the RGB transfer curve (sRGB, IEC 61966-2-1, or a pure gamma of 2.2)
// in both directions, and the SMPTE ST 428-1 digital-cinema encoding X' = (X * L / 52.37)^(1 / 2.6) with its
// inverse, for a reference white of L cd/m2. Entry i stands for the value i / (n - 1).
//
// Pure functions; the caller owns and sizes every table, and a table shorter than its count is filled as far as it
// goes.
#pragma once

#include <cstdint>
#include <span>

namespace quorvane::colour {

// The reference white of the digital-cinema encoding, in cd/m2, where the host gives none.
constexpr float pxc_dci_reference_white = 48.0f;

// Linear light in [0, 1] of each RGB value.
void pxc_build_gamma_decode_table(std::span<float> table, bool gamma22);
// RGB value of each linear value, times `scale`, clamped to [lo, hi].
void pxc_build_gamma_encode_table(std::span<float> table, float lo, float hi, bool gamma22, float scale);
// Entries of the digital-cinema encoding for a nominal size n: it runs 1.0910506 times as far, since Z of a D65
// white is 1.089.
constexpr std::uint32_t pxc_dci_encode_count(std::uint32_t n) {
    const float reach = static_cast<float>(n - 1) * 1.0910506f;
    // The count is the reach rounded half up in single precision, which the tables' kernels were sized by.
    return n < 1 ? 0 : static_cast<std::uint32_t>(reach + 0.5f);  // NOLINT(bugprone-incorrect-roundings)
}
// X'Y'Z' value times `scale` of each linear value, limited to `scale`, in floats and rounded to integers; either
// table may be empty.
void pxc_build_dci_encode_table(std::span<float> ftable, std::span<std::uint16_t> utable, std::uint32_t n,
                                float reference, float scale);
// Linear light times 65535 of each X'Y'Z' value.
void pxc_build_dci_decode_table(std::span<float> table, float reference);

}  // namespace quorvane::colour
