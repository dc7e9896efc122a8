// The one-line caption that the export can draw into the top-left corner of a frame: the picture type of the first
// slice, FRAME, POC and the picture order count, white on black. The export builds the glyph list and draws it
// into a small luma-only buffer that the colour converter then lays over the picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvane::pipeline {

struct caption_glyph {
    const char* rows[12];  // '#' ink, '.' background
    std::uint32_t width;
};

struct caption {
    // Picture type, FRAME, POC, a minus sign and up to ten digits.
    const caption_glyph* glyphs[14];
    std::uint32_t count = 0;
    std::uint32_t width = 0;  // columns, with 4 blank columns between glyphs
};

// slice_type 0 B, 1 P, 2 I; the POC in full, down to -2147483648.
caption build_caption(int slice_type, std::int32_t picture_order_count);

// Bytes of one caption sample for a picture of luma depth `bit_depth`: 1 at depth 8, else a 16-bit word.
constexpr std::size_t caption_sample_bytes(std::uint32_t bit_depth) {
    return bit_depth > 8 ? 2 : 1;
}

// Draws the caption into a buffer of `width` x `height` samples of the picture's luma depth (ink
// (1 << bit_depth) - 1, little-endian words above depth 8) with rows `stride` bytes apart; each glyph column
// becomes `sx` samples and each glyph row `sy` rows.
void draw_picture_info_overlay(std::span<std::uint8_t> buffer, const caption& text, std::size_t stride,
                               std::uint32_t width, std::uint32_t height, std::uint32_t sx, std::uint32_t sy,
                               std::uint32_t bit_depth);

}  // namespace quorvane::pipeline
