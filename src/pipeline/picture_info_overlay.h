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

// Draws 8-bit samples, ink 255, into a buffer of `width` x `height` samples with rows `stride` bytes apart; each
// glyph column becomes `sx` samples and each glyph row `sy` rows.
void draw_picture_info_overlay(std::span<std::uint8_t> buffer, const caption& text, std::size_t stride,
                               std::uint32_t width, std::uint32_t height, std::uint32_t sx, std::uint32_t sy);

}  // namespace quorvane::pipeline
