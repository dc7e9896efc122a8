// Jobs of format-pair stages between two frames: a frame converted in bands equals the cells' portable kernels
// run over every whole row one step after another, whatever the plane counts, with and without a matrix block.
#include "colour/maths/range_remap.h"
#include "colour/stages/job_building.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cell_kernel_call.h"
#include "colour/converter.h"
#include "colour/converter_instance.h"
#include "colour/kernels/kernel_table.h"
#include "colour/maths/colour_maths.h"
#include "frame_buffer.h"
#include "message_log.h"

namespace quorvane::colour {
namespace {

using testing::frame_buffer;

void fill(frame_buffer& f) {
    std::uint32_t state = 12345;
    for (std::size_t k = 0; k < f.planes.size(); ++k) {
        for (std::uint32_t y = 0; y < f.planes[k].rows; ++y) {
            for (std::size_t x = 0; x < f.planes[k].row_bytes; ++x) {
                state = state * 1103515245u + 12345u;
                f.row(k, y)[x] = static_cast<std::uint8_t>(state >> 16);
            }
        }
    }
}

pxc_format_desc_t describe(const char* name, describe_role role, std::uint32_t width, std::uint32_t height) {
    pxc_format_desc_t f;
    pxc_format_describe(f, static_cast<std::uint32_t>(pxc_format_from_fourcc(fourcc(name))), role, false);
    for (int k = 0; k < 4; ++k) {
        f.plane_width[k] = width;
        f.plane_height[k] = height;
    }
    return f;
}

route_step pair_step(const char* from, const char* to, std::uint32_t width, std::uint32_t height) {
    return {step_kind::format_pair, -1, describe(from, describe_role::source, width, height),
            describe(to, describe_role::destination, width, height)};
}

// The cell's level-0 kernel over one row of every plane, called in the form of the plane counts.
void portable_row(const route_step& step, const void* block, const pxc_frame_t& d, const pxc_frame_t& s,
                  std::uint32_t y, bool floating) {
    const bool matrix =
        !testing::holds_kernel(testing::pair_cell_kernel(step.in.format, step.out.format, 0, pxc_kernel_group::C));
    const pxc_kernel_group group = !matrix ? pxc_kernel_group::C : floating ? pxc_kernel_group::B : pxc_kernel_group::A;
    const testing::pair_kernel k = testing::pair_cell_kernel(step.in.format, step.out.format, 0, group);
    u8* dl[3] = {};
    const u8* sl[3] = {};
    for (int p = 0; p < 3; ++p) {
        dl[p] = d.plane[p] != nullptr ? d.plane[p] + static_cast<std::int64_t>(y) * d.stride[p] : nullptr;
        sl[p] = s.plane[p] != nullptr ? s.plane[p] + static_cast<std::int64_t>(y) * s.stride[p] : nullptr;
    }
    testing::run_cell_kernel(k, step.in.plane_count, step.out.plane_count, dl, sl,
                             static_cast<int>(step.out.plane_width[0]), block);
}

// Converts frame `s` into `d` by the jobs of three bands that meet at rows 8 and 16, and shows the first band's job
// to `with_first_job` after it ran.
template <typename Fn>
void convert_in_bands(const pxc_job_request& request, const pxc_frame_t& s, const pxc_frame_t& d, std::uint32_t height,
                      Fn with_first_job) {
    const std::uint32_t bands[] = {0, 8, 16, height};
    for (int part = 0; part < 3; ++part) {
        pxc_job_frames f;
        for (int k = 0; k < 3; ++k) {
            f.source[k] = s.plane[k];
            f.source_stride[k] = s.stride[k];
            f.destination[k] =
                d.plane[k] != nullptr ? d.plane[k] + static_cast<std::int64_t>(bands[part]) * d.stride[k] : nullptr;
            f.destination_stride[k] = d.stride[k];
        }
        f.source_rows = height;
        f.first = bands[part];
        f.last = bands[part + 1];
        pxc_job_t job(nullptr);
        ASSERT_EQ(pxc_build_job(job, request, f), 0);
        pxc_job_planes(job, f);
        pxc_job_run(job.run_record);
        if (part == 0) {
            with_first_job(job);
        }
    }
}

TEST(PairStage, BandsOfJobsEqualThePortableKernelsOverWholeRows) {
    // 37 pixels leave a remainder to the portable kernel after any SIMD granularity; the destination runs
    // bottom-up from a misaligned address; three bands meet at rows 8 and 16. Routes of two steps pass a ring.
    constexpr std::uint32_t width = 37, height = 21;
    struct route_case {
        std::vector<const char*> formats;
        std::uint32_t flags;
    };
    const route_case cases[] = {
        {{"YUY2", "UYVY"}, 0},
        {{"YUY2", "YV16"}, 0},
        {{"YV16", "YUY2"}, 0},
        {{"YV24", "BGRA"}, 0},
        {{"YV24", "BGRA"}, pxc_flag_float_matrix},
        {{"YV24", "ARGB"}, 0},  // the single-pass cells in each byte order, alpha or zero pad
        {{"YV24", "RGBA"}, pxc_flag_no_level3},
        {{"YV24", "BGR3"}, 0},  // the single-pass cells on their vector block, the remainder on the portable one
        {{"YV24", "R24P"}, 0},
        {{"VUYA", "ARGB"}, 0},
        {{"YV24", "BGR4"}, 0},
        {{"R24P", "ARGB"}, 0},
        {{"R24P", "BGR4"}, 0},
        {{"R30P", "W410"}, 0},  // the deep matrix cells
        {{"BGRA", "YV24"}, 0},
        {{"BGRA", "RGB3"}, pxc_flag_no_level3},
        {{"GRAY", "YV16", "YUY2"}, 0},          // one plane, three in the ring, one
        {{"W416", "R48P", "A64L"}, 0},          // a matrix into a ring of 16-bit planes
        {{"YUY2", "YV16", "UYVY", "YVYU"}, 0},  // two rings in a row
    };
    for (const route_case& c : cases) {
        const std::size_t steps = c.formats.size() - 1;
        SCOPED_TRACE(std::string(c.formats.front()) + " to " + c.formats.back());
        pxc_route_t plan;
        for (std::size_t k = 0; k < steps; ++k) {
            route_step step = pair_step(c.formats[k], c.formats[k + 1], width, height);
            if (k > 0) {
                step.in = plan.steps.back().out;
            }
            plan.steps.push_back(step);
        }
        pxc_settings_t settings{};
        settings.flags = c.flags;
        ASSERT_TRUE(pxc_route_runs_on_stages(plan, settings));
        std::vector<frame_buffer> frames;
        for (const char* name : c.formats) {
            frames.emplace_back(name, width, height);
        }
        fill(frames.front());
        frame_buffer staged(c.formats.back(), width, height, true, 1);
        const pxc_frame_t s = frames.front().frame(), d = staged.frame();
        pxc_colour_desc_t colour = s.colour;
        pxc_colour_desc_derive(colour);
        const pxc_job_request request{&plan, &colour, &colour, c.flags};
        convert_in_bands(request, s, d, height, [&](pxc_job_t& job) {
            ASSERT_EQ(job.stage_count(), steps + 1);
            for (std::size_t k = 0; k < steps; ++k) {
                // The portable kernel's block, which the remainder of each line takes.
                const void* block = job.stage(k + 1).remainder.block;
                const pxc_frame_t from = frames[k].frame(), to = frames[k + 1].frame();
                for (std::uint32_t y = 0; y < height; ++y) {
                    portable_row(plan.steps[k], block, to, from, y, (c.flags & pxc_flag_float_matrix) != 0);
                }
            }
        });
        EXPECT_TRUE(staged.guards_intact());
        EXPECT_EQ(staged.contents(), frames.back().contents());
    }
}

TEST(PairStage, RangeStagesRemapEachPlaneBetweenTheRoutesPairs) {
    // Legal to full range on every plane of an 8-bit and a 10-bit picture (the only widths with vector kernels),
    // then into a packed format, or straight into the destination frame, which starts on an odd address; in three
    // bands, bottom-up.
    constexpr std::uint32_t width = 37, height = 21;
    for (const auto& [from, to] : {std::pair{"YV24", "BGRA"}, std::pair{"W410", "Y410"}, std::pair{"W410", "W410"}}) {
        SCOPED_TRACE(std::string(from) + " to " + to);
        const bool pair = std::string(from) != to;
        pxc_route_t plan;
        pxc_format_desc_t state = describe(from, describe_role::source, width, height);
        for (int k = 0; k < 3; ++k) {
            route_step step{step_kind::range_remap, k, state, state};
            pxc_set_limits(step.out, true, k);
            state = step.out;
            plan.steps.push_back(step);
        }
        if (pair) {
            pxc_format_desc_t last = describe(to, describe_role::destination, width, height);
            pxc_set_limits(last, true, -1);
            plan.steps.push_back({step_kind::format_pair, -1, state, last});
        }
        ASSERT_TRUE(pxc_route_runs_on_stages(plan, pxc_settings_t{}));
        frame_buffer source(from, width, height), remapped(from, width, height), expected(to, width, height);
        testing::fill_within_depth(source, 77);
        const pxc_frame_t s = source.frame(), r = remapped.frame(), e = expected.frame();
        const bool wide = state.storage[0].bytes == 2;
        for (int k = 0; k < 3; ++k) {
            const route_step& step = plan.steps[static_cast<std::size_t>(k)];
            const pxc_range_params_t p = pxc_range_params({step.in.lower[k], step.in.upper[k], step.in.bits[k],
                                                           step.out.lower[k], step.out.upper[k], step.out.bits[k]});
            for (std::uint32_t y = 0; y < height; ++y) {
                const u8* in = s.plane[k] + static_cast<std::int64_t>(y) * s.stride[k];
                u8* out = r.plane[k] + static_cast<std::int64_t>(y) * r.stride[k];
                for (std::uint32_t x = 0; x < width; ++x) {
                    if (wide) {
                        std::uint16_t v;
                        std::memcpy(&v, in + 2 * x, 2);
                        v = static_cast<std::uint16_t>(pxc_range_remap(p, v));
                        std::memcpy(out + 2 * x, &v, 2);
                    } else {
                        out[x] = static_cast<u8>(pxc_range_remap(p, in[x]));
                    }
                }
            }
        }
        frame_buffer staged(to, width, height, true, 1);
        const pxc_frame_t d = staged.frame();
        pxc_colour_desc_t colour = s.colour;
        pxc_colour_desc_derive(colour);
        const pxc_job_request request{&plan, &colour, &colour, 0};
        convert_in_bands(request, s, d, height, [&](pxc_job_t& job) {
            // The portable kernel's block, which the remainder of each line takes.
            for (std::uint32_t y = 0; pair && y < height; ++y) {
                portable_row(plan.steps.back(), job.stage(4).remainder.block, e, r, y, false);
            }
        });
        EXPECT_TRUE(staged.guards_intact());
        EXPECT_EQ(staged.contents(), pair ? expected.contents() : remapped.contents());
    }
}

constexpr std::uint32_t portable_only = pxc_flag_no_level1 | pxc_flag_no_level2 | pxc_flag_no_level3;

// One conversion, by default between 46 x 40 frames of legal range.
struct conversion {
    const char* from;
    const char* to;
    std::uint32_t source_range = 1, destination_range = 1;
    std::uint32_t width = 46, height = 40;  // of the destination
    bool interlaced = false;
    std::uint32_t source_width = 46;
    std::size_t source_misalign = 0;  // bytes; a misaligned source is also bottom-up
    std::uint32_t deinterlacing = 0;
    std::int32_t sharpness = 0;
    // Above 0: the destination runs top-down with every row on a multiple of this many bytes; else it runs
    // bottom-up from an odd address.
    std::size_t destination_alignment = 0;
};

// A whole conversion through the converter, whose route every stage must serve.
std::vector<std::uint8_t> converted(const conversion& c, std::uint32_t flags, std::uint32_t threads) {
    frame_buffer source(c.from, c.source_width, 40, c.source_misalign != 0, c.source_misalign);
    const bool aligned = c.destination_alignment != 0;
    frame_buffer destination(fourcc(c.to), c.width, c.height, !aligned, aligned ? 0 : 3,
                             aligned ? c.destination_alignment : 1);
    testing::fill_within_depth(source, 5);
    pxc_frame_t d = destination.frame(), s = source.frame();
    s.progressive = d.progressive = c.interlaced ? 0 : 1;
    s.colour.signal_range = c.source_range;
    d.colour.signal_range = c.destination_range;
    testing::message_log log;
    pxc_host_callbacks host = log.host();
    pxc_master_t* master = pxc_create_for_decoder(&host);
    const pxc_t& instance = pxc_master_instance(*master);
    pxc_settings_t settings{};
    settings.flags = flags | (threads == 1 ? pxc_flag_single_job : 0u);
    settings.thread_count = threads;
    settings.deinterlacing = c.deinterlacing;
    settings.sharpness = c.sharpness;
    EXPECT_EQ(pxc_convert_decoded_frame(master, &d, &s, &settings), 0);
    const pxc_stage_refusal refusal = pxc_route_stage_refusal(instance.route(), settings);
    EXPECT_EQ(refusal.reason, stage_refusal_reason::none) << "at step or plane " << refusal.index;
    pxc_master_destroy(master);
    EXPECT_TRUE(destination.guards_intact());
    return destination.contents();
}

// In bands of four jobs on the converter's pool with the portable kernels, and as one job with the vector kernels:
// the two must agree byte for byte. Returns the first.
std::vector<std::uint8_t> expect_bands_and_kernels_agree(const conversion& c) {
    SCOPED_TRACE(std::string(c.from) + " to " + c.to + " at " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    std::vector<std::uint8_t> staged = converted(c, portable_only, 4);
    EXPECT_EQ(staged, converted(c, 0, 1));
    return staged;
}

TEST(PairStage, RoutesInBandsWithPortableKernelsEqualOneJobWithVectorKernels) {
    for (const conversion& c :
         {conversion{"I422", "YUY2"}, conversion{"I444", "BGRA", 2}, conversion{"I444", "AYUV", 2},
          conversion{"X410", "Y410", 2}, conversion{"GRAY", "YUY2"}, conversion{"YUY2", "UYVY", 2},
          conversion{"X210", "v210"}, conversion{"I422", "v210", 2}}) {
        expect_bands_and_kernels_agree(c);
    }
    // Y211 holds luma at half the width: the pair's kernels count luma samples, and with vector kernels the rest
    // of a line past their steps starts that many samples in.
    for (const std::uint32_t width : {48u, 76u}) {
        for (const conversion& c : {conversion{"I420", "Y211", 1, 1, width, 40, false, width},
                                    conversion{"I422", "Y211", 2, 2, width, 40, true, width}}) {
            EXPECT_EQ(converted(c, 0, 2), expect_bands_and_kernels_agree(c)) << c.from << " at " << width;
        }
    }
    // v210 lines of 52 pixels take 144 bytes and are padded with zeros to 256.
    for (const char* from : {"I422", "YV12"}) {
        const std::vector<std::uint8_t> staged =
            expect_bands_and_kernels_agree({from, "v210", 1, 1, 52, 40, false, 52});
        ASSERT_GE(staged.size(), std::size_t{256});
        EXPECT_EQ(std::count(staged.begin() + 144, staged.begin() + 256, 0), 112) << from;
    }
}

// I420 into the packed 4:2:2 layouts doubles chroma and packs it in one stage with the vector kernels; with the
// portable ones it runs a stage per chroma plane and the pack cell. Lines past the vector step by 22 and 34 pixels,
// fields filtered apart, bands of several jobs and a bottom-up source.
TEST(PairStage, ChromaDoubledAndPackedInOneStageEqualsTheStagesOfEachStep) {
    for (const char* to : {"YUY2", "UYVY", "YVYU", "VYUY"}) {
        for (const std::uint32_t width : {150u, 162u}) {
            for (const bool interlaced : {false, true}) {
                const conversion c{"I420", to, 1, 1, width, 40, interlaced, width};
                EXPECT_EQ(converted(c, 0, 3), expect_bands_and_kernels_agree(c)) << to << " at " << width;
            }
        }
        // A bottom-up source at an odd address.
        expect_bands_and_kernels_agree({"I420", to, 1, 1, 150, 40, false, 150, 1});
    }
}

// I420 and NV12 into the four-byte RGB layouts filter chroma down and across and run the matrix in one stage with the
// vector kernels, and in a stage per step with the portable ones. Lines shorter than one vector step and lines
// past it by an odd number of chroma samples, fields filtered apart, full range, bands of several
// jobs and a bottom-up source at an odd address.
TEST(PairStage, ChromaDoubledBothWaysAndMatrixInOneStageEqualsTheStagesOfEachStep) {
    for (const char* from : {"I420", "NV12"}) {
        for (const char* to : {"BGRA", "RGBA", "ARGB", "BGR4"}) {
            for (const std::uint32_t width : {2u, 34u, 152u, 194u}) {
                for (const bool interlaced : {false, true}) {
                    const conversion c{from, to, 1, 1, width, 40, interlaced, width};
                    const std::vector<std::uint8_t> staged = expect_bands_and_kernels_agree(c);
                    EXPECT_EQ(converted(c, 0, 3), staged) << to << " at " << width;
                    // The SSE2 level of the cells serves the stage too.
                    EXPECT_EQ(converted(c, pxc_flag_no_level3, 1), staged) << to << " at " << width << ", SSE2";
                }
            }
            expect_bands_and_kernels_agree({from, to, 2, 2, 150, 40, false, 150, 1});
        }
    }
}

TEST(PairStage, ResamplingAndScalingStagesPortableInBandsEqualVectorInOneJob) {
    // Chroma resampling from 4:2:0 and 4:2:2 and down to 4:2:0, and scaling up and down, progressive and field by
    // field.
    for (const conversion& c :
         {conversion{"YV12", "BGRA"}, conversion{"YUY2", "BGRA"}, conversion{"X010", "BGRA", 1, 1, 46, 40, true},
          conversion{"I422", "YV12"}, conversion{"I444", "NV12", 1, 1, 46, 40, true}, conversion{"X210", "X010", 2},
          conversion{"X410", "X010", 1, 1, 46, 40, false, 46, 1}, conversion{"I420", "YUY2", 1, 1, 46, 40, true},
          conversion{"GRAY", "BGRA", 1, 1, 90, 75}, conversion{"X210", "X410", 1, 1, 20, 40},
          conversion{"I444", "BGRA", 1, 1, 70, 30, true},
          // 8-bit planes filtered on their bytes: halved, and chroma scaled down to odd sizes.
          conversion{"I444", "I422", 1, 1, 46, 40}, conversion{"I420", "I420", 1, 1, 38, 30},
          // 16-bit samples at odd addresses, read and written through aligned lines.
          conversion{"X010", "BGRA", 1, 1, 46, 40, false, 46, 1},
          conversion{"X210", "X410", 1, 1, 30, 40, false, 46, 3},
          // Widths with little in common: windows of 69 phases, 8-bit and 16-bit.
          conversion{"I420", "I420", 1, 1, 138, 30, false, 200},
          conversion{"X010", "X010", 1, 1, 138, 30, false, 200}}) {
        expect_bands_and_kernels_agree(c);
    }
}

TEST(PairStage, LastStepsIntoAlignedFramesGiveThePortableBytes) {
    // Routes whose last step writes the frame itself, whose aligned rows let it take the streaming form: a range
    // remap on 8-bit and 16-bit planes, a fixed-ratio horizontal filter on both, size scaling on both, and 4:2:0
    // chroma doubled and matrixed into BGRA in one stage.
    for (const conversion& c :
         {conversion{"I420", "I420", 2, 1, 64, 40, false, 64}, conversion{"X010", "X010", 2, 1, 64, 40, false, 64},
          conversion{"I444", "I422", 1, 1, 64, 40, false, 64}, conversion{"X410", "X210", 1, 1, 64, 40, false, 64},
          conversion{"I420", "I420", 1, 1, 138, 40, false, 200}, conversion{"X010", "X010", 1, 1, 138, 40, false, 200},
          conversion{"I420", "BGRA", 1, 1, 64, 40, false, 64}}) {
        conversion aligned = c;
        aligned.destination_alignment = 64;
        expect_bands_and_kernels_agree(aligned);
    }
}

TEST(PairStage, VerticalStagesReadingAnotherStepsRowsPortableInBandsEqualVectorInOneJob) {
    // The window's rows come from a ring that the step before fills as the window reaches them: after unpacking
    // (scaled up, progressive and field by field; downsampled beside luma written straight into the frame), after
    // a chroma split (field by field), after upsampling (scaled down) and after a depth change (downsampled).
    for (const conversion& c :
         {conversion{"YUY2", "YUY2", 1, 1, 30, 70}, conversion{"YUY2", "YUY2", 1, 1, 30, 70, true},
          conversion{"YUY2", "NV12"}, conversion{"GRAY", "YV12"}, conversion{"P010", "X410", 1, 1, 46, 40, true},
          conversion{"I420", "BGRA", 1, 1, 40, 30}, conversion{"I422", "P010"}}) {
        expect_bands_and_kernels_agree(c);
    }
    // Windows at two paces over the planes of one step: the chroma of an unpacked YUY2 or a split NV12 is
    // resampled and then scaled, its luma only scaled, so the slower luma ring must hold what the chroma windows
    // pulled ahead; sharpness reads three luma lines of the step that also makes the chroma lines; and so must the
    // rings of a step whose three planes are deinterlaced in a picture smaller than the source.
    for (const conversion& c :
         {conversion{"YUY2", "YV12", 1, 1, 150, 36}, conversion{"NV12", "YUY2", 1, 1, 150, 36},
          conversion{"NV12", "AYUV", 1, 1, 96, 40, true}, conversion{"NV12", "YUY2", 1, 1, 46, 40, false, 46, 0, 0, 40},
          conversion{"I420", "R24P", 1, 1, 34, 30, true, 46, 0, 0, 40},
          conversion{"I422", "R24P", 1, 1, 40, 12, true, 46, 0, 3}}) {
        expect_bands_and_kernels_agree(c);
    }
    // A step writes one plane straight into the frame and the others into rings whose windows never reach the
    // band's last row of that plane: interpolated fields and scaled chroma.
    for (const conversion& c : {conversion{"I420", "R24P", 1, 1, 46, 40, true, 46, 0, 2},
                                conversion{"I420", "b64a", 1, 1, 46, 40, true, 46, 0, 2},
                                conversion{"NV12", "R24P", 1, 1, 150, 36}, conversion{"P010", "ARGB", 1, 1, 150, 36}}) {
        expect_bands_and_kernels_agree(c);
    }
    // Chroma with half the rows of luma, deinterlaced at its own rate.
    for (const std::uint32_t method : {1u, 2u, 3u}) {
        expect_bands_and_kernels_agree({"I420", "YV12", 1, 1, 46, 40, true, 46, 0, method});
    }
}

TEST(PairStage, AHandleConvertsEachNewPictureInTheSameBufferFromItsOwnRows) {
    // The vertical stage keeps the source rows it widened; a later picture in the same memory must not reuse them.
    for (const bool interlaced : {false, true}) {
        for (const std::uint32_t threads : {1u, 4u}) {
            SCOPED_TRACE(std::to_string(threads) + (interlaced ? " jobs, interlaced" : " jobs"));
            frame_buffer source("I420", 46, 40, false, 0);
            frame_buffer again("BGRA", 46, 40, true, 3), fresh("BGRA", 46, 40, true, 3);
            testing::message_log log;
            pxc_host_callbacks host = log.host();
            pxc_master_t* master = pxc_create_for_decoder(&host);
            pxc_settings_t settings{};
            settings.flags = portable_only | (threads == 1 ? pxc_flag_single_job : 0u);
            settings.thread_count = threads;
            for (const std::uint32_t seed : {5u, 9u}) {
                testing::fill_within_depth(source, seed);
                pxc_frame_t d = again.frame(), s = source.frame();
                s.progressive = d.progressive = interlaced ? 0 : 1;
                EXPECT_EQ(pxc_convert_decoded_frame(master, &d, &s, &settings), 0);
            }
            pxc_master_destroy(master);
            pxc_frame_t d = fresh.frame(), s = source.frame();
            s.progressive = d.progressive = interlaced ? 0 : 1;
            EXPECT_EQ(testing::convert_once(d, s, portable_only, threads), 0);
            EXPECT_EQ(again.contents(), fresh.contents());
        }
    }
}

TEST(PairStage, TwoPlaneStagesPortableInBandsEqualVectorInOneJob) {
    // Interleaved chroma at full height, split from or made into its two planes, chroma in either order.
    for (const conversion& c : {conversion{"X210", "P210"}, conversion{"P210", "X210"}, conversion{"I444", "NV24"},
                                conversion{"NV24", "BGRA"}, conversion{"P216", "Y416"}, conversion{"I422", "P216"}}) {
        expect_bands_and_kernels_agree(c);
    }
}

TEST(PairStage, FloatFormatStagesPortableInBandsEqualVectorInOneJob) {
    // Into Y32F from 8-, 10- and 16-bit planar YUV and out of it into 8- and 10-bit planar YUV, whose kernels take
    // the integer side's code range from the step's block; into B32F by the floating-point matrix, and by the RGB
    // repack after a 10-bit matrix into R48P and a range step down to R24P.
    for (const conversion& c :
         {conversion{"I444", "Y32F"}, conversion{"I444", "Y32F", 2, 2}, conversion{"X410", "Y32F"},
          conversion{"X410", "Y32F", 2, 2}, conversion{"P010", "B32F"}, conversion{"Y32F", "I444"},
          conversion{"Y32F", "X410", 2, 2}}) {
        expect_bands_and_kernels_agree(c);
    }
    // The floating-point matrix into B32F sums G in another order at the SIMD levels than in the portable kernel,
    // which moves its last bit now and then: the bands agree with one job at each level.
    for (const conversion& c : {conversion{"I444", "B32F"}, conversion{"I444", "B32F", 2, 1}}) {
        SCOPED_TRACE(std::string(c.from) + " to " + c.to);
        EXPECT_EQ(converted(c, portable_only, 4), converted(c, portable_only, 1));
        EXPECT_EQ(converted(c, 0, 4), converted(c, 0, 1));
    }
}

TEST(PairStage, TakesNoStepWithoutADirectKernel) {
    constexpr std::uint32_t width = 16, height = 4;
    const pxc_settings_t settings{};
    // Vertical subsampling, a pair without a cell, two planes, and a pair that only copies memory.
    for (const auto& [from, to] :
         {std::pair{"YV12", "NV12"}, std::pair{"BGRA", "B32F"}, std::pair{"P210", "W216"}, std::pair{"YV24", "YV24"}}) {
        EXPECT_FALSE(pxc_pair_frame_step(pair_step(from, to, width, height), settings)) << from << " to " << to;
    }
}

}  // namespace
}  // namespace quorvane::colour
