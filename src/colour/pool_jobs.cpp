// Band claiming over a worker pool.
#include "colour/pool_jobs.h"

#include <algorithm>
#include <atomic>

namespace quorvane::colour {
namespace {

// The atomic increment hands out each index once, so threads draining the same object never run a
// band twice.
struct shared_bands {
    std::atomic<int> next{0};
    int count;
    void (*task)(void*, int);
    void* context;

    void drain() {
        // Each thread's last claim lands at or past count and ends its loop, so next finishes
        // above count.
        for (int i = next.fetch_add(1, std::memory_order_relaxed); i < count;
             i = next.fetch_add(1, std::memory_order_relaxed)) {
            task(context, i);
        }
    }
};

std::uint32_t worker_main(void* argument) {
    static_cast<shared_bands*>(argument)->drain();
    return taskFinished;
}

}  // namespace

void pool_jobs::run(int count, void (*task)(void*, int), void* context) {
    const unsigned threads = thread_count();
    // This also keeps count - 1 below from reaching zero or wrapping in the cast.
    if (count <= 1 || threads == 0) {
        for (int i = 0; i < count; ++i) {
            task(context, i);
        }
        return;
    }
    // The caller drains too: 4 bands on 8 threads submit 3 items.
    const std::size_t workers = std::min<std::size_t>(static_cast<std::size_t>(count - 1), threads);
    // The list only grows and is unlocked, so runs on one object must not overlap.
    while (events_.size() < workers) {
        events_.push_back(std::make_unique<platform::Event>(platform::Event::Reset::automatic, false));
    }
    shared_bands bands;
    bands.count = count;
    bands.task = task;
    bands.context = context;
    // A pool may keep an item by pointer until it completes, so the items outlive every wait below.
    std::vector<ThreadTaskItem> items(workers);
    for (std::size_t h = 0; h < workers; ++h) {
        items[h].run = worker_main;
        items[h].argument = &bands;
        items[h].doneEvent = events_[h]->handle();
        pool_->submit(&items[h]);
    }
    bands.drain();
    // A late worker still reads bands on this stack, even with no band left to claim.
    for (std::size_t h = 0; h < workers; ++h) {
        events_[h]->wait();
    }
}

}  // namespace quorvane::colour
