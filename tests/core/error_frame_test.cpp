#include "core/error_frame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>

#include "runtime/fiber_task.h"
#include "runtime/module.h"
#include "runtime/shared_thread_pool.h"

namespace dec_hevc_core {
namespace {

TEST(ErrorFrame, RaisesToTheInnermostFrameAndRestoresTheOuterOne) {
    error_frame_s* const before = error_frame_current();
    bool inner_completed = true;
    bool after_inner = false;
    const bool outer_completed = run_in_error_frame([&] {
        error_frame_s* const outer = error_frame_current();
        inner_completed = run_in_error_frame([] { error_frame_raise(); });
        after_inner = error_frame_current() == outer;
    });
    EXPECT_TRUE(outer_completed);
    EXPECT_FALSE(inner_completed);
    EXPECT_TRUE(after_inner);
    EXPECT_EQ(error_frame_current(), before);
}

TEST(ErrorFrame, LeavesItsFrameWhenAnExceptionPassesThrough) {
    error_frame_s* const before = error_frame_current();
    EXPECT_THROW(run_in_error_frame([] { throw std::bad_alloc(); }), std::bad_alloc);
    EXPECT_EQ(error_frame_current(), before);
}

// A fiber task with its frame in its own object, as the slice-decoding tasks keep theirs: it parks inside the
// frame, continues (perhaps on another worker, after other tasks installed their frames there) and raises.
class ParkingTask final : public quorvane::thread::FiberTask {
  public:
    ParkingTask(quorvane::IThreadPool& pool, quorvane::thread::FiberPool& fibers,
                quorvane::thread::FiberDependency& resume)
        : FiberTask(pool, fibers), resume_(resume) {}

    std::atomic<bool> parked{false};
    bool landed_in_own_frame = false;

  protected:
    void run() override {
        // A raise into another task's frame would jump onto that task's stack.
        landed_in_own_frame = !run_in_error_frame(frame_, [this] {
            parked.store(true);
            FiberTask::waitOn(resume_);
            error_frame_raise();
        });
    }
    void onResume() override { error_frame_resume(frame_); }

  private:
    quorvane::thread::FiberDependency& resume_;
    error_frame_s frame_;
};

TEST(ErrorFrame, AParkedTaskRaisesIntoItsOwnFrameAndWorkersKeepTheirs) {
    quorvane::software::Module module{quorvane::memory::AllocatorCallbacks::defaults()};
    const quorvane::software::Thread owner{module};
    quorvane::thread::FiberPool fibers{owner};
    quorvane::thread::SharedThreadPool pool(owner, {.initialThreads = 2});
    quorvane::thread::FiberDependency resume_first;
    quorvane::thread::FiberDependency resume_second;
    ParkingTask first(pool, fibers, resume_first);
    ParkingTask second(pool, fibers, resume_second);
    first.start();
    second.start();
    while (!first.parked.load() || !second.parked.load()) {
    }
    // Both frames were installed on the workers and are parked: no worker may still name one of them.
    std::atomic<bool> worker_frame_clear{false};
    quorvane::thread::FiberTask probe(pool, fibers, [&] { worker_frame_clear = error_frame_current() == nullptr; });
    probe.start();
    probe.wait();
    EXPECT_TRUE(worker_frame_clear.load());

    resume_second.release();
    second.wait();
    resume_first.release();
    first.wait();
    EXPECT_TRUE(second.landed_in_own_frame);
    EXPECT_TRUE(first.landed_in_own_frame);
    EXPECT_FALSE(first.failure());
    EXPECT_FALSE(second.failure());
}

}  // namespace
}  // namespace dec_hevc_core
