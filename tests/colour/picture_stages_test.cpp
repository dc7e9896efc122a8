// Overlays, brightness, sharpening and field swap on the planes' own samples, against a model with clamped indices:
// every line of the band edges and of the plane edges, 8- and 16-bit samples, odd and misaligned lines, one job and
// four. The last line of an odd plane has no partner to trade places with, also when a sharpening window before the
// swap repeats it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "colour/converter.h"
#include "colour/stages/picture.h"
#include "frame_buffer.h"
#include "message_log.h"

namespace quorvane::colour {
namespace {

using testing::frame_buffer;
using testing::message_log;

// The samples of one plane, top row first.
struct samples {
    std::uint32_t width = 0, height = 0;
    // Stored row after row with no padding, so sample (x, y) sits at y * width + x. Signed 64-bit
    // values let the models go below zero or past the maximum before they clamp.
    std::vector<std::int64_t> v;
    // A position outside the plane reads the nearest edge sample, so at(-1, 5) is at(0, 5). The
    // plane must hold at least one sample: width - 1 is unsigned and wraps for a width of zero.
    std::int64_t at(std::int64_t x, std::int64_t y) const {
        x = std::clamp<std::int64_t>(x, 0, width - 1);
        y = std::clamp<std::int64_t>(y, 0, height - 1);
        return v[static_cast<std::size_t>(y * width + x)];
    }
};

// Samples of plane k in a line: chroma planes have no padding.
std::uint32_t plane_width(const frame_buffer& f, std::size_t k, std::uint32_t bytes) {
    // The first plane takes the frame's width because its lines may be padded, and padding must
    // not be compared as picture.
    return k == 0 ? f.width : static_cast<std::uint32_t>(f.planes[k].row_bytes / bytes);
}

samples read_plane(frame_buffer& f, std::size_t k, std::uint32_t bytes) {
    samples s{plane_width(f, k, bytes), f.planes[k].rows, {}};
    for (std::uint32_t y = 0; y < s.height; ++y) {
        const std::uint8_t* row = f.picture_row(k, y);
        for (std::uint32_t x = 0; x < s.width; ++x) {
            // 16-bit samples are put together from two bytes, low byte first, so a line at an odd
            // address reads correctly: 0x34, 0x12 gives 0x1234.
            s.v.push_back(bytes == 1 ? row[x] : row[2 * x] | (row[2 * x + 1] << 8));
        }
    }
    return s;
}

samples offset_model(const samples& in, std::int64_t offset, std::int64_t maximum) {
    samples out = in;
    for (std::int64_t& v : out.v) {
        v = std::clamp<std::int64_t>(v + offset, 0, maximum);
    }
    return out;
}

// Adds the centre's difference from its eight neighbours, with gain in 256ths. A centre of 100
// among neighbours of 90 at gain 38 gives (800 - 720) * 38 >> 8 = 11, so 111. The shift rounds
// down, so the reverse, 90 among 100s, loses 12 and gives 78. Reads come from in and writes go to
// out, so sharpened samples don't feed their neighbours.
samples sharpen_model(const samples& in, std::int64_t gain, std::int64_t maximum) {
    samples out = in;
    for (std::int64_t y = 0; y < in.height; ++y) {
        for (std::int64_t x = 0; x < in.width; ++x) {
            std::int64_t around = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    around += (dx != 0 || dy != 0) ? in.at(x + dx, y + dy) : 0;
                }
            }
            const std::int64_t c = in.at(x, y);
            out.v[static_cast<std::size_t>(y * in.width + x)] =
                std::clamp<std::int64_t>(c + (((8 * c - around) * gain) >> 8), 0, maximum);
        }
    }
    return out;
}

samples swap_model(const samples& in) {
    samples out = in;
    for (std::uint32_t y = 0; y < in.height; ++y) {
        const std::uint32_t from = (y ^ 1u) < in.height ? (y ^ 1u) : y;
        std::copy_n(in.v.begin() + std::ptrdiff_t{from} * in.width, in.width,
                    out.v.begin() + std::ptrdiff_t{y} * in.width);
    }
    return out;
}

