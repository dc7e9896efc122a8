// A digest of the converter's output over every decoder source, every destination FourCC and a dozen kinds of
// request (sizes, fields, deinterlacing, ranges, float matrices, brightness and sharpness, portable kernels only, odd
// sizes, HDR). Restructuring the converter must leave it unchanged: run it before and after with
//   qvr_tests --gtest_filter='ConversionSweep.*' --gtest_also_run_disabled_tests
// and compare the printed digests; each source has its own line, to narrow a difference down.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "colour/converter.h"
#include "frame_buffer.h"
#include "message_log.h"

namespace quorvane::colour {
namespace {

using testing::frame_buffer;
using testing::message_log;

void fill(frame_buffer& f, std::uint32_t seed) {
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::size_t k = 0; k < f.planes.size(); ++k) {
        for (std::uint32_t y = 0; y < f.planes[k].rows; ++y) {
            std::uint8_t* row = f.row(k, y);
            for (std::size_t x = 0; x < f.planes[k].row_bytes; ++x) {
                state = state * 1103515245u + 12345u;
                // Smooth ramps with a little noise, so that filters and matrices see ordinary pictures.
                row[x] = static_cast<std::uint8_t>((x * 3 + y * 5 + k * 60) + ((state >> 16) & 7));
            }
        }
    }
}

struct variant {
    std::uint32_t width, height;
    bool bottom_up;
    std::size_t misalign;
    std::uint32_t threads;
    std::uint32_t flags;
    std::uint32_t deinterlacing;
    bool fields;
    std::uint32_t source_range, destination_range;
    std::int32_t brightness, sharpness;
    std::int32_t source_transfer;  // 0 unset, 16 PQ
};

constexpr std::uint32_t no_simd = pxc_flag_no_level1 | pxc_flag_no_level2 | pxc_flag_no_level3;

constexpr variant variants[] = {
    {64, 16, false, 0, 1, 0, 0, false, 0, 0, 0, 0, 0},   // same size
    {40, 12, false, 0, 1, 0, 0, false, 0, 0, 0, 0, 0},   // smaller
    {150, 36, false, 0, 1, 0, 0, false, 0, 0, 0, 0, 0},  // larger
    {64, 16, false, 0, 1, 0, 0, true, 0, 0, 0, 0, 0},    // field-wise
    {64, 16, false, 0, 1, 0, 1, true, 0, 0, 0, 0, 0},    // deinterlaced
    {64, 16, true, 3, 3, 0, 0, false, 2, 1, 0, 0, 0},    // full-range source, bottom-up, misaligned, 3 jobs
    {64, 16, false, 0, 1, pxc_flag_float_matrix, 0, false, 0, 0, 0, 0, 0},
    {64, 16, false, 0, 1, 0, 0, false, 0, 0, 30, 40, 0},       // brightness and sharpness
    {64, 16, false, 0, 1, no_simd, 0, false, 0, 0, 0, 0, 0},   // portable kernels only
    {37, 10, false, 1, 2, 0, 0, false, 0, 0, 0, 0, 0},         // odd size
    {96, 8, false, 0, 1, 0, 0, false, 0, 2, 0, 0, 16},         // PQ source
    {34, 30, false, 0, 4, no_simd, 0, true, 1, 2, -20, 0, 0},  // scaled fields, four jobs
};

struct fnv {
    std::uint64_t h = 1469598103934665603ull;
    void add(const std::uint8_t* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            h = (h ^ p[i]) * 1099511628211ull;
        }
    }
    void add(std::uint64_t v) { add(reinterpret_cast<const std::uint8_t*>(&v), sizeof v); }
};

TEST(ConversionSweep, DISABLED_DigestOfEveryConversion) {
    const char* sources[] = {"I420", "NV12", "P010", "YUY2", "X010", "X012", "X014", "X009", "I422", "X210",
                             "X212", "I444", "X410", "X412", "GRAY", " Y10", " Y12", " Y14", "X016", "X416"};
    fnv all;
    int conversions = 0, refused = 0;
    for (const char* source_code : sources) {
        fnv per_source;
        for (const variant& v : variants) {
            frame_buffer source(source_code, 64, 16);
            fill(source, 7);
            for (const fourcc_info& row : fourcc_info_table) {
                if (row.code == 0x10594150u) {
                    continue;
                }
                message_log log;
                pxc_host_callbacks host = log.host();
                pxc_master_t* master = pxc_create_for_decoder(&host);
                frame_buffer destination(row.code, v.width, v.height, v.bottom_up, v.misalign);
                pxc_frame_t d = destination.frame(), s = source.frame();
                if (v.fields) {
                    d.progressive = 0;
                    s.progressive = 0;
                }
                s.colour.signal_range = v.source_range;
                d.colour.signal_range = v.destination_range != 0           ? v.destination_range
                                        : row.family == fourcc_family::rgb ? 1u
                                                                           : 0u;
                if (v.source_transfer != 0) {
                    s.colour.transfer_characteristics = v.source_transfer;
                    s.colour.colour_primaries = 9;
                    s.colour.matrix_coefficients = 9;
                }
                pxc_settings_t settings{};
                settings.flags = v.flags | (v.threads == 1 ? pxc_flag_single_job : 0u);
                settings.thread_count = v.threads;
                settings.deinterlacing = v.deinterlacing;
                settings.brightness = v.brightness;
                settings.sharpness = v.sharpness;
                const int result = pxc_convert_decoded_frame(master, &d, &s, &settings);
                pxc_master_destroy(master);
                EXPECT_TRUE(destination.guards_intact()) << source_code << " to " << row.name.data();
                per_source.add(static_cast<std::uint64_t>(result));
                if (result == 0) {
                    const std::vector<std::uint8_t> bytes = destination.contents();
                    per_source.add(bytes.data(), bytes.size());
                }
                refused += result != 0 ? 1 : 0;
                ++conversions;
            }
        }
        std::printf("%s %016llx\n", source_code, static_cast<unsigned long long>(per_source.h));
        all.add(per_source.h);
    }
    std::printf("%d conversions, %d refused: %016llx\n", conversions, refused, static_cast<unsigned long long>(all.h));
}

}  // namespace
}  // namespace quorvane::colour
