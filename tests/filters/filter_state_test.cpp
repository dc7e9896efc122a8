#include "filters/filter_state.h"

#include <gtest/gtest.h>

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

// Each plane's ring is as large as the unit's side in that plane, and no two rings of neighbouring units share a
// word: words written through every ring of two ring sets all read back.
TEST(filter_state, keeps_the_rings_of_every_plane_and_unit_apart) {
    struct layout {
        chroma_format format;
        int shift_x, shift_y;
    };
    for (const layout& l : {layout{chroma_format::monochrome, 0, 0}, layout{chroma_format::yuv420, 1, 1},
                            layout{chroma_format::yuv422, 1, 0}, layout{chroma_format::yuv444, 0, 0}}) {
        SCOPED_TRACE(static_cast<int>(l.format));
        quorvane::testing::CountingAllocator host;
        software::Module module(host.callbacks());
        const memory::Object owner(&module, memory::Placement{});
        loop_filter_frame frame = frame_of(64, 32);
        frame.format = l.format;
        filter_state state;
        state.prepare(frame, owner);
        const int planes = l.format == chroma_format::monochrome ? 1 : 3;
        auto for_each_word = [&](auto&& visit) {
            for (int unit = 0; unit < 2; ++unit) {
                std::uint16_t* set = state.rings(16 * unit, 16);
                for (int p = 0; p < planes; ++p) {
                    const int sx = p == 0 ? 0 : l.shift_x, sy = p == 0 ? 0 : l.shift_y;
                    const sao_ring ring = sao_ring_in(set, p, sx, sy);
                    const int w = sao_ring::max_side >> sx, h = sao_ring::max_side >> sy;
                    const std::uint16_t tag = static_cast<std::uint16_t>(1000 * unit + 100 * p);
                    for (int i = 0; i < w + 2; ++i) {
                        visit(ring.above[i], tag + i);
                        visit(ring.below[i], tag + 20 + i);
                    }
                    for (int j = 0; j < h; ++j) {
                        visit(ring.left[j], tag + 40 + j);
                        visit(ring.right[j], tag + 60 + j);
                    }
                }
            }
        };
        for_each_word([](std::uint16_t& word, int value) { word = static_cast<std::uint16_t>(value); });
        for_each_word([](std::uint16_t& word, int value) { EXPECT_EQ(word, value); });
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
