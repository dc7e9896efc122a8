// Aligned blocks: where the block sits in the raw allocation and what the header below it records.
#include "colour/support/aligned_alloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

namespace quorvane::colour {
namespace {

// Test allocator reached through the context pointer. It keeps the size last asked for and the
// address given, so that a test can hold both against the block and its header.
struct recording_heap {
    void* last = nullptr;
    std::size_t asked = 0;
    bool refuse = false;
    static void* allocate(void* context, std::size_t bytes) {
        auto* self = static_cast<recording_heap*>(context);
        self->asked = bytes;
        // Anything above 1 MiB is refused too, so the huge request below is recorded without the
        // memory having to exist.
        self->last = self->refuse || bytes > (std::size_t{1} << 20) ? nullptr : std::malloc(bytes);
        return self->last;
    }
    static void release(void* context, void* block) {
        auto* self = static_cast<recording_heap*>(context);
        // The block must come back at its raw address, not at the aligned one the caller held.
        EXPECT_EQ(block, self->last);
        std::free(block);
        self->last = nullptr;
    }
};

TEST(AlignedAlloc, BlocksSitOnTheirAlignmentAboveTheirHeader) {
    // 0 counts as an alignment of 1, and 24 is no power of two, so rounding with a bit mask would
    // not do.
    for (const std::uint32_t alignment : {0u, 1u, 16u, 32u, 64u, 24u}) {
        recording_heap heap;
        void* block = pxc_aligned_alloc(recording_heap::allocate, &heap, 100, alignment);
        ASSERT_NE(block, nullptr);
        const std::uint32_t step = alignment == 0 ? 1 : alignment;
        EXPECT_EQ(heap.asked, 100u + step + 16u);
        const auto raw = reinterpret_cast<std::uintptr_t>(heap.last);
        const auto at = reinterpret_cast<std::uintptr_t>(block);
        EXPECT_EQ(at % step, 0u) << alignment;
        EXPECT_GE(at, raw + 16) << alignment;
        // The 16-byte header comes first, then fewer than step bytes of padding. At alignment 64
        // the block starts 16 to 79 bytes in, so its 100 bytes end within the 180 asked for.
        EXPECT_LT(at, raw + 16 + step) << alignment;
        const pxc_aligned_header header = pxc_aligned_header_of(block);
        EXPECT_EQ(header.raw, heap.last);
        EXPECT_EQ(header.size, 100u);
        EXPECT_EQ(header.alignment, step);
        pxc_aligned_free(recording_heap::release, &heap, block);
        EXPECT_EQ(heap.last, nullptr);
    }
}

TEST(AlignedAlloc, ARefusedOrHugeRequestGivesNull) {
    recording_heap heap;
    heap.refuse = true;
    EXPECT_EQ(pxc_aligned_alloc(recording_heap::allocate, &heap, 64, 32), nullptr);
    heap.refuse = false;
    // Summed in 32 bits this request would wrap to a 15-byte block.
    EXPECT_EQ(pxc_aligned_alloc(recording_heap::allocate, &heap, 0xFFFFFFFFu, 0), nullptr);
    // The size is noted before the refusal, so the sum can be checked although nothing was
    // allocated.
    EXPECT_EQ(heap.asked, std::size_t{0xFFFFFFFFu} + 17u);
    pxc_aligned_free(recording_heap::release, &heap, nullptr);
}

}  // namespace
}  // namespace quorvane::colour
