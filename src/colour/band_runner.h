// Runs the bands of a conversion on an IThreadPool: the decoder's, the host's or the converter's own. The calling
// thread takes part and claims every band that no worker has started, then waits only for the bands that workers
// are running. A pool that is busy, or whose threads are themselves converting, so delays a conversion by the
// bands already under way and never by queued items; an item that starts after its conversion has ended helps
// with the next one or returns at once.
//
// One conversion at a time per runner (its instance's); workers reach it from any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "colour/job_pool.h"
#include "platform/event.h"
#include "runtime/thread_pool.h"

namespace quorvane::colour {

class band_runner final : public job_pool {
  public:
    band_runner() = default;
    // Waits until the pools have run every item handed to them; the pools must outlive the runner.
    ~band_runner() override;
    band_runner(const band_runner&) = delete;
    band_runner& operator=(const band_runner&) = delete;

    // The pool of the next conversions; null runs them on the calling thread alone.
    void use(IThreadPool* pool) { pool_ = pool; }
    IThreadPool* pool() const { return pool_; }

    void run(int count, void (*task)(void*, int), void* context) override;

  private:
    // A worker item; free again once the pool has set its event.
    struct helper {
        ThreadTaskItem item{};
        std::unique_ptr<platform::Event> done;
        bool outstanding = false;
    };
    // Items still queued from earlier conversions keep their slots, so a few more than the jobs of one.
    static constexpr std::size_t helper_slots = 160;

    static std::uint32_t helper_main(void* runner);
    // Converts bands of the current conversion until none is left unclaimed.
    void help();
    helper* free_helper();

    IThreadPool* pool_ = nullptr;
    // Generation (bits 32-63), band count (16-31) and next unclaimed band (0-15) of the current conversion, in one
    // word so that a late worker cannot claim a band of a conversion other than the one it read.
    std::atomic<std::uint64_t> ticket_{0};
    std::uint32_t generation_ = 0;
    // Written before the ticket is published, stable until every band has finished.
    void (*task_)(void*, int) = nullptr;
    void* context_ = nullptr;
    std::atomic<int> finished_{0};
    platform::Event all_finished_{platform::Event::Reset::automatic, false};
    std::array<helper, helper_slots> helpers_;
};

}  // namespace quorvane::colour
