// Stages of the colour steps: routes into and out of X'Y'Z', primaries changes and HDR transfer conversions run on
// the stage engine, give the same bytes with one job or many and with or without vector kernels, and keep the
// picture's neutral axis where it belongs.
#include "colour/stages/job_building.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cell_kernel_call.h"
#include "colour/converter.h"
#include "colour/frame_import.h"
#include "colour/plan/format_desc.h"
#include "colour/plan/fourcc.h"
#include "frame_buffer.h"
#include "message_log.h"

namespace quorvane::colour {
namespace {

using testing::frame_buffer;

std::uint32_t code_of(const char* name) {
    for (const fourcc_info& row : fourcc_info_table) {
        if (std::strcmp(row.name.data(), name) == 0) {
            return row.code;
        }
    }
    ADD_FAILURE() << "no FourCC named " << name;
    return 0;
}

// One request: the two formats and the colorimetry of either side.
struct colour_request {
    const char* from;
    const char* to;
    std::int32_t source_transfer = 1, destination_transfer = 1;
    std::int32_t source_primaries = 1, destination_primaries = 1;  // matrix coefficients follow the primaries
};

void describe_colour(pxc_frame_t& f, std::int32_t transfer, std::int32_t primaries) {
    f.colour.transfer_characteristics = transfer;
    f.colour.colour_primaries = primaries;
    f.colour.matrix_coefficients = primaries;
    f.colour.signal_range = pxc_range_full;
}

pxc_route_t planned_route(const colour_request& r, std::uint32_t width, std::uint32_t height,
                          const pxc_settings_t& settings) {
    pxc_frame_t source{}, destination{};
    source.format = static_cast<std::uint32_t>(pxc_format_from_fourcc(code_of(r.from)));
    destination.format = static_cast<std::uint32_t>(pxc_format_from_fourcc(code_of(r.to)));
    for (pxc_frame_t* f : {&source, &destination}) {
        f->width = width;
        f->height = height;
        pxc_colour_desc_defaults(f->colour);
    }
    describe_colour(source, r.source_transfer, r.source_primaries);
    describe_colour(destination, r.destination_transfer, r.destination_primaries);
    pxc_colour_desc_derive(source.colour);
    pxc_colour_desc_derive(destination.colour);
    route_request request{};
    pxc_format_describe(request.source, source.format, describe_role::source, true);
    pxc_format_describe(request.destination, destination.format, describe_role::destination, true);
    for (int k = 0; k < 4; ++k) {
        request.source.plane_width[k] = request.destination.plane_width[k] = width;
        request.source.plane_height[k] = request.destination.plane_height[k] = height;
    }
    request.source_frame = &source;
    request.destination_frame = &destination;
    request.source_width = request.destination_width = width;
    request.source_height = request.destination_height = height;
    request.settings = &settings;
    pxc_route_t route;
    EXPECT_EQ(pxc_plan_route(request, route), 0);
    return route;
}

const colour_request colour_requests[] = {
    {"YV24", "PLXYZ8"},
    {"R24P", "XYZ8"},
    {"W410", "PLXYZ10"},
    {"R48P", "PLXYZ16"},
    {"PLXYZ8", "BGRA"},
    {"PLXYZ8", "YV24"},
    {"PLXYZ12", "W412"},
    {"PLXYZ10", "DPX10"},
    {"VUYA32F", "XYZ8"},
    {"BGRA32F", "PLXYZ8"},
    {"X412", "XYZ12"},  // through planar X'Y'Z', then repacked
    {"XYZ12", "X412"},
    {"YV24", "YV24", 1, 1, 1, 9},
    {"R24P", "R24P", 1, 1, 1, 9},
    {"W410", "W410", 1, 1, 9, 1},
    {"W416", "W416", 16, 18, 9, 9},
    {"W416", "W416", 18, 16, 9, 9},
    {"W416", "W416", 16, 1, 9, 1},
};

TEST(ColourStages, ColourStepsRunOnStages) {
    for (const pxc_settings_t& settings : {pxc_settings_t{}, pxc_settings_t{pxc_flag_float_matrix}}) {
        for (const colour_request& r : colour_requests) {
            SCOPED_TRACE(std::string(r.from) + " to " + r.to + (settings.flags != 0 ? " float" : ""));
            const pxc_route_t route = planned_route(r, 32, 8, settings);
            ASSERT_FALSE(route.steps.empty());
            EXPECT_TRUE(pxc_route_runs_on_stages(route, settings));
        }
    }
}

// A whole conversion through the converter.
std::vector<std::uint8_t> converted(const colour_request& r, std::uint32_t flags, std::uint32_t threads, bool bottom_up,
                                    std::size_t misalign, const frame_buffer& picture) {
    frame_buffer destination(code_of(r.to), picture.width, picture.height, bottom_up, misalign);
    frame_buffer source = picture;
    pxc_frame_t d = destination.frame(), s = source.frame();
    describe_colour(s, r.source_transfer, r.source_primaries);
    describe_colour(d, r.destination_transfer, r.destination_primaries);
    EXPECT_EQ(testing::convert_once(d, s, flags, threads), 0);
    EXPECT_TRUE(destination.guards_intact());
    return destination.contents();
}

// The samples of a picture's bytes: 16-bit words for formats deeper than 8 bits, the three 10-bit fields of each
// big-endian DPX10 word, else bytes.
std::vector<int> samples_of(const std::vector<std::uint8_t>& bytes, const pxc_format_desc_t& format) {
    std::vector<int> out;
    if (format.format == pxc_format_id::DPX10) {
        for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            const std::uint32_t w = std::uint32_t{bytes[i]} << 24 | std::uint32_t{bytes[i + 1]} << 16 |
                                    std::uint32_t{bytes[i + 2]} << 8 | bytes[i + 3];
            for (const int shift : {2, 12, 22}) {
                out.push_back(static_cast<int>((w >> shift) & 1023));
            }
        }
    } else if (format.bits[0] > 8) {
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            out.push_back(bytes[i] | (bytes[i + 1] << 8));
        }
    } else {
        out.assign(bytes.begin(), bytes.end());
    }
    return out;
}

