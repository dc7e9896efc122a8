#include "filters/filter_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "../runtime/counting_allocator.h"
#include "filters/point_sharing.h"
#include "runtime/module.h"

namespace quorvane::filters {
namespace {

loop_filter_frame frame_of(int width, int height) {
    loop_filter_frame frame;
    frame.width = width;
    frame.height = height;
    frame.sao_luma = true;
    return frame;
}

// The counters and rings of a picture are the host's memory, released with the state, and a picture of the same
// size reuses them.
TEST(filter_state, draws_its_arrays_from_the_owners_allocator) {
    quorvane::testing::CountingAllocator host;
    software::Module module(host.callbacks());
    const memory::Object owner(&module, memory::Placement{});
    {
        filter_state state;
        state.prepare(frame_of(1920, 1080), owner);
        EXPECT_EQ(host.live, 5);
        const long calls = host.calls;
        state.prepare(frame_of(1920, 1080), owner);
        EXPECT_EQ(host.calls, calls);
        EXPECT_EQ(state.unit_counter(1904, 1072), counter_start);
    }
    EXPECT_EQ(host.live, 0);
}

// Each plane's ring is as large as the unit's side in that plane, in the plane's sample type, and no two rings of
// neighbouring units share a byte: samples written through every ring of two ring sets all read back.
TEST(filter_state, keeps_the_rings_of_every_plane_and_unit_apart) {
    struct picture_kind {
        chroma_format format;
        int luma_depth, chroma_depth;
    };
    for (const picture_kind& kind :
         {picture_kind{chroma_format::monochrome, 8, 8}, picture_kind{chroma_format::yuv420, 8, 8},
          picture_kind{chroma_format::yuv420, 8, 10}, picture_kind{chroma_format::yuv422, 10, 8},
          picture_kind{chroma_format::yuv444, 12, 12}}) {
        SCOPED_TRACE(::testing::Message()
                     << static_cast<int>(kind.format) << " " << kind.luma_depth << "/" << kind.chroma_depth);
        quorvane::testing::CountingAllocator host;
        software::Module module(host.callbacks());
        const memory::Object owner(&module, memory::Placement{});
        loop_filter_frame frame = frame_of(64, 32);
        frame.format = kind.format;
        frame.luma_depth = kind.luma_depth;
        frame.chroma_depth = kind.chroma_depth;
        filter_state state;
        state.prepare(frame, owner);
        const sao_ring_layout& layout = state.ring_layout();
        const int planes = kind.format == chroma_format::monochrome ? 1 : 3;
        const int sx = kind.format == chroma_format::yuv444 ? 0 : 1;
        const int sy = kind.format == chroma_format::yuv420 ? 1 : 0;
        auto visit_plane = [&]<class Sample>(Sample, std::uint16_t* set, int unit, int p, auto&& visit) {
            const sao_plane_ring<Sample> ring = sao_ring_in<Sample>(set, layout, p);
            const int w = sao_ring::max_side >> (p == 0 ? 0 : sx), h = sao_ring::max_side >> (p == 0 ? 0 : sy);
            const int tag = 97 * unit + 31 * p;
            for (int i = 0; i < w + 2; ++i) {
                visit(ring.above[i], tag + i);
                visit(ring.below[i], tag + 50 + i);
            }
            for (int j = 0; j < h; ++j) {
                visit(ring.left[j], tag + 100 + j);
                visit(ring.right[j], tag + 150 + j);
            }
        };
        auto for_each_sample = [&](auto&& visit) {
            for (int unit = 0; unit < 2; ++unit) {
                std::uint16_t* set = state.rings(16 * unit, 16);
                for (int p = 0; p < planes; ++p) {
                    if ((p == 0 ? kind.luma_depth : kind.chroma_depth) > 8) {
                        visit_plane(std::uint16_t{}, set, unit, p, visit);
                    } else {
                        visit_plane(std::uint8_t{}, set, unit, p, visit);
                    }
                }
            }
        };
        for_each_sample(
            [](auto& sample, int value) { sample = static_cast<std::remove_reference_t<decltype(sample)>>(value); });
        for_each_sample([](auto& sample, int value) {
            EXPECT_EQ(sample, static_cast<std::remove_reference_t<decltype(sample)>>(value));
        });
    }
}

// A picture filtered in raster order needs the ring sets of the unit rows from the last one above a CTU row to the
// last one of that row only: those sets stay apart, and the store is a fraction of one set per unit.
TEST(filter_state, keeps_the_rings_of_the_live_unit_rows_only_in_raster_order) {
    for (const int ctb_log2 : {4, 5, 6}) {
        SCOPED_TRACE(::testing::Message() << "CTB " << (1 << ctb_log2));
        quorvane::testing::CountingAllocator host;
        software::Module module(host.callbacks());
        const memory::Object owner(&module, memory::Placement{});
        loop_filter_frame frame = frame_of(1920, 1080);
        frame.ctb_log2 = ctb_log2;
        std::size_t whole = 0;
        {
            filter_state state;
            state.prepare(frame, owner);
            whole = host.bytes;
        }
        frame.raster_order = true;
        filter_state state;
        state.prepare(frame, owner);
        const std::size_t kept = host.bytes - whole;
        const int units_per_ctb = 1 << (ctb_log2 - 4);
        // 121 x 69 unit sets of 68 bytes make 568 KB; at most 8 rows of them are kept.
        EXPECT_LE(kept + 121 * 61 * 68, whole);
        const int unit_rows = 1080 / 16 + 1;
        for (int ctu_row = 0; ctu_row * units_per_ctb < unit_rows; ++ctu_row) {
            const int first = std::max(0, ctu_row * units_per_ctb - 1);
            const int last = std::min(unit_rows - 1, ctu_row * units_per_ctb + units_per_ctb - 1);
            for (int row = first; row <= last; ++row) {
                for (int other = row + 1; other <= last; ++other) {
                    ASSERT_NE(state.rings(0, 16 * row), state.rings(0, 16 * other)) << row << " " << other;
                }
            }
        }
    }
}

TEST(filter_state, reports_a_refused_allocation) {
    quorvane::testing::CountingAllocator host;
    host.failAt = 3;
    software::Module module(host.callbacks());
    const memory::Object owner(&module, memory::Placement{});
    {
        filter_state state;
        EXPECT_THROW(state.prepare(frame_of(640, 480), owner), std::bad_alloc);
    }
    EXPECT_EQ(host.live, 0);
}

}  // namespace
}  // namespace quorvane::filters
