// A host allocator with a ceiling on the bytes it has handed out, so that a stream declaring a huge picture is
// refused memory (and must recover) instead of ending the process. It can also fill every fresh block with a
// chosen byte, which shows whether uninitialised memory reaches the output, and fail one chosen allocation. It counts
// the blocks still out and remembers the largest it has handed out, for the tests of memory over long runs.
//
// One allocator serves one decoder; the decoder's worker threads may allocate at once, hence the atomics.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "quorvane/hevc.h"

namespace qvr_fuzz {

class CappedAllocator {
  public:
    explicit CappedAllocator(std::size_t ceiling, int fill = -1) : ceiling_(ceiling), fill_(fill) {}

    // Fails the allocation with this ordinal (0 is the first) and every later one while `sticky` holds.
    void fail_at(std::uint64_t ordinal, bool sticky) {
        fail_at_ = ordinal;
        sticky_ = sticky;
    }

    hevc_host_callbacks_s callbacks() {
        hevc_host_callbacks_s host;
        std::memset(&host, 0, sizeof host);
        host.context = this;
        host.allocate = &CappedAllocator::allocate;
        host.free = &CappedAllocator::release;
        return host;
    }

    std::size_t live_bytes() const { return live_.load(std::memory_order_relaxed); }
    std::size_t live_blocks() const { return blocks_.load(std::memory_order_relaxed); }
    std::size_t largest_block() const { return largest_.load(std::memory_order_relaxed); }
    std::uint64_t allocations() const { return count_.load(std::memory_order_relaxed); }
    std::uint64_t refusals() const { return refused_.load(std::memory_order_relaxed); }

    static void* allocate(void* context, std::size_t size) {
        auto* self = static_cast<CappedAllocator*>(context);
        const std::uint64_t ordinal = self->count_.fetch_add(1, std::memory_order_relaxed);
        const bool injected = ordinal == self->fail_at_ || (self->sticky_ && ordinal > self->fail_at_);
        const std::size_t before = self->live_.fetch_add(size, std::memory_order_relaxed);
        if (injected || size > self->ceiling_ || before > self->ceiling_ - size) {
            self->live_.fetch_sub(size, std::memory_order_relaxed);
            self->refused_.fetch_add(1, std::memory_order_relaxed);
            return nullptr;
        }
        // The header keeps the size for the release and keeps the block 16-byte aligned.
        auto* raw = static_cast<std::uint8_t*>(std::malloc(size + header_bytes));
        if (raw == nullptr) {
            self->live_.fetch_sub(size, std::memory_order_relaxed);
            return nullptr;
        }
        std::memcpy(raw, &size, sizeof size);
        self->blocks_.fetch_add(1, std::memory_order_relaxed);
        std::size_t largest = self->largest_.load(std::memory_order_relaxed);
        while (size > largest && !self->largest_.compare_exchange_weak(largest, size, std::memory_order_relaxed)) {
            // a failed exchange has reloaded `largest`
        }
        if (self->fill_ >= 0) {
            std::memset(raw + header_bytes, self->fill_, size);
        }
        return raw + header_bytes;
    }

    static void release(void* context, void* block) {
        if (block == nullptr) {
            return;
        }
        auto* self = static_cast<CappedAllocator*>(context);
        auto* raw = static_cast<std::uint8_t*>(block) - header_bytes;
        std::size_t size = 0;
        std::memcpy(&size, raw, sizeof size);
        self->live_.fetch_sub(size, std::memory_order_relaxed);
        self->blocks_.fetch_sub(1, std::memory_order_relaxed);
        std::free(raw);
    }

  private:
    static constexpr std::size_t header_bytes = 16;

    std::size_t ceiling_;
    int fill_;
    std::uint64_t fail_at_ = UINT64_MAX;
    bool sticky_ = false;
    std::atomic<std::size_t> live_{0};
    std::atomic<std::size_t> blocks_{0};
    std::atomic<std::size_t> largest_{0};
    std::atomic<std::uint64_t> count_{0};
    std::atomic<std::uint64_t> refused_{0};
};

}  // namespace qvr_fuzz
