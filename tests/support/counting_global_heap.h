// Counting replacements of the global operator new and delete, for a program that checks what reaches the global
// heap. They replace the forms for the whole program, so exactly one source file of a program includes this.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace quorvane::testing_support {

// Blocks handed out by the global operator new since the program started.
inline std::atomic<std::uint64_t> global_allocations{0};

// Out of line, so that the compiler does not pair an inlined new expression with this free and call it mismatched.
[[gnu::noinline]] inline void release_block(void* block) noexcept {
    std::free(block);
}

}  // namespace quorvane::testing_support

// The counting forms; the releases match them.
void* operator new(std::size_t bytes) {
    quorvane::testing_support::global_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(bytes == 0 ? 1 : bytes)) {
        return block;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t bytes) {
    return ::operator new(bytes);
}
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
    quorvane::testing_support::global_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(bytes == 0 ? 1 : bytes);
}
void* operator new[](std::size_t bytes, const std::nothrow_t& tag) noexcept {
    return ::operator new(bytes, tag);
}
void operator delete(void* block) noexcept {
    quorvane::testing_support::release_block(block);
}
void operator delete[](void* block) noexcept {
    quorvane::testing_support::release_block(block);
}
void operator delete(void* block, std::size_t) noexcept {
    quorvane::testing_support::release_block(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    quorvane::testing_support::release_block(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    quorvane::testing_support::release_block(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    quorvane::testing_support::release_block(block);
}
