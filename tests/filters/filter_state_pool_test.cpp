#include "filters/filter_state_pool.h"

#include <gtest/gtest.h>

#include "../runtime/counting_allocator.h"
#include "runtime/module.h"

namespace quorvane::filters {
namespace {

// Pictures decoded at once each get a state of their own; a state given back serves the next picture with the
// arrays it already has, so the states follow the pictures in flight.
TEST(filter_state_pool, lends_a_state_to_each_picture_in_flight_and_reuses_those_given_back) {
    quorvane::testing::CountingAllocator host;
    software::Module module(host.callbacks());
    const memory::Object owner(&module, memory::Placement{});
    {
        filter_state_pool pool(owner);
        loop_filter_frame frame;
        frame.width = 1920;
        frame.height = 1080;
        frame.sao_luma = true;
        filter_state& first = pool.take();
        filter_state& second = pool.take();
        EXPECT_NE(&first, &second);
        first.prepare(frame, owner);
        pool.give_back(first);
        const long calls = host.calls;
        filter_state& third = pool.take();
        EXPECT_EQ(&third, &first);
        third.prepare(frame, owner);
        EXPECT_EQ(host.calls, calls);
        EXPECT_EQ(pool.size(), 2u);
    }
    EXPECT_EQ(host.live, 0);
}

}  // namespace
}  // namespace quorvane::filters
