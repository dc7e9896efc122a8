// The interface every worker pool of the library is reached through, and the unit of work it takes. Both are
// binary interface: a host may hand the decoder a pool of its own, so IThreadPool is an object whose first word
// points to a table of exactly six functions, each taking the object first, and ThreadTaskItem is the 40-byte
// record of the public header's qvr_task_item_s. That is why slot 0 is an explicit destroy(flags) and the class
// has no virtual destructor (g++ would give one two slots).
//
// Pools are used from any thread. An item handed to a lock-free pool is kept by pointer until it completes; a
// shared thread pool copies it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/event.h"

namespace quorvane::thread {
class LockfreeThreadPool;
}

namespace quorvane {

// What an item's run function returns.
enum TaskResult : uint32_t {
    taskFinished = 0,
    // Any value but 0 and 2: the item waits for something, and whoever it waits for submits it again.
    taskParked = 1,
    // Run it again later, after other queued work.
    taskYielded = 2,
};

struct ThreadTaskItem {
    uint32_t (*run)(void* argument) = nullptr;
    void* argument = nullptr;
    // Set when the item completes; a Windows event handle, or the handle of a platform::Event.
    platform::EventHandle doneEvent = nullptr;
    // The thread key a keyed shared pool prefers; 0 any thread. The lock-free pools ignore it.
    uint64_t affinity = 0;
    // 0: the item completes after its first run, whatever it returns; else only when run returns 0.
    uint32_t resumable = 0;
    uint32_t unused = 0;

    // The rule every pool applies after a run.
    bool completedBy(uint32_t result) const { return result == taskFinished || resumable == 0; }
    void complete() const {
        if (doneEvent != nullptr) {
            platform::Event::setByHandle(doneEvent);
        }
    }
};
static_assert(sizeof(ThreadTaskItem) == 40);
static_assert(offsetof(ThreadTaskItem, argument) == 8);
static_assert(offsetof(ThreadTaskItem, doneEvent) == 16);
static_assert(offsetof(ThreadTaskItem, affinity) == 24);
static_assert(offsetof(ThreadTaskItem, resumable) == 32);
static_assert(alignof(ThreadTaskItem) >= 2, "bit 0 of an item address tags fiber tasks");

class IThreadPool {
  public:
    enum DestroyFlags : uint32_t { releaseStorage = 1 };
    enum ThreadCount : int32_t { defaultThreads = -1, noThreads = -2 };

    // Slot 0: destroys the pool; with releaseStorage it also frees the pool's own storage.
    virtual void destroy(uint32_t flags) = 0;
    // Slot 1: the failure status since the last call, cleared.
    virtual uint32_t takeStatus() = 0;
    // Slot 2: hands an item to the pool.
    virtual void submit(const ThreadTaskItem* item) = 0;
    // Slot 3: -2 none, -1 (and 0) the pool's default, else that many, clamped by the pool.
    virtual void setThreadCount(int32_t count) = 0;
    // Slot 4.
    virtual uint32_t threadCount() = 0;
    // Slot 5: the pool itself when it is a lock-free pool, which can take fiber tasks in place; else null.
    virtual thread::LockfreeThreadPool* lockfreePool() { return nullptr; }

  protected:
    IThreadPool() = default;
    IThreadPool(const IThreadPool&) = default;
    IThreadPool& operator=(const IThreadPool&) = default;
    ~IThreadPool() = default;
};

// Destroys a pool the library made and frees it; host pools are never destroyed by the library.
inline void destroyPool(IThreadPool* pool) {
    if (pool != nullptr) {
        pool->destroy(IThreadPool::releaseStorage);
    }
}

}  // namespace quorvane
