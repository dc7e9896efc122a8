#include "core/picture_buffer_stacks.h"

#include <cstring>
#include <new>

namespace dec_hevc_core {

namespace {

constexpr size_t block_alignment = BufferBlock::header_bytes;
constexpr size_t head_alignment = 64;

void free_block(BufferBlock* block) {
    const quorvane::memory::AllocationSite site = block->site;
    block->~BufferBlock();
    quorvane::memory::alignedFree(site, block, block_alignment);
}

}  // namespace

BufferBlock* data_chunk_init(void* storage, const quorvane::memory::Object& memory, BufferStackHead* home,
                             uint64_t capacity) {
    auto* block = new (storage) BufferBlock;
    block->home = home;
    block->site = memory.site();
    block->capacity = capacity;
    return block;
}

BufferBlock* createPictureBuffer(const quorvane::memory::Object& memory, uint64_t size, BufferStackHead* home,
                                 bool zero) {
    if (size > SIZE_MAX / 2 - BufferBlock::header_bytes) {
        throw std::bad_alloc();
    }
    const size_t bytes = static_cast<size_t>(size) + BufferBlock::header_bytes;
    BufferBlock* block = data_chunk_init(memory.allocateAligned(bytes, block_alignment), memory, home, size);
    // Whatever the allocator left in a fresh block must never reach the host, not even in a damaged picture: a
    // caller that takes it unzeroed clears it itself.
    if (zero) {
        std::memset(block->data(), 0, static_cast<size_t>(size));
    }
    return block;
}

void slice_chunk_release(BufferBlock* block) {
    if (block == nullptr) {
        return;
    }
    if (block->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        free_block(block);
    } else {
        block->home->stack.push(&block->link);
    }
}

void PictureBufferStacks::init_heads() {
    if (heads_ != nullptr) {
        return;
    }
    void* storage = allocateAligned(sizeof(BufferStackHead) * head_count_, head_alignment);
    heads_ = new (storage) BufferStackHead[head_count_];
}

uint32_t PictureBufferStacks::head_index(uint32_t stack, const quorvane::memory::Object& memory) const {
    const quorvane::hardware::ObjectRef& node = memory.placement()[quorvane::memory::Placement::numaNode];
    return stack * node_slots + (node.valid() ? static_cast<uint32_t>(node.index) % node_slots : 0);
}

BufferBlock* PictureBufferStacks::pop(uint32_t head) {
    if (heads_ == nullptr) {
        return nullptr;
    }
    // Pops take turns: a popped block may be freed at once, and a pop running beside that one could still be
    // reading the freed block's link. Pushes never read another block and stay lock-free.
    std::lock_guard lock(pop_mutex_);
    return reinterpret_cast<BufferBlock*>(heads_[head].stack.pop());
}

BufferBlock* PictureBufferStacks::pop_any(uint32_t stack) {
    for (uint32_t slot = 0; slot < node_slots; ++slot) {
        if (BufferBlock* block = pop(stack * node_slots + slot)) {
            return block;
        }
    }
    return nullptr;
}

bool PictureBufferStacks::empty(uint32_t stack) const {
    for (uint32_t slot = 0; heads_ != nullptr && slot < node_slots; ++slot) {
        if (!heads_[stack * node_slots + slot].stack.empty()) {
            return false;
        }
    }
    return true;
}

BufferBlock* PictureBufferStacks::take(uint32_t stack, uint64_t size, const quorvane::memory::Object& memory,
                                       bool* unzeroed) {
    init_heads();
    const uint32_t head = head_index(stack, memory);
    BufferBlock* block = pop(head);
    if (unzeroed != nullptr) {
        *unzeroed = false;
    }
    if (block == nullptr || block->capacity < size) {
        slice_chunk_release(block);  // the stack's reference was its last: freed
        block = createPictureBuffer(memory, size, &heads_[head], unzeroed == nullptr);
        if (unzeroed != nullptr) {
            *unzeroed = true;
        }
    }
    // The user's reference, beside the one that brings the block back onto its stack.
    block->references.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void PictureBufferStacks::ensure(uint32_t stack, uint64_t size, const quorvane::memory::Object& memory) {
    slice_chunk_release(take(stack, size, memory));
}

void PictureBufferStacks::trim_one(uint32_t stack) {
    slice_chunk_release(pop_any(stack));
}

void PictureBufferStacks::clear() {
    if (heads_ == nullptr) {
        return;
    }
    for (uint32_t head = 0; head < head_count_; ++head) {
        while (BufferBlock* block = pop(head)) {
            slice_chunk_release(block);
        }
    }
}

PictureBufferStacks::~PictureBufferStacks() {
    clear();
    // A block still handed out names its home head, so the array lives as long as the stacks, not only until
    // the next clear().
    if (heads_ != nullptr) {
        deallocateAligned(heads_, head_alignment);
    }
}

}  // namespace dec_hevc_core
