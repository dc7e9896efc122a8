// Aligned blocks from the host's allocate callback. The 16 bytes below each block hold what gives it back: the raw
// pointer the callback returned, then the requested size and the alignment, each as a u32, so that a block can be
// freed knowing nothing but its address and the free callback.
//
// Pure functions of their arguments; any thread may call them with callbacks that allow it.
#pragma once

#include <cstdint>

#include "colour/callbacks.h"

namespace quorvane::colour {

// What sits in the 16 bytes below an aligned block.
struct pxc_aligned_header {
    void* raw;
    std::uint32_t size;
    std::uint32_t alignment;
};
static_assert(sizeof(pxc_aligned_header) == 16);

// A block of `size` bytes at the first multiple of `alignment` (0 counts as 1) at least 16 bytes into the raw
// block, not cleared; null when the callback gives nothing.
void* pxc_aligned_alloc(pxc_alloc_fn allocate, void* context, std::uint32_t size, std::uint32_t alignment);
// Gives a block of pxc_aligned_alloc back through `release`; ignores null.
void pxc_aligned_free(pxc_free_fn release, void* context, void* block);
// The header below a block of pxc_aligned_alloc.
pxc_aligned_header pxc_aligned_header_of(const void* block);

}  // namespace quorvane::colour
