// The word that fiber tasks wait on (fiber_task.h): one word for everything that can be waited for, 0 open, all
// ones released, anything else the most recently parked task, the head of a list linked through the tasks. A
// released word stays released until its owner, with no task of its own still running, opens it again. It is one
// pointer-sized atomic, so that records holding many of them (the progress words of a picture's CTUs) stay small.
#pragma once

#include <atomic>
#include <cstdint>

namespace quorvane::thread {

class FiberTask;

class FiberDependency {
  public:
    static constexpr uintptr_t released = ~uintptr_t{0};

    explicit FiberDependency(uintptr_t initial = 0) : word_(initial) {}

    bool isReleased() const { return word_.load(std::memory_order_acquire) == released; }
    // Opens the word again; only while nobody can be parked on it.
    void open() { word_.exchange(0, std::memory_order_acq_rel); }
    // Releases the word and submits every task parked on it, most recently parked first. Cannot fail.
    void release();
    // Parks a task unless the word is released; true when parked.
    bool park(FiberTask& task);
    // Waits until released: parks the calling fiber task, or, on a thread that runs none, sleeps in short steps.
    void wait();

  private:
    std::atomic<uintptr_t> word_;
};
static_assert(sizeof(FiberDependency) == sizeof(uintptr_t));

}  // namespace quorvane::thread