struct picture_case {
    const char* format;
    std::uint32_t width;  // grey frames have an even width
    std::uint32_t bits;
    std::int32_t brightness, sharpness;
    // Written out as numbers, so the models don't depend on the converter's own arithmetic; a new
    // row needs both worked out. The offsets in the table are brightness * maximum / 200, cut
    // towards zero: 30 at 8 bits is 38.25, so 38, and -40 at 10 bits is -204.6, so -204. Gain is
    // not symmetric: 100 gives 96 but -100 gives -31.
    std::int64_t offset, gain;  // what the settings give at this depth
    bool swap;
    std::size_t misalign;
    // Applies to the source; the destination gets the opposite order, so each case also turns the
    // lines over.
    bool bottom_up;
    int overlay;  // -1 none, else the overlay type
};

// The ink of the overlay, at (2, 3): zeros leave the picture as it is. On-screen graphics over a deeper source
// have samples of its depth.
constexpr std::uint32_t ink_x = 2, ink_y = 3, ink_width = 6, ink_height = 5;
// Every other type, and -1 for no overlay, counts as 8-bit.
std::uint32_t ink_bits(int type, std::uint32_t bits) {
    return type == OVERLAY_OSD ? bits : 8;
}
std::uint32_t ink_at(std::uint32_t x, std::uint32_t y, std::uint32_t depth) {
    const std::uint32_t i = y * ink_width + x;
    const auto byte = static_cast<std::uint8_t>(40 + 43 * i);
    // The byte wraps at 256: i = 6 gives 298, so 42. Within the 30 positions of the ink it is zero
    // just where i % 4 == 1 forces it. At 10 bits i = 2 gives 126 << 2 | 1 = 505; the set low bit
    // shows up any loss of the lower bits.
    return i % 4 == 1 ? 0 : depth > 8 ? (std::uint32_t{byte} << (depth - 8)) | 1 : byte;
}

// The ink lands at the same coordinates in each plane, so a case with an overlay needs chroma
// planes as large as the first one.
samples overlay_model(const samples& in, int type, bool luma, std::uint32_t bits) {
    samples out = in;
    for (std::uint32_t y = 0; y < ink_height; ++y) {
        for (std::uint32_t x = 0; x < ink_width; ++x) {
            const std::int64_t a = ink_at(x, y, ink_bits(type, bits));
            std::int64_t& v = out.v[(ink_y + y) * in.width + ink_x + x];
            // Tested before the plane is, so that zero ink leaves chroma alone as well as luma.
            if (a == 0) {
                continue;
            }
            if (!luma) {
                // Chroma under ink becomes neutral, whatever the ink's value: 128 at 8 bits, 512
                // at 10.
                v = std::int64_t{1} << (bits - 1);
            } else if (type == OVERLAY_LOGO) {
                // The ink serves as both brightness and opacity. Each term is cut to a whole
                // number on its own, and the first is cut at 8 bits before it is scaled up. For a
                // = 126 over v = 600 at 10 bits: 2000376 / 65025 is 30, shifted to 120, plus 129 *
                // 600 / 255 = 303, gives 423.
                v = ((a * a * a / 65025) << (bits - 8)) + (255 - a) * v / 255;
            } else {
                v = a;  // the ink is at the plane's depth
            }
        }
    }
    return out;
}

const picture_case picture_cases[] = {
    {"I444", 13, 8, 30, 40, 38, 38, false, 0, false, -1},
    {"I444", 13, 8, 0, -100, 0, -31, true, 0, true, -1},
    {"X410", 13, 10, 100, 100, 511, 96, true, 0, false, -1},
    {"X410", 13, 10, -40, 0, -204, 0, false, 1, false, -1},
    {"GRAY", 14, 8, 0, 60, 0, 58, true, 3, false, OVERLAY_OSD},
    {" Y10", 14, 10, 0, -20, 0, -5, false, 1, true, -1},
    {"X410", 13, 10, 0, 0, 0, 0, true, 1, true, OVERLAY_LOGO},
    {"I444", 13, 8, 20, 0, 25, 0, false, 1, false, OVERLAY_OSD},
    {"X410", 13, 10, 0, 40, 0, 38, false, 0, true, OVERLAY_OSD},
    {"I444", 13, 8, 0, 0, 0, 0, true, 0, false, OVERLAY_LOGO},
    {"I444", 13, 8, 0, 0, 0, 0, true, 3, true, -1},
    // Chroma with half the rows, copied as it stands.
    {"I420", 14, 8, 30, 0, 38, 0, false, 1, true, -1},
    {"I420", 14, 8, 0, 40, 0, 38, false, 0, false, -1},
    {"X010", 14, 10, -40, 40, -204, 38, false, 0, false, -1},
};

