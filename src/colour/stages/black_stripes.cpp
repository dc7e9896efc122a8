// Stripe checks, black patterns and painting.
#include "colour/stages/black_stripes.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <tuple>
#include <utility>

#include "colour/plan/fourcc.h"
#include "colour/support/little_endian.h"

namespace quorvane::colour {
namespace {

using id = pxc_format_id;

// Steps in which the stripe counts may change, left and right in pixels and vertical in lines.
// They serve as divisors in the checks, so none of them may be zero.
struct units {
    std::uint32_t left;
    std::uint32_t right;
    std::uint32_t vertical;
};

// Must only be called for a code whose granularity is not zero, because that granularity becomes
// the left and right unit as it stands. The v210 case then replaces both with a coarse left unit
// and a fine right one.
units stripe_units(std::uint32_t code) {
    units u{fourcc_granularity(code), fourcc_granularity(code), 1};
    if (code == fourcc("v210")) {
        u.left = 48;
        u.right = 2;
    }
    // Painting divides line counts by a plane's vertical sampling, so whole units keep that
    // division exact. With a unit of 2, a top stripe of 5 lines is lowered to 4, which is 2 rows
    // of a plane sampled at half height.
    const int chroma = fourcc_chroma_code(code);
    if (chroma == 1 || chroma == 5) {
        u.vertical = 2;
    } else if (chroma == 7) {
        u.vertical = 4;
    }
    return u;
}

// Stores the most significant byte first whatever the byte order of the machine: 0x10040100
// becomes 10 04 01 00.
void put32_big(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    }
}

}  // namespace

