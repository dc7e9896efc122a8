#include "core/error_frame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>

#include "runtime/fiber_task.h"
#include "runtime/module.h"
#include "runtime/shared_thread_pool.h"

namespace dec_hevc_core {
namespace {

// Many tests run parsers without a decoder: the test binary holds the frame slot for its whole run, as a decoder
// holds it for its lifetime.
const bool slot_held_for_the_run = [] {
    error_frame_slot_acquire();
    return true;
}();

// Other holders come and go (decoders created and destroyed) without disturbing the frame that is current on a
// thread; a thread that never entered a frame has none, and one started later raises into its own.
TEST(ErrorFrame, TheSlotOutlivesItsOtherHoldersAndEachThreadHasItsOwnFrame) {
    ASSERT_TRUE(slot_held_for_the_run);
    ASSERT_TRUE(error_frame_slot_held());
    bool inner_raised = false;
    bool kept = false;
    const bool completed = run_in_error_frame([&] {
        error_frame_s* const mine = error_frame_current();
        for (int i = 0; i < 3; ++i) {
            error_frame_slot_acquire();
        }
        for (int i = 0; i < 3; ++i) {
            error_frame_slot_release();
        }
        kept = error_frame_current() == mine && error_frame_slot_held();
        error_frame_s* on_thread_before = error_frame_current();  // not null: this thread is inside a frame
        bool on_thread_raised = false;
        std::thread other([&] {
            on_thread_before = error_frame_current();
            on_thread_raised = !run_in_error_frame([] { error_frame_raise(); });
        });
        other.join();
        inner_raised = on_thread_raised && on_thread_before == nullptr;
    });
    EXPECT_TRUE(completed);
    EXPECT_TRUE(kept);
    EXPECT_TRUE(inner_raised);
}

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
class ParkingTask final : public quorvane::thread::FiberTaskFP {
  public:
    ParkingTask(quorvane::IThreadPool& pool, quorvane::thread::FiberPool& fibers,
                quorvane::thread::FiberDependency& resume)
        : FiberTaskFP(pool, fibers), resume_(resume) {}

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
    quorvane::thread::FiberTaskFP probe(pool, fibers, [&] { worker_frame_clear = error_frame_current() == nullptr; });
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
