// The converter's own worker pool: made for a conversion that wants more than one job when the caller names no
// pool, kept while later conversions want as many jobs, and released when they want another number or the caller
// brings a pool of its own. Its threads and their records come from the host's allocation callbacks.
//
// Owned by one converter instance; one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "colour/callbacks.h"
#include "colour/support/host_allocator.h"
#include "runtime/thread_pool.h"

namespace quorvane::colour {

class own_thread_pool {
  public:
    explicit own_thread_pool(const pxc_callbacks_t& callbacks);
    ~own_thread_pool();
    own_thread_pool(const own_thread_pool&) = delete;
    own_thread_pool& operator=(const own_thread_pool&) = delete;

    // A pool of `threads` threads; the same pool when the previous one has as many. Null when memory or threads
    // are not to be had.
    IThreadPool* acquire(std::uint32_t threads, std::uint32_t default_threads);
    // Stops the threads after they have run what is queued.
    void release();
    // Threads of the current pool; 0 without one.
    std::uint32_t threads() const { return pool_ != nullptr ? threads_ : 0; }

  private:
    struct parts;

    pxc_callbacks_t callbacks_;
    host_unique_ptr<parts> parts_;
    IThreadPool* pool_ = nullptr;
    std::uint32_t threads_ = 0;
};

}  // namespace quorvane::colour
