// One queue of item words: a bounded ring that many threads push to and take from without locks (each cell
// carries a sequence number that tells whose turn it is), backed by a locked list that only fills when the ring
// is full, so that no item is ever refused or lost. Items come out in the order they went in, except that those
// which overflowed wait behind the ring.
//
// Pushes store their cell with a sequentially consistent store and takes read with sequentially consistent
// loads: a consumer that announces it is going to sleep and then searches, and a producer that stores and then
// looks for sleepers, cannot both miss each other.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "runtime/memory.h"

namespace quorvane::thread {

class ItemQueue {
  public:
    // capacity is rounded up to a power of two.
    ItemQueue(const memory::Object& owner, uint32_t capacity);
    ItemQueue(const ItemQueue&) = delete;
    ItemQueue& operator=(const ItemQueue&) = delete;
    ~ItemQueue();

    // Never fails for want of room; std::bad_alloc only when the overflow list cannot grow.
    void push(uint64_t word);
    std::optional<uint64_t> take();
    // A snapshot: whether anything was queued at the moment of the call.
    bool mayHaveItems() const;

  private:
    struct Cell {
        std::atomic<uint64_t> sequence;
        std::atomic<uint64_t> word;
    };

    bool tryPush(uint64_t word);
    std::optional<uint64_t> tryTake();

    const memory::Object& owner_;
    Cell* cells_;
    uint64_t mask_;
    alignas(64) std::atomic<uint64_t> enqueue_{0};
    alignas(64) std::atomic<uint64_t> dequeue_{0};
    alignas(64) std::atomic<uint32_t> overflowCount_{0};
    std::mutex overflowMutex_;
    std::deque<uint64_t, memory::Allocator<uint64_t>> overflow_;
};

}  // namespace quorvane::thread
