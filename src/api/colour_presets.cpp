#include "api/colour_presets.h"

namespace dec_hevc_core {

namespace {

struct Preset {
    int32_t primaries, transfer, matrix;
};

// Presets 0..9: BT.709, unspecified, BT.470 BG, SMPTE 170M, BT.709, SMPTE 240M, BT.2020 with BT.2020 10-bit,
// 12-bit, PQ and HLG transfer.
constexpr Preset presets[10] = {{1, 1, 1}, {2, 2, 2},  {5, 6, 5},  {6, 6, 6},  {1, 1, 1},
                                {7, 7, 7}, {9, 14, 9}, {9, 15, 9}, {9, 16, 9}, {9, 18, 9}};

}  // namespace

uint32_t hevc_colour_description_preset(hevc_colour_desc_s* desc, int32_t preset) {
    if (desc == nullptr) {
        return 1;
    }
    *desc = hevc_colour_desc_s{};
    const Preset chosen = preset == -1 ? Preset{-1, -1, -1} : preset >= 0 && preset < 10 ? presets[preset] : presets[0];
    desc->colour_primaries = chosen.primaries;
    desc->transfer_characteristics = chosen.transfer;
    desc->matrix_coefficients = chosen.matrix;
    return 0;
}

}  // namespace dec_hevc_core
