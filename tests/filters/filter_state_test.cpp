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
