#include "core/picture_buffer_stacks.h"

#include <cstring>
#include <new>

namespace dec_hevc_core {

namespace {

constexpr size_t block_alignment = BufferBlock::header_bytes;

}  // namespace

BufferBlock* createPictureBuffer(const quorvane::memory::Object& memory, uint64_t size, uint32_t stack) {
    if (size > SIZE_MAX / 2 - BufferBlock::header_bytes) {
        throw std::bad_alloc();
    }
    const size_t bytes = static_cast<size_t>(size) + BufferBlock::header_bytes;
    void* storage = memory.allocateAligned(bytes, block_alignment);
    auto* block = new (storage) BufferBlock;
    block->site = memory.site();
    block->capacity = size;
    block->stack = stack;
    // Whatever the allocator left in a fresh block must never reach the host, not even in a damaged picture.
    std::memset(block->data(), 0, static_cast<size_t>(size));
    return block;
}

BufferBlock* PictureBufferStacks::pop(uint32_t stack) {
    // Pops take turns: a popped block may be freed at once, and a pop running beside that one could still be
    // reading the freed block's link. Pushes never read another block and stay lock-free.
    std::lock_guard lock(pop_mutex_);
    return reinterpret_cast<BufferBlock*>(stacks_[stack].pop());
}

void PictureBufferStacks::free_block(BufferBlock* block) {
    const quorvane::memory::AllocationSite site = block->site;
    block->~BufferBlock();
    quorvane::memory::alignedFree(site, block, block_alignment);
}

BufferBlock* PictureBufferStacks::take(uint32_t stack, uint64_t size, const quorvane::memory::Object& memory) {
    BufferBlock* block = pop(stack);
    if (block != nullptr && block->capacity >= size) {
        return block;
    }
    if (block != nullptr) {
        free_block(block);
    }
    return createPictureBuffer(memory, size, stack);
}

void PictureBufferStacks::slice_chunk_release(BufferBlock* block) {
    if (block != nullptr) {
        stacks_[block->stack].push(&block->link);
    }
}

void PictureBufferStacks::ensure(uint32_t stack, uint64_t size, const quorvane::memory::Object& memory) {
    slice_chunk_release(take(stack, size, memory));
}

void PictureBufferStacks::trim_one(uint32_t stack) {
    if (BufferBlock* block = pop(stack)) {
        free_block(block);
    }
}

void PictureBufferStacks::clear() {
    for (uint32_t stack = 0; stack < buffer_stack_count; ++stack) {
        while (BufferBlock* block = pop(stack)) {
            free_block(block);
        }
    }
}

}  // namespace dec_hevc_core
