// Formats with interleaved chroma at half the rows of luma (NV12, NV21, P010, P016) against their planar 4:2:0
// formats: luma and chroma run as stages of their own rates, and every sample lands where the layouts put it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cell_kernel_call.h"
#include "colour/converter.h"
#include "frame_buffer.h"
#include "message_log.h"

namespace quorvane::colour {
namespace {

using testing::frame_buffer;

// Where a layout keeps its components: Y, U and V as (plane, sample index step, first index), 8 or 16-bit samples,
// and the bit at which a 10-bit code sits in a 16-bit word.
struct layout {
    const char* name;
    int bytes;
    int plane[3];
    int step[3];
    int offset[3];
};

constexpr layout layouts[] = {
    {"I420", 1, {0, 1, 2}, {1, 1, 1}, {0, 0, 0}}, {"YV12", 1, {0, 2, 1}, {1, 1, 1}, {0, 0, 0}},
    {"NV12", 1, {0, 1, 1}, {1, 2, 2}, {0, 0, 1}}, {"NV21", 1, {0, 1, 1}, {1, 2, 2}, {0, 1, 0}},
    {"X010", 2, {0, 1, 2}, {1, 1, 1}, {0, 0, 0}}, {"X016", 2, {0, 1, 2}, {1, 1, 1}, {0, 0, 0}},
    {"P010", 2, {0, 1, 1}, {1, 2, 2}, {0, 0, 1}}, {"P016", 2, {0, 1, 1}, {1, 2, 2}, {0, 0, 1}},
};

const layout& layout_of(const char* name) {
    for (const layout& l : layouts) {
        if (std::string(l.name) == name) {
            return l;
        }
    }
    return layouts[0];
}

// Component c (Y, U, V) at sample (x, y) of its own plane, top row first.
std::uint32_t component(frame_buffer& f, const layout& l, int c, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* row = f.picture_row(static_cast<std::size_t>(l.plane[c]), y);
    const std::size_t i = std::size_t{x} * static_cast<std::size_t>(l.step[c]) + static_cast<std::size_t>(l.offset[c]);
    return l.bytes == 1 ? row[i] : static_cast<std::uint32_t>(row[2 * i] | (row[2 * i + 1] << 8));
}

// Random codes of `bits` bits, `shift` bits up in their sample.
void fill_codes(frame_buffer& f, const layout& l, int bits, int shift, std::uint32_t seed) {
    std::uint32_t state = seed;
    for (std::size_t k = 0; k < f.planes.size(); ++k) {
        for (std::uint32_t y = 0; y < f.planes[k].rows; ++y) {
            std::uint8_t* row = f.row(k, y);
            for (std::size_t i = 0; i < f.planes[k].row_bytes / static_cast<std::size_t>(l.bytes); ++i) {
                state = state * 1103515245u + 12345u;
                const std::uint32_t v = ((state >> 8) & ((1u << bits) - 1)) << shift;
                row[i * static_cast<std::size_t>(l.bytes)] = static_cast<std::uint8_t>(v);
                if (l.bytes == 2) {
                    row[i * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
                }
            }
        }
    }
}

TEST(TwoPlaneStage, HalfHeightChromaMovesSampleForSample) {
    struct pair {
        const char* from;
        const char* to;
        int bits, from_shift, to_shift;  // the codes' depth and position on either side
    };
    const pair pairs[] = {{"NV12", "I420", 8, 0, 0},  {"NV12", "YV12", 8, 0, 0},  {"NV21", "I420", 8, 0, 0},
                          {"NV12", "NV21", 8, 0, 0},  {"NV21", "NV12", 8, 0, 0},  {"X010", "P010", 10, 0, 6},
                          {"P010", "X010", 10, 6, 0}, {"P016", "X016", 16, 0, 0}, {"X016", "P016", 16, 0, 0},
                          {"P010", "P016", 16, 0, 0}};
    struct size {
        std::uint32_t width, height;
    };
    // Chroma of 9 and 33 rows; 130 x 66 is cut into bands of 16, 16, 16 and 18 rows by 4 jobs.
    const size sizes[] = {{46, 40}, {38, 18}, {2, 2}, {130, 66}};
    constexpr std::uint32_t portable = pxc_flag_no_level1 | pxc_flag_no_level2 | pxc_flag_no_level3;
    for (const pair& p : pairs) {
        const layout& from = layout_of(p.from);
        const layout& to = layout_of(p.to);
        for (const size& s : sizes) {
            for (const std::uint32_t flags : {0u, portable}) {
                for (const std::uint32_t threads : {1u, 4u}) {
                    for (const bool bottom_up : {false, true}) {
                        SCOPED_TRACE(std::string(p.from) + " to " + p.to + " " + std::to_string(s.width) + "x" +
                                     std::to_string(s.height) + " flags " + std::to_string(flags) + " jobs " +
                                     std::to_string(threads) + (bottom_up ? " bottom-up" : ""));
                        // One side bottom-up and misaligned, the other top-down on an odd address.
                        frame_buffer source(p.from, s.width, s.height, bottom_up, bottom_up ? 3 : 0);
                        frame_buffer destination(p.to, s.width, s.height, !bottom_up, bottom_up ? 0 : 1);
                        fill_codes(source, from, p.bits, p.from_shift, s.width * 131 + s.height);
                        pxc_frame_t d = destination.frame(), f = source.frame();
                        f.progressive = d.progressive = bottom_up ? 0 : 1;
                        f.colour.signal_range = d.colour.signal_range = threads == 1 ? 1u : 2u;
                        ASSERT_EQ(testing::convert_once(d, f, flags, threads), 0);
                        ASSERT_TRUE(destination.guards_intact());
                        for (int c = 0; c < 3; ++c) {
                            const std::uint32_t w = c == 0 ? s.width : (s.width + 1) / 2;
                            const std::uint32_t h = c == 0 ? s.height : (s.height + 1) / 2;
                            int wrong = 0;
                            for (std::uint32_t y = 0; y < h; ++y) {
                                for (std::uint32_t x = 0; x < w; ++x) {
                                    const std::uint32_t code = component(source, from, c, x, y) >> p.from_shift;
                                    wrong += component(destination, to, c, x, y) != code << p.to_shift ? 1 : 0;
                                }
                            }
                            EXPECT_EQ(wrong, 0) << "component " << c;
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace quorvane::colour
