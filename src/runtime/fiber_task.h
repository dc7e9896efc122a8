// Fiber tasks: work for a worker pool that runs on a stack of its own, so that its body can stop in the middle
// (to wait for a dependency or to yield), give its worker thread back, and continue later, perhaps on another
// worker. Waiting is cooperative: the waiting task is parked on the dependency word and submitted again by
// whoever releases it. Threads outside the pools (the host's) block on an event instead.
//
// A task is built closed (complete, dependants released). start() opens and submits it; when its body returns its
// stack goes back, its dependants are released and its blocked waiters are woken, and it is closed again until
// started anew. Bodies must not hold a lock, be inside a catch block or be unwinding when they wait or yield: that
// state belongs to the thread, and the task may come back on another one.
#pragma once

#include <boost/context/detail/fcontext.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>

#include "runtime/fiber_dependency.h"
#include "runtime/fiber_pool.h"
#include "runtime/queued_task.h"
#include "runtime/thread_pool.h"

namespace quorvane::thread {

class FiberTask;
class LockfreeThreadPool;

// Tasks started together whose last one to finish releases `finished`. The owner sets `unfinished` to the number
// of members and opens `finished` before starting them with FiberTask::startIn.
struct FiberGroup {
    FiberDependency finished;
    std::atomic<uint32_t> unfinished{0};
};

// Lets the decoder keep per-thread state of its own (the error frame) across task runs: saved before a run and
// restored after it, also when one task runs inside another.
struct RunContextHooks {
    void* (*save)() = nullptr;
    void (*restore)(void* saved) = nullptr;
};
// Set once, before any task runs.
void setRunContextHooks(const RunContextHooks& hooks);

// The task part that runs a body on a fiber and parks, yields and releases; where stacks come from and how a
// thread blocks on completion belong to a subclass (FiberTaskFP).
class FiberTask : public QueuedTask {
  public:
    FiberTask(const FiberTask&) = delete;
    FiberTask& operator=(const FiberTask&) = delete;
    virtual ~FiberTask();

    // Opens the task and submits it; the task must be complete.
    void start();
    // The same for a member of a group: when the task finishes it counts itself off the group.
    void startIn(FiberGroup& group);
    // Opens the task and parks it behind another dependency (submits it at once if that is released).
    void startAfter(FiberDependency& predecessor);
    // Blocks the calling thread until the task is complete.
    virtual void wait() = 0;
    FiberDependency& dependants() { return dependants_; }
    // What the body threw, if anything; cleared by start().
    std::exception_ptr failure() const { return failure_; }

    // The fiber task running on the calling thread, or null.
    static FiberTask* current();
    // Parks the calling task on the dependency until it is released (returns at once when it is).
    static void waitOn(FiberDependency& dependency);
    // Gives the worker back; the task is queued again behind other work. Does nothing outside a fiber task.
    static void yield();

    uint16_t priorityLevel = 0;
    uint16_t targetGroup = 0xFFFF;
    uint32_t ticketFloor = 0;
    // The body runs on the worker's own stack, as no fiber task: it cannot park or yield (waits inside it block
    // the thread), and it needs no fiber stack.
    bool runWithoutFiber = false;

  protected:
    // The task runs on pool: queued in place when the pool is a lock-free one.
    explicit FiberTask(IThreadPool& pool, std::function<void()> body = nullptr);

    // Called in place of the body when no stack can be had; the task then completes.
    virtual void onStackUnavailable() {}
    // The work. The default calls the body given at construction; an empty one throws std::bad_function_call.
    virtual void run();
    // Called each time the task continues after waiting or yielding, on the thread it continues on.
    virtual void onResume() {}
    // Sets stackBase and stackSize for a new fiber; a task left without a stack runs onStackUnavailable.
    virtual void acquireStack() {}
    // Gives back the stack of a fiber whose body has returned.
    virtual void releaseStack() {}
    // Marks the task as not complete before it is started.
    virtual void reset() = 0;
    // The task has finished: wakes the threads blocked in wait(). The last touch of the task by its run, since a
    // woken thread may destroy it.
    virtual void signalWaiters() {}

    // The stack of the fiber being made, from acquireStack.
    std::byte* stackBase = nullptr;
    uint32_t stackSize = 0;

  private:
    friend class FiberDependency;
    friend class LockfreeThreadPool;

    static uint32_t runAndComplete(void* task);
    static void fiberEntry(boost::context::detail::transfer_t from);
    uint32_t execute();
    [[gnu::noinline]] void runBody();
    void switchToFiber();
    void switchToScheduler(bool last);
    bool makeFiber();
    void dropFiber();
    void reopen(FiberGroup* group);
    void submitAgain();
    // Releases the dependants and counts the task off its group.
    void finish();
    void setCurrent();

    IThreadPool& pool_;
    LockfreeThreadPool* lockfreePool_;
    std::function<void()> body_;
    FiberDependency dependants_{FiberDependency::released};
    FiberTask* next_ = nullptr;
    FiberGroup* parent_ = nullptr;
    // Why the body switched back: null it returned, yieldTarget it yields, else the word to park on.
    FiberDependency* waitTarget_ = nullptr;
    boost::context::detail::fcontext_t fiberContext_ = nullptr;
    boost::context::detail::fcontext_t schedulerContext_ = nullptr;
    std::exception_ptr failure_;
    // Sanitizer bookkeeping of the stack being switched to and from.
    void* tsanFiber_ = nullptr;
    void* tsanScheduler_ = nullptr;
    const void* schedulerStackBottom_ = nullptr;
    size_t schedulerStackSize_ = 0;
};

// A fiber task whose stacks and waiter events come from a FiberPool: its stacks from the NUMA node of the worker
// that takes it (from its own record when the pool is not a lock-free one, or that node's stacks differ in size),
// its events from its own record. Every task of the library is one.
class FiberTaskFP : public FiberTask {
  public:
    // Both must outlive the task.
    FiberTaskFP(IThreadPool& pool, FiberPool& fiberPool, std::function<void()> body = nullptr);
    ~FiberTaskFP() override;

    // Throws std::bad_alloc when no waiter event can be had.
    void wait() override;
    bool complete() const;

  protected:
    void acquireStack() override;
    void releaseStack() override;
    void reset() override;
    void signalWaiters() override;

  private:
    FiberPool& fiberPool_;
    FiberStack* stackBlock_ = nullptr;
    // Where stackBlock_ came from and goes back to.
    FiberStackPool* stackPool_ = nullptr;
    // Blocked waiters: low 48 bits the first FiberPool::Event, or 1 when the task is complete; a change count
    // above.
    std::atomic<uint64_t> waiters_{1};
};

}  // namespace quorvane::thread
