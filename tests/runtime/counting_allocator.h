// A host allocator for tests: counts live blocks and bytes, and can be told to fail its n-th call.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>

#include "runtime/memory.h"

namespace quorvane::testing {

struct CountingAllocator {
    std::atomic<long> calls{0};
    std::atomic<long> live{0};
    // Bytes handed out so far, freed ones included.
    std::atomic<size_t> bytes{0};
    // The 1-based call that returns null; 0 never fails.
    std::atomic<long> failAt{0};
    // Every call from this 1-based one on returns null; 0 never.
    std::atomic<long> failFrom{0};
    std::atomic<void*> lastRaw{nullptr};

    static void* allocate(void* context, size_t bytes) {
        auto& self = *static_cast<CountingAllocator*>(context);
        const long call = ++self.calls;
        if (call == self.failAt || (self.failFrom != 0 && call >= self.failFrom)) {
            return nullptr;
        }
        void* raw = std::malloc(bytes);
        self.lastRaw = raw;
        ++self.live;
        self.bytes += bytes;
        return raw;
    }
    static void free(void* context, void* raw) {
        auto& self = *static_cast<CountingAllocator*>(context);
        --self.live;
        std::free(raw);
    }

    memory::HostAllocator host() { return {this, &allocate, &free}; }
    memory::AllocatorCallbacks callbacks() {
        const memory::HostAllocator words = host();
        return memory::AllocatorCallbacks::fromHost(&words, nullptr);
    }
};

}  // namespace quorvane::testing
