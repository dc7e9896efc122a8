#include "runtime/fiber_task.h"

#include <new>

#include "platform/fiber_exceptions.h"
#include "platform/sanitizers.h"
#include "platform/thread.h"
#include "platform/tls_slot.h"
#include "runtime/lockfree_thread_pool.h"

#if QVR_ADDRESS_SANITIZER
#include <sanitizer/common_interface_defs.h>
#endif
#if QVR_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace quorvane::thread {

namespace context = boost::context::detail;

namespace {

constexpr uint64_t addressMask = (uint64_t{1} << 48) - 1;
constexpr uint64_t changeStep = uint64_t{1} << 48;
constexpr uint64_t completeMark = 1;

// The word a yielding body names as its wait target.
FiberDependency* yieldTarget() {
    return reinterpret_cast<FiberDependency*>(FiberDependency::released);
}

// The running task of each thread. A run-time slot rather than a thread_local variable: a task may continue on
// another thread, and a cached thread-local address would still name the first thread's slot.
const platform::TlsSlot& currentSlot() {
    static const platform::TlsSlot slot;
    return slot;
}

RunContextHooks runContextHooks;

}  // namespace

void setRunContextHooks(const RunContextHooks& hooks) {
    runContextHooks = hooks;
}

void FiberDependency::release() {
    const uintptr_t head = word_.exchange(released, std::memory_order_acq_rel);
    if (head == 0 || head == released) {
        return;
    }
    for (auto* task = reinterpret_cast<FiberTask*>(head); task != nullptr;) {
        // Read the link first: once submitted, the task may run and park again elsewhere.
        FiberTask* next = task->next_;
        task->next_ = nullptr;
        task->submitAgain();
        task = next;
    }
}

bool FiberDependency::park(FiberTask& task) {
    uintptr_t head = word_.load(std::memory_order_acquire);
    for (;;) {
        if (head == released) {
            return false;
        }
        task.next_ = reinterpret_cast<FiberTask*>(head);
        if (word_.compare_exchange_weak(head, reinterpret_cast<uintptr_t>(&task), std::memory_order_acq_rel,
                                        std::memory_order_acquire)) {
            return true;
        }
    }
}

void FiberDependency::wait() {
    if (FiberTask::current() != nullptr) {
        FiberTask::waitOn(*this);
        return;
    }
    for (uint32_t round = 0; !isReleased(); ++round) {
        if (round < 64) {
            platform::yieldThread();
        } else {
            platform::sleepMilliseconds(1);
        }
    }
}

FiberTask::FiberTask(IThreadPool& pool, std::function<void()> body)
    : pool_(pool), lockfreePool_(pool.lockfreePool()), body_(std::move(body)) {
    ThreadTaskItem::run = runAndComplete;
    argument = this;
    resumable = 1;
}

FiberTask::~FiberTask() {
    if (fiberContext_ != nullptr) {
        dropFiber();
    }
}

void FiberTask::run() {
    if (!body_) {
        throw std::bad_function_call();
    }
    body_();
}

FiberTask* FiberTask::current() {
    return static_cast<FiberTask*>(currentSlot().get());
}

void FiberTask::setCurrent() {
    currentSlot().set(this);
}

void FiberTask::reopen(FiberGroup* group) {
    parent_ = group;
    failure_ = nullptr;
    reset();
    dependants_.open();
}

void FiberTask::start() {
    reopen(nullptr);
    submitAgain();
}

void FiberTask::startIn(FiberGroup& group) {
    reopen(&group);
    submitAgain();
}

void FiberTask::startAfter(FiberDependency& predecessor) {
    reopen(nullptr);
    if (!predecessor.park(*this)) {
        submitAgain();
    }
}

void FiberTask::submitAgain() {
    if (lockfreePool_ != nullptr) {
        lockfreePool_->submitFiberTask(*this, priorityLevel, targetGroup, ticketFloor);
    } else {
        pool_.submit(this);
    }
}

