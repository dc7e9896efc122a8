// Runs the bands of a conversion on an IThreadPool: the decoder's, the host's or the converter's own. The calling
// thread takes part and claims every band that no worker has started, so a busy pool delays the pictures only by
// the bands its workers are running; a worker item that starts late finds nothing left and returns at once. The
// runner still waits for every item it handed over, since a pool may keep an item by pointer until it completes
// and may drop what it holds when it stops; so a pool must have a thread free of conversions of its own for the
// items to start.
//
// One conversion at a time per runner (its instance's); workers reach it from any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "colour/threads/job_pool.h"
#include "platform/event.h"
#include "runtime/thread_pool.h"

namespace quorvane::colour {

class band_runner final : public job_pool {
  public:
    band_runner() = default;
    ~band_runner() override = default;
    band_runner(const band_runner&) = delete;
    band_runner& operator=(const band_runner&) = delete;

    // The pool of the next conversions; null runs them on the calling thread alone.
    void use(IThreadPool* pool) { pool_ = pool; }
    IThreadPool* pool() const { return pool_; }

    void run(int count, void (*task)(void*, int), void* context) override;

  private:
    // A worker item and the event the pool sets once it has run it.
    struct helper {
        ThreadTaskItem item{};
        std::optional<platform::Event> done;
    };
    // One fewer than the most jobs of a conversion.
    static constexpr std::size_t helper_slots = 127;

    static std::uint32_t helper_main(void* runner);
    // Converts bands of the current conversion until none is left unclaimed.
    void help();

    IThreadPool* pool_ = nullptr;
    // Generation (bits 32-63), band count (16-31) and next unclaimed band (0-15) of the current run, in one word so
    // that a worker cannot claim a band of a run other than the one it read.
    std::atomic<std::uint64_t> ticket_{0};
    std::uint32_t generation_ = 0;
    // Written before the ticket is published, stable until every band has finished.
    void (*task_)(void*, int) = nullptr;
    void* context_ = nullptr;
    std::atomic<int> finished_{0};
    // Made by the first run that hands bands to the pool, as are the helpers' events: a conversion on the calling
    // thread alone needs no system event.
    std::optional<platform::Event> all_finished_;
    std::array<helper, helper_slots> helpers_;
};

}  // namespace quorvane::colour
