// The SAO parameters of a CTU as its SAO syntax leaves them in byte 1 of the first 16 unit words of the CTU's
// block: word 0 the luma edge class or band position, word 1 the chroma edge class or the Cb band position, word 2
// the Cr band position or the chroma edge class again, word 3 the type byte (SaoTypeIdx of luma in bits 0-1, of
// chroma in bits 2-3), words 4 to 15 the four offsets of Y, Cb and Cr. The offsets stay unscaled (at most 31 in
// magnitude) and signed as SaoOffsetVal; log2_sao_offset_scale is applied where they are added, since at 13 and
// 14 bits the scaled value no longer fits a byte.
#pragma once

#include <cstdint>

#include "filters/loop_filter_frame.h"

namespace quorvane::filters {

enum sao_type : int {
    sao_not_applied = 0,
    sao_band = 1,
    sao_edge = 2,
};

struct sao_plane_params {
    int type = sao_not_applied;
    int position = 0;  // edge class 0 to 3, or the first of the four bands
    int offsets[4] = {0, 0, 0, 0};
};

// The CTU's SaoTypeIdx of luma in bits 0-1 and of chroma in bits 2-3, each cleared where the picture's switch for
// that component is off or the value is 3, which the all-ones words of a concealed CTU read as.
inline int sao_unit_types(const loop_filter_frame& frame, int ctu) {
    const std::uint8_t type =
        frame.unit_words[((static_cast<std::size_t>(ctu) << frame.units_log2()) + 3) * 4 + unit_byte::sao];
    const int luma = frame.sao_luma && (type & 3) != 3 ? type & 3 : 0;
    const int chroma = frame.sao_chroma && ((type >> 2) & 3) != 3 ? (type >> 2) & 3 : 0;
    return luma | chroma << 2;
}
inline constexpr int sao_edge_in_some_plane = sao_edge | sao_edge << 2;

inline sao_plane_params read_sao_params(const loop_filter_frame& frame, int ctu, int plane) {
    const std::uint8_t* words = frame.unit_words + (static_cast<std::size_t>(ctu) << frame.units_log2()) * 4;
    auto byte = [&](int word) { return words[4 * word + unit_byte::sao]; };
    sao_plane_params params;
    params.type = (byte(3) >> (plane == 0 ? 0 : 2)) & 3;
    params.position = byte(plane);
    for (int k = 0; k < 4; ++k) {
        params.offsets[k] = static_cast<std::int8_t>(byte(4 + 4 * plane + k));
    }
    return params;
}

}  // namespace quorvane::filters