uint32_t FiberTask::runAndComplete(void* argument) {
    auto& task = *static_cast<FiberTask*>(argument);
    // A task may run inside another (a full ring or a host pool runs it in the submitter): put the outer one's
    // state back afterwards.
    FiberTask* outer = current();
    void* savedContext = runContextHooks.save != nullptr ? runContextHooks.save() : nullptr;
    const uint32_t result = task.execute();
    if (result == taskFinished) {
        // The last touch: a woken waiter may destroy the task.
        task.signalWaiters();
    }
    currentSlot().set(outer);
    if (runContextHooks.restore != nullptr) {
        runContextHooks.restore(savedContext);
    }
    return result;
}

uint32_t FiberTask::execute() {
    if (runWithoutFiber) {
        // No fiber to park: waits inside the body block this thread, as on any thread that runs no task.
        currentSlot().set(nullptr);
        runBody();
        finish();
        return taskFinished;
    }
    setCurrent();
    for (;;) {
        if (fiberContext_ == nullptr) {
            if (!makeFiber()) {
                onStackUnavailable();
                finish();
                return taskFinished;
            }
        } else {
            onResume();
        }
        waitTarget_ = nullptr;
        switchToFiber();
        if (waitTarget_ == yieldTarget()) {
            return taskYielded;
        }
        if (waitTarget_ != nullptr) {
            // Once parked the task belongs to whoever releases the word: nothing here may touch it again.
            if (waitTarget_->park(*this)) {
                return taskParked;
            }
            continue;
        }
        break;
    }
    releaseStack();
    dropFiber();
    finish();
    return taskFinished;
}

