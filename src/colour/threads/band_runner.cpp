// Band claiming over a worker pool.
#include "colour/threads/band_runner.h"

#include <algorithm>

#include "colour/support/nearest_rounding.h"

namespace quorvane::colour {
namespace {

constexpr std::uint64_t next_mask = 0xFFFF;
constexpr int count_shift = 16;
constexpr int generation_shift = 32;
constexpr int max_counted_bands = 0xFFFF;

}  // namespace

std::uint32_t band_runner::helper_main(void* runner) {
    // Conversions round to nearest whatever the pool's thread was left with.
    const nearest_rounding rounding;
    static_cast<band_runner*>(runner)->help();
    return taskFinished;
}

void band_runner::help() {
    std::uint64_t ticket = ticket_.load(std::memory_order_acquire);
    for (;;) {
        const auto count = static_cast<int>((ticket >> count_shift) & next_mask);
        const auto band = static_cast<int>(ticket & next_mask);
        if (band >= count) {
            return;
        }
        if (!ticket_.compare_exchange_weak(ticket, ticket + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
            continue;
        }
        // The claimed band keeps its conversion from ending, so the task and its context are still that one's.
        task_(context_, band);
        if (finished_.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
            all_finished_->set();
        }
        ticket = ticket_.load(std::memory_order_acquire);
    }
}

void band_runner::run(int count, void (*task)(void*, int), void* context) {
    const std::uint32_t threads = pool_ == nullptr ? 0 : pool_->threadCount();
    if (count <= 1 || threads == 0 || count > max_counted_bands) {
        for (int i = 0; i < count; ++i) {
            task(context, i);
        }
        return;
    }
    const std::size_t workers = std::min<std::size_t>({static_cast<std::size_t>(count - 1), threads, helper_slots});
    // Every event exists before the run is published: nothing may throw once an item has gone out.
    if (!all_finished_) {
        all_finished_.emplace(platform::Event::Reset::automatic, false);
    }
    for (std::size_t w = 0; w < workers; ++w) {
        if (!helpers_[w].done) {
            helpers_[w].done.emplace(platform::Event::Reset::automatic, false);
        }
    }
    task_ = task;
    context_ = context;
    finished_.store(0, std::memory_order_relaxed);
    ++generation_;
    ticket_.store((std::uint64_t{generation_} << generation_shift) | (static_cast<std::uint64_t>(count) << count_shift),
                  std::memory_order_release);
    for (std::size_t w = 0; w < workers; ++w) {
        helper& h = helpers_[w];
        h.item = {};
        h.item.run = helper_main;
        h.item.argument = this;
        h.item.doneEvent = h.done->handle();
        pool_->submit(&h.item);
    }
    help();
    all_finished_->wait();
    for (std::size_t w = 0; w < workers; ++w) {
        helpers_[w].done->wait();
    }
}

}  // namespace quorvane::colour