// The checks run in a fixed order, as later ones rely on the counts that earlier ones left.
// Settings are changed in place only when `adjust` is set, and a count already lowered stays
// lowered if a later check returns pxc_invalid. With `adjust` set the error is still reported,
// followed by a warning that tells what was changed.
int pxc_black_stripes_adjust(const pxc_callbacks_t& cb, pxc_settings_t& s, const pxc_frame_t& f, bool adjust) {
    int result = pxc_ok;
    const auto adjusted = [&](const char* text, std::uint32_t& count, std::uint32_t unit) {
        // Rounds down, so a stripe never grows into the picture: 50 with a unit of 48 gives 1 * 48
        // = 48. The warning has to come before the assignment, since `count` refers to the setting
        // itself and would otherwise show the new value twice.
        const std::uint32_t rounded = count / unit * unit;
        cb.report_warning(text, static_cast<int>(count), static_cast<int>(rounded));
        count = rounded;
        result = pxc_adjusted;
    };
    // 64-bit sums: the host chooses every count.
    if (std::uint64_t{f.width} <= std::uint64_t{s.stripe_left} + s.stripe_right) {
        cb.report_error("Frame width less than sum of left and right black stipes.");
        if (!adjust) {
            return pxc_invalid;
        }
        cb.report_warning("Left and right black stripes were disabled.");
        // Both stripes are dropped rather than trimmed. Stripes that together equal the frame
        // width end up here too, as nothing would remain visible between them.
        s.stripe_left = s.stripe_right = 0;
        result = pxc_adjusted;
    }
    if (std::uint64_t{f.height} <= std::uint64_t{s.stripe_top} + s.stripe_bottom) {
        cb.report_error("Frame height less than sum of top and bottom black stipes.");
        if (!adjust) {
            return pxc_invalid;
        }
        cb.report_warning("Top and bottom black stripes were disabled.");
        s.stripe_top = s.stripe_bottom = 0;
        result = pxc_adjusted;
    }
    // An unknown format has to be turned away before its units are taken: a granularity of 0 would
    // make the remainders below divide by zero.
    const std::uint32_t code = pxc_format_fourcc(f.format, false);
    if (fourcc_granularity(code) == 0) {
        cb.report_error("FOURCC is unknown.");
        return pxc_invalid;
    }
    const units u = stripe_units(code);
    if (s.stripe_left % u.left != 0) {
        cb.report_error("Left black stripes count should be a multiply of %d.", static_cast<int>(u.left));
        if (!adjust) {
            return pxc_invalid;
        }
        adjusted("Left black stripes count was adjusted from %d to %d.", s.stripe_left, u.left);
    }
    // The left count is a multiple of 48 by now, so testing the width without the right stripe
    // also tests the visible width. With a width of 1920 and a right stripe of 48, 1872 = 39 * 48
    // passes. This case is refused even when adjusting is allowed.
    if (code == fourcc("v210") && (f.width - s.stripe_right) % 48 != 0) {
        cb.report_error("Visible frame width must be multiple of %d for v210 colorspace.", 48);
        return pxc_invalid;
    }
    if (s.stripe_right % u.right != 0) {
        cb.report_error("Right black stripes count should be a multiply of %d.", static_cast<int>(u.right));
        if (!adjust) {
            return pxc_invalid;
        }
        adjusted("Right black stripes count was adjusted from %d to %d.", s.stripe_right, u.right);
    }
    if (s.stripe_top % u.vertical != 0) {
        cb.report_error("Top black stripes count should be a multiply of %d.", static_cast<int>(u.vertical));
        if (!adjust) {
            return pxc_invalid;
        }
        adjusted("Top black stripes count was adjusted from %d to %d.", s.stripe_top, u.vertical);
    }
    if (s.stripe_bottom % u.vertical != 0) {
        cb.report_error("Bottom black stripes count should be a multiply of %d.", static_cast<int>(u.vertical));
        if (!adjust) {
            return pxc_invalid;
        }
        adjusted("Bottom black stripes count was adjusted from %d to %d.", s.stripe_bottom, u.vertical);
    }
    // Reads the settings by reference, so a second call sees changed counts. The unsigned
    // subtractions cannot wrap: each pair of stripes was found smaller than the frame or set to
    // zero, and the steps since then only lower the counts.
    const auto visible = [&] {
        return std::pair<std::uint32_t, std::uint32_t>{f.width - s.stripe_left - s.stripe_right,
                                                       f.height - s.stripe_top - s.stripe_bottom};
    };
    auto [w, h] = visible();
    if (fourcc_size_check(w, static_cast<std::int32_t>(h), code) != 0) {
        cb.report_error("Image width and height are %d and %d, which is not unacceptable for %s.", static_cast<int>(w),
                        static_cast<int>(h), fourcc_name(code));
        if (!adjust) {
            return pxc_invalid;
        }
        cb.report_warning("Trying to resolve with frame black stripes adjustment.");
        const auto shrink = [&](const char* text, std::uint32_t& count, std::uint32_t unit) {
            const std::uint32_t old = count;
            count = count >= unit ? count - unit : 0;
            cb.report_warning(text, static_cast<int>(old), static_cast<int>(count));
        };
        if (w == 0) {
            if (s.stripe_right != 0) {
                shrink("Right black stripes count was adjusted from %d to %d.", s.stripe_right, u.right);
            } else {
                shrink("Left black stripes count was adjusted from %d to %d.", s.stripe_left, u.left);
            }
        }
        if (h == 0) {
            if (s.stripe_bottom != 0) {
                shrink("Bottom black stripes count was adjusted from %d to %d.", s.stripe_bottom, u.vertical);
            } else {
                shrink("Top black stripes count was adjusted from %d to %d.", s.stripe_top, u.vertical);
            }
        }
        std::tie(w, h) = visible();
        if (fourcc_size_check(w, static_cast<std::int32_t>(h), code) != 0) {
            cb.report_warning("Black stripes adjustment failed.");
            return pxc_invalid;
        }
        result = pxc_adjusted;
    }
    return result;
}

