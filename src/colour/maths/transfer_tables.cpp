// The RGB and digital-cinema curve tables. The constants are the single-precision values of the published ones,
// and each power is taken in double precision and narrowed where it is stored.
#include "colour/maths/transfer_tables.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace quorvane::colour {
namespace {

constexpr float dci_white = 52.37f;  // cd/m2 of the normalising white
constexpr float dci_exponent = 2.6f;
constexpr double dci_decode_exponent = 2.6;  // the decoding power takes the exponent in double precision

double rgb_linearise(float x, bool gamma22) {
    if (gamma22) {
        return std::pow(static_cast<double>(x), static_cast<double>(2.2f));
    }
    return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, static_cast<double>(2.4f));
}

double rgb_encode(float x, bool gamma22) {
    if (gamma22) {
        return std::pow(static_cast<double>(x), static_cast<double>(0.45454544f));
    }
    return x <= 0.0031308f ? 12.92f * x
                           : 1.055 * std::pow(static_cast<double>(x), static_cast<double>(0.41666666f)) - 0.055;
}

float last_index(std::size_t n) {
    return static_cast<float>(n - 1);
}

}  // namespace

void pxc_build_gamma_decode_table(std::span<float> table, bool gamma22) {
    const float top = last_index(table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = static_cast<float>(rgb_linearise(static_cast<float>(i) / top, gamma22));
    }
}

void pxc_build_gamma_encode_table(std::span<float> table, float lo, float hi, bool gamma22, float scale) {
    const float top = last_index(table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const float v = static_cast<float>(rgb_encode(static_cast<float>(i) / top, gamma22)) * scale;
        table[i] = std::clamp(v, lo, hi);
    }
}

void pxc_build_dci_encode_table(std::span<float> ftable, std::span<std::uint16_t> utable, std::uint32_t n,
                                float reference, float scale) {
    const std::size_t count = pxc_dci_encode_count(n);
    const float top = last_index(n);
    const float exponent = 1.0f / dci_exponent;
    for (std::size_t i = 0; i < count && (i < ftable.size() || i < utable.size()); ++i) {
        const float x = static_cast<float>(i) / top * reference / dci_white;
        // Limited once here: a reference white above 48 cd/m2 would otherwise lift white's Z past the scale.
        const float v = std::min(
            static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(exponent))) * scale, scale);
        if (i < ftable.size()) {
            ftable[i] = v;
        }
        if (i < utable.size()) {
            utable[i] = static_cast<std::uint16_t>(std::floor(v + 0.5f));
        }
    }
}

void pxc_build_dci_decode_table(std::span<float> table, float reference) {
    const float top = last_index(table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = static_cast<float>(std::pow(static_cast<double>(static_cast<float>(i) / top), dci_decode_exponent)) *
                   dci_white / reference * 65535.0f;
    }
}

}  // namespace quorvane::colour
