// What a lock-free pool queues in place when an item word has bit 0 set: a task that records the worker which
// took it (fiber tasks take their stacks from that worker's NUMA node) and carries its own link, so that queueing
// it can never fail for want of memory.
#pragma once

#include <cstdint>

#include "runtime/thread_pool.h"

namespace quorvane::thread {

// Bit 0 of an item word: the word is a QueuedTask's address.
constexpr uint64_t queuedTaskBit = 1;

struct QueuedTask : ThreadTaskItem {
    // The worker that last took the task from a queue; null before.
    void* takenBy = nullptr;
    // Link on the pool's list of tasks that found no queue storage.
    QueuedTask* overflowNext = nullptr;
};

}  // namespace quorvane::thread
