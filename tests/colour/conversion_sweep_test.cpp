// A digest of the converter's output over every decoder source, every destination FourCC and a dozen kinds of
// request (sizes, fields, deinterlacing, ranges, float matrices, brightness and sharpness, portable kernels only, odd
// sizes, HDR). Restructuring the converter must leave it unchanged: run it before and after with
//   qvr_tests --gtest_filter='ConversionSweep.*' --gtest_also_run_disabled_tests
// and compare the printed digests; each source has its own line, to narrow a difference down.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "colour/converter.h"
#include "colour/converter_instance.h"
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
    std::uint32_t vertical_flip = 0;
    std::uint32_t stripe = 0;  // on every side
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

const char* const sources[] = {"I420", "NV12", "P010", "YUY2", "X010", "X012", "X014", "X009", "I422", "X210",
                               "X212", "I444", "X410", "X412", "GRAY", " Y10", " Y12", " Y14", "X016", "X416"};

// Routes that the stage graph refuses, by reason and, for steps without a stage builder, by step kind.
struct refusal_census {
    std::map<std::string, int> routes;
    int planned = 0;
    // Refused routes other than those into YVU9, whose last pair would name the auxiliary row's 16-bit matrix cell
    // and is left to the row engine.
    int unexpected = 0;
    void add(const pxc_route_t& route, const pxc_settings_t& settings) {
        if (route.plain_copy || route.steps.empty()) {
            return;
        }
        ++planned;
        const pxc_stage_refusal r = pxc_route_stage_refusal(route, settings);
        const bool into_yvu9 = r.reason == stage_refusal_reason::no_stage_builder &&
                               route.steps[r.index].kind == step_kind::format_pair &&
                               route.steps[r.index].out.format == pxc_format_id::YVU9;
        unexpected += r.reason != stage_refusal_reason::none && !into_yvu9 ? 1 : 0;
        static const char* const names[] = {"none", "no steps", "no stage builder", "plane neither written nor copied"};
        std::string key = names[static_cast<int>(r.reason)];
        if (r.reason == stage_refusal_reason::no_stage_builder) {
            const route_step& step = route.steps[r.index];
            key += " (kind " + std::to_string(static_cast<int>(step.kind)) + ", plane " + std::to_string(step.plane) +
                   ", format " + std::to_string(static_cast<int>(step.in.format)) + " to " +
                   std::to_string(static_cast<int>(step.out.format)) + ")";
        }
        ++routes[key];
    }
    void print() const {
        std::printf("%d planned routes\n", planned);
        for (const auto& [key, count] : routes) {
            std::printf("  %6d %s\n", count, key.c_str());
        }
    }
};

// One conversion of the sweep; with a census, its route is counted.
int convert(const variant& v, frame_buffer& source, frame_buffer& destination, const fourcc_info& row,
            pxc_t::engine_choice engine, refusal_census* census) {
    message_log log;
    pxc_host_callbacks host = log.host();
    pxc_master_t* master = pxc_create_for_decoder(&host);
    pxc_t& instance = pxc_master_instance(*master);
    instance.choose_engine(engine);
    pxc_frame_t d = destination.frame(), s = source.frame();
    if (v.fields) {
        d.progressive = 0;
        s.progressive = 0;
    }
    s.colour.signal_range = v.source_range;
    d.colour.signal_range = v.destination_range != 0 ? v.destination_range : row.family == fourcc_family::rgb ? 1u : 0u;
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
    settings.vertical_flip = v.vertical_flip;
    settings.stripe_left = settings.stripe_right = v.stripe;
    settings.stripe_top = settings.stripe_bottom = v.stripe;
    const int r = pxc_convert_decoded_frame(master, &d, &s, &settings);
    if (census != nullptr && r == 0) {
        census->add(instance.route(), settings);
    }
    pxc_master_destroy(master);
    return r;
}

struct sweep_result {
    int conversions = 0, refused = 0;
    std::uint64_t digest = 0;
};