bool FiberTask::makeFiber() {
    try {
        acquireStack();
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (stackBase == nullptr) {
        return false;
    }
    fiberContext_ = context::make_fcontext(stackBase + stackSize, stackSize, fiberEntry);
#if QVR_THREAD_SANITIZER
    tsanFiber_ = __tsan_create_fiber(0);
#endif
    return true;
}

void FiberTask::finish() {
    // Read before the release: once its dependants run, the task may be started anew.
    FiberGroup* group = parent_;
    dependants_.release();
    if (group != nullptr && group->unfinished.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        group->finished.release();
    }
}

void FiberTask::fiberEntry(context::transfer_t from) {
    auto* task = static_cast<FiberTask*>(from.data);
    task->schedulerContext_ = from.fctx;
#if QVR_ADDRESS_SANITIZER
    __sanitizer_finish_switch_fiber(nullptr, &task->schedulerStackBottom_, &task->schedulerStackSize_);
#endif
    for (;;) {
        task->runBody();
        task->waitTarget_ = nullptr;
        task->switchToScheduler(true);
    }
}

void FiberTask::runBody() {
    // Nothing may unwind past the fiber's entry.
    try {
        run();
    } catch (...) {
        failure_ = std::current_exception();
    }
}

void FiberTask::switchToFiber() {
#if QVR_ADDRESS_SANITIZER
    void* fakeStack = nullptr;
    __sanitizer_start_switch_fiber(&fakeStack, stackBase, stackSize);
#endif
#if QVR_THREAD_SANITIZER
    tsanScheduler_ = __tsan_get_current_fiber();
    __tsan_switch_to_fiber(tsanFiber_, 0);
#endif
    context::transfer_t back{};
    {
        const platform::FiberExceptionScope exceptions;
        back = context::jump_fcontext(fiberContext_, this);
    }
    fiberContext_ = back.fctx;
#if QVR_ADDRESS_SANITIZER
    __sanitizer_finish_switch_fiber(fakeStack, nullptr, nullptr);
#endif
}

void FiberTask::switchToScheduler(bool last) {
#if QVR_ADDRESS_SANITIZER
    void* fakeStack = nullptr;
    // A body that has returned never comes back: its fake frames can go.
    __sanitizer_start_switch_fiber(last ? nullptr : &fakeStack, schedulerStackBottom_, schedulerStackSize_);
#else
    (void)last;
#endif
#if QVR_THREAD_SANITIZER
    __tsan_switch_to_fiber(tsanScheduler_, 0);
#endif
    const context::transfer_t back = context::jump_fcontext(schedulerContext_, this);
    schedulerContext_ = back.fctx;
#if QVR_ADDRESS_SANITIZER
    __sanitizer_finish_switch_fiber(fakeStack, &schedulerStackBottom_, &schedulerStackSize_);
#endif
}

void FiberTask::dropFiber() {
    fiberContext_ = nullptr;
#if QVR_THREAD_SANITIZER
    __tsan_destroy_fiber(tsanFiber_);
    tsanFiber_ = nullptr;
#endif
}

void FiberTask::waitOn(FiberDependency& dependency) {
    FiberTask* task = current();
    if (dependency.isReleased()) {
        return;
    }
    if (task == nullptr) {
        dependency.wait();
        return;
    }
    task->waitTarget_ = &dependency;
    task->switchToScheduler(false);
    task->setCurrent();
}

void FiberTask::yield() {
    FiberTask* task = current();
    if (task == nullptr) {
        return;
    }
    task->waitTarget_ = yieldTarget();
    task->switchToScheduler(false);
    task->setCurrent();
}

FiberTaskFP::FiberTaskFP(IThreadPool& pool, FiberPool& fiberPool, std::function<void()> body)
    : FiberTask(pool, std::move(body)), fiberPool_(fiberPool) {}

FiberTaskFP::~FiberTaskFP() {
    releaseStack();
}

void FiberTaskFP::acquireStack() {
    // From the NUMA node of the worker that took the task, its stack pool of the task's slot, when that pool's
    // stacks have the size asked for.
    FiberPool* source = LockfreeThreadPool::fiberPoolOf(takenBy, fiberPool_.slot());
    if (source == nullptr || source->stackSize() != fiberPool_.stackSize()) {
        source = &fiberPool_;
    }
    stackBlock_ = source->stacks.pop();
    stackPool_ = &source->stacks;
    stackBase = stackBlock_->base();
    stackSize = stackBlock_->size;
}

void FiberTaskFP::releaseStack() {
    if (stackBlock_ == nullptr) {
        return;
    }
    stackPool_->push(stackBlock_);
    stackBlock_ = nullptr;
    stackPool_ = nullptr;
    stackBase = nullptr;
    stackSize = 0;
}

void FiberTaskFP::reset() {
    waiters_.exchange(0, std::memory_order_acq_rel);
}

bool FiberTaskFP::complete() const {
    return (waiters_.load(std::memory_order_acquire) & addressMask) == completeMark;
}

void FiberTaskFP::signalWaiters() {
    uint64_t old = waiters_.load(std::memory_order_acquire);
    while (!waiters_.compare_exchange_weak(old, ((old & ~addressMask) + changeStep) | completeMark,
                                           std::memory_order_acq_rel, std::memory_order_acquire)) {
    }
    const uint64_t list = old & addressMask;
    if (list == 0 || list == completeMark) {
        return;
    }
    for (auto* waiter = reinterpret_cast<FiberPool::Event*>(list); waiter != nullptr;) {
        // Read the link first: the woken thread gives the event back at once.
        FiberPool::Event* next = waiter->waiterNext;
        waiter->event.set();
        waiter = next;
    }
}

void FiberTaskFP::wait() {
    if (complete()) {
        return;
    }
    FiberPool::Event* waiter = fiberPool_.acquireEvent();
    uint64_t old = waiters_.load(std::memory_order_acquire);
    for (;;) {
        if ((old & addressMask) == completeMark) {
            fiberPool_.releaseEvent(waiter);
            return;
        }
        waiter->waiterNext = reinterpret_cast<FiberPool::Event*>(old & addressMask);
        if (waiters_.compare_exchange_weak(old,
                                           ((old & ~addressMask) + changeStep) | reinterpret_cast<uintptr_t>(waiter),
                                           std::memory_order_acq_rel, std::memory_order_acquire)) {
            break;
        }
    }
    waiter->event.wait();
    fiberPool_.releaseEvent(waiter);
}

}  // namespace quorvane::thread
