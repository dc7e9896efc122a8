// A worker pool of the host's own, in the binary form a host hands the decoder: a few threads that take the
// queued items in random order (so that nothing relies on first-in first-out), run each, set the done event of
// an item that completes, and queue an item again when its run says it yielded. With no threads it runs each item
// inside the submit call instead, again while the item yields, as a host without threads of its own may do.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "quorvane/hevc_session.h"
#ifdef _WIN32
#include "platform/event.h"
#endif

namespace qvr_test {

class HostPool {
  public:
    explicit HostPool(uint32_t threads) {
        record_.functions = &functions;
        for (uint32_t i = 0; i < threads; ++i) {
            threads_.emplace_back([this, i] { work(i); });
        }
    }
    ~HostPool() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) {
            t.join();
        }
    }
    HostPool(const HostPool&) = delete;
    HostPool& operator=(const HostPool&) = delete;

    // What the host puts into hevc_create_settings_ext_s::thread_pool.
    void* handle() { return &record_; }
    uint64_t items_run() {
        std::lock_guard lock(mutex_);
        return runs_;
    }

  private:
    struct Record : qvr_host_pool_s {
        HostPool* owner = nullptr;
    };

    static HostPool& of(qvr_host_pool_s* pool) { return *static_cast<Record*>(pool)->owner; }

    void push(const qvr_task_item_s* item) {
        if (threads_.empty()) {
            run_inline(item);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(item);
        }
        wake_.notify_one();
    }

    // Runs the item once and sets its event when that completes it. The fields are read first: a finished item
    // may be gone by the time run returns.
    static uint32_t run_once(const qvr_task_item_s* item) {
        const bool once = item->resumable == 0;
        void* const done = item->done_event;
        const uint32_t result = item->run(item->argument);
        if (done != nullptr && (once || result == QVR_TASK_FINISHED)) {
            set_done_event(done);
        }
        return result;
    }

    static void set_done_event(void* event) {
#ifdef _WIN32
        quorvane::platform::Event::setByHandle(event);  // SetEvent
#else
        static_cast<qvr_done_event_s*>(event)->set(event);
#endif
    }

    void run_inline(const qvr_task_item_s* item) {
        uint32_t result = QVR_TASK_YIELDED;
        while (result == QVR_TASK_YIELDED) {
            {
                std::lock_guard lock(mutex_);
                ++runs_;
            }
            result = run_once(item);
        }
    }

    void work(uint32_t seed) {
        std::mt19937 random(seed);
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (queue_.empty()) {
                return;  // stopping, and nothing left to run
            }
            const size_t pick = std::uniform_int_distribution<size_t>(0, queue_.size() - 1)(random);
            const qvr_task_item_s* item = queue_[pick];
            queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(pick));
            ++runs_;
            lock.unlock();
            const uint32_t result = run_once(item);
            if (result == QVR_TASK_YIELDED) {
                push(item);
            }
            lock.lock();
        }
    }

    static const qvr_thread_pool_functions_s functions;

    Record record_{{nullptr}, this};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<const qvr_task_item_s*> queue_;
    std::vector<std::thread> threads_;
    uint64_t runs_ = 0;
    bool stop_ = false;
};

inline const qvr_thread_pool_functions_s HostPool::functions = {
    [](qvr_host_pool_s*, uint32_t) {},
    [](qvr_host_pool_s*) -> uint32_t { return 0; },
    [](qvr_host_pool_s* pool, const qvr_task_item_s* item) { of(pool).push(item); },
    [](qvr_host_pool_s*, int32_t) {},
    [](qvr_host_pool_s* pool) -> uint32_t {
        return std::max<uint32_t>(1, static_cast<uint32_t>(of(pool).threads_.size()));
    },
    [](qvr_host_pool_s*) -> void* { return nullptr; },
};

}  // namespace qvr_test
