// CIE X'Y'Z' (SMPTE ST 428-1 digital cinema) conversion from YUV: YUV to R'G'B' with the step's matrix, the RGB
// transfer curve (sRGB or gamma 2.2) to linear light, the fixed sRGB/BT.709 D65 matrix to XYZ, and the DCI encoding
// X' = code maximum * (X * L / 52.37)^(1 / 2.6) for a reference white of L cd/m2.
//
// The tables belong to one converter instance and are rebuilt only when depth, curve or reference white change.
#pragma once

#include <cstdint>

#include "colour/maths/transfer_tables.h"
#include "colour/support/host_allocator.h"

namespace quorvane::colour {

inline constexpr float rgb_to_xyz_matrix[9] = {0.4124564f, 0.3575761f, 0.1804375f, 0.2126729f, 0.7151522f,
                                               0.0721750f, 0.0193339f, 0.1191920f, 0.9503041f};
// The same matrix in 16-bit fixed point, rows scaled by 2^15, 2^14, 2^14.
inline constexpr std::uint16_t rgb_to_xyz_fixed[9] = {13515, 11717, 5913, 3484, 11717, 1183, 317, 1953, 15570};
inline constexpr std::uint32_t rgb_to_xyz_row_align[3] = {0, 1, 1};

// Entries of the tables that a 16-bit index reads: R'G'B' codes into linear light on the way in, linear light into
// R'G'B' on the way out.
inline constexpr std::size_t xyz_index_entries = 65536;

// Entries of the encoding tables: they run past the nominal range because Z of a D65 white is 1.089.
inline constexpr std::size_t xyz_encode_entries = 71502;
inline constexpr std::size_t xyz_encode_entries_fixed = 35750;
static_assert(xyz_encode_entries == pxc_dci_encode_count(65536));
static_assert(xyz_encode_entries_fixed == pxc_dci_encode_count(32768));

// A row's products are each below their coefficient, so the shifted row sum stays under the row's coefficients
// summed and shifted. Within the fixed-point encode table that bound also fits a 16-bit lane, which lets the vector
// kernels add and shift in 16-bit lanes without saturating, as the scalar code does in 32 bits.
constexpr bool fixed_rows_fit_encode_table() {
    for (int row = 0; row < 3; ++row) {
        const std::uint32_t sum =
            std::uint32_t{rgb_to_xyz_fixed[3 * row]} + rgb_to_xyz_fixed[3 * row + 1] + rgb_to_xyz_fixed[3 * row + 2];
        if ((sum << rgb_to_xyz_row_align[row]) > xyz_encode_entries_fixed) {
            return false;
        }
    }
    return xyz_encode_entries_fixed <= 65536;
}
static_assert(fixed_rows_fit_encode_table());

inline constexpr float xyz_to_rgb_matrix[9] = {3.2404542f, -1.5371385f, -0.4985314f, -0.9692660f, 1.8760108f,
                                               0.0415560f, 0.0556434f,  -0.2040259f, 1.0572252f};

// The tables of the way back, X'Y'Z' to R'G'B'.
struct xyz_decode_tables {
    std::uint32_t bits = 0;
    float reference = 0;
    bool gamma22 = false;
    std::uint32_t rgb_lower = 0, rgb_upper = 0, rgb_depth = 0;
    bool normalised = false;

    host_vector<float> decode;  // X'Y'Z' code to linear light * 65535
    // Linear light * 65535 to R'G'B': a code clamped to the RGB limits, or in the unit range, clamped to the limits'
    // fractions of the top code, for the floating-point way on to YUV, which rounds nothing before its matrix, and
    // for B32F, which stores the floats.
    host_vector<float> encode;

    // The tables' memory comes from the host's callbacks from now on.
    void use(const pxc_callbacks_t* callbacks) {
        decode = host_vector<float>(host_allocator<float>(callbacks));
        encode = host_vector<float>(host_allocator<float>(callbacks));
        bits = 0;
    }

    void build(std::uint32_t xyz_bits, float reference_white, bool pure_gamma, std::uint32_t lower, std::uint32_t upper,
               std::uint32_t rgb_bits, bool to_unit_range);
};

struct xyz_tables {
    // What the tables were built for.
    std::uint32_t bits = 0;
    float reference = 0;
    bool gamma22 = false;

    host_vector<float> linear;  // RGB code index (65536 entries) to linear light * 65535
    // R'G'B' code of a depth of 9 to 15 bits to linear light * 65535, one entry per 16-bit word (a word past the
    // depth reads as the top code); empty at 8 and 16 bits, where `linear` serves.
    host_vector<float> code_linear;
    // RGB code of the depth to 16-bit linear light: 256 entries for 8 bits, else one per 16-bit word.
    host_vector<std::uint16_t> linear16;
    host_vector<float> encode;            // linear light * 65535 to X'Y'Z' code, limited to the code maximum
    host_vector<std::uint16_t> encode16;  // linear light scaled to 32767 to an X'Y'Z' code of the depth

    // The tables' memory comes from the host's callbacks from now on.
    void use(const pxc_callbacks_t* callbacks) {
        linear = host_vector<float>(host_allocator<float>(callbacks));
        code_linear = host_vector<float>(host_allocator<float>(callbacks));
        linear16 = host_vector<std::uint16_t>(host_allocator<std::uint16_t>(callbacks));
        encode = host_vector<float>(host_allocator<float>(callbacks));
        encode16 = host_vector<std::uint16_t>(host_allocator<std::uint16_t>(callbacks));
        bits = 0;
    }

    void build(std::uint32_t code_bits, float reference_white, bool pure_gamma);

    // The light of each R'G'B' code of the tables' depth, above 8 bits: the table that such a code indexes as it
    // stands.
    const float* deep_code_light() const { return code_linear.empty() ? linear.data() : code_linear.data(); }
};

}  // namespace quorvane::colour
