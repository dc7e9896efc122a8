#include "filters/filter_state.h"

#include <gtest/gtest.h>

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