// Packed layouts are written out case by case and return from the switch; other formats fall
// through to the general code for one plane. The result is the length after which the pattern
// repeats, and bytes beyond it stay zero.
std::uint32_t pxc_black_pixel_pattern(std::uint8_t (&p)[16], std::uint32_t plane, const pxc_format_desc_t& desc) {
    std::memset(p, 0, sizeof(p));
    const std::uint32_t l = desc.lower[plane < 4 ? plane : 0];
    const std::uint32_t l8 = l & 0xFF;
    const auto bytes = [&](std::initializer_list<std::uint32_t> values) {
        std::uint32_t n = 0;
        for (std::uint32_t v : values) {
            p[n++] = static_cast<std::uint8_t>(v);
        }
        return n;
    };
    switch (desc.format) {
        case id::VUYA:
            return bytes({0x80, 0x80, l8, 0xFF});
        case id::AYUV:
            return bytes({0xFF, l8, 0x80, 0x80});
        case id::Y410:
            // Both chroma fields hold 0x200, the middle of 10 bits, around the luma field, and the
            // top two bits are set. A luma black of 64 gives 0xE0010200.
            put_le32(p, 0x200 + (l << 10) + (0x200u << 20) + (3u << 30));
            return 4;
        case id::Y416:
            put_le16(p, 0x8000), put_le16(p + 2, l), put_le16(p + 4, 0x8000), put_le16(p + 6, 0xFFFF);
            return 8;
        case id::UYVY:
        case id::VYUY:
            return bytes({0x80, l8, 0x80, l8});
        case id::YUY2:
        case id::YVYU:
        case id::Y211:
            return bytes({l8, 0x80, l8, 0x80});
        case id::Y210:
            // The 10-bit luma code moves to the top of its 16-bit word: 64 * 64 = 0x1000. Chroma
            // 0x8000 is the 10-bit middle 0x200 moved in the same way.
            put_le16(p, l * 64), put_le16(p + 2, 0x8000), put_le16(p + 4, l * 64), put_le16(p + 6, 0x8000);
            return 8;
        case id::Y216:
            put_le16(p, l), put_le16(p + 2, 0x8000), put_le16(p + 4, l), put_le16(p + 6, 0x8000);
            return 8;
        case id::v216:
            put_le16(p, 0x8000), put_le16(p + 2, l), put_le16(p + 4, 0x8000), put_le16(p + 6, l);
            return 8;
        case id::v210:
            // Three 10-bit samples share a word, so chroma and luma swap places from one word to
            // the next: chroma, luma, chroma, then luma, chroma, luma. After two words the order
            // starts again, hence 8 bytes.
            put_le32(p, 0x200 + (l << 10) + (0x200u << 20));
            put_le32(p + 4, l + (0x200u << 10) + (l << 20));
            return 8;
        case id::Y41P:
            return bytes({0x80, l8, 0x80, l8, 0x80, l8, 0x80, l8, l8, l8, l8, l8});
        case id::CLJR: {
            // Luma has 5 bits here, so the 8-bit code loses its low three: 16 becomes 2. The
            // multiplication places that value in four fields at once, above the two 6-bit chroma
            // fields at their middle, 32.
            const std::uint32_t y5 = l / 8;
            put_le32(p, 32 + (32u << 6) + y5 * ((1u << 12) + (1u << 17) + (1u << 22) + (1u << 27)));
            return 4;
        }
        case id::R555: {
            const std::uint32_t y5 = l / 8;
            put_le16(p, y5 + (y5 << 5) + (y5 << 10));
            return 2;
        }
        case id::R565: {
            const std::uint32_t y5 = l / 8;
            // Green has 6 bits and is therefore divided by 4 instead of 8. For a black of 16 the
            // fields are 2, 4 and 2, giving 2 + 128 + 4096 = 0x1082.
            put_le16(p, y5 + ((l / 4) << 5) + (y5 << 11));
            return 2;
        }
        case id::AR10:
        case id::AB10:
            put_le32(p, 3 + (l << 2) + (l << 12) + (l << 22));
            return 4;
        case id::DPX10:
            put32_big(p, (l << 2) + (l << 12) + (l << 22));
            return 4;
        case id::b64a:
            put_le16(p, 0xFFFF);
            // The three colour samples are stored high byte first. The leading 0xFFFF reads the
            // same in either byte order, so the little-endian helper serves for it.
            for (int i = 1; i < 4; ++i) {
                p[2 * i] = static_cast<std::uint8_t>(l >> 8);
                p[2 * i + 1] = static_cast<std::uint8_t>(l);
            }
            return 8;
        case id::A64L:
            put_le16(p, l), put_le16(p + 2, l), put_le16(p + 4, l), put_le16(p + 6, 0xFFFF);
            return 8;
        default:
            break;
    }
    // Samples are stored low byte first in as many whole bytes as their bits need. Chroma is
    // neutral at half its range: 10 bits give 1 << 9 = 512, stored as 00 02. An interleaved chroma
    // plane needs that value twice, so its pattern is 4 bytes long, and the order of the two does
    // not matter.
    const std::uint32_t bits = desc.bits[plane];
    const std::uint32_t width = (bits + 7) / 8;
    const plane_code code = desc.planes[plane];
    std::uint32_t value = l;
    std::uint32_t repeats = 1;
    if (code == plane_code::u || code == plane_code::v) {
        value = 1u << (bits - 1);
    } else if (code == plane_code::uv || code == plane_code::vu) {
        value = 1u << (bits - 1);
        repeats = 2;
    }
    std::uint32_t n = 0;
    for (std::uint32_t r = 0; r < repeats; ++r) {
        for (std::uint32_t b = 0; b < width; ++b) {
            p[n++] = static_cast<std::uint8_t>(value >> (8 * b));
        }
    }
    return n;
}

