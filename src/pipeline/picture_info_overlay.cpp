// Caption glyphs and drawing.
#include "pipeline/picture_info_overlay.h"

#include <algorithm>
#include <cstring>

namespace quorvane::pipeline {
namespace {

// Indexed by slice type. In each glyph, `width` must equal the length of its row strings, because
// drawing reads the columns below it without looking for the end of the string.
constexpr caption_glyph picture_types[3] = {
    {{"..........", ".#######..", ".##....##.", ".##....##.", ".##....##.", ".#######..", ".##....##.", ".##....##.",
      ".##....##.", ".##....##.", ".#######..", ".........."},
     10},
    {{"..........", ".#######..", ".##....##.", ".##....##.", ".##....##.", ".##....##.", ".#######..", ".##.......",
      ".##.......", ".##.......", ".##.......", ".........."},
     10},
    {{"..........", "...####...", "....##....", "....##....", "....##....", "....##....", "....##....", "....##....",
      "....##....", "....##....", "...####...", ".........."},
     10},
};

constexpr caption_glyph frame_word = {
    {"................................................", ".#######.#######.....##....##......##..#######..",
     ".##......##....##....##....##......##..##.......", ".##......##....##...####...###....###..##.......",
     ".##......##....##...####...###....###..##.......", ".######..##....##...#..#...####..####..######...",
     ".##......#######...##..##..####..####..##.......", ".##......##....##..##..##..##.####.##..##.......",
     ".##......##....##..######..##.####.##..##.......", ".##......##....##.##....##.##..##..##..##.......",
     ".##......##.....####....##.##..##..##..#######..", "................................................"},
    48};

constexpr caption_glyph poc_word = {
    {"............................", ".#######....####......####..", ".##....##..##..##....##..##.",
     ".##....##.##....##..##....#.", ".##....##.##....##..##......", ".##....##.##....##..##......",
     ".#######..##....##..##......", ".##.......##....##..##......", ".##.......##....##..##....#.",
     ".##........##..##....##..##.", ".##.........####......####..", "............................"},
    28};

// Digits 0 to 9, then the minus sign.
constexpr caption_glyph digits[11] = {
    {{"........", "..####..", ".##..##.", ".##..##.", ".##..##.", ".##..##.", ".##..##.", ".##..##.", ".##..##.",
      ".##..##.", "..####..", "........"},
     8},
    {{"........", "....##..", "..####..", "....##..", "....##..", "....##..", "....##..", "....##..", "....##..",
      "....##..", "....##..", "........"},
     8},
    {{"........", "..####..", ".##..##.", ".##..##.", ".....##.", "....##..", "...##...", "..##....", ".##.....",
      ".##.....", ".######.", "........"},
     8},
    {{"........", "..####..", ".##..##.", ".....##.", ".....##.", "...###..", ".....##.", ".....##.", ".....##.",
      ".##..##.", "..####..", "........"},
     8},
    {{"........", ".....##.", "....###.", "...####.", "...####.", "..##.##.", "..##.##.", ".##..##.", ".######.",
      ".....##.", ".....##.", "........"},
     8},
    {{"........", ".######.", ".##.....", ".##.....", ".##.....", ".#####..", ".##..##.", ".....##.", ".....##.",
      ".##..##.", "..####..", "........"},
     8},
    {{"........", "..####..", ".##..##.", ".##.....", ".##.....", ".#####..", ".##..##.", ".##..##.", ".##..##.",
      ".##..##.", "..####..", "........"},
     8},
    {{"........", ".######.", ".....##.", "....##..", "....##..", "...##...", "...##...", "...##...", "..##....",
      "..##....", "..##....", "........"},
     8},
    {{"........", "..####..", ".##..##.", ".##..##.", ".##..##.", "..####..", ".##..##.", ".##..##.", ".##..##.",
      ".##..##.", "..####..", "........"},
     8},
    {{"........", "..####..", ".##..##.", ".##..##.", ".##..##.", ".##..##.", "..#####.", ".....##.", ".....##.",
      ".##..##.", "..####..", "........"},
     8},
    {{"........", "........", "........", "........", "........", "..####..", "..####..", "........", "........",
      "........", "........", "........"},
     8},
};
constexpr int minus_glyph = 10;
constexpr std::uint32_t glyph_gap = 4;
// The number of row strings in a glyph; drawing indexes `rows` up to it.
constexpr std::uint32_t glyph_rows = 12;

}  // namespace

// Three leading glyphs, a minus sign and ten digits fill exactly the 14 entries of the glyph
// array, so one more glyph needs a larger array. The caption holds pointers to the constant tables
// above, not copies.
caption build_caption(int slice_type, std::int32_t picture_order_count) {
    caption out;
    const auto append = [&out](const caption_glyph& g) { out.glyphs[out.count++] = &g; };
    // The clamp keeps a slice type outside 0 to 2 from indexing past the table.
    append(picture_types[std::clamp(slice_type, 0, 2)]);
    append(frame_word);
    append(poc_word);
    // The magnitude as an unsigned value, so that the lowest POC has one too.
    std::uint32_t value = static_cast<std::uint32_t>(picture_order_count);
    if (picture_order_count < 0) {
        append(digits[minus_glyph]);
        // Unsigned wraparound gives the magnitude: -5 becomes 5, and -2147483648 becomes
        // 2147483648, which a signed 32-bit negation couldn't hold.
        value = 0u - value;
    }
    bool any = false;
    // Tries the ten decimal places from the highest down; the loop ends when 1 / 10 gives 0. For
    // 305 the first seven quotients are 0 and are skipped, then 3 sets `any`, so that the inner 0
    // is drawn, and 5 follows.
    for (std::uint32_t divisor = 1000000000; divisor >= 1; divisor /= 10) {
        const std::uint32_t q = value / divisor;
        if (q != 0 || any) {
            append(digits[q]);
            any = true;
        }
        value -= q * divisor;
    }
    // POC 0 yields no digit in the loop, so its single 0 is added here.
    if (!any) {
        append(digits[0]);
    }
    for (std::uint32_t i = 0; i < out.count; ++i) {
        out.width += out.glyphs[i]->width + (i + 1 < out.count ? glyph_gap : 0);
    }
    return out;
}

// The caller sizes the buffer: it must hold `height` rows of `stride` bytes, with room for at
// least `width` samples in each row.
void draw_picture_info_overlay(std::span<std::uint8_t> buffer, const caption& text, std::size_t stride,
                               std::uint32_t width, std::uint32_t height, std::uint32_t sx, std::uint32_t sy,
                               std::uint32_t bit_depth) {
    const std::size_t bytes = caption_sample_bytes(bit_depth);
    // At depth 10 the ink is 1023, stored as the bytes 0xFF, 0x03; at depth 8 only the first byte
    // is used.
    const std::uint32_t ink = (1u << bit_depth) - 1;
    const std::uint8_t ink_bytes[2] = {static_cast<std::uint8_t>(ink), static_cast<std::uint8_t>(ink >> 8)};
    const std::uint32_t maximum = std::min(text.width * sx, width);
    // Background columns are not written later, so the whole area is cleared first; this also
    // blanks what rounding added to the right of the text.
    for (std::uint32_t y = 0; y < height; ++y) {
        std::memset(buffer.data() + y * stride, 0, width * bytes);
    }
    for (std::uint32_t r = 0; r < glyph_rows && (r + 1) * sy <= height; ++r) {
        std::uint8_t* row = buffer.data() + static_cast<std::size_t>(r * sy) * stride;
        std::uint32_t x = 0;
        for (std::uint32_t i = 0; i < text.count; ++i) {
            const caption_glyph& g = *text.glyphs[i];
            const std::uint32_t advance = (g.width + (i + 1 < text.count ? glyph_gap : 0)) * sx;
            // A glyph is drawn whole or not at all. The test doesn't depend on `r`, so each row
            // stops at the same glyph.
            if (x + advance > maximum) {
                break;
            }
            for (std::uint32_t c = 0; c < g.width; ++c) {
                for (std::uint32_t s = 0; s < sx && g.rows[r][c] == '#'; ++s) {
                    std::memcpy(row + (x + c * sx + s) * bytes, ink_bytes, bytes);
                }
            }
            x += advance;
        }
        // The other rows of a scaled glyph row repeat its first one; samples past `x` were cleared
        // and need no copy.
        for (std::uint32_t extra = 1; extra < sy; ++extra) {
            std::memcpy(row + extra * stride, row, x * bytes);
        }
    }
}

}  // namespace quorvane::pipeline