// The largest difference between the samples of two pictures of one format.
int largest_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                       const pxc_format_desc_t& format) {
    const std::vector<int> x = samples_of(a, format), y = samples_of(b, format);
    int largest = x.size() == y.size() ? 0 : 65536;
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
        largest = std::max(largest, std::abs(x[i] - y[i]));
    }
    return largest;
}

TEST(ColourStages, BandsAndKernelLevelsAgree) {
    constexpr std::uint32_t portable = pxc_flag_no_level1 | pxc_flag_no_level2 | pxc_flag_no_level3;
    for (const colour_request& r : colour_requests) {
        SCOPED_TRACE(std::string(r.from) + " to " + r.to);
        frame_buffer picture(code_of(r.from), 45, 37);
        testing::fill_within_depth(picture, 3);
        for (const std::uint32_t flags : {0u, static_cast<std::uint32_t>(pxc_flag_float_matrix)}) {
            const std::vector<std::uint8_t> one = converted(r, flags, 1, false, 0, picture);
            EXPECT_EQ(converted(r, flags, 4, true, 3, picture), one);
            const std::vector<std::uint8_t> plain = converted(r, flags | portable, 3, false, 1, picture);
            pxc_format_desc_t from, to;
            pxc_format_describe(from, static_cast<std::uint32_t>(pxc_format_from_fourcc(code_of(r.from))),
                                describe_role::source, true);
            pxc_format_describe(to, static_cast<std::uint32_t>(pxc_format_from_fourcc(code_of(r.to))),
                                describe_role::destination, true);
            const bool float_way =
                (flags & pxc_flag_float_matrix) != 0 || (from.model == colour_model::yuv && from.bits[0] > 8);
            const bool out_of_xyz = from.model == colour_model::xyz && to.model != colour_model::xyz;
            const bool y32f_codes = from.format == pxc_format_id::Y32F && (flags & pxc_flag_float_matrix) == 0;
            if ((float_way && to.model == colour_model::xyz && to.bits[0] > 8) || out_of_xyz || y32f_codes) {
                // Into deep X'Y'Z' the floating-point way, out of X'Y'Z', and from Y32F's floats into 8-bit codes,
                // the vector levels round values that lie on a half to the even integer, the portable kernel to
                // the upper one.
                EXPECT_LE(largest_difference(plain, one, to), 1);
            } else if (r.source_transfer == r.destination_transfer) {
                EXPECT_EQ(plain, one);
            } else {
                // The vector levels of the transfer curves read tables where the portable kernel computes powers:
                // HLG to PQ differs by up to 461 codes near white.
                EXPECT_LE(largest_difference(plain, one, to), 512);
            }
        }
    }
}

// Grey YUV keeps neutral chroma through a primaries change and a transfer conversion: the planes' order and the
// chroma offsets of the stages are right.
TEST(ColourStages, GreyStaysGrey) {
    struct grey_case {
        colour_request request;
        int bytes;
        std::uint32_t middle, tolerance;
    };
    for (const grey_case& g :
         {grey_case{{"YV24", "YV24", 1, 1, 1, 9}, 1, 128, 1}, grey_case{{"W410", "W410", 1, 1, 9, 1}, 2, 512, 1},
          grey_case{{"W416", "W416", 16, 18, 9, 9}, 2, 32768, 64},
          grey_case{{"W416", "W416", 16, 1, 9, 1}, 2, 32768, 64}}) {
        SCOPED_TRACE(std::string(g.request.from) + " to " + g.request.to);
        frame_buffer picture(code_of(g.request.from), 40, 9);
        const std::uint32_t top = g.bytes == 1 ? 255 : (g.middle * 2 - 1);
        for (std::size_t k = 0; k < 3; ++k) {
            for (std::uint32_t y = 0; y < picture.planes[k].rows; ++y) {
                for (std::uint32_t x = 0; x < 40; ++x) {
                    const std::uint32_t v = k == 0 ? (x * top) / 39 : g.middle;
                    std::memcpy(picture.row(k, y) + x * g.bytes, &v, static_cast<std::size_t>(g.bytes));
                }
            }
        }
        frame_buffer destination(code_of(g.request.to), 40, 9);
        pxc_frame_t d = destination.frame(), s = picture.frame();
        describe_colour(s, g.request.source_transfer, g.request.source_primaries);
        describe_colour(d, g.request.destination_transfer, g.request.destination_primaries);
        ASSERT_EQ(testing::convert_once(d, s, 0, 0), 0);
        bool luma_rises = true;
        std::uint32_t previous = 0;
        for (std::uint32_t x = 0; x < 40; ++x) {
            std::uint32_t y = 0;
            std::memcpy(&y, destination.row(0, 4) + x * g.bytes, static_cast<std::size_t>(g.bytes));
            luma_rises = luma_rises && y >= previous;
            previous = y;
            for (std::size_t k = 1; k < 3; ++k) {
                std::uint32_t c = 0;
                std::memcpy(&c, destination.row(k, 4) + x * g.bytes, static_cast<std::size_t>(g.bytes));
                EXPECT_NEAR(static_cast<double>(c), g.middle, g.tolerance) << "plane " << k << " x " << x;
            }
        }
        EXPECT_TRUE(luma_rises);
        EXPECT_GT(previous, g.middle);
    }
}

}  // namespace
}  // namespace quorvane::colour
