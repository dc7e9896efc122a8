// Aligned blocks with their release record below them.
#include "colour/support/aligned_alloc.h"

#include <cstddef>
#include <cstring>

namespace quorvane::colour {

void* pxc_aligned_alloc(pxc_alloc_fn allocate, void* context, std::uint32_t size, std::uint32_t alignment) {
    const std::uint32_t step = alignment == 0 ? 1 : alignment;
    // The sum is formed in 64 bits (the library is built for 64-bit targets only): a size near 4 GiB must not wrap
    // into a small raw block.
    const std::uint64_t bytes = std::uint64_t{size} + step + sizeof(pxc_aligned_header);
    void* raw = allocate(context, static_cast<std::size_t>(bytes));
    if (raw == nullptr) {
        return nullptr;
    }
    const std::uintptr_t lowest = reinterpret_cast<std::uintptr_t>(raw) + sizeof(pxc_aligned_header);
    const std::uintptr_t place = (lowest + step - 1) / step * step;
    auto* block = reinterpret_cast<std::uint8_t*>(place);
    const pxc_aligned_header header{raw, size, step};
    std::memcpy(block - sizeof(header), &header, sizeof(header));
    return block;
}

pxc_aligned_header pxc_aligned_header_of(const void* block) {
    pxc_aligned_header header;
    std::memcpy(&header, static_cast<const std::uint8_t*>(block) - sizeof(header), sizeof(header));
    return header;
}

void pxc_aligned_free(pxc_free_fn release, void* context, void* block) {
    if (block != nullptr) {
        release(context, pxc_aligned_header_of(block).raw);
    }
}

}  // namespace quorvane::colour