// The pattern starts afresh at `destination`, which must therefore be the start of a pixel group.
// A run shorter than one pattern is left untouched, while a longer run may end inside one: 10
// bytes with a size of 4 take two whole patterns and the first two bytes of a third.
void pxc_fill_pattern(std::uint8_t* destination, std::size_t bytes, const std::uint8_t* pattern, std::uint32_t size) {
    if (destination == nullptr || pattern == nullptr || size == 0 || bytes < size) {
        return;
    }
    if (size == 1) {
        std::memset(destination, pattern[0], bytes);
        return;
    }
    for (std::size_t i = 0; i < bytes; ++i) {
        destination[i] = pattern[i % size];
    }
}

// Expects counts that have been checked against this frame, since the subtractions are unsigned.
// It narrows the frame itself, so a second call with the same settings would cut and paint another
// border inside the first.
void pxc_black_stripes_paint(const pxc_settings_t& s, const pxc_format_desc_t& desc, pxc_frame_t& f) {
    for (std::uint32_t k = 0; k < desc.plane_count; ++k) {
        std::uint8_t pattern[16];
        const std::uint32_t size = pxc_black_pixel_pattern(pattern, k, desc);
        if (size == 0) {
            continue;
        }
        const std::uint32_t vf = desc.sampling[k].vertical != 0 ? desc.sampling[k].vertical : 1;
        const std::uint32_t hf = desc.sampling[k].horizontal != 0 ? desc.sampling[k].horizontal : 1;
        // Bytes of this plane per frame pixel. One byte a sample at half width gives 0.5, so 100
        // pixels take 50 bytes. The ratio need not be exact in binary, as with 16 bytes for 6
        // pixels, so `bytes_of` rounds to the nearest byte: 48 pixels then take 128.
        const double r = static_cast<double>(desc.storage[k].bytes) / desc.storage[k].pixels / hf;
        const auto row = [&](std::uint64_t i) { return f.plane[k] + static_cast<std::int64_t>(i) * f.stride[k]; };
        const auto bytes_of = [&](std::uint64_t pixels) {
            return static_cast<std::size_t>(std::floor(r * static_cast<double>(pixels) + 0.5));
        };
        // Frame lines become rows of this plane. For 1080 lines with stripes of 140 at top and
        // bottom and a vertical sampling of 2, rows 0 to 69 and 470 to 539 are painted across the
        // full width.
        const std::uint64_t rows = f.height / vf;
        const std::uint64_t top = s.stripe_top / vf;
        const std::uint64_t bottom_start = (f.height - s.stripe_bottom) / vf;
        const std::size_t row_bytes = bytes_of(f.width);
        for (std::uint64_t i = 0; i < top; ++i) {
            pxc_fill_pattern(row(i), row_bytes, pattern, size);
        }
        for (std::uint64_t i = bottom_start; i < rows; ++i) {
            pxc_fill_pattern(row(i), row_bytes, pattern, size);
        }
        const std::size_t left_bytes = bytes_of(s.stripe_left);
        const std::size_t right_bytes = bytes_of(s.stripe_right);
        const std::size_t right_start = bytes_of(f.width - s.stripe_right);
        // Only the rows between the top and bottom stripes are left, so the corners are not
        // painted twice.
        for (std::uint64_t i = top; i < bottom_start; ++i) {
            if (left_bytes != 0) {
                pxc_fill_pattern(row(i), left_bytes, pattern, size);
            }
            if (right_bytes != 0) {
                pxc_fill_pattern(row(i) + right_start, right_bytes, pattern, size);
            }
        }
        // Moved only after this plane is painted, because `row` reads the pointer by reference and
        // counts from the full frame's first row. With one byte a sample at half width, a left
        // stripe of 16 moves it by 8 bytes, plus `top` rows.
        f.plane[k] += static_cast<std::int64_t>(desc.storage[k].bytes) * s.stripe_left / (desc.storage[k].pixels * hf) +
                      static_cast<std::int64_t>(top) * f.stride[k];
    }
    // The size shrinks after the loop, as every plane works out its rows and right edge from the
    // full width and height.
    f.width -= s.stripe_left + s.stripe_right;
    f.height -= s.stripe_top + s.stripe_bottom;
}

}  // namespace quorvane::colour