// 37 rows, or the next count that the format's vertical sampling divides.
std::uint32_t picture_height(const char* format) {
    pxc_format_desc_t desc;
    pxc_format_describe(desc, static_cast<std::uint32_t>(pxc_format_from_fourcc(fourcc(format))), describe_role::check,
                        true);
    // At least 1, so that a format with no vertical sampling given for a second plane doesn't
    // divide by zero below.
    const std::uint32_t v = std::max<std::uint32_t>(desc.sampling[1].vertical, 1);
    return (37 + v - 1) / v * v;
}

TEST(PictureStages, OverlaysAdjustmentsAndFieldSwapMatchTheModelInEveryBand) {
    for (const picture_case& c : picture_cases) {
        // The expected picture doesn't depend on the thread count, so a difference that shows with
        // four threads alone points to the seams between bands.
        for (const std::uint32_t threads : {1u, 4u}) {
            SCOPED_TRACE(std::string(c.format) + " brightness " + std::to_string(c.brightness) + " sharpness " +
                         std::to_string(c.sharpness) + (c.swap ? " swapped" : "") +
                         (c.overlay >= 0 ? " overlay " + std::to_string(c.overlay) : "") + ", " +
                         std::to_string(threads) + " threads");
            const std::uint32_t width = c.width, height = picture_height(c.format);
            frame_buffer source(c.format, width, height, c.bottom_up, c.misalign);
            frame_buffer destination(c.format, width, height, !c.bottom_up, c.misalign);
            const std::uint32_t bytes = c.bits > 8 ? 2 : 1;
            // The seed restarts for each run, so both thread counts convert the same picture and a
            // failure can be repeated.
            std::uint32_t seed = 7;
            for (std::size_t k = 0; k < source.planes.size(); ++k) {
                for (std::uint32_t y = 0; y < source.planes[k].rows; ++y) {
                    std::uint8_t* row = source.picture_row(k, y);
                    for (std::uint32_t x = 0; x < plane_width(source, k, bytes); ++x) {
                        seed = seed * 1103515245u + 12345u;
                        // The lowest bits of this kind of generator repeat after a few steps, so
                        // they are dropped before masking to the sample's depth.
                        const std::uint32_t v = (seed >> 8) & ((1u << c.bits) - 1);
                        std::memcpy(row + std::size_t{x} * bytes, &v, bytes);  // little-endian host
                    }
                }
            }
            std::vector<samples> expected;
            const std::int64_t maximum = (1 << c.bits) - 1;
            // The order matters: the overlay goes in first, so brightness and sharpening act on
            // the ink too. Sharpening sees neighbours in picture order because the swap comes
            // last. Planes after the first take just the overlay and the swap.
            for (std::size_t k = 0; k < source.planes.size(); ++k) {
                samples s = read_plane(source, k, bytes);
                s = c.overlay >= 0 ? overlay_model(s, c.overlay, k == 0, c.bits) : s;
                if (k == 0) {
                    s = offset_model(s, c.offset, maximum);
                    s = c.sharpness != 0 ? sharpen_model(s, c.gain, maximum) : s;
                }
                expected.push_back(c.swap ? swap_model(s) : s);
            }
            message_log log;
            pxc_host_callbacks host = log.host();
            pxc_master_t* master = pxc_create_for_decoder(&host);
            pxc_settings_t settings{};
            settings.brightness = c.brightness;
            settings.sharpness = c.sharpness;
            settings.flags = c.swap ? pxc_flag_field_swap : 0u;
            settings.thread_count = threads;
            // Without an overlay the ink is still built, at 8 bits, but settings.overlays stays
            // null, so neither it nor the type cast from -1 is used.
            const std::uint32_t depth = ink_bits(c.overlay, c.bits), ink_bytes = depth > 8 ? 2 : 1;
            std::vector<std::uint8_t> ink(std::size_t{ink_width} * ink_height * ink_bytes);
            for (std::uint32_t y = 0; y < ink_height; ++y) {
                for (std::uint32_t x = 0; x < ink_width; ++x) {
                    const std::uint32_t a = ink_at(x, y, depth);
                    std::memcpy(&ink[(y * ink_width + x) * ink_bytes], &a, ink_bytes);  // little-endian host
                }
            }
            pxc_overlay_t overlay{nullptr,   static_cast<std::uint32_t>(c.overlay), ink.data(), ink_x, ink_y, ink_width,
                                  ink_height};
            settings.overlays = c.overlay >= 0 ? &overlay : nullptr;
            pxc_frame_t d = destination.frame(), s = source.frame();
            ASSERT_EQ(pxc_convert_decoded_frame(master, &d, &s, &settings), 0)
                << (log.errors.empty() ? "" : log.errors[0]);
            pxc_master_destroy(master);
            // The comparison below reads picture samples alone, so a write outside them has to be
            // caught here.
            EXPECT_TRUE(destination.guards_intact());
            for (std::size_t k = 0; k < destination.planes.size(); ++k) {
                const samples got = read_plane(destination, k, bytes);
                for (std::uint32_t y = 0; y < got.height; ++y) {
                    for (std::uint32_t x = 0; x < got.width; ++x) {
                        // Stops at the first wrong sample, as a shifted line would otherwise
                        // report thousands.
                        ASSERT_EQ(got.at(x, y), expected[k].at(x, y)) << "plane " << k << " at " << x << ", " << y;
                    }
                }
            }
        }
    }
}

