// Deinterlacing on the stages: the blend of method 1 against its 3-tap model at the plane's edges, and the field
// interpolation of methods 2 and 3 reading its own field alone; one job and four, vector and portable kernels, odd
// heights, bottom-up and misaligned planes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "colour/converter.h"
#include "frame_buffer.h"
#include "message_log.h"

namespace quorvane::colour {
namespace {

using testing::frame_buffer;

constexpr std::uint32_t portable_only = pxc_flag_no_level1 | pxc_flag_no_level2 | pxc_flag_no_level3;

struct picture {
    const char* format;
    std::uint32_t bits;
    std::uint32_t width, height;
    std::size_t misalign;  // of both frames; a misaligned source is also bottom-up
};

const picture pictures[] = {
    {"I444", 8, 21, 37, 0},  {"I422", 8, 22, 16, 3}, {"X410", 10, 21, 37, 1},
    {"X416", 16, 18, 15, 0}, {"X210", 10, 20, 9, 3},
};

std::uint32_t bytes_of(const picture& p) {
    return p.bits > 8 ? 2 : 1;
}

std::uint32_t sample(frame_buffer& f, std::size_t k, std::uint32_t x, std::uint32_t y, std::uint32_t bytes) {
    const std::uint8_t* row = f.picture_row(k, y) + std::size_t{x} * bytes;
    return bytes == 1 ? row[0] : static_cast<std::uint32_t>(row[0] | (row[1] << 8));
}

// Random samples within the depth; when `field` is 0 or 1, only that field's rows get new ones.
void fill(frame_buffer& f, const picture& p, std::uint32_t seed, int field = -1) {
    const std::uint32_t bytes = bytes_of(p);
    for (std::size_t k = 0; k < f.planes.size(); ++k) {
        for (std::uint32_t y = 0; y < f.height; ++y) {
            if (field >= 0 && static_cast<int>(y % 2) != field) {
                continue;
            }
            std::uint8_t* row = f.picture_row(k, y);
            for (std::uint32_t x = 0; x < f.planes[k].row_bytes / bytes; ++x) {
                seed = seed * 1103515245u + 12345u;
                const std::uint32_t v = (seed >> 8) & ((1u << p.bits) - 1);
                std::memcpy(row + std::size_t{x} * bytes, &v, bytes);  // little-endian host
            }
        }
    }
}

frame_buffer deinterlaced(frame_buffer& source, const picture& p, std::uint32_t method, std::uint32_t flags,
                          std::uint32_t threads) {
    frame_buffer destination(p.format, p.width, p.height, p.misalign == 0, p.misalign);
    pxc_frame_t d = destination.frame(), s = source.frame();
    s.progressive = 0;
    testing::message_log log;
    pxc_host_callbacks host = log.host();
    pxc_master_t* master = pxc_create_for_decoder(&host);
    pxc_settings_t settings{};
    settings.flags = flags | (threads == 1 ? pxc_flag_single_job : 0u);
    settings.thread_count = threads;
    settings.deinterlacing = method;
    EXPECT_EQ(pxc_convert_decoded_frame(master, &d, &s, &settings), 0);
    pxc_master_destroy(master);
    EXPECT_TRUE(destination.guards_intact());
    return destination;
}

TEST(DeinterlaceStage, BlendMatchesItsModelInEveryBand) {
    for (const picture& p : pictures) {
        frame_buffer source(p.format, p.width, p.height, p.misalign != 0, p.misalign);
        fill(source, p, 11);
        const std::uint32_t bytes = bytes_of(p);
        for (const std::uint32_t flags : {0u, portable_only}) {
            for (const std::uint32_t threads : {1u, 4u}) {
                SCOPED_TRACE(std::string(p.format) + (flags != 0 ? " portable, " : ", ") + std::to_string(threads) +
                             " jobs");
                frame_buffer out = deinterlaced(source, p, 1, flags, threads);
                for (std::size_t k = 0; k < out.planes.size(); ++k) {
                    const std::uint32_t width = static_cast<std::uint32_t>(out.planes[k].row_bytes / bytes);
                    for (std::uint32_t y = 0; y < p.height; ++y) {
                        // Rows above and below the plane repeat its first and last row.
                        const std::uint32_t above = y == 0 ? 0 : y - 1, below = std::min(y + 1, p.height - 1);
                        for (std::uint32_t x = 0; x < width; ++x) {
                            const std::uint32_t expected =
                                (sample(source, k, x, above, bytes) + 2 * sample(source, k, x, y, bytes) +
                                 sample(source, k, x, below, bytes) + 2) >>
                                2;
                            ASSERT_EQ(sample(out, k, x, y, bytes), expected)
                                << "plane " << k << " at " << x << ", " << y;
                        }
                    }
                }
            }
        }
    }
}

// Method 2 rebuilds the picture from the top field (even rows) and method 3 from the bottom one: new samples in
// the other field change nothing, also at the bottom of an odd-height plane, whose last row belongs to the top field.
TEST(DeinterlaceStage, FieldInterpolationReadsItsOwnFieldAlone) {
    for (const picture& p : pictures) {
        for (const std::uint32_t method : {2u, 3u}) {
            SCOPED_TRACE(std::string(p.format) + " method " + std::to_string(method));
            frame_buffer source(p.format, p.width, p.height, p.misalign != 0, p.misalign);
            fill(source, p, 5);
            const std::vector<std::uint8_t> one = deinterlaced(source, p, method, 0, 1).contents();
            EXPECT_EQ(deinterlaced(source, p, method, portable_only, 4).contents(), one);
            fill(source, p, 99, method == 2 ? 1 : 0);
            EXPECT_EQ(deinterlaced(source, p, method, 0, 4).contents(), one);
        }
    }
}

}  // namespace
}  // namespace quorvane::colour
