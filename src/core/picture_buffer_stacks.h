// The controller's pools of large buffers: picture blocks (samples and side data of one software-decoded
// picture), decoding blocks (what a picture needs only while it is decoded and filtered) and field-pair frames (the
// double-height frames two fields are woven into for the host). Each pool is a lock-free stack of blocks that keep
// their capacity, so that pictures of the same geometry, and field pairs of the same size, reuse memory instead of
// allocating it for every picture.
//
// Every block is allocated through the memory owner the caller names (for a picture block: the picture's
// placement thread, so the block lands on the memory node chosen for the picture) and freed through the same
// site. Each kind keeps a stack per memory node (up to node_slots of them): a block goes back to the stack of the
// node it was placed on, and a take draws on the stack of the caller's node, so reuse keeps the placement. Blocks are
// taken and given back on the put-data thread and on whichever thread fetches a frame (the output thread with
// asynchronous output); a block is freed only by the thread that popped it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "runtime/memory.h"
#include "runtime/tagged_stack.h"

namespace dec_hevc_core {

enum buffer_stack : uint32_t {
    BUFFER_STACK_PICTURE = 0,
    BUFFER_STACK_FIELD_PAIR = 1,
    BUFFER_STACK_DECODING = 2,
    buffer_stack_count = 3,
};

// One stack head: the tagged lock-free stack word, padded to 16 bytes.
struct alignas(16) BufferStackHead {
    quorvane::thread::TaggedStack stack;
};
static_assert(sizeof(BufferStackHead) == 16);

// The header in front of every block's data; the data starts one alignment unit after the block's start. The
// reference count is 1 while the block rests on its stack and one more while it is handed out; a release that
// brings it to 0 (a block popped only to be discarded) frees the block, any other release stacks it again.
struct BufferBlock {
    quorvane::thread::StackLink link;  // first: the stack links blocks through it
    BufferStackHead* home = nullptr;
    quorvane::memory::AllocationSite site;
    uint64_t capacity = 0;
    std::atomic<uint8_t> references{1};

    static constexpr size_t header_bytes = 4096;
    uint8_t* data() { return reinterpret_cast<uint8_t*>(this) + header_bytes; }
};

// Constructs the header of a block just allocated through `memory`: links cleared, its home stack, the
// allocation site to free it through, the data capacity and one reference (the stack's).
BufferBlock* data_chunk_init(void* storage, const quorvane::memory::Object& memory, BufferStackHead* home,
                             uint64_t capacity);

// A new block of `size` data bytes whose home is `home`, allocated through `memory`, with its data zeroed unless
// `zero` is false (the caller then clears it before any of it can reach the host). Throws std::bad_alloc.
BufferBlock* createPictureBuffer(const quorvane::memory::Object& memory, uint64_t size, BufferStackHead* home,
                                 bool zero = true);

// Drops one reference of a block: at zero the block is freed, otherwise it goes back onto its home stack. Null is
// ignored.
void slice_chunk_release(BufferBlock* block);

class PictureBufferStacks : public quorvane::memory::Object {
  public:
    explicit PictureBufferStacks(const quorvane::memory::Object& owner) : Object(owner) {}
    ~PictureBufferStacks() override;
    PictureBufferStacks(const PictureBufferStacks&) = delete;
    PictureBufferStacks& operator=(const PictureBufferStacks&) = delete;

    // Allocates the head array (64-byte aligned, every head empty) if it is not there yet. Throws std::bad_alloc.
    void init_heads();
    // A block of the stack with at least `size` data bytes: a stacked block when the first one is large enough
    // (a smaller one is freed), else a new one from `memory`, with its data zeroed. With `unzeroed` a new block
    // is left as the allocator gave it and *unzeroed says whether it is new: the caller must clear it before any
    // of it can reach the host. Throws std::bad_alloc.
    BufferBlock* take(uint32_t stack, uint64_t size, const quorvane::memory::Object& memory, bool* unzeroed = nullptr);
    // Gives a block taken from any stack back (see the free function).
    static void slice_chunk_release(BufferBlock* block) { dec_hevc_core::slice_chunk_release(block); }
    // Makes sure the stack offers a block of at least `size` bytes, so that a later take() needs no allocation.
    // Throws std::bad_alloc.
    void ensure(uint32_t stack, uint64_t size, const quorvane::memory::Object& memory);
    // Frees one stacked block of the stack, if there is one (a shrinking picture pool returns memory with it).
    void trim_one(uint32_t stack);
    // Frees every stacked block of every stack.
    void clear();
    bool empty(uint32_t stack) const;

    static constexpr uint32_t node_slots = 8;

  private:
    // The head of the kind's stack for the memory node of `memory`.
    uint32_t head_index(uint32_t stack, const quorvane::memory::Object& memory) const;
    BufferBlock* pop(uint32_t head);
    // Pops from the first of the kind's stacks that holds a block.
    BufferBlock* pop_any(uint32_t stack);

    BufferStackHead* heads_ = nullptr;
    uint8_t head_count_ = buffer_stack_count * node_slots;
    std::mutex pop_mutex_;
};

}  // namespace dec_hevc_core