// Converts every source in every variant into every FourCC on the engine chosen, and with `compare` holds each
// conversion against the row engine's; with a census, the routes are counted by what keeps them off the stage graph.
sweep_result sweep(std::span<const variant> kinds, pxc_t::engine_choice engine, refusal_census* census = nullptr,
                   bool compare = false, std::span<const char* const> source_codes = sources) {
    fnv all;
    sweep_result result;
    for (const char* source_code : source_codes) {
        fnv per_source;
        for (const variant& v : kinds) {
            frame_buffer source(source_code, 64, 16);
            fill(source, 7);
            for (const fourcc_info& row : fourcc_info_table) {
                if (row.code == 0x10594150u) {
                    continue;
                }
                frame_buffer destination(row.code, v.width, v.height, v.bottom_up, v.misalign);
                const int r = convert(v, source, destination, row, engine, census);
                EXPECT_TRUE(destination.guards_intact()) << source_code << " to " << row.name.data();
                if (compare && r == 0) {
                    frame_buffer on_rows(row.code, v.width, v.height, v.bottom_up, v.misalign);
                    convert(v, source, on_rows, row, pxc_t::engine_choice::rows, nullptr);
                    EXPECT_TRUE(on_rows.contents() == destination.contents())
                        << source_code << " to " << row.name.data() << " in variant " << (&v - kinds.data());
                }
                per_source.add(static_cast<std::uint64_t>(r));
                if (r == 0) {
                    const std::vector<std::uint8_t> bytes = destination.contents();
                    per_source.add(bytes.data(), bytes.size());
                }
                result.refused += r != 0 ? 1 : 0;
                ++result.conversions;
            }
        }
        std::printf("%s %016llx\n", source_code, static_cast<unsigned long long>(per_source.h));
        all.add(per_source.h);
    }
    result.digest = all.h;
    std::printf("%d conversions, %d refused: %016llx\n", result.conversions, result.refused,
                static_cast<unsigned long long>(result.digest));
    return result;
}

// Requests beyond the sweep's: deinterlacing methods 2 and 3, field-wise scaling, stripes and a flip.
constexpr variant more_variants[] = {
    {64, 16, false, 0, 1, 0, 2, true, 0, 0, 0, 0, 0},
    {64, 16, false, 0, 3, 0, 3, true, 0, 0, 0, 0, 0},
    {96, 40, false, 0, 2, 0, 0, true, 0, 0, 0, 0, 0},
    {100, 30, false, 0, 1, 0, 1, false, 0, 0, 0, 0, 0, 1, 6},
    {40, 12, false, 0, 2, no_simd, 3, true, 0, 0, 0, 25, 0, 1, 2},
};

TEST(ConversionSweep, DISABLED_DigestOfEveryConversion) {
    sweep(variants, pxc_t::engine_choice::by_speed);
}

// The stage graph and the row engine must make the same bytes of every route that both can serve.
TEST(ConversionSweep, DISABLED_EveryRouteTheStagesServeGivesTheSameDigestOnStages) {
    sweep(variants, pxc_t::engine_choice::stages_where_possible, nullptr, true);
}

TEST(ConversionSweep, DISABLED_MoreRequestsGiveTheSameBytesOnStages) {
    sweep(more_variants, pxc_t::engine_choice::stages_where_possible, nullptr, true);
}

// A slice of the same: smaller and larger pictures, deinterlaced and scaled fields, from sources of each sampling.
TEST(ConversionSweep, RoutesOfScaledAndDeinterlacedRequestsGiveTheSameBytesOnStages) {
    const variant slice[] = {variants[1], variants[2], variants[4], variants[11]};
    const char* const slice_sources[] = {"I420", "NV12", "P010", "YUY2", "I444"};
    sweep(slice, pxc_t::engine_choice::stages_where_possible, nullptr, true, slice_sources);
}

// What keeps routes off the stage graph, in the sweep's requests and in the few more: only pairs into YVU9.
TEST(ConversionSweep, DISABLED_CensusOfRoutesTheStagesRefuse) {
    refusal_census census;
    sweep(variants, pxc_t::engine_choice::by_speed, &census);
    census.print();
    EXPECT_EQ(census.unexpected, 0);
    refusal_census extra;
    sweep(more_variants, pxc_t::engine_choice::by_speed, &extra);
    extra.print();
    EXPECT_EQ(extra.unexpected, 0);
}

}  // namespace
}  // namespace quorvane::colour
