// The converter's own worker pool: made for a conversion that wants more than one job when the caller names no
// pool, kept while later conversions want as many jobs, and released when they want another number or the caller
// brings a pool of its own. Its threads and their records come from the host's allocation callbacks.
//
// Owned by one converter instance; one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "colour/callbacks.h"
#include "runtime/thread_pool.h"

namespace quorvane::colour {

class own_thread_pool {
  public:
    explicit own_thread_pool(const pxc_callbacks& callbacks);
    ~own_thread_pool();
    own_thread_pool(const own_thread_pool&) = delete;
    own_thread_pool& operator=(const own_thread_pool&) = delete;

    // A pool for `jobs` jobs: jobs - 1 threads, the caller being the last. The same pool when the previous one was
    // made for as many jobs; null when memory or threads are not to be had.
    IThreadPool* acquire(std::uint32_t jobs, std::uint32_t default_threads);
    // Stops the threads after they have run what is queued.
    void release();
    std::uint32_t jobs() const { return jobs_; }

  private:
    struct parts;

    pxc_callbacks callbacks_;
    std::unique_ptr<parts> parts_;
    IThreadPool* pool_ = nullptr;
    std::uint32_t jobs_ = 0;
};

}  // namespace quorvane::colour
