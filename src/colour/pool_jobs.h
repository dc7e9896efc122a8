// Runs a conversion's jobs on a library or host IThreadPool. The calling thread takes part: it claims bands that
// no worker has started, so a busy pool delays a conversion only by the bands its workers are already running.
#pragma once

#include <memory>
#include <vector>

#include "colour/job_pool.h"
#include "platform/event.h"
#include "runtime/thread_pool.h"

namespace quorvane::colour {

class pool_jobs final : public job_pool {
  public:
    explicit pool_jobs(IThreadPool* pool) : pool_(pool) {}

    IThreadPool* pool() const { return pool_; }
    unsigned thread_count() const override { return pool_ == nullptr ? 0 : pool_->threadCount(); }
    void run(int count, void (*task)(void*, int), void* context) override;

  private:
    IThreadPool* pool_;
    // One auto-reset event per worker item, kept for the next conversion.
    std::vector<std::unique_ptr<platform::Event>> events_;
};

}  // namespace quorvane::colour
