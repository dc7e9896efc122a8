// The interface through which the converter spreads one conversion over worker threads. The decoder hands in an
// adapter over its own pool; without one, the jobs run one after another on the calling thread.
#pragma once

namespace quorvane::colour {

class job_pool {
  public:
    virtual ~job_pool() = default;

    // Threads that may run jobs at once, the caller's excluded; 0 when jobs run on the caller only.
    virtual unsigned thread_count() const = 0;

    // Runs task(context, i) for every i in [0, count) and returns when all have finished. The calling thread may
    // run some of them itself. Tasks must not throw.
    virtual void run(int count, void (*task)(void* context, int index), void* context) = 0;
};

// Runs every job on the calling thread.
class inline_job_pool final : public job_pool {
  public:
    unsigned thread_count() const override { return 0; }
    void run(int count, void (*task)(void*, int), void* context) override {
        for (int i = 0; i < count; ++i) {
            task(context, i);
        }
    }
};

}  // namespace quorvane::colour
