// The controller's pools of large buffers: picture blocks (samples and side data of one software-decoded
// picture) and field-pair frames (the double-height frames two fields are woven into for the host). Each pool is
// a lock-free stack of blocks that keep their capacity, so that pictures of the same geometry, and field pairs of
// the same size, reuse memory instead of allocating it for every picture.
//
// Every block is allocated through the memory owner the caller names (for a picture block: the picture's
// placement thread, so the block lands on the memory node chosen for the picture) and freed through the same
// site. Blocks are taken and given back on the put-data thread and on whichever thread fetches a frame (the
// output thread with asynchronous output); a block is freed only by the thread that popped it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "runtime/memory.h"
#include "runtime/tagged_stack.h"

namespace dec_hevc_core {

enum buffer_stack : uint32_t {
    BUFFER_STACK_PICTURE = 0,
    BUFFER_STACK_FIELD_PAIR = 1,
    buffer_stack_count = 2,
};

class PictureBufferStacks;

// The header in front of every block's data; the data starts one alignment unit after the block's start.
struct BufferBlock {
    quorvane::thread::StackLink link;  // first: the stack links blocks through it
    quorvane::memory::AllocationSite site;
    uint64_t capacity = 0;
    uint32_t stack = 0;

    static constexpr size_t header_bytes = 4096;
    uint8_t* data() { return reinterpret_cast<uint8_t*>(this) + header_bytes; }
};

// A new block of `size` data bytes for `stack`, allocated through `memory` with its data zeroed. Throws
// std::bad_alloc.
BufferBlock* createPictureBuffer(const quorvane::memory::Object& memory, uint64_t size, uint32_t stack);

class PictureBufferStacks : public quorvane::memory::Object {
  public:
    explicit PictureBufferStacks(const quorvane::memory::Object& owner) : Object(owner) {}
    ~PictureBufferStacks() override { clear(); }
    PictureBufferStacks(const PictureBufferStacks&) = delete;
    PictureBufferStacks& operator=(const PictureBufferStacks&) = delete;

    // A block of the stack with at least `size` data bytes: a stacked block when the first one is large enough
    // (a smaller one is freed), else a new one from `memory`, with its data zeroed. Throws std::bad_alloc.
    BufferBlock* take(uint32_t stack, uint64_t size, const quorvane::memory::Object& memory);
    // Puts a block back on its stack; null is ignored.
    void slice_chunk_release(BufferBlock* block);
    // Makes sure the stack offers a block of at least `size` bytes, so that a later take() needs no allocation.
    // Throws std::bad_alloc.
    void ensure(uint32_t stack, uint64_t size, const quorvane::memory::Object& memory);
    // Frees one stacked block of the stack, if there is one (a shrinking picture pool returns memory with it).
    void trim_one(uint32_t stack);
    // Frees every stacked block of every stack.
    void clear();
    bool empty(uint32_t stack) const { return stacks_[stack].empty(); }

  private:
    static void free_block(BufferBlock* block);
    BufferBlock* pop(uint32_t stack);

    quorvane::thread::TaggedStack stacks_[buffer_stack_count];
    std::mutex pop_mutex_;
};

}  // namespace dec_hevc_core
