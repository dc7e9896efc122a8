// Legal-range pictures converted between bit depths keep H.273's code levels: a code at depth n is the 8-bit code
// times 2^(n - 8), so black, white and neutral chroma land on the destination's levels exactly, lowering rounds to
// nearest, and codes beyond white survive as far as the destination's code range holds them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cell_kernel_call.h"
#include "colour/converter.h"
#include "frame_buffer.h"
#include "message_log.h"

namespace quorvane::colour {
namespace {

using testing::fill_within_depth;
using testing::frame_buffer;
using testing::message_log;

// Four codes of a plane: luma black, white, a mid code and one above white; the Cr plane neutral, a mid code, one
// above the chroma maximum and the depth's top code (or, at 8 bits, one below black).
struct codes {
    std::uint32_t luma[4];
    std::uint32_t cr[4];
    std::uint32_t neutral;
};

struct depth_case {
    const char* source;
    const char* destination;
    codes in, out;
};

// Worked by hand: raising multiplies by 2^(m - n); lowering adds 2^(n - m - 1) and shifts right, and the result
// is limited to the destination's largest code (1023 or 255).
constexpr depth_case cases[] = {
    {"I420", "X010", {{16, 235, 100, 250}, {128, 100, 245, 10}, 128}, {{64, 940, 400, 1000}, {512, 400, 980, 40}, 512}},
    {"I420",
     "P010",
     {{16, 235, 100, 250}, {128, 100, 245, 10}, 128},
     {{4096, 60160, 25600, 64000}, {32768, 25600, 62720, 2560}, 32768}},
    {"I420",
     "P016",
     {{16, 235, 100, 250}, {128, 100, 245, 10}, 128},
     {{4096, 60160, 25600, 64000}, {32768, 25600, 62720, 2560}, 32768}},
    {"X010",
     "P016",
     {{64, 940, 403, 1000}, {512, 403, 980, 1023}, 512},
     {{4096, 60160, 25792, 64000}, {32768, 25792, 62720, 65472}, 32768}},
    {"X012",
     "P016",
     {{256, 3760, 1610, 4000}, {2048, 1609, 3921, 4095}, 2048},
     {{4096, 60160, 25760, 64000}, {32768, 25744, 62736, 65520}, 32768}},
    // P010 and P210 hold 10-bit codes at the top of 16-bit words: a deeper source is lowered to 10 bits, then
    // shifted by 6. 1610 (402.5) and 25800 (403.1) give 403, 1609 (402.25) and 25727 (401.98) give 402, and the
    // top code is clamped to 1023.
    {"X012",
     "P010",
     {{256, 3760, 1610, 4000}, {2048, 1609, 3921, 4095}, 2048},
     {{4096, 60160, 25792, 64000}, {32768, 25728, 62720, 65472}, 32768}},
    {"X212",
     "P210",
     {{256, 3760, 1610, 4000}, {2048, 1609, 3921, 4095}, 2048},
     {{4096, 60160, 25792, 64000}, {32768, 25728, 62720, 65472}, 32768}},
    {"X016",
     "P010",
     {{4096, 60160, 25800, 64000}, {32768, 25727, 62720, 65535}, 32768},
     {{4096, 60160, 25792, 64000}, {32768, 25728, 62720, 65472}, 32768}},
    {"P016",
     "P010",
     {{4096, 60160, 25800, 64000}, {32768, 25727, 62720, 65535}, 32768},
     {{4096, 60160, 25792, 64000}, {32768, 25728, 62720, 65472}, 32768}},
    {"X012",
     "X010",
     {{256, 3760, 1610, 4000}, {2048, 1609, 3921, 4095}, 2048},
     {{64, 940, 403, 1000}, {512, 402, 980, 1023}, 512}},
    {"X016",
     "I420",
     {{4096, 60160, 25800, 64000}, {32768, 25727, 62720, 65535}, 32768},
     {{16, 235, 101, 250}, {128, 100, 245, 255}, 128}},
    {"X012",
     "I420",
     {{256, 3760, 1610, 4000}, {2048, 1609, 3921, 4095}, 2048},
     {{16, 235, 101, 250}, {128, 101, 245, 255}, 128}},
    {"X010",
     "I420",
     {{64, 940, 403, 1000}, {512, 403, 980, 1023}, 512},
     {{16, 235, 101, 250}, {128, 101, 245, 255}, 128}},
};

bool wide(const frame_buffer& f, std::size_t k) {
    return f.planes[k].row_bytes >= 2 * f.width / (k == 0 ? 1 : 2);
}

std::uint32_t read(frame_buffer& f, std::size_t k, std::uint32_t y, std::size_t i, bool words) {
    const std::uint8_t* row = f.picture_row(k, y);
    return words ? row[2 * i] | row[2 * i + 1] << 8 : row[i];
}

void write(frame_buffer& f, std::size_t k, std::uint32_t y, std::size_t i, std::uint32_t v) {
    std::uint8_t* row = f.picture_row(k, y);
    if (wide(f, k)) {
        row[2 * i] = static_cast<std::uint8_t>(v);
        row[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    } else {
        row[i] = static_cast<std::uint8_t>(v);
    }
}

// An 8 x 2 picture of a 4:2:0 or 4:2:2 layout (planes Y, Cb, Cr, or Y and interleaved Cb Cr): each luma row holds
// the four luma codes twice, Cb is neutral and the first chroma row's Cr holds the four chroma codes.
void fill(frame_buffer& f, const codes& c) {
    for (std::uint32_t y = 0; y < 2; ++y) {
        for (std::size_t x = 0; x < 8; ++x) {
            write(f, 0, y, x, c.luma[x % 4]);
        }
    }
    const bool interleaved = f.planes.size() == 2;
    for (std::size_t x = 0; x < 4; ++x) {
        write(f, 1, 0, interleaved ? 2 * x : x, c.neutral);
        write(f, interleaved ? 1 : 2, 0, interleaved ? 2 * x + 1 : x, c.cr[x]);
    }
}

// P010 and P210 words hold their code in the top 10 bits: the low six bits of every word are zero.
void expect_container_words(frame_buffer& f, const char* what) {
    if (f.code != fourcc("P010") && f.code != fourcc("P210")) {
        return;
    }
    for (std::size_t k = 0; k < f.planes.size(); ++k) {
        for (std::uint32_t y = 0; y < f.planes[k].rows; ++y) {
            for (std::size_t i = 0; i < f.planes[k].row_bytes / 2; ++i) {
                EXPECT_EQ(read(f, k, y, i, true) & 63u, 0u) << what << " plane " << k << " row " << y << " word " << i;
            }
        }
    }
}

// Luma, Cb and Cr of destination pixel (x, 0) of a 4:2:0 layout: planar Y, Cb, Cr, or Y and interleaved Cb Cr.
void expect_codes(frame_buffer& f, const codes& want, const char* what) {
    const bool words = wide(f, 0);
    for (std::size_t x = 0; x < 8; ++x) {
        EXPECT_EQ(read(f, 0, 1, x, words), want.luma[x % 4]) << what << " luma " << x;
    }
    for (std::size_t x = 0; x < 4; ++x) {
        const bool interleaved = f.planes.size() == 2;
        const std::uint32_t cb = interleaved ? read(f, 1, 0, 2 * x, words) : read(f, 1, 0, x, words);
        const std::uint32_t cr = interleaved ? read(f, 1, 0, 2 * x + 1, words) : read(f, 2, 0, x, words);
        EXPECT_EQ(cb, want.neutral) << what << " Cb " << x;
        EXPECT_EQ(cr, want.cr[x]) << what << " Cr " << x;
    }
}

// Converts through the entry the decoder's export uses, both frames in the one range.
int convert(frame_buffer& destination, frame_buffer& source, std::uint32_t range = pxc_range_legal) {
    message_log log;
    pxc_host_callbacks host = log.host();
    pxc_master_t* master = pxc_create_for_decoder(&host);
    pxc_frame_t d = destination.frame(), s = source.frame();
    d.colour.signal_range = s.colour.signal_range = range;
    pxc_settings_t settings{};
    const int r = pxc_convert_decoded_frame(master, &d, &s, &settings);
    pxc_master_destroy(master);
    return r;
}

TEST(LegalLevels, DepthChangesKeepTheLevelsOfEveryDepth) {
    for (const depth_case& c : cases) {
        frame_buffer source(c.source, 8, 2), destination(c.destination, 8, 2);
        fill(source, c.in);
        const std::string what = std::string(c.source) + " to " + c.destination;
        ASSERT_EQ(convert(destination, source), 0) << what;
        expect_codes(destination, c.out, what.c_str());
        expect_container_words(destination, what.c_str());
    }
}

// Into a packed 4:4:4 layout the chroma is upsampled first: a flat neutral plane stays neutral, and luma keeps
// its levels. Y416 holds Cb, Y, Cr and alpha words.
TEST(LegalLevels, TenBitsIntoY416KeepWhiteAndNeutralChroma) {
    frame_buffer source("X010", 8, 2), destination("Y416", 8, 2);
    codes in = cases[3].in;
    for (std::uint32_t& v : in.cr) {
        v = 512;
    }
    fill(source, in);
    ASSERT_EQ(convert(destination, source), 0);
    for (std::size_t x = 0; x < 8; ++x) {
        EXPECT_EQ(read(destination, 0, 1, 4 * x + 1, true), cases[3].out.luma[x % 4]) << x;
        EXPECT_EQ(read(destination, 0, 1, 4 * x, true), 32768u) << x;
        EXPECT_EQ(read(destination, 0, 1, 4 * x + 2, true), 32768u) << x;
    }
}

// Routes that filter into P010 or P210 (chroma resampling, scaling, a change of colour model) work at 10 bits and
// shift into the container last, so filtered values never reach the low six bits of a word either.
TEST(LegalLevels, FilteredRoutesIntoP010AndP210LeaveTheLowBitsZero) {
    constexpr const char* sources[] = {"I420", "NV12", "I444", "RGBA", "X010", "X210",
                                       "X410", "Y410", "P010", "P210", "Y210", "X012"};
    constexpr std::uint32_t sizes[][2] = {{16, 8}, {12, 6}, {24, 12}};
    for (const char* source_code : sources) {
        for (const char* destination_code : {"P010", "P210"}) {
            for (const auto& size : sizes) {
                for (const std::uint32_t range : {pxc_range_legal, pxc_range_full}) {
                    frame_buffer source(source_code, 16, 8), destination(destination_code, size[0], size[1]);
                    fill_within_depth(source, 12345);
                    const std::string what = std::string(source_code) + " to " + destination_code + " at " +
                                             std::to_string(size[0]) + "x" + std::to_string(size[1]) +
                                             (range == pxc_range_full ? ", full range" : ", legal range");
                    ASSERT_EQ(convert(destination, source, range), 0) << what;
                    expect_container_words(destination, what.c_str());
                }
            }
        }
    }
}

}  // namespace
}  // namespace quorvane::colour
