// The SAO parameters of a CTU as its SAO syntax leaves them in byte 1 of the first 16 unit words of the CTU's
// block: word 0 the luma edge class or band position, word 1 the chroma edge class or the Cb band position, word 2
// the Cr band position or the chroma edge class again, word 3 the type byte (SaoTypeIdx of luma in bits 0-1, of
// chroma in bits 2-3), words 4 to 15 the four offsets of Y, Cb and Cr. The offsets stay unscaled (at most 31 in
// magnitude) and signed as SaoOffsetVal; log2_sao_offset_scale is applied where they are added, since at 13 and
// 14 bits the scaled value no longer fits a byte.
#pragma once

#include <cstdint>
#include <cstring>

#include "filters/loop_filter_frame.h"

namespace quorvane::filters {

enum sao_type : int {
    sao_not_applied = 0,
    sao_band = 1,
    sao_edge = 2,
};

// Byte 1 of the CTU's first unit words, which hold its SAO parameters.
struct sao_words {
    const std::uint8_t* bytes;

    sao_words(const loop_filter_frame& frame, int ctu)
        : bytes(frame.unit_words + (static_cast<std::size_t>(ctu) << frame.units_log2()) * 4 + unit_byte::sao) {}

    // SaoTypeIdx of luma in bits 0-1, of chroma in bits 2-3.
    int types() const { return bytes[4 * 3]; }
    // The edge class (0 to 3) or first band of the plane.
    int position(int plane) const { return bytes[4 * plane]; }
    // SaoOffsetVal[k + 1] of the plane, unscaled.
    std::int8_t offset(int plane, int k) const { return static_cast<std::int8_t>(bytes[4 * (4 + 4 * plane + k)]); }
};

// The CTU's SaoTypeIdx of luma in bits 0-1 and of chroma in bits 2-3, each cleared where the picture's switch for
// that component is off or the value is 3, which the all-ones words of a concealed CTU read as.
inline int sao_unit_types(const loop_filter_frame& frame, const sao_words& words) {
    const int type = words.types();
    const int luma = frame.sao_luma && (type & 3) != 3 ? type & 3 : 0;
    const int chroma = frame.sao_chroma && ((type >> 2) & 3) != 3 ? (type >> 2) & 3 : 0;
    return luma | chroma << 2;
}
inline constexpr int sao_edge_in_some_plane = sao_edge | sao_edge << 2;

// A CTU's SAO parameters in the form the unit code hands to the kernels, gathered once for all its units: the
// four offsets of Y, Cb and Cr as signed bytes, which the kernels read as one 32-bit word a plane, or Cb's and
// Cr's as one 64-bit word. Each word is stored whole, so that the kernels' loads come from the store buffer.
struct sao_ctu_params {
    std::int8_t offsets[12] = {};
    std::uint8_t positions[3] = {0, 0, 0};  // sao_words::position
    std::uint8_t types = 0;                 // sao_unit_types
};

inline sao_ctu_params sao_ctu_params_of(const loop_filter_frame& frame, int ctu) {
    const sao_words words(frame, ctu);
    sao_ctu_params params;
    params.types = static_cast<std::uint8_t>(sao_unit_types(frame, words));
    std::uint32_t luma = 0;
    std::uint64_t chroma = 0;
    for (int k = 0; k < 4; ++k) {
        luma |= std::uint32_t{static_cast<std::uint8_t>(words.offset(0, k))} << (8 * k);
    }
    for (int k = 0; k < 8; ++k) {
        chroma |= std::uint64_t{static_cast<std::uint8_t>(words.offset(1 + k / 4, k % 4))} << (8 * k);
    }
    std::memcpy(params.offsets, &luma, sizeof luma);
    std::memcpy(params.offsets + 4, &chroma, sizeof chroma);
    for (int plane = 0; plane < 3; ++plane) {
        params.positions[plane] = static_cast<std::uint8_t>(words.position(plane));
    }
    return params;
}

}  // namespace quorvane::filters
