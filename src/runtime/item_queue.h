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
#include "runtime/thread_pool.h"

namespace quorvane::thread {

// What a lock-free pool queues in place when the word has bit 0 set: a task that records the worker which took
// it (fiber tasks take their stacks from there) and carries its own link for the overflow list, so that queueing
// it again can never fail for want of memory.
struct QueuedTask : ThreadTaskItem {
    void* takenBy = nullptr;
    QueuedTask* overflowNext = nullptr;
};

class ItemQueue {
  public:
    // capacity is rounded up to a power of two.
    ItemQueue(const memory::Object& owner, uint32_t capacity);
    ItemQueue(const ItemQueue&) = delete;
    ItemQueue& operator=(const ItemQueue&) = delete;
    ~ItemQueue();

    // Never fails for want of room; std::bad_alloc only when the overflow list cannot grow for a plain item.
    // Tagged words (bit 0 set, a QueuedTask) never fail.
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
    // Tasks that overflowed, linked through themselves; taken after the plain overflow items.
    QueuedTask* taskOverflowHead_ = nullptr;
    QueuedTask* taskOverflowTail_ = nullptr;
};

}  // namespace quorvane::thread
