// Plane geometry and buffer-block layout of a software-decoded picture, and the FourCC tags of its planes.
//
// A picture keeps two blocks. Its picture block holds what it needs for as long as it is in use: the coding tree
// record (4096 bytes), the collocated motion (one entry per 16x16 block), the three planes with their margins,
// the CTU progress words and the four margin maps. Its decoding block holds what only its own decoding reads, from
// the start of decoding until the picture is filtered: the unit words (behind a guard row that is read as the row
// above the first CTU row), the motion field, and the per-CTU slice words and filter bytes (when the picture may
// be filtered). Pure functions of the format; any thread may call them.
#pragma once

#include <cstdint>

#include "core/picture.h"

namespace dec_hevc_core {

struct BlockLayout {
    uint64_t collocated_offset = 0;
    uint64_t collocated_bytes = 0;
    uint64_t luma_offset = 0;
    uint64_t cb_offset = 0;
    uint64_t cr_offset = 0;
    uint64_t progress_offset = 0;
    uint64_t maps_offset = 0;
    uint32_t row_map_bytes = 0;     // R: one byte per 8 luma rows, margins included
    uint32_t column_map_bytes = 0;  // K
    uint64_t total = 0;
};

struct DecodingLayout {
    uint64_t guard_bytes = 0;  // before the unit words, filled with 0xFF
    uint64_t unit_words_offset = 0;
    uint64_t unit_word_bytes = 0;
    uint64_t motion_offset = 0;
    uint64_t motion_bytes = 0;
    uint64_t slice_words_offset = 0;  // 4 bytes per CTU, then the filter bytes, 1 per CTU
    uint64_t total = 0;
};

inline constexpr uint64_t coding_tree_bytes = 4096;

// Luma and chroma geometry for the format (chroma all zero for 4:0:0).
void plane_geometry(const PictureFormat& format, PlaneGeometry& luma, PlaneGeometry& chroma);

// The block layout for the format; computed in 64 bits, so a huge picture gives a huge total and the allocation
// fails instead of wrapping.
BlockLayout block_layout(const PictureFormat& format, const PlaneGeometry& luma, const PlaneGeometry& chroma);
// The decoding block's layout for the format, likewise in 64 bits.
DecodingLayout decoding_layout(const PictureFormat& format, bool filtering);

// The FourCC of the decoder's own planes: "GRAY", " Y09".." Y14", "I420", "X009".."X014", "I422", "X2..",
// "I444", "X4..". The luma depth selects the column.
uint32_t plane_format_tag(uint32_t chroma_format, uint32_t depth_luma);

inline uint32_t sub_width_shift(uint32_t chroma_format) {
    return chroma_format == 1 || chroma_format == 2 ? 1 : 0;
}
inline uint32_t sub_height_shift(uint32_t chroma_format) {
    return chroma_format == 1 ? 1 : 0;
}

}  // namespace dec_hevc_core
