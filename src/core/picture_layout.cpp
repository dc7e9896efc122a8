/*
 * Turns a picture format into plane geometry, the byte offsets of its two memory blocks and a
 * format tag, without allocating or touching memory itself. The plane geometry has to be computed
 * first, because the picture block's layout takes the plane sizes and margins from it. Both block
 * layouts start from the same CTU counts, then place each region at the running end of the one
 * before, so a change in one size moves everything behind it.
 */
#include "core/picture_layout.h"

#include <array>

namespace dec_hevc_core {

namespace {

constexpr uint32_t round_up(uint32_t value, uint32_t multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

PlaneGeometry plane(uint32_t width, uint32_t height, uint32_t depth, uint32_t margin_x, uint32_t margin_y) {
    PlaneGeometry g;
    g.width = static_cast<uint16_t>(width);
    g.height = static_cast<uint16_t>(height);
    g.depth = static_cast<uint8_t>(depth);
    // Only the horizontal margin is rounded: a 4:2:0 chroma margin of 40 becomes 48 at the sides
    // but stays 40 above and below. With 960 samples of width the stride is then 1056, counted in
    // samples, whereas the size is in bytes.
    g.margin_x = static_cast<uint8_t>(round_up(margin_x, 16));
    g.margin_y = static_cast<uint8_t>(margin_y);
    g.stride = static_cast<uint16_t>(round_up(2 * g.margin_x + width, 16));
    g.size = (height + 2 * g.margin_y) * uint32_t{g.stride} * g.sample_bytes();
    return g;
}

// The first character lands in the lowest byte. The array reference accepts exactly four
// characters plus the terminator.
constexpr uint32_t tag(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}

// Indexed by (BitDepthY - 8) + 7 * chroma_format_idc.
constexpr std::array<uint32_t, 29> format_tag_index = {
    tag("GRAY"), tag(" Y09"), tag(" Y10"), tag(" Y11"), tag(" Y12"), tag(" Y13"), tag(" Y14"), tag("I420"),
    tag("X009"), tag("X010"), tag("X011"), tag("X012"), tag("X013"), tag("X014"), tag("I422"), tag("X209"),
    tag("X210"), tag("X211"), tag("X212"), tag("X213"), tag("X214"), tag("I444"), tag("X409"), tag("X410"),
    tag("X411"), tag("X412"), tag("X413"), tag("X414"), tag("AYUV"),
};

struct CtuCounts {
    uint64_t width = 0;  // PicWidthInCtbsY
    uint64_t ctus = 0;
    uint64_t units = 0;  // 4x4 units, CTU-aligned
};

// Partial CTUs at the right and bottom edges count as whole ones: 1920x1080 with 64x64 CTUs gives
// 30 x 17 = 510 CTUs of 256 units, 130560 units in all.
CtuCounts ctu_counts(const PictureFormat& format) {
    const uint64_t ctb = uint64_t{1} << format.ctb_log2;
    CtuCounts counts;
    counts.width = (format.width + ctb - 1) >> format.ctb_log2;
    counts.ctus = counts.width * ((format.height + ctb - 1) >> format.ctb_log2);
    counts.units = counts.ctus << (2 * (format.ctb_log2 - 2));
    return counts;
}

constexpr uint64_t round_up64(uint64_t bytes) {
    return (bytes + 63) / 64 * 64;
}

}  // namespace

void plane_geometry(const PictureFormat& format, PlaneGeometry& luma, PlaneGeometry& chroma) {
    const uint32_t ctb = 1u << format.ctb_log2;
    luma = plane(format.width, format.height, format.depth_luma, ctb + 16, ctb + 16);
    // Stays zero for 4:0:0, so both chroma offsets in the block layout coincide with the end of
    // luma.
    chroma = PlaneGeometry{};
    if (format.chroma_format != 0) {
        const uint32_t sx = sub_width_shift(format.chroma_format);
        const uint32_t sy = sub_height_shift(format.chroma_format);
        chroma =
            plane(format.width >> sx, format.height >> sy, format.depth_chroma, (ctb + 16) >> sx, (ctb + 16) >> sy);
    }
}

BlockLayout block_layout(const PictureFormat& format, const PlaneGeometry& luma, const PlaneGeometry& chroma) {
    const CtuCounts counts = ctu_counts(format);
    BlockLayout layout;
    layout.collocated_offset = coding_tree_bytes;
    layout.collocated_bytes = (counts.units / 16) * motion_entry_bytes;
    layout.luma_offset = layout.collocated_offset + round_up64(layout.collocated_bytes);
    layout.cb_offset = layout.luma_offset + luma.size;
    layout.cr_offset = layout.cb_offset + chroma.size;
    layout.progress_offset = layout.cr_offset + chroma.size;
    layout.maps_offset = layout.progress_offset + sizeof(CtuProgress) * counts.ctus;
    // For 1080 rows and a margin of 80 this is 2 * 10 + 135 = 155 bytes. The total holds two maps
    // of each kind.
    layout.row_map_bytes = 2 * (luma.margin_y / 8) + (format.height + 7) / 8;
    layout.column_map_bytes = 2 * (luma.margin_x / 8) + (format.width + 7) / 8;
    layout.total = layout.maps_offset + 2 * (uint64_t{layout.row_map_bytes} + layout.column_map_bytes);
    return layout;
}

// The format must cover at least one CTU, since the guard size divides by the CTU count.
DecodingLayout decoding_layout(const PictureFormat& format, bool filtering) {
    const CtuCounts counts = ctu_counts(format);
    DecodingLayout layout;
    // The CTU decoders read the unit words above the first CTU row at negative indices: a CTU row of motion
    // entries' worth of bytes in front of the words reads as "nothing there".
    layout.guard_bytes = (counts.units / counts.ctus) * counts.width * motion_entry_bytes;
    layout.unit_words_offset = layout.guard_bytes;
    layout.unit_word_bytes = counts.units * unit_word_bytes;
    layout.motion_offset = round_up64(layout.unit_words_offset + layout.unit_word_bytes);
    layout.motion_bytes = counts.units * motion_entry_bytes;
    layout.slice_words_offset = layout.motion_offset + layout.motion_bytes;
    // Without filtering nothing is reserved here, and the slice word offset equals the block's
    // end.
    layout.total = layout.slice_words_offset + (filtering ? 5 * counts.ctus : 0);
    return layout;
}

// Each chroma format has a row of seven depths, 8 to 14: 4:2:0 at 10 bits gives 2 + 7 = 9, "X010".
// A depth outside that range can fall into a neighbouring row, so 0 is returned only when the
// index passes the table's end.
uint32_t plane_format_tag(uint32_t chroma_format, uint32_t depth_luma) {
    const uint32_t index = (depth_luma - 8) + 7 * chroma_format;
    return index < format_tag_index.size() ? format_tag_index[index] : 0;
}

}  // namespace dec_hevc_core
