// The format-pair stage between two frames: a frame converted in bands by pair jobs equals the cell's portable
// kernel run over every whole row, whatever the plane counts, with and without a matrix block.
#include "colour/pair_stage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cell_kernel_call.h"
#include "colour/colour_maths.h"
#include "colour/table/kernel_table.h"
#include "frame_buffer.h"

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

route_step pair_step(const char* from, const char* to, std::uint32_t width, std::uint32_t height) {
    route_step step{step_kind::format_pair, -1, {}, {}};
    pxc_format_describe(step.in, static_cast<std::uint32_t>(pxc_format_from_fourcc(fourcc(from))),
                        describe_role::source, false);
    pxc_format_describe(step.out, static_cast<std::uint32_t>(pxc_format_from_fourcc(fourcc(to))),
                        describe_role::destination, false);
    for (int k = 0; k < 4; ++k) {
        step.in.plane_width[k] = step.out.plane_width[k] = width;
        step.in.plane_height[k] = step.out.plane_height[k] = height;
    }
    return step;
}

// The cell's level-0 kernel over one row of every plane, in the call form of the plane counts.
void portable_row(const route_step& step, const void* block, const pxc_frame_t& d, const pxc_frame_t& s,
                  std::uint32_t y, bool floating) {
    const pxc_kernel_cell_t& cell = pxc_kernel_table().cell(step.in.format, step.out.format);
    const bool matrix = cell.levels[0].groups[static_cast<int>(pxc_kernel_group::C)].slots[0] == nullptr;
    const pxc_kernel_group group = !matrix ? pxc_kernel_group::C : floating ? pxc_kernel_group::B : pxc_kernel_group::A;
    const pxc_line_kernel_fn k = cell.levels[0].groups[static_cast<int>(group)].slots[0];
    u8* dl[3] = {};
    const u8* sl[3] = {};
    for (int p = 0; p < 3; ++p) {
        dl[p] = d.plane[p] != nullptr ? d.plane[p] + static_cast<std::int64_t>(y) * d.stride[p] : nullptr;
        sl[p] = s.plane[p] != nullptr ? s.plane[p] + static_cast<std::int64_t>(y) * s.stride[p] : nullptr;
    }
    testing::run_cell_kernel(k, step.in.plane_count, step.out.plane_count, dl, sl,
                             static_cast<int>(step.out.plane_width[0]), block);
}

TEST(PairStage, BandsOfPairJobsEqualThePortableKernelOverWholeRows) {
    // 37 pixels leave a remainder to the portable kernel after any SIMD granularity; the destination runs
    // bottom-up from a misaligned address; three bands meet at rows 8 and 16.
    constexpr std::uint32_t width = 37, height = 21;
    struct pair_case {
        const char* from;
        const char* to;
        std::uint32_t flags;
    };
    for (const pair_case& c : {pair_case{"YUY2", "UYVY", 0}, pair_case{"YUY2", "YV16", 0}, pair_case{"YV16", "YUY2", 0},
                               pair_case{"YV24", "BGRA", 0}, pair_case{"YV24", "BGRA", pxc_flag_float_matrix},
                               pair_case{"BGRA", "YV24", 0}, pair_case{"BGRA", "RGB3", pxc_flag_no_level3}}) {
        SCOPED_TRACE(std::string(c.from) + " to " + c.to);
        const route_step step = pair_step(c.from, c.to, width, height);
        pxc_settings_t settings{};
        settings.flags = c.flags;
        ASSERT_TRUE(pxc_pair_frame_step(step, settings));
        frame_buffer source(c.from, width, height);
        fill(source);
        frame_buffer staged(c.to, width, height, true, 1), expected(c.to, width, height, true, 1);
        const pxc_frame_t s = source.frame(), d = staged.frame(), e = expected.frame();
        pxc_colour_desc_t colour = s.colour;
        pxc_colour_desc_derive(colour);
        const pxc_pair_step_t pair{&step, &colour, &colour, c.flags};
        const std::uint32_t bands[] = {0, 8, 16, height};
        for (int part = 0; part < 3; ++part) {
            pxc_pair_frame f;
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
            ASSERT_EQ(pxc_build_pair_job(job, pair, f), 0);
            pxc_pair_job_planes(job, f);
            pxc_job_run(job.run_record);
            if (part == 0) {
                const void* block = job.stage(1).main.block;
                for (std::uint32_t y = 0; y < height; ++y) {
                    portable_row(step, block, e, s, y, (c.flags & pxc_flag_float_matrix) != 0);
                }
            }
        }
        EXPECT_TRUE(staged.guards_intact());
        EXPECT_EQ(staged.contents(), expected.contents());
    }
}

TEST(PairStage, LeavesStepsWithoutADirectKernelToTheRows) {
    constexpr std::uint32_t width = 16, height = 4;
    const pxc_settings_t settings{};
    // Vertical subsampling, a float format, two planes, and a pair that only copies memory.
    for (const auto& [from, to] :
         {std::pair{"YV12", "NV12"}, std::pair{"BGRA", "B32F"}, std::pair{"P210", "W216"}, std::pair{"YV24", "YV24"}}) {
        EXPECT_FALSE(pxc_pair_frame_step(pair_step(from, to, width, height), settings)) << from << " to " << to;
    }
}

}  // namespace
}  // namespace quorvane::colour