// 8-bit lines into the job's 16-bit lines and back through the range cells, at each level that the settings may
// leave: every sample as it was, lines of any length at any address, nothing written past a line; samples above 255
// store back as 255.
TEST(PictureStages, WideningThroughTheRangeCellsKeepsEverySample) {
    std::mt19937 random(5);
    // Each mask adds the next lower bit to the one before: none, 4, 4 + 2, 4 + 2 + 1.
    for (const level_mask disabled : {0u, 4u, 6u, 7u}) {
        // Besides a whole 16, the lengths leave remainders: 45 is 2 * 16 + 13 and 97 is 6 * 16 +
        // 1.
        for (const std::uint32_t n : {1u, 7u, 16u, 45u, 97u}) {
            for (const std::uint32_t misalign : {0u, 1u}) {
                // The extra bytes hold the shift by misalign and at least one byte behind the
                // line, where the 0xA5 filling must survive.
                std::vector<std::uint8_t> frame(n + 33), back(n + 33, 0xA5);
                for (std::uint8_t& b : frame) {
                    b = static_cast<std::uint8_t>(random());
                }
                std::vector<std::uint16_t> words(n + 16, 0xBEEF);
                pxc_plane_buffer_t in{frame.data() + misalign, nullptr, n, 1, static_cast<std::int32_t>(n), 0, 0};
                pxc_plane_buffer_t out = in;
                out.line0 = back.data() + misalign;
                const pxc_widening w = pxc_widening_kernels(disabled, &in, &out, n, n);
                w.widen(words.data(), in.line0, n);
                // Lies in 256 to 65535, which widening a byte can't produce. It is put in between
                // the two calls, so the loop below skips this position when it checks widen and
                // expects 255 from narrow. At n = 1 it replaces the single sample.
                words[n / 2] = static_cast<std::uint16_t>(256 + random() % 65280);
                w.narrow(out.line0, words.data(), n);
                for (std::uint32_t x = 0; x < n; ++x) {
                    const std::uint8_t sample = frame[misalign + x];
                    if (x != n / 2) {
                        EXPECT_EQ(words[x], sample) << "disabled " << disabled << " width " << n << " at " << x;
                    }
                    EXPECT_EQ(back[misalign + x], x == n / 2 ? 255 : sample)
                        << "disabled " << disabled << " width " << n << " at " << x;
                }
                EXPECT_EQ(words[n], 0xBEEF);
                EXPECT_EQ(back[misalign + n], 0xA5);
                // A shifted line has a byte in front of it, which must be untouched as well; an
                // unshifted one starts at back[0].
                if (misalign != 0) {
                    EXPECT_EQ(back[0], 0xA5);
                }
            }
        }
    }
}

}  // namespace
}  // namespace quorvane::colour
