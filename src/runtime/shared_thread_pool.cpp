/*
 * Runs submitted work items on a set of worker threads that share one ring, or in the calling
 * thread when the ring is full or no thread is running. A submitted item is copied into the ring
 * under the pool's mutex, a sleeping worker is woken, and the worker runs the copy with the mutex
 * released. Changing the thread count starts workers or stops and joins the last ones, then places
 * the remaining threads on processor groups. When the count drops to zero, the stopping thread
 * runs what is left in the ring.
 */
#include "runtime/shared_thread_pool.h"

#include <algorithm>
#include <bit>
#include <new>

#include "platform/processors.h"
#include "runtime/ext_allocator.h"

namespace quorvane::thread {

// The ring has capacity + 1 slots, so a capacity of 0 gives a ring that is full and empty at once
// and refuses every push.
TaskQueue::TaskQueue(const memory::Object& owner, uint32_t capacity, bool keyed)
    : slots_(memory::Allocator<ThreadTaskItem>(owner)), keyed_(keyed) {
    // One slot always stays empty, so that a full ring differs from an empty one.
    if (capacity >= slotLimit - 1) {
        throw std::bad_alloc();
    }
    slots_.resize(capacity + 1);
}

bool TaskQueue::push(const ThreadTaskItem& item) {
    if (full()) {
        return false;
    }
    slots_[write_] = item;
    write_ = next(write_);
    return true;
}

// The ring must not be empty: read_ advances unconditionally. Without a matching affinity, or with
// key 0, the oldest item is taken.
ThreadTaskItem TaskQueue::take(uint64_t key) {
    uint32_t chosen = read_;
    if (keyed_ && key != 0) {
        for (uint32_t index = read_; index != write_; index = next(index)) {
            if (slots_[index].affinity == key) {
                chosen = index;
                break;
            }
        }
    }
    const ThreadTaskItem item = slots_[chosen];
    // Close the gap by moving the older items one slot on, which keeps their order.
    for (uint32_t index = chosen; index != read_; index = previous(index)) {
        slots_[index] = slots_[previous(index)];
    }
    read_ = next(read_);
    return item;
}

SharedThreadPool::SharedThreadPool(const memory::Object& owner, const Settings& settings)
    : Object(owner),
      threads_(memory::Allocator<ThreadPoolItem*>(*this)),
      queue_(*this, settings.queueCapacity, settings.keyed),
      defaultCount_(settings.defaultThreadCount),
      threadName_(settings.threadName),
      processorGroup_(memory::CExtAllocator(owner).node) {
    // A destructor does not run for an object whose constructor throws, so threads already started
    // must be joined here, before the mutex and ring they use disappear.
    try {
        setThreadCount(settings.initialThreads);
    } catch (...) {
        stopThreadsFrom(0);
        throw;
    }
}

SharedThreadPool::~SharedThreadPool() {
    // What setThreadCount(noThreads) does, without its argument checks and processor-group spreading.
    if (!threads_.empty()) {
        stopThreadsFrom(0);
        runWhatIsQueued();
    }
}

void SharedThreadPool::destroy(uint32_t flags) {
    if (flags & releaseStorage) {
        delete this;
    } else {
        this->~SharedThreadPool();
    }
}

void SharedThreadPool::submit(const ThreadTaskItem* item) {
    if (!tryQueue(*item)) {
        runHere(*item);
    }
}

bool SharedThreadPool::tryQueue(const ThreadTaskItem& item) {
    if (running_.load(std::memory_order_acquire) == 0) {
        return false;
    }
    std::lock_guard lock(mutex_);
    // The count is checked again because stopThreadsFrom lowers it under this mutex. An item is
    // therefore either queued before the last thread is told to stop, where runWhatIsQueued finds
    // it, or refused and run by its submitter.
    if (running_.load(std::memory_order_relaxed) == 0 || !queue_.push(item)) {
        return false;
    }
    if (sleepers_ != 0) {
        wake_.notify_one();
    }
    return true;
}

void SharedThreadPool::runHere(ThreadTaskItem item) {
    for (;;) {
        const uint32_t result = item.run(item.argument);
        if (result == taskYielded && item.resumable != 0) {
            // Nobody else would ever run a yielded item again.
            if (tryQueue(item)) {
                return;
            }
            continue;
        }
        // A resumable item that parked is neither completed nor queued here; submitting it again
        // is up to whoever it waits for.
        if (item.completedBy(result)) {
            item.complete();
        }
        return;
    }
}

void SharedThreadPool::threadProc(void* argument) {
    ThreadPoolItem& worker = *static_cast<ThreadPoolItem*>(argument);
    worker.pool->runQueued(worker);
}

void SharedThreadPool::runQueued(ThreadPoolItem& worker) {
    std::unique_lock lock(mutex_);
    // The stop flag is set under the mutex and tested before each wait, so a stop request cannot
    // slip in between unnoticed. A stopping worker leaves queued items to others.
    while (!worker.stopping.load(std::memory_order_relaxed)) {
        if (queue_.empty()) {
            ++sleepers_;
            wake_.wait(lock);
            --sleepers_;
            // Going round again rechecks both the flag and the ring, since a wakeup may be
            // spurious or another worker may have taken the item.
            continue;
        }
        const ThreadTaskItem item = queue_.take(worker.key);
        lock.unlock();
        worker.key = item.affinity;
        runHere(item);
        lock.lock();
    }
}

void SharedThreadPool::createThread() {
    void* storage = allocateAligned(sizeof(ThreadPoolItem), alignof(ThreadPoolItem));
    auto* worker = new (storage) ThreadPoolItem();
    worker->pool = this;
    {
        // Counted before the thread starts, so that a yielded item it runs at once can already be
        // queued again.
        std::lock_guard lock(mutex_);
        running_.fetch_add(1, std::memory_order_release);
    }
    if (!worker->thread.start(threadProc, worker)) {
        {
            std::lock_guard lock(mutex_);
            running_.fetch_sub(1, std::memory_order_release);
        }
        worker->~ThreadPoolItem();
        deallocateAligned(storage, alignof(ThreadPoolItem));
        throw std::bad_alloc();
    }
    if (threadName_ != nullptr) {
        platform::setThreadName(worker->thread, threadName_);
    }
    threads_.push_back(worker);
    threadCount_.store(static_cast<uint32_t>(threads_.size()), std::memory_order_relaxed);
}

// Must not run on one of the threads being stopped, which would then join itself.
void SharedThreadPool::stopThreadsFrom(size_t first) {
    if (first >= threads_.size()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        for (size_t index = first; index < threads_.size(); ++index) {
            threads_[index]->stopping.store(true, std::memory_order_relaxed);
        }
        running_.fetch_sub(static_cast<uint32_t>(threads_.size() - first), std::memory_order_release);
        // All sleepers are woken because a single notification could reach a thread that is
        // staying.
        wake_.notify_all();
    }
    // The mutex is released by now: a worker needs it to leave its wait or to see its flag after
    // the current item.
    for (size_t index = first; index < threads_.size(); ++index) {
        ThreadPoolItem* worker = threads_[index];
        worker->thread.join();
        worker->~ThreadPoolItem();
        deallocateAligned(worker, alignof(ThreadPoolItem));
    }
    threads_.erase(threads_.begin() + static_cast<std::ptrdiff_t>(first), threads_.end());
    threadCount_.store(static_cast<uint32_t>(first), std::memory_order_relaxed);
}

void SharedThreadPool::setThreadCount(int32_t count) {
    if (count < noThreads) {
        throw std::bad_alloc();
    }
    // With a default of 4, -2 gives 0 threads, -1 and 0 give 4, and 7 gives 7.
    const size_t target = count == noThreads                      ? 0
                          : count == defaultThreads || count == 0 ? defaultCount_
                                                                  : static_cast<size_t>(count);
    if (target == threads_.size()) {
        return;
    }
    if (target > threads_.size()) {
        // Reserving first means createThread's push_back cannot fail to allocate once its thread
        // is running.
        threads_.reserve(target);
        while (threads_.size() < target) {
            createThread();
        }
    } else {
        stopThreadsFrom(target);
        if (target == 0) {
            runWhatIsQueued();
        }
    }
    spreadOverProcessorGroups();
}

void SharedThreadPool::runWhatIsQueued() {
    // Someone may be waiting for what is still queued: run it rather than drop it.
    std::unique_lock lock(mutex_);
    while (!queue_.empty()) {
        const ThreadTaskItem item = queue_.take(0);
        // Released while the item runs, because the item may submit more work. With no thread
        // running, such work and yielded items run in place.
        lock.unlock();
        runHere(item);
        lock.lock();
    }
}

std::vector<size_t> spreadOverGroups(std::span<const platform::GroupAffinity> groups, size_t threadCount,
                                     int32_t groupNumber) {
    std::vector<size_t> assigned;
    if (threadCount == 0 || groups.empty()) {
        return assigned;
    }
    if (groupNumber != anyGroup) {
        const auto found = std::find_if(groups.begin(), groups.end(), [&](const platform::GroupAffinity& group) {
            return group.group == groupNumber;
        });
        if (found != groups.end()) {
            assigned.assign(threadCount, static_cast<size_t>(found - groups.begin()));
        }
        return assigned;
    }
    // Cumulative shares of the processors, in single precision: thread t of T goes to the first group whose share
    // exceeds t / T, and t / T below 1 may still round to 1, which leaves it to the last group.
    uint32_t total = 0;
    for (const platform::GroupAffinity& group : groups) {
        total += static_cast<uint32_t>(std::popcount(group.mask));
    }
    std::vector<float> shares;
    uint32_t upTo = 0;
    for (const platform::GroupAffinity& group : groups) {
        upTo += static_cast<uint32_t>(std::popcount(group.mask));
        shares.push_back(static_cast<float>(upTo) / static_cast<float>(total));
    }
    for (size_t index = 0; index < threadCount; ++index) {
        const float position = static_cast<float>(index) / static_cast<float>(threadCount);
        // Groups of 8 and 4 processors have shares 0.667 and 1, so of 6 threads 0 to 3 go to the
        // first and 4 and 5 to the second; thread 4 equals the first share and so passes it.
        // Leaving the last share out of the search keeps the index valid.
        const auto found = std::upper_bound(shares.begin(), shares.end() - 1, position);
        assigned.push_back(static_cast<size_t>(found - shares.begin()));
    }
    return assigned;
}

// Places every thread anew, as each one's position depends on the total count. A failure is only
// recorded in status_, and threads placed before it stay where they were put.
void SharedThreadPool::spreadOverProcessorGroups() {
    if (threads_.empty() || platform::processorGroupCount() < 2) {
        return;
    }
    std::vector<platform::GroupAffinity> groups;
    if (!platform::processGroups(groups) || groups.empty()) {
        status_ = 1;
        return;
    }
    const std::vector<size_t> assigned = spreadOverGroups(groups, threads_.size(), processorGroup_);
    if (assigned.empty()) {
        status_ = 1;
        return;
    }
    for (size_t index = 0; index < threads_.size(); ++index) {
        if (!platform::setThreadGroup(threads_[index]->thread.native(), groups[assigned[index]])) {
            status_ = 1;
            return;
        }
    }
}

}  // namespace quorvane::thread
