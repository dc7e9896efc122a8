// Per-format readers and writers of frame rows.
#include "colour/pixel_io.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "colour/little_endian.h"
#include "colour/xyz_pixels.h"

namespace quorvane::colour {
namespace {

using id = pxc_format_id;

// The component slots.
constexpr int slot_y = 0, slot_v = 1, slot_u = 2, slot_a = 3;

// Row y of a frame's plane; the frame record does not own its pixels, so a const frame still gives writable rows.
std::uint8_t* frame_row(const pxc_frame_t& f, int plane, std::uint32_t y) {
    // The row number is widened before the multiplication, so the offset is formed in 64 bits: row
    // 70000 at a stride of 40000 bytes starts at 2,800,000,000, which a signed 32-bit product
    // could not hold.
    return f.plane[plane] + static_cast<std::int64_t>(y) * f.stride[plane];
}

// Every assigned format id has both a reader and a writer here.
bool is_assigned(id format) {
    // The id is compared as an unsigned number, so a value past the table's end fails the count
    // test. The one hole inside the range needs its own test, since the count alone would let it
    // through.
    const auto value = static_cast<std::uint32_t>(format);
    return format != id::unknown && value < pxc_format_count && value != pxc_unassigned_format_id;
}

// Byte positions of the four components of 8-bit packed 4:4:4 pixels.
struct byte_order {
    int c0, c1, c2, alpha;  // YUV: Y, V, U; RGB: R, G, B; -1 for none
    int size;
    // Stored where the picture brings no alpha row. Zero has a second meaning in write_packed_row:
    // a source alpha row is then dropped as well.
    std::uint8_t fixed_alpha;
};

// One table serves both directions: the reader takes component to byte position from it, and the
// writer inverts it. VUYA stores V, U, Y, A, so Y is at 2, V at 0, U at 1 and alpha at 3. On
// false, order is left unset and must not be read.
bool byte_layout(id format, byte_order& order) {
    switch (format) {
        case id::VUYA:
            order = {2, 0, 1, 3, 4, 255};
            return true;
        case id::AYUV:
            order = {1, 3, 2, 0, 4, 255};
            return true;
        case id::BGRA:
            order = {2, 1, 0, 3, 4, 255};
            return true;
        case id::ARGB:
            order = {1, 2, 3, 0, 4, 255};
            return true;
        case id::RGBA:
            // RGBA carries alpha; a picture without alpha comes out opaque.
            order = {0, 1, 2, 3, 4, 255};
            return true;
        // The fourth byte has a position but a fixed value of 0, so it is written as zero even
        // when the source has alpha.
        case id::BGR4:
            order = {2, 1, 0, 3, 4, 0};
            return true;
        case id::BGR3:
            order = {2, 1, 0, -1, 3, 0};
            return true;
        case id::RGB3:
            order = {0, 1, 2, -1, 3, 0};
            return true;
        default:
            return false;
    }
}

// Positions within one two-pixel group of the 4:2:2 packed formats: Y0, Y1, U, V.
struct pair_order {
    // Positions count samples, not bytes, so YUY2 and Y210 share an entry: U at 1 is the second
    // byte of one and the second 16-bit word of the other.
    int y0, y1, u, v;
};

// As with byte_layout, the order is filled only on true. YUY2 runs Y0 U Y1 V, which gives 0 and 2
// for luma, 1 for U and 3 for V.
bool pair_layout(id format, pair_order& order) {
    switch (format) {
        case id::YUY2:
        case id::Y210:
        case id::Y216:
        case id::Y211:
            order = {0, 2, 1, 3};
            return true;
        case id::UYVY:
        case id::v216:
            order = {1, 3, 0, 2};
            return true;
        case id::YVYU:
            order = {0, 2, 3, 1};
            return true;
        case id::VYUY:
            order = {1, 3, 2, 0};
            return true;
        default:
            return false;
    }
}

// Red, green and blue of the 16-bit RGB formats.
bit_fields16 bit_fields_of(id format) {
    // Shifts come first, then widths, both in the order red, green, blue. Anything but R555 gets
    // the 5-6-5 fields, so callers must pass one of the two 16-bit formats.
    return format == id::R555 ? bit_fields16{{10, 5, 0}, {5, 5, 5}} : bit_fields16{{11, 5, 0}, {5, 6, 5}};
}

// Callers test this before they look at the plane codes: a grey frame is handled as a single plane
// of luma, with chroma made up on reading and left out on writing.
bool is_grey(id format) {
    switch (format) {
        case id::GRAY:
        case id::Y09:
        case id::Y10:
        case id::Y11:
        case id::Y12:
        case id::Y13:
        case id::Y14:
        case id::Y15:
        case id::Y16:
            return true;
        default:
            return false;
    }
}

// One row of plain 8-bit or little-endian 16-bit samples into work samples, and back.
widen_row_fn sample_reader(bool wide, level_mask disabled) {
    const colour_kernel_table& kernels = colour_kernels();
    return wide ? kernels.load_le16.best(disabled) : kernels.widen.best(disabled);
}
narrow_row_fn sample_writer(bool wide, level_mask disabled) {
    const colour_kernel_table& kernels = colour_kernels();
    return wide ? kernels.store_le16.best(disabled) : kernels.narrow.best(disabled);
}

// Formats whose plane 0 packs several components; one frame row fills one row of every slot.
void read_packed_row(id format, const std::uint8_t* src, const line_set& lines, const read_extras& extras) {
    // The second slot is V and the third is U. The pair and v210 kernels take luma, U, V instead,
    // which is why s2 stands before s1 in their calls.
    std::uint16_t* s0 = lines.row[slot_y];
    std::uint16_t* s1 = lines.row[slot_v];
    std::uint16_t* s2 = lines.row[slot_u];
    std::uint16_t* sa = lines.row[slot_a];
    const std::uint32_t w = lines.width[slot_y];
    byte_order bytes;
    pair_order pair;
    const colour_kernel_table& kernels = colour_kernels();
    if (byte_layout(format, bytes)) {
        std::uint16_t* const rows[4] = {s0, s1, s2, sa};
        const byte_places places{{bytes.c0, bytes.c1, bytes.c2, bytes.alpha}, bytes.size, 255};
        kernels.unpack_bytes.best(extras.disabled)(rows, src, w, places);
        return;
    }
    if (pair_layout(format, pair)) {
        const bool words = format == id::Y210 || format == id::Y216 || format == id::v216;
        // Y210 keeps its 10 bits at the top of a 16-bit word, so 1023 is stored as 0xFFC0 and
        // comes back after a shift of 6. The other word formats use all 16 bits.
        const int shift = format == id::Y210 ? 6 : 0;
        const pair_places places{pair.y0, pair.y1, pair.u, pair.v};
        (words ? kernels.unpack_pairs_wide : kernels.unpack_pairs)
            .best(extras.disabled)(s0, s2, s1, src, w, places, shift);
        return;
    }
    switch (format) {
        case id::Y410: {
            std::uint16_t* const rows[4] = {s0, s1, s2, sa};
            // Shifts follow the slot order Y, V, U, alpha, while the word holds U lowest, then Y,
            // V and alpha. The word 0x20010200 gives U 512, Y 64, V 512 and alpha 0.
            kernels.unpack_fields.best(extras.disabled)(rows, src, w,
                                                        {{10, 20, 0, 30}, {0x3FF, 0x3FF, 0x3FF, 3}, false});
            return;
        }
        case id::Y416: {
            std::uint16_t* const rows[4] = {s0, s1, s2, sa};
            // A pixel is four words, U, Y, V, alpha; the places list them in slot order, hence 1,
            // 2, 0, 3.
            kernels.unpack_words.best(extras.disabled)(rows, src, w, {{1, 2, 0, 3}, 4, false});
            return;
        }
        case id::v210: {
            // Whole groups go to the line kernel; a last partial group gives the samples that lie inside the row.
            // Four words per six pixels: U0 Y0 V0 | Y1 U1 Y2 | V1 Y3 U2 | Y4 V2 Y5.
            const std::uint32_t groups = w / 6;
            kernels.unpack_v210.best(extras.disabled)(s0, s2, s1, src, groups);
            // Runs at most once, since fewer than six pixels remain. At width 1280 there are 213
            // whole groups covering 1278 pixels, and the last two come from the group at byte
            // 3408. All 16 bytes of that group are loaded, so the source row must hold it whole.
            for (std::uint32_t x = 6 * groups; x < w; x += 6) {
                const std::uint8_t* p = src + (x / 6) * 16;
                std::uint16_t f[12];
                for (int word = 0; word < 4; ++word) {
                    const std::uint32_t v = get_le32(p + 4 * word);
                    for (int field = 0; field < 3; ++field) {
                        // Fields are numbered from the low bits of the first word upwards, 0 to
                        // 11, so the index tables that follow match the diagram above. The top two
                        // bits of a word are ignored.
                        f[3 * word + field] = static_cast<std::uint16_t>((v >> (10 * field)) & 0x3FF);
                    }
                }
                const int luma[6] = {1, 3, 5, 7, 9, 11}, us[3] = {0, 4, 8}, vs[3] = {2, 6, 10};
                for (int i = 0; i < 6 && x + i < w; ++i) {
                    s0[x + i] = f[luma[i]];
                }
                // A chroma sample belongs to the row when the first pixel of its pair does. With
                // three pixels left, two U and two V samples are stored, so chroma rows need room
                // for the width halved and rounded up.
                for (int i = 0; i < 3 && x + 2 * i < w; ++i) {
                    s2[x / 2 + i] = f[us[i]];
                    s1[x / 2 + i] = f[vs[i]];
                }
            }
            return;
        }
        case id::Y41P:
            // Twelve bytes carry eight pixels: U0 Y0 V0 Y1 U1 Y2 V1 Y3, then Y4 to Y7. One chroma
            // pair covers four pixels, hence the chroma index x / 4.
            for (std::uint32_t x = 0; x < w; x += 8) {
                const std::uint8_t* p = src + (x / 8) * 12;
                const int luma[8] = {1, 3, 5, 7, 8, 9, 10, 11};
                for (int i = 0; i < 8 && x + i < w; ++i) {
                    s0[x + i] = p[luma[i]];
                }
                s2[x / 4] = p[0], s1[x / 4] = p[2];
                // The second chroma pair belongs to pixels 4 to 7 of the group. At width 12 the
                // group at x = 8 has none of them, and storing the pair would write a fourth
                // sample into a chroma row of three.
                if (x + 4 < w) {
                    s2[x / 4 + 1] = p[4], s1[x / 4 + 1] = p[6];
                }
            }
            return;
        case id::CLJR:
            // Four pixels fill four bytes, so x serves as pixel index and byte offset alike. V is
            // in bits 0 to 5, U in 6 to 11, and the four luma values follow from bit 12 in steps
            // of five.
            for (std::uint32_t x = 0; x + 4 <= w; x += 4) {
                const std::uint32_t v = get_le32(src + x);
                for (int i = 0; i < 4; ++i) {
                    // The short fields are moved to the top of an 8-bit range with zeros below,
                    // not stretched over it: luma 31 becomes 248, and chroma 63 becomes 252.
                    s0[x + i] = static_cast<std::uint16_t>(((v >> (12 + 5 * i)) & 31) << 3);
                }
                s1[x / 4] = static_cast<std::uint16_t>((v & 63) << 2);
                s2[x / 4] = static_cast<std::uint16_t>(((v >> 6) & 63) << 2);
            }
            return;
        case id::R555:
        case id::R565: {
            std::uint16_t* const rgb[3] = {s0, s1, s2};
            kernels.unpack_bits16.best(extras.disabled)(rgb, src, w, bit_fields_of(format));
            return;
        }
        case id::AR10:
        case id::AB10:
        case id::DPX10: {
            // The 10-bit fields above the 2-bit alpha: low, middle and high.
            std::uint16_t* const rows[4] = {s0, s1, s2, sa};
            // The outer two fields change places around the middle one: 2 gives the shifts 2, 12,
            // 22, and 22 gives 22, 12, 2.
            const int luma_or_red = format == id::AB10 ? 22 : 2;
            kernels.unpack_fields.best(extras.disabled)(
                rows, src, w, {{luma_or_red, 12, 24 - luma_or_red, 0}, {0x3FF, 0x3FF, 0x3FF, 3}, format == id::DPX10});
            return;
        }
        case id::b64a: {
            std::uint16_t* const rows[4] = {s0, s1, s2, nullptr};
            // Words are big-endian in the order alpha, red, green, blue. The null fourth row
            // leaves the alpha unread, so its place of 0 has no effect.
            kernels.unpack_words.best(extras.disabled)(rows, src, w, {{1, 2, 3, 0}, 4, true});
            return;
        }
        case id::XYZ8: {
            std::uint16_t* const rows[4] = {s0, s1, s2, nullptr};
            kernels.unpack_bytes.best(extras.disabled)(rows, src, w, {{0, 1, 2, -1}, 3, 0});
            return;
        }
        case id::B32F: {
            // Floats B, G, R, A, alpha ignored; NaN counts as the top of the range.
            const bool wide = extras.float_rgb == float_rgb_read::index16;
            const float scale = wide ? 65535.0f : 255.0f;
            // The half turns truncation into rounding. For a component of 0.5 at scale 255 the
            // product is 127.5, which reads as 127 without the half and as 128 with it.
            const float half = extras.float_rgb == float_rgb_read::truncate ? 0.0f : 0.5f;
            std::uint16_t* const rows[3] = {s0, s1, s2};
            kernels.unpack_floats.best(extras.disabled)(
                rows, src, w, {{2, 1, 0}, {scale, scale, scale}, {half, half, half}, {0, 0, 0}, {scale, scale, scale}});
            return;
        }
        case id::Y32F: {
            // Floats V, U, Y, A, with luma in [0, 1] and chroma in [-0.5, 0.5] of the integer side's spans.
            const float luma_span = static_cast<float>(extras.upper[0] - extras.lower[0] + 1);
            const float chroma_span = static_cast<float>(extras.upper[1] - extras.lower[1] + 1);
            // The chroma zero point is half the code range, 128 at 8 bits and 512 at 10. The shift
            // requires bits to be at least 1.
            const float mid = static_cast<float>(1u << (extras.bits - 1));
            // On the way to X'Y'Z' the limits above play no part: the codes come from
            // xyz_float_codes, the same class that write_packed_row uses in the other direction,
            // so both sides agree on the scale.
            if (extras.xyz_codes) {
                const xyz_float_codes codes(extras.bits);
                for (std::uint32_t x = 0; x < w; ++x) {
                    const std::uint8_t* p = src + 16 * x;
                    s1[x] = codes.chroma_code(get_float(p));
                    s2[x] = codes.chroma_code(get_float(p + 4));
                    s0[x] = codes.luma_code(get_float(p + 8));
                }
                return;
            }
            std::uint16_t* const rows[3] = {s0, s1, s2};
            const auto luma_lower = static_cast<float>(extras.lower[0]),
                       luma_upper = static_cast<float>(extras.upper[0]);
            const auto chroma_lower = static_cast<float>(extras.lower[1]);
            const auto chroma_upper = static_cast<float>(extras.upper[1]);
            // The places pick Y from the third float, V from the first and U from the second.
            // Chroma in -0.5 to 0.5 is centred by the added mid: with limits 16 to 240, a value of
            // -0.5 gives -112.5 + 128.5 = 16.
            kernels.unpack_floats.best(extras.disabled)(rows, src, w,
                                                        {{2, 0, 1},
                                                         {luma_span, chroma_span, chroma_span},
                                                         {luma_lower + 0.5f, mid + 0.5f, mid + 0.5f},
                                                         {luma_lower, chroma_lower, chroma_lower},
                                                         {luma_upper, chroma_upper, chroma_upper}});
            return;
        }
        case id::XYZ12:
        case id::A64L: {
            std::uint16_t* const rows[4] = {s0, s1, s2, nullptr};
            // XYZ12 has three words a pixel in slot order. A64L has four, with blue first and red
            // third, and its alpha is not read because the fourth row is null.
            const word_places places =
                format == id::XYZ12 ? word_places{{0, 1, 2, 0}, 3, false} : word_places{{2, 1, 0, 0}, 4, false};
            kernels.unpack_words.best(extras.disabled)(rows, src, w, places);
            return;
        }
        default:
            return;
    }
}

// The inverse of read_packed_row, with the same order of tests: byte layouts, pair layouts, then
// single formats. A null alpha row means that the picture has none, and the format's own constant
// is stored. An id without a case writes nothing.
void write_packed_row(id format, std::uint8_t* dst, const std::uint16_t* const (&rows)[work_slots],
                      std::uint32_t luma_width, const write_extras& extras, std::uint32_t frame_width) {
    const std::uint16_t* s0 = rows[slot_y];
    const std::uint16_t* s1 = rows[slot_v];
    const std::uint16_t* s2 = rows[slot_u];
    const std::uint16_t* sa = rows[slot_a];
    const std::uint32_t w = frame_width;
    byte_order bytes;
    pair_order pair;
    if (byte_layout(format, bytes)) {
        if (bytes.size == 4) {
            const std::uint16_t* by_byte[4] = {};
            // Turns component to byte into byte to component, which is what the kernel wants. For
            // BGRA, byte 0 takes blue from s2, byte 1 green from s1 and byte 2 red from s0.
            by_byte[bytes.c0] = s0;
            by_byte[bytes.c1] = s1;
            by_byte[bytes.c2] = s2;
            // Indexing by alpha is valid here because each four-byte layout has an alpha position;
            // the three-byte ones have -1 and must not reach this line.
            by_byte[bytes.alpha] = sa != nullptr && bytes.fixed_alpha != 0 ? sa : nullptr;
            colour_kernels().pack4.best(extras.disabled)(dst, by_byte, bytes.fixed_alpha, w);
            return;
        }
        // Three-byte layouts have no alpha.
        const std::uint16_t* by_byte[3] = {};
        by_byte[bytes.c0] = s0;
        by_byte[bytes.c1] = s1;
        by_byte[bytes.c2] = s2;
        colour_kernels().pack3.best(extras.disabled)(dst, by_byte, w);
        return;
    }
    if (pair_layout(format, pair)) {
        const bool words = format == id::Y210 || format == id::Y216 || format == id::v216;
        const colour_kernel_table& kernels = colour_kernels();
        const pack_pairs_row_fn pack =
            words ? kernels.pack_pairs_wide.best(extras.disabled) : kernels.pack_pairs.best(extras.disabled);
        // A last odd pixel is not written, as in the two-pixel repacks.
        pack(dst, s0, s2, s1, luma_width / 2, {pair.y0, pair.y1, pair.u, pair.v}, format == id::Y210 ? 6 : 0);
        return;
    }
    switch (format) {
        case id::Y410: {
            const std::uint16_t* const fields[3] = {s2, s0, s1};
            // Fields go in from the low bits up as U, Y, V. Without an alpha row the constant sets
            // the top two bits, so the pixel is opaque.
            colour_kernels().pack_fields.best(extras.disabled)(dst, fields, sa, w,
                                                               {{0, 10, 20}, sa != nullptr ? 0u : 3u << 30});
            return;
        }
        case id::Y416: {
            const std::uint16_t* const words[4] = {s2, s0, s1, sa};
            colour_kernels().pack4_wide.best(extras.disabled)(dst, words, 65535, w, false);
            return;
        }
        case id::v210: {
            // Whole groups go to the line kernel; a last partial group gets zeros for the missing samples.
            const std::uint32_t groups = w / 6;
            colour_kernels().pack_v210.best(extras.disabled)(dst, s0, s2, s1, groups);
            // Continues where the kernel stopped. When the width is a multiple of six the loop
            // does not run, and p already stands at the end of the line's groups.
            std::uint32_t x = 6 * groups;
            std::uint8_t* p = dst + 16 * groups;
            for (; x < w; x += 6, p += 16) {
                // These guards keep the partial group from reading past the rows: a luma sample
                // counts when its pixel is inside the width, a chroma sample when the first pixel
                // of its pair is.
                const auto luma = [&](std::uint32_t i) -> std::uint32_t { return x + i < w ? s0[x + i] : 0; };
                const auto cb = [&](std::uint32_t i) -> std::uint32_t { return x + 2 * i < w ? s2[x / 2 + i] : 0; };
                const auto cr = [&](std::uint32_t i) -> std::uint32_t { return x + 2 * i < w ? s1[x / 2 + i] : 0; };
                const std::uint32_t remaining = w - x;
                // Samples are joined without masks, so they must fit 10 bits or they would spill
                // into the next field. At width 1280 two pixels remain: the first word is full,
                // the second holds just the second luma, and the last two are zero.
                put_le32(p, cb(0) | (luma(0) << 10) | (cr(0) << 20));
                put_le32(p + 4, luma(1) | (remaining > 2 ? (cb(1) << 10) | (luma(2) << 20) : 0));
                put_le32(p + 8, remaining > 2 ? cr(1) | (luma(3) << 10) | (remaining > 4 ? cb(2) << 20 : 0) : 0);
                put_le32(p + 12, remaining > 4 ? luma(4) | (cr(2) << 10) | (luma(5) << 20) : 0);
            }
            // The distance from dst to p counts the partial group too, so padding starts after it
            // and does not overwrite its samples.
            pxc_pad_v210_line(dst, static_cast<std::size_t>(p - dst));
            return;
        }
        case id::Y41P:
            for (std::uint32_t x = 0; x + 4 <= w; x += 8) {
                std::uint8_t* p = dst + (x / 8) * 12;
                // False for a group with fewer than eight pixels left. Its second half is then
                // zeroed and s0, s2 and s1 are not read there: at width 12 the group at x = 8
                // carries four pixels and four zero luma bytes.
                const bool full = x + 8 <= w;
                p[0] = static_cast<std::uint8_t>(s2[x / 4]);
                p[2] = static_cast<std::uint8_t>(s1[x / 4]);
                p[4] = full ? static_cast<std::uint8_t>(s2[x / 4 + 1]) : 0;
                p[6] = full ? static_cast<std::uint8_t>(s1[x / 4 + 1]) : 0;
                const int luma[8] = {1, 3, 5, 7, 8, 9, 10, 11};
                for (int i = 0; i < 8; ++i) {
                    p[luma[i]] = i < 4 || full ? static_cast<std::uint8_t>(s0[x + i]) : 0;
                }
            }
            return;
        case id::CLJR:
            for (std::uint32_t x = 0; x + 4 <= w; x += 4) {
                // Reverses the shifts of the reader, dropping the low two bits of chroma and three
                // of luma. Rows must hold 8-bit values: a luma of 256 would give 32, which does
                // not fit five bits and would run into the next field.
                std::uint32_t v =
                    static_cast<std::uint32_t>(s1[x / 4] >> 2) | (static_cast<std::uint32_t>(s2[x / 4] >> 2) << 6);
                for (int i = 0; i < 4; ++i) {
                    v |= static_cast<std::uint32_t>(s0[x + i] >> 3) << (12 + 5 * i);
                }
                put_le32(dst + x, v);
            }
            return;
        case id::R555:
        case id::R565: {
            const std::uint16_t* const rgb[3] = {s0, s1, s2};
            colour_kernels().pack_bits16.best(extras.disabled)(dst, rgb, w, bit_fields_of(format));
            return;
        }
        case id::AR10:
        case id::AB10: {
            // The lowest 10-bit field takes the first component for AR10 and the third for AB10,
            // matching the shifts used on reading. The constant 3 fills the two alpha bits below,
            // so the pixel is opaque.
            const std::uint16_t* const fields[3] = {format == id::AR10 ? s0 : s2, s1, format == id::AR10 ? s2 : s0};
            colour_kernels().pack_fields.best(extras.disabled)(dst, fields, nullptr, w, {{2, 12, 22}, 3u});
            return;
        }
        case id::DPX10: {
            const std::uint16_t* const fields[3] = {s0, s1, s2};
            // Unlike the two formats above, the low two bits stay zero here, and the last flag is
            // the one the reader also sets for this format.
            colour_kernels().pack_fields.best(extras.disabled)(dst, fields, nullptr, w, {{2, 12, 22}, 0, true});
            return;
        }
        case id::b64a: {
            // Alpha is the first word here and the last one in A64L; in both its row is null, so
            // 65535 is stored and a source alpha is not carried over.
            const std::uint16_t* const words[4] = {nullptr, s0, s1, s2};
            colour_kernels().pack4_wide.best(extras.disabled)(dst, words, 65535, w, true);
            return;
        }
        case id::A64L: {
            const std::uint16_t* const words[4] = {s2, s1, s0, nullptr};
            colour_kernels().pack4_wide.best(extras.disabled)(dst, words, 65535, w, false);
            return;
        }
        case id::XYZ8: {
            const std::uint16_t* const xyz[3] = {s0, s1, s2};
            colour_kernels().pack3.best(extras.disabled)(dst, xyz, w);
            return;
        }
        case id::XYZ12: {
            const std::uint16_t* const xyz[3] = {s0, s1, s2};
            colour_kernels().pack3_wide.best(extras.disabled)(dst, xyz, w);
            return;
        }
        case id::B32F:
            // The matrix is handed over only while the rows are still YUV; a null pointer tells
            // the kernel that s0, s1 and s2 are already red, green and blue.
            colour_kernels().pack_float_rgb.best(extras.disabled)(dst, s0, s1, s2,
                                                                  extras.yuv_to_rgb ? &extras.to_rgb : nullptr, w);
            return;
        case id::Y32F:
            // A nonzero depth marks rows of X'Y'Z' codes, which go back to floats through
            // xyz_float_codes at that depth. Floats are stored as V, U, Y and an alpha fixed at 1.
            if (extras.xyz_bits != 0) {
                const xyz_float_codes codes(extras.xyz_bits);
                for (std::uint32_t x = 0; x < w; ++x) {
                    std::uint8_t* p = dst + 16 * x;
                    put_float(p, codes.chroma(s1[x])), put_float(p + 4, codes.chroma(s2[x]));
                    put_float(p + 8, codes.luma(s0[x])), put_float(p + 12, 1.0f);
                }
                return;
            }
            colour_kernels().pack_y32f.best(extras.disabled)(
                dst, s0, s1, s2, w,
                {extras.float_luma_black, extras.float_luma_span, extras.float_chroma_zero, extras.float_chroma_span});
            return;
        default:
            return;
    }
}

}  // namespace

// Covers the planar and grey formats as well as the packed ones. The packed reader and writer skip
// an unhandled id silently, so support has to be asked for here beforehand.
bool pixel_io_can_read(pxc_format_id format) {
    return is_assigned(format);
}

bool pixel_io_can_write(pxc_format_id format) {
    return is_assigned(format);
}

void pxc_pad_v210_line(std::uint8_t* line, std::size_t written) {
    constexpr std::size_t line_alignment = 128;
    // Rounds up to the alignment. A 1280-pixel line has 214 groups, 3424 bytes, and is padded to
    // 3456; a 1920-pixel line has 5120, already a multiple, and gets nothing. The destination row
    // must have room for the padded length.
    const std::size_t padded = (written + line_alignment - 1) / line_alignment * line_alignment;
    std::memset(line + written, 0, padded - written);
}

// The branches must stay in step with those of read_frame_line: a slot reported here but not
// filled there would leave a caller using a stale row.
std::uint32_t read_line_slots(const pxc_format_desc_t& desc, int slot, std::uint32_t present) {
    if (is_grey(desc.format)) {
        // Grey reading fills luma and both chroma rows but not alpha, so the alpha bit is masked
        // off: 0b1111 becomes 0b0111.
        return present & 0b111;
    }
    if (desc.planes[0] == plane_code::packed) {
        return present;
    }
    if (desc.interleaved != 0 && slot != slot_y) {
        return (1u << slot_v) | (1u << slot_u);
    }
    return 1u << slot;
}

// Picks the path from the layout: grey, packed, interleaved chroma, then a plane of its own. The
// slot matters only in the last two, since a grey or packed row fills its slots together whichever
// one was asked for.
void read_frame_line(const pxc_frame_t& f, const pxc_format_desc_t& desc, int slot, std::uint32_t y,
                     const line_set& lines, const read_extras& extras) {
    const bool wide = desc.storage[0].bytes == 2;
    if (is_grey(desc.format)) {
        sample_reader(wide, extras.disabled)(lines.row[slot_y], frame_row(f, 0, y), lines.width[slot_y]);
        // Grey has no chroma, so neutral chroma is made at the luma's depth: 128 for 8 bits, 512
        // for 10.
        const std::uint16_t mid = static_cast<std::uint16_t>(1u << (desc.bits[0] - 1));
        for (int k : {slot_v, slot_u}) {
            std::fill_n(lines.row[k], lines.width[k], mid);
        }
        return;
    }
    if (desc.planes[0] == plane_code::packed) {
        read_packed_row(desc.format, frame_row(f, 0, y), lines, extras);
        return;
    }
    if (desc.interleaved != 0 && slot != slot_y) {
        const colour_kernel_table& kernels = colour_kernels();
        const deinterleave_row_fn deinterleave =
            wide ? kernels.deinterleave_wide.best(extras.disabled) : kernels.deinterleave.best(extras.disabled);
        // The kernel's first output takes the first sample of each pair, so the two rows are
        // swapped according to which of U and V the plane stores first. The width counts pairs,
        // not single samples.
        const bool u_first = desc.planes[1] == plane_code::uv;
        deinterleave(lines.row[u_first ? slot_u : slot_v], lines.row[u_first ? slot_v : slot_u], frame_row(f, 1, y),
                     lines.width[slot_v]);
        return;
    }
    // The slot number doubles as the plane number, so separate planes are taken in the order Y, V,
    // U, alpha.
    sample_reader(desc.storage[slot].bytes == 2, extras.disabled)(lines.row[slot], frame_row(f, slot, y),
                                                                  lines.width[slot]);
}

// Writes packed frames row by row from rows fetched together, and other frames plane by plane
// within one loop over luma. Where it can, it takes a shortcut past the work rows: a fused matrix
// and store, a plain copy, or a row made in place.
void write_frame_band(line_source& lines, const pxc_format_desc_t& desc, const pxc_frame_t& f,
                      const write_extras& extras, int part, int parts) {
    if (desc.planes[0] == plane_code::packed && !is_grey(desc.format)) {
        const row_band band = band_of(f.height, part, parts);
        byte_order bytes;
        std::int8_t order[4] = {-1, -1, -1, -1};
        // The fused kernel has no input for an alpha row, so a picture with alpha must take the
        // general path. The order of the tests matters too: bytes is filled only when byte_layout
        // succeeds.
        const bool fusable = byte_layout(desc.format, bytes) && bytes.size == 4 && lines.width[slot_a] == 0;
        if (fusable) {
            // Says which component goes into which byte; a byte left at -1 gets none of them and
            // is the alpha. BGRA gives 2, 1, 0, -1.
            order[bytes.c0] = 0, order[bytes.c1] = 1, order[bytes.c2] = 2;
        }
        const yuv_to_rgb_pack4_row_fn fused = colour_kernels().yuv_to_rgb_pack4.best(extras.disabled);
        for (std::uint32_t y = band.first; y < band.last; ++y) {
            const std::uint16_t* yuv[3];
            // Asked anew for each row: null sends just this row down the general path below, and
            // the next one may still be fused.
            if (const pxc_yuv_to_rgb_params_t* matrix = fusable ? lines.matrix_rows(y, yuv) : nullptr) {
                fused(frame_row(f, 0, y), yuv[0], yuv[1], yuv[2], *matrix, order, bytes.fixed_alpha, f.width);
                continue;
            }
            // Gathers the slots the picture really has, since an absent one has zero width or
            // height and no row to ask for.
            int slots[work_slots];
            int count = 0;
            for (int k = 0; k < work_slots; ++k) {
                if (lines.width[k] != 0 && lines.height[k] != 0) {
                    slots[count++] = k;
                }
            }
            const std::uint16_t* fetched[work_slots] = {};
            // Fetched in one call because the pointers must stay valid together. They come back
            // packed in request order and are then put back at their slot numbers; a missing alpha
            // stays null, which selects the fixed alpha.
            lines.rows(slots, count, y, fetched);
            const std::uint16_t* rows[work_slots] = {};
            for (int i = 0; i < count; ++i) {
                rows[slots[i]] = fetched[i];
            }
            write_packed_row(desc.format, frame_row(f, 0, y), rows, lines.width[slot_y], extras, f.width);
        }
        return;
    }
    // Planar planes, and the luma and chroma planes of interleaved formats: each plane at its own vertical rate,
    // a chroma row as soon as the luma rows reach it, so that rows computed together are stored together.
    const bool wide = desc.storage[0].bytes == 2;
    const colour_kernel_table& kernels = colour_kernels();
    const bool grey = is_grey(desc.format);
    // A grey destination gets its luma plane alone, even when the source lines have chroma.
    const std::uint32_t planes = grey ? 1 : desc.plane_count;
    struct plane_band {
        row_band band;
        // The next row of this plane to store. It moves on in both loops at the end, so no row is
        // written twice or left out.
        std::uint32_t next;
        std::uint32_t vertical;
    } bands[work_slots] = {};
    for (std::uint32_t k = 0; k < planes; ++k) {
        const std::uint32_t slot = desc.interleaved != 0 && k == 1 ? slot_v : k;
        // The band is cut from the plane's own height rather than scaled from the luma band, so
        // the two need not end at matching rows.
        bands[k].band = band_of(lines.height[slot], part, parts);
        bands[k].next = bands[k].band.first;
        // At least 1, because a vertical step of 0 would make every chroma row due at the first
        // luma row.
        bands[k].vertical = std::max(1u, static_cast<std::uint32_t>(desc.sampling[slot].vertical));
    }
    // Tries the cheapest way first: bytes straight from the source frame, then a 16-bit row made
    // in place, then a work row converted on storing.
    const auto write_row = [&](std::uint32_t k, std::uint32_t y) {
        std::uint8_t* dst = frame_row(f, static_cast<int>(k), y);
        if (desc.interleaved != 0 && k == 1) {
            const bool u_first = desc.planes[1] == plane_code::uv;
            const interleave_row_fn interleave =
                wide ? kernels.interleave_wide.best(extras.disabled) : kernels.interleave.best(extras.disabled);
            const int pair[2] = {u_first ? slot_u : slot_v, u_first ? slot_v : slot_u};
            // The direct path needs both source rows in 8-bit samples. If either is missing, both
            // are fetched as work rows, since the kernels do not mix the two kinds.
            const std::uint8_t* first = wide ? nullptr : lines.frame_row(pair[0], y, 1);
            const std::uint8_t* second = first != nullptr ? lines.frame_row(pair[1], y, 1) : nullptr;
            if (second != nullptr) {
                kernels.interleave_bytes.best(extras.disabled)(dst, first, second, lines.width[pair[0]]);
                return;
            }
            const std::uint16_t* rows[2];
            lines.rows(pair, 2, y, rows);
            interleave(dst, rows[0], rows[1], lines.width[pair[0]]);
            return;
        }
        const int slot = static_cast<int>(k);
        const std::uint32_t bytes = desc.storage[k].bytes == 2 ? 2 : 1;
        if (const std::uint8_t* same = lines.frame_row(slot, y, bytes); same != nullptr) {
            std::memcpy(dst, same, std::size_t{lines.width[slot]} * bytes);
            return;
        }
        // Reached when the source has no identical row. On false the row is written in full by the
        // sample writer below.
        if (bytes == 2 && lines.row_into(slot, y, dst)) {
            return;
        }
        sample_writer(bytes == 2, extras.disabled)(dst, lines.row(slot, y), lines.width[slot]);
    };
    for (std::uint32_t y = bands[0].band.first; y < bands[0].band.last; ++y) {
        write_row(0, y);
        for (std::uint32_t k = 1; k < planes; ++k) {
            plane_band& b = bands[k];
            // Row n of a plane is due once luma row n times its vertical step has been written.
            // With a step of 2, chroma row 0 follows luma row 0 and chroma row 1 follows luma row
            // 2.
            for (; b.next < b.band.last && b.next * b.vertical <= y; ++b.next) {
                write_row(k, b.next);
            }
        }
    }
    // Stores the rows whose luma row lies past this band's end. If luma stops after row 4 and the
    // chroma band runs up to row 3 at a step of 2, row 3 waits for luma row 6, which belongs to
    // another band, and is written here.
    for (std::uint32_t k = 1; k < planes; ++k) {
        for (plane_band& b = bands[k]; b.next < b.band.last; ++b.next) {
            write_row(k, b.next);
        }
    }
}

}  // namespace quorvane::colour
