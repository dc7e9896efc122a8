// The buffer stacks reuse a block that is large enough, replace one that is too small, keep the two kinds apart
// and hand out fresh blocks cleared. Leaks show under the sanitizer presets.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/picture_buffer_stacks.h"
#include "runtime/module.h"

namespace dec_hevc_core {
namespace {

TEST(PictureBufferStacks, ReuseBlocksThatFitAndReplaceSmallerOnes) {
    const quorvane::memory::Object& memory = quorvane::software::Process::instance();
    PictureBufferStacks stacks(memory);
    BufferBlock* first = stacks.take(BUFFER_STACK_PICTURE, 10000, memory);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first->data()) % 4096, 0u);
    EXPECT_TRUE(std::all_of(first->data(), first->data() + 10000, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(first->references.load(), 2);  // the stack's and the user's
    first->data()[0] = 7;
    stacks.slice_chunk_release(first);
    EXPECT_EQ(first->references.load(), 1);  // stacked, not freed
    EXPECT_TRUE(stacks.empty(BUFFER_STACK_FIELD_PAIR));

    BufferBlock* again = stacks.take(BUFFER_STACK_PICTURE, 5000, memory);
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->data()[0], 7);  // a reused block keeps its contents
    stacks.slice_chunk_release(again);

    BufferBlock* larger = stacks.take(BUFFER_STACK_PICTURE, 20000, memory);
    EXPECT_GE(larger->capacity, 20000u);
    EXPECT_TRUE(stacks.empty(BUFFER_STACK_PICTURE));  // the small block was freed, not kept
    stacks.slice_chunk_release(larger);

    stacks.ensure(BUFFER_STACK_FIELD_PAIR, 30000, memory);
    EXPECT_FALSE(stacks.empty(BUFFER_STACK_FIELD_PAIR));
    BufferBlock* pair = stacks.take(BUFFER_STACK_FIELD_PAIR, 30000, memory);
    EXPECT_NE(pair, larger);
    stacks.slice_chunk_release(pair);
    stacks.trim_one(BUFFER_STACK_FIELD_PAIR);
    EXPECT_TRUE(stacks.empty(BUFFER_STACK_FIELD_PAIR));
    stacks.clear();
    EXPECT_TRUE(stacks.empty(BUFFER_STACK_PICTURE));
}

}  // namespace
}  // namespace dec_hevc_core
