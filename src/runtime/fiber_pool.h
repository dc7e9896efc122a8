// The fiber stacks and waiter events that fiber tasks borrow and give back, recycled through lock-free free lists
// and released when the pool goes or when its owner frees everything that is free. Both come from the owner's
// module.
// A stack is 65,520 bytes in optimised builds and 512 KiB in sanitizer and unoptimised ones; host callbacks run on it,
// so large arrays must stay off it. A canary at its far end catches an overflow when the stack comes back.
//
// Any thread may acquire and release; construction and destruction belong to the owner.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/event.h"
#include "runtime/memory.h"
#include "runtime/tagged_stack.h"

namespace quorvane::thread {

// Smaller requests get the minimum, so that a tiny size cannot leave a fiber without room for its own entry.
// Sanitizers and unoptimised code need far more stack than the decoder's own 65,520 bytes.
#if defined(QVR_SANITIZER_BUILD) || !defined(__OPTIMIZE__)
constexpr uint32_t defaultFiberStackSize = 512 * 1024;
constexpr uint32_t minimumFiberStackSize = 512 * 1024;
#else
constexpr uint32_t defaultFiberStackSize = 65520;
constexpr uint32_t minimumFiberStackSize = 16 * 1024;
#endif
constexpr uint32_t maximumFiberStackSize = 256 * 1024 * 1024;

struct FiberStack {
    StackLink allLink;
    StackLink freeLink;
    uint32_t size;
    // The stack area follows, 16-byte aligned.
    std::byte* base() { return reinterpret_cast<std::byte*>(this) + areaOffset; }
    std::byte* top() { return base() + size; }

    static constexpr size_t areaOffset = 32;
};

// The stacks of one size: a free list, the list of every stack it made (to free them all when it goes) and the
// reservations of its owner.
class FiberStackPool {
  public:
    // A stack size of 0 means the default; sizes below the minimum are raised to it.
    FiberStackPool(const memory::Object& owner, uint32_t stackSize);
    FiberStackPool(const FiberStackPool&) = delete;
    FiberStackPool& operator=(const FiberStackPool&) = delete;
    ~FiberStackPool();

    uint32_t stackSize() const { return stackSize_; }
    // A free stack, or a new one. Throws std::bad_alloc when memory runs out.
    FiberStack* pop();
    // Checks the canary: a fiber that ran past its stack has corrupted memory, and the process stops.
    void push(FiberStack* stack);
    // Reserves stacks for count more tasks: allocates what the reservations made so far lack, so that matching
    // reserve and unreserve calls do not grow the pool. Throws std::bad_alloc, reserving nothing then.
    void reserve(uint32_t count);
    // Gives back reservations; with freeAll also returns to the module every free stack beyond those the
    // remaining reservations need. Only the owner calls this, one call at a time; other threads may take and give
    // back stacks meanwhile.
    void unreserve(uint32_t count, bool freeAll);
    // Stacks allocated so far.
    uint32_t count() const { return count_.load(std::memory_order_relaxed); }

  private:
    FiberStack* allocate();
    // Sets the canary of a stack about to be handed out.
    static FiberStack* prepare(FiberStack* stack);
    void pushChain(FiberStack* stack);

    const memory::Object& owner_;
    uint32_t stackSize_;
    DrainableStack free_;
    TaggedStack all_;
    std::atomic<uint32_t> count_{0};
    // Stacks reserved by the owner.
    uint32_t reserved_ = 0;
};

// One pool of fiber stacks and waiter events: the record a task takes them from, and each entry of a worker
// pool's per-group arrays.
class FiberPool {
  public:
    // An auto-reset event, not signalled when made, that a thread blocks on until a task completes.
    struct Event {
        StackLink allLink;
        StackLink freeLink;
        // The next waiter of the same task.
        Event* waiterNext = nullptr;
        platform::Event event{platform::Event::Reset::automatic, false};
    };
    static constexpr uint32_t everyEvent = 0xFFFFFFFF;

    // The slot names which of the stack pools of a worker pool's queue group a task with this record takes its
    // stacks from.
    explicit FiberPool(const memory::Object& owner, uint32_t stackSize = 0, uint32_t slot = 0);
    FiberPool(const FiberPool&) = delete;
    FiberPool& operator=(const FiberPool&) = delete;
    ~FiberPool();

    uint32_t stackSize() const { return stacks.stackSize(); }
    uint32_t slot() const { return slot_; }
    void reserve(uint32_t count) { stacks.reserve(count); }
    // As the stacks' unreserve; with freeAll every free waiter event goes too.
    void unreserve(uint32_t count, bool freeAll);
    // Takes a free event, making one when none is free. Throws std::bad_alloc.
    Event* acquireEvent();
    void releaseEvent(Event* event);
    // Makes count events and puts them on the free list. Throws std::bad_alloc, keeping those made before.
    void addEvents(uint32_t count);
    // Destroys up to count free events (everyEvent: all of them); false when the free list ran out first. Only
    // the owner calls this, as it does unreserve.
    bool destroyEventsN(uint32_t count);
    // Destroys every event the pool ever made; at teardown, when no thread waits on a task of the pool.
    void destroyEvents();

    FiberStackPool stacks;

  private:
    void free(Event* event);

    const memory::Object& owner_;
    uint32_t slot_;
    DrainableStack freeEvents_;
    TaggedStack allEvents_;
};

}  // namespace quorvane::thread
