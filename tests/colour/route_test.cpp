// Route planning: which steps a request gets, in which order and on which planes, for hand-worked requests.
#include "colour/plan/route.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "colour/frame_import.h"
#include "colour/maths/colour_maths.h"
#include "colour/stages/job_building.h"

namespace quorvane::colour {
namespace {

using id = pxc_format_id;
using kind = step_kind;

struct side {
    id format;
    std::uint32_t width = 64, height = 64;
    std::uint32_t range = pxc_range_full;
    std::int32_t transfer = 1;
    std::int32_t primaries = 1;
};

struct planned {
    int result;
    pxc_route_t steps;
};

planned plan(const side& from, const side& to, const pxc_settings_t& settings = {}) {
    pxc_frame_t source{}, destination{};
    const auto fill = [](pxc_frame_t& f, const side& s) {
        f.format = static_cast<std::uint32_t>(s.format);
        f.width = s.width;
        f.height = s.height;
        pxc_colour_desc_defaults(f.colour);
        f.colour.signal_range = s.range;
        f.colour.transfer_characteristics = s.transfer;
        f.colour.colour_primaries = s.primaries;
        f.colour.matrix_coefficients = s.primaries;
        pxc_colour_desc_derive(f.colour);
    };
    fill(source, from);
    fill(destination, to);
    route_request request{};
    pxc_format_describe(request.source, source.format, describe_role::source, from.range == pxc_range_full);
    pxc_format_describe(request.destination, destination.format, describe_role::destination,
                        to.range == pxc_range_full);
    for (int k = 0; k < 4; ++k) {
        request.source.plane_width[k] = from.width;
        request.source.plane_height[k] = from.height;
        request.destination.plane_width[k] = to.width;
        request.destination.plane_height[k] = to.height;
    }
    request.source_frame = &source;
    request.destination_frame = &destination;
    request.source_width = from.width;
    request.source_height = from.height;
    request.destination_width = to.width;
    request.destination_height = to.height;
    request.settings = &settings;
    planned out{};
    out.result = pxc_plan_route(request, out.steps);
    return out;
}

// "kind:plane" for each step, the plane left out of whole-picture steps.
std::string kinds(const pxc_route_t& r) {
    std::ostringstream text;
    for (const route_step& step : r.steps) {
        text << (&step == r.steps.data() ? "" : " ") << static_cast<int>(step.kind);
        if (step.plane >= 0) {
            text << ':' << step.plane;
        }
    }
    return text.str();
}

TEST(RoutePlanning, HandWorkedRequestsGetTheirSteps) {
    struct row {
        const char* what;
        side from, to;
        const char* steps;
    };
    const row rows[] = {
        {"UYVY to YUY2 converts directly", {id::UYVY}, {id::YUY2}, "0"},
        {"AYUV to BGRA in one cell", {id::AYUV}, {id::BGRA}, "0"},
        {"AYUV to BGRA with another matrix is still one cell", {id::AYUV}, {id::BGRA, 64, 64, 1, 1, 9}, "0"},
        {"YUY2 to BGRA unpacks, widens chroma and packs", {id::YUY2}, {id::BGRA}, "0 7:1 7:2 0"},
        {"YV12 to NV12 only interleaves chroma", {id::YV12}, {id::NV12}, "0"},
        {"YV12 to YVU9 only quarters chroma, which is YVU9's planes", {id::YV12}, {id::YVU9}, "6:1 6:2 8:1 8:2"},
        {"10-bit planes into YVU9 quarter chroma, then remap",
         {id::W010, 64, 64, pxc_range_legal},
         {id::YVU9, 64, 64, pxc_range_legal},
         "6:1 6:2 8:1 8:2 12:0 12:1 12:2"},
        {"YV12 to BGRA upsamples to 4:4:4 through the YV24 cell", {id::YV12}, {id::BGRA}, "5:1 5:2 7:1 7:2 0"},
        {"AYUV to Y416 raises the colour planes and no alpha plane", {id::AYUV}, {id::Y416}, "0 11:0 11:1 11:2 0"},
        {"10-bit legal to 8-bit legal remaps each plane",
         {id::W010, 64, 64, pxc_range_legal},
         {id::YV12, 64, 64, pxc_range_legal},
         "12:0 12:1 12:2"},
        {"PQ to HLG works on 16-bit full-range 4:4:4",
         {id::W010, 64, 64, pxc_range_legal, 16, 9},
         {id::W010, 64, 64, pxc_range_legal, 18, 9},
         "11:0 11:1 11:2 5:1 5:2 7:1 7:2 16 6:1 6:2 8:1 8:2 12:0 12:1 12:2"},
    };
    for (const row& r : rows) {
        const planned p = plan(r.from, r.to);
        EXPECT_EQ(p.result, pxc_ok) << r.what;
        EXPECT_EQ(kinds(p.steps), r.steps) << r.what;
        EXPECT_FALSE(p.steps.plain_copy) << r.what;
    }
}

TEST(RoutePlanning, SamplesStoredAlikeAreCopiedPlaneByPlane) {
    for (const id format : {id::Y216, id::Y210, id::P010}) {
        const planned p = plan({format}, {format});
        EXPECT_EQ(p.result, pxc_ok);
        EXPECT_TRUE(p.steps.steps.empty());
        EXPECT_TRUE(p.steps.plain_copy);
    }
    // Y216 and Y210 store words alike, but a copy would keep 16 significant bits where Y210 holds 10: the codes
    // are rounded to 10 bits on the way.
    const planned lowered = plan({id::Y216}, {id::Y210});
    EXPECT_FALSE(lowered.steps.plain_copy);
    EXPECT_EQ(kinds(lowered.steps), "0 12:0 12:1 12:2 0");
}

TEST(RoutePlanning, TenBitSamplesMoveIntoTheirSixteenBitContainerByAShiftOfSix) {
    const planned into = plan({id::W010, 64, 64, pxc_range_legal}, {id::P010, 64, 64, pxc_range_legal});
    ASSERT_EQ(kinds(into.steps), "11:0 11:1 11:2 0");
    const planned out = plan({id::P010, 64, 64, pxc_range_legal}, {id::W010, 64, 64, pxc_range_legal});
    for (const planned* p : {&into, &out}) {
        for (const route_step& step : p->steps.steps) {
            EXPECT_EQ(step.exact_shift, step.kind == kind::depth_increase || step.kind == kind::range_remap);
        }
    }
    // Across a change of range the codes are rescaled at 10 bits and shifted into the container afterwards.
    const planned rescaled = plan({id::W010, 64, 64, pxc_range_legal}, {id::P010});
    ASSERT_EQ(kinds(rescaled.steps), "12:0 12:1 12:2 11:0 11:1 11:2 0");
    for (const route_step& step : rescaled.steps.steps) {
        EXPECT_EQ(step.exact_shift, step.kind == kind::depth_increase);
    }
    // A deeper source is lowered to 10 bits first, after the chroma filters that work at its own depth.
    const planned deeper = plan({id::W212, 64, 64, pxc_range_legal}, {id::P010, 64, 64, pxc_range_legal});
    EXPECT_EQ(kinds(deeper.steps), "6:1 6:2 12:0 12:1 12:2 11:0 11:1 11:2 0");
    EXPECT_EQ(deeper.steps.steps[2].out.bits[0], 10u);
    // 16 significant bits are lowered too: P016 is not copied into P010 as it stands.
    EXPECT_EQ(kinds(plan({id::P016}, {id::P010}).steps), "0 12:0 12:1 12:2 11:0 11:1 11:2 0");
}

TEST(RoutePlanning, StepsAfterTheHdrStepAreInTheDestinationsColorimetry) {
    // PQ BT.2020 to SDR BT.709 BGRA: the HDR step ends in BT.709 YUV, so the step into RGB after it must not decode
    // BT.2020. No cell leads from 16-bit 4:4:4 YUV to BGRA: the model changes on planar data, then depth, then pack.
    const planned p = plan({id::W010, 64, 64, pxc_range_legal, 16, 9}, {id::BGRA, 64, 64, pxc_range_full, 1, 1});
    ASSERT_EQ(kinds(p.steps), "11:0 11:1 11:2 5:1 5:2 7:1 7:2 16 0 12:0 12:1 12:2 0");
    EXPECT_EQ(p.steps.steps[8].out.format, id::R48P);
    bool seen_hdr = false;
    for (const route_step& step : p.steps.steps) {
        EXPECT_EQ(step.after_hdr, seen_hdr) << static_cast<int>(step.kind);
        seen_hdr = seen_hdr || step.kind == kind::hdr;
    }
}

TEST(RoutePlanning, ReductionsHalveAtSpeedZeroAndTakeOneStepAtSpeedTen) {
    pxc_settings_t settings{};
    const planned slow = plan({id::YV12, 64, 2160}, {id::YV12, 64, 540}, settings);
    ASSERT_EQ(kinds(slow.steps), "10:0 10:0 10:1 10:1 10:2 10:2");
    EXPECT_EQ(slow.steps.steps[0].out.plane_height[0], 1080u);
    EXPECT_EQ(slow.steps.steps[1].out.plane_height[0], 540u);
    settings.scaling_speed_level = 10;
    EXPECT_EQ(kinds(plan({id::YV12, 64, 2160}, {id::YV12, 64, 540}, settings).steps), "10:0 10:1 10:2");
}

TEST(RoutePlanning, NoIntermediateSizeFallsToTheFinalSizeOrBelow) {
    // Rounding intermediate sizes down to a multiple of 4 would give 0 for the last steps of these reductions.
    for (const auto& [from, to] : {std::pair{1920u, 1u}, {6u, 2u}, {4096u, 3u}}) {
        const planned p = plan({id::YV24, from, 16}, {id::YV24, to, 16});
        ASSERT_EQ(p.result, pxc_ok);
        std::uint32_t previous[3] = {from, from, from};
        for (const route_step& step : p.steps.steps) {
            ASSERT_EQ(step.kind, kind::scale_h);
            const std::uint32_t width = step.out.plane_width[step.plane];
            EXPECT_GE(width, to) << from << " to " << to;
            EXPECT_LT(width, previous[step.plane]) << from << " to " << to;
            previous[step.plane] = width;
        }
        EXPECT_EQ(p.steps.steps.back().out.plane_width[2], to);
    }
}

TEST(RoutePlanning, LumaAdjustmentsNeedYuvAtTheirPoint) {
    pxc_settings_t settings{};
    settings.brightness = 10;
    // Brightness works on luma alone, so the chroma planes keep their sampling.
    EXPECT_EQ(kinds(plan({id::YV12}, {id::YV12}, settings).steps), "2:0");
    // A packed RGB source is unpacked into planar YUV for it, and packed again.
    EXPECT_EQ(kinds(plan({id::BGRA}, {id::BGRA}, settings).steps), "0 2:0 0");
    // RGB planes have no luma: an RGB planar source with brightness cannot be served.
    EXPECT_EQ(plan({id::R24P}, {id::R24P}, settings).result, pxc_refused);
}

TEST(RoutePlanning, SamplingPredicatesNameTheFactorPatterns) {
    struct row {
        id format;
        bool s444, s422, s420, s411, s410, s211;
    };
    const row rows[] = {
        {id::YV24, true, false, false, false, false, false},    {id::YV16, false, true, false, false, false, false},
        {id::YV12, false, false, true, false, false, false},    {id::fmt411P, false, false, false, true, false, false},
        {id::fmt410P, false, false, false, false, true, false}, {id::Y211, false, false, false, false, false, true},
        {id::YVU9, false, false, false, false, false, false},
    };
    for (const row& r : rows) {
        pxc_format_desc_t f{};
        ASSERT_EQ(pxc_format_describe(f, static_cast<std::uint32_t>(r.format), describe_role::check, true), pxc_ok);
        EXPECT_EQ(pxc_is_444_sampling(f), r.s444) << static_cast<int>(r.format);
        EXPECT_EQ(pxc_is_422_sampling(f), r.s422) << static_cast<int>(r.format);
        EXPECT_EQ(pxc_is_420_sampling(f), r.s420) << static_cast<int>(r.format);
        EXPECT_EQ(pxc_is_411_sampling(f), r.s411) << static_cast<int>(r.format);
        EXPECT_EQ(pxc_is_410_sampling(f), r.s410) << static_cast<int>(r.format);
        EXPECT_EQ(pxc_is_211_sampling(f), r.s211) << static_cast<int>(r.format);
        // Each listed pattern has a planar format of its own sampling; YVU9's (4,4) chroma has none.
        pxc_format_desc_t picked{};
        const int result = pxc_pick_planar_format(f, f, picked, colour_model::yuv, false);
        if (r.format == id::YVU9) {
            EXPECT_EQ(result, pxc_refused);
        } else {
            EXPECT_EQ(result, pxc_ok);
            EXPECT_EQ(picked.interleaved, 0u);
            EXPECT_TRUE(picked.sampling[1].vertical == f.sampling[1].vertical &&
                        picked.sampling[1].horizontal == f.sampling[1].horizontal);
        }
    }
}

TEST(Route, EveryKindOfStepRunsOnStagesWithEitherKernels) {
    pxc_settings_t portable{};
    portable.flags = pxc_flag_no_level1 | pxc_flag_no_level2 | pxc_flag_no_level3;
    struct request {
        const char* what;
        side from, to;
        std::int32_t brightness = 0;
    };
    for (const request& r : {
             request{"vertical, then horizontal chroma resampling", {id::YV12}, {id::BGRA}},
             request{"8-bit chroma upsampled alone", {id::YV12}, {id::YV24}},
             request{"16-bit chroma upsampled alone", {id::W010}, {id::W410}},
             request{"horizontal resampling of unpacked chroma", {id::YUY2}, {id::BGRA}},
             request{"scaling the source's planes", {id::YV24}, {id::YV24, 100, 40}},
             request{"scaling 16-bit planes", {id::W410}, {id::W410, 100, 40}},
             // Vertical steps that read the rows of another step: of the vertical resampling, of each other, of the
             // unpacking step, of the matrix step.
             request{"scaling after vertical resampling", {id::YV12}, {id::BGRA, 40, 30}},
             request{"vertical scaling after unpacking", {id::YUY2}, {id::YUY2, 64, 40}},
             request{"vertical downsampling", {id::BGRA}, {id::YV12}},
             // The unpacked chroma is downsampled and then scaled, the luma only scaled: the chroma windows pull
             // the unpacking step further ahead than the luma window reads, and the luma ring holds the lead.
             request{"windows at two paces over one producer", {id::YUY2}, {id::YV12, 150, 36}},
             request{"vertical downsampling of the source's planes", {id::YV16}, {id::YV12}},
             request{"downsampling both ways", {id::YV24}, {id::NV12}},
             request{"horizontal downsampling alone", {id::YV24}, {id::YV16}},
             // Chroma with half the rows of luma, at its own rate.
             request{"8-bit chroma split", {id::NV12}, {id::YV12}},
             request{"8-bit chroma split in the other order", {id::NV21}, {id::YV12}},
             request{"8-bit chroma split and joined", {id::NV12}, {id::NV21}},
             request{"16-bit chroma split and joined", {id::P010}, {id::P016}},
             request{"10-bit planes shifted into P010", {id::W010}, {id::P010}},
             request{"10-bit planes to 16 bits", {id::W010}, {id::W016}},
             request{"brightness beside an 8-bit chroma split", {id::NV12}, {id::YV12}, 30},
             request{"brightness with 8-bit chroma copied", {id::YV12}, {id::YV12}, 30},
             request{"brightness with 16-bit chroma copied", {id::W010}, {id::W010}, 30},
         }) {
        SCOPED_TRACE(r.what);
        for (pxc_settings_t settings : {portable, pxc_settings_t{}}) {
            settings.brightness = r.brightness;
            const planned p = plan(r.from, r.to, settings);
            ASSERT_EQ(p.result, 0);
            EXPECT_TRUE(pxc_route_runs_on_stages(p.steps, settings)) << kinds(p.steps);
        }
    }
}

// On an interlaced 4:2:0 picture whose chroma goes up to 4:4:4 for a matrix or the HDR curves and back down, only
// the vertical step down deinterlaces the chroma planes; luma, which no vertical step resamples, gets a
// deinterlacing step of its own.
TEST(RoutePlanning, OnlyTheLastVerticalStepOfAPlaneDeinterlaces) {
    pxc_settings_t settings{};
    settings.deinterlacing = 1;
    const struct {
        const char* what;
        side from, to;
        const char* steps;
        const char* deinterlacing;
    } rows[] = {
        {"another matrix",
         {id::YV12, 64, 64, pxc_range_legal, 1, 1},
         {id::YV12, 64, 64, pxc_range_legal, 1, 9},
         "5:1 5:2 7:1 7:2 1 6:1 6:2 8:1 8:2 13:0",
         "6:1 6:2"},
        {"PQ to HLG",
         {id::W010, 64, 64, pxc_range_legal, 16, 9},
         {id::W010, 64, 64, pxc_range_legal, 18, 9},
         "11:0 11:1 11:2 5:1 5:2 7:1 7:2 16 6:1 6:2 8:1 8:2 13:0 12:0 12:1 12:2",
         "6:1 6:2"},
    };
    for (const auto& r : rows) {
        const planned p = plan(r.from, r.to, settings);
        ASSERT_EQ(p.result, pxc_ok) << r.what;
        EXPECT_EQ(kinds(p.steps), r.steps) << r.what;
        pxc_route_t deinterlacing;
        for (const route_step& step : p.steps.steps) {
            if (step.deinterlace_here) {
                deinterlacing.steps.push_back(step);
            }
        }
        EXPECT_EQ(kinds(deinterlacing), r.deinterlacing) << r.what;
        EXPECT_TRUE(pxc_route_runs_on_stages(p.steps, settings)) << r.what;
    }
}

// A deinterlacing stage reads a plane of the source frame at its own height, or a plane of the step before it.
TEST(Route, DeinterlacingRunsOnStages) {
    for (const auto& [from, to] : {std::pair{id::YV24, id::YV24}, std::pair{id::W410, id::W410},
                                   std::pair{id::W416, id::W416}, std::pair{id::W410, id::BGRA},
                                   // Chroma of half the height, at its own rate; planes that an unpacking step
                                   // writes first.
                                   std::pair{id::YV12, id::YV12}, std::pair{id::YUY2, id::YUY2}}) {
        SCOPED_TRACE(static_cast<int>(from));
        for (const std::uint32_t flags : {0u, pxc_flag_no_level1 | pxc_flag_no_level2 | pxc_flag_no_level3}) {
            pxc_settings_t settings{};
            settings.flags = flags;
            settings.deinterlacing = 1;
            const planned p = plan({from}, {to}, settings);
            ASSERT_EQ(p.result, 0);
            EXPECT_TRUE(pxc_route_runs_on_stages(p.steps, settings)) << kinds(p.steps);
        }
    }
}

}  // namespace
}  // namespace quorvane::colour
