// A pool of operating-system threads that all take work from one bounded ring of ThreadTaskItem copies, guarded
// by a mutex and a condition variable. It provides the threads under every lock-free pool, runs the colour
// converter's jobs and backs sessions of pool kind 1. With no thread, or with a full ring, an item runs in the
// submitting thread. Threads are spread over the machine's processor groups and can carry a debugger name.
//
// submit may be called from any thread, also from the pool's own threads. setThreadCount and destruction must not
// run concurrently with each other.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "platform/processors.h"
#include "platform/thread.h"
#include "runtime/memory.h"
#include "runtime/thread_pool.h"

namespace quorvane::thread {

// The ring of a shared thread pool. In a keyed ring a thread prefers the oldest item whose affinity matches the
// affinity of the item it ran last.
class TaskQueue {
  public:
    // Rings of this many slots or more are refused.
    static constexpr uint32_t slotLimit = 0x8000001;

    TaskQueue(const memory::Object& owner, uint32_t capacity, bool keyed);

    bool empty() const { return read_ == write_; }
    bool full() const { return next(write_) == read_; }
    uint32_t capacity() const { return static_cast<uint32_t>(slots_.size()) - 1; }
    // Callers hold the pool's mutex for these.
    bool push(const ThreadTaskItem& item);
    ThreadTaskItem take(uint64_t key);

  private:
    uint32_t next(uint32_t index) const { return index + 1 == slots_.size() ? 0 : index + 1; }
    uint32_t previous(uint32_t index) const {
        return index == 0 ? static_cast<uint32_t>(slots_.size()) - 1 : index - 1;
    }

    std::vector<ThreadTaskItem, memory::Allocator<ThreadTaskItem>> slots_;
    uint32_t read_ = 0;
    uint32_t write_ = 0;
    bool keyed_;
};

// Which processor group each of threadCount threads goes to, as indexes into groups: with anyGroup shared out in
// proportion to the groups' processors, in group order (thread t of T goes to the first group whose cumulative
// share of the processors exceeds t / T); else every thread to the group with that number. Empty when there is
// no thread, no group or no group of that number.
constexpr int32_t anyGroup = -1;
std::vector<size_t> spreadOverGroups(std::span<const platform::GroupAffinity> groups, size_t threadCount,
                                     int32_t groupNumber);

class SharedThreadPool : public IThreadPool, public memory::Object {
  public:
    static constexpr uint32_t defaultQueueCapacity = 512;

    struct Settings {
        bool keyed = false;
        int32_t initialThreads = defaultThreads;
        uint32_t queueCapacity = defaultQueueCapacity;
        uint32_t defaultThreadCount = 1;
        // Debugger name of every thread, or null; must outlive the pool.
        const char* threadName = nullptr;
    };

    // Throws std::bad_alloc; threads already started are stopped again first.
    SharedThreadPool(const memory::Object& owner, const Settings& settings);
    SharedThreadPool(const SharedThreadPool&) = delete;
    SharedThreadPool& operator=(const SharedThreadPool&) = delete;
    ~SharedThreadPool() override;

    void destroy(uint32_t flags) override;
    uint32_t takeStatus() override { return status_.exchange(0); }
    void submit(const ThreadTaskItem* item) override;
    void setThreadCount(int32_t count) override;
    // Any thread may ask.
    uint32_t threadCount() override { return threadCount_.load(std::memory_order_relaxed); }

    // Items the ring holds.
    uint32_t queueCapacity() const { return queue_.capacity(); }

  private:
    struct alignas(64) ThreadPoolItem {
        SharedThreadPool* pool = nullptr;
        platform::OsThread thread;
        uint64_t key = 0;
        // Asked to stop; read by the thread between items.
        std::atomic<bool> stopping{false};
    };

    static void threadProc(void* worker);
    void runQueued(ThreadPoolItem& worker);
    // Runs an item here and applies the completion rule; a yielded resumable item is queued again, or run again
    // when it cannot be queued.
    void runHere(ThreadTaskItem item);
    bool tryQueue(const ThreadTaskItem& item);
    void createThread();
    void stopThreadsFrom(size_t first);
    // Runs every item still queued here; called once no thread is left to run them.
    void runWhatIsQueued();
    void spreadOverProcessorGroups();

    std::vector<ThreadPoolItem*, memory::Allocator<ThreadPoolItem*>> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    TaskQueue queue_;
    uint32_t sleepers_ = 0;
    // Number of started threads, for submitters that must not take the mutex to learn there are none.
    std::atomic<uint32_t> running_{0};
    std::atomic<uint32_t> threadCount_{0};
    uint32_t defaultCount_;
    std::atomic<uint32_t> status_{0};
    const char* threadName_;
    // The node of the owner's allocator record (anyGroup when its module spans every NUMA node, else the os index
    // of its first node), taken as the processor group every thread is put in. A group the process may not use
    // sets the status to 1 and leaves the threads where they are.
    int32_t processorGroup_;
};

}  // namespace quorvane::thread
