/*
 * Recycles fiber stacks and waiter events through lists whose links lie inside the records. One
 * list holds all records made, another those free now; taking a record pops the free list and
 * makes a new one when it is empty. Freeing early takes two passes: unwanted free records are
 * drained and marked in their free link, then a sweep of the full list destroys the marked ones
 * and leaves borrowed ones alone. Teardown walks the full list, so nothing may still be borrowed
 * by then.
 */
#include "runtime/fiber_pool.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <exception>
#include <new>

#include "platform/sanitizers.h"

#if QVR_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace quorvane::thread {

namespace {

// The canary takes the lowest 64 bytes of the area, the last a downward-growing stack reaches, so
// a 65,520-byte stack leaves 65,456 bytes for use.
constexpr size_t canaryBytes = 64;
constexpr std::byte canaryValue{0xA5};
// The area starts 32 bytes into a block of this alignment and its size is a multiple of 16, so
// both base() and top() are aligned.
constexpr size_t stackAlignment = 16;
// Marks the free list links of the stacks and events unreserve gives back.
constexpr uintptr_t freeMark = 1;

// The record a link word belongs to.
template <class T, size_t Offset>
T* owning(StackLink* link) {
    // Null passes through, so the result of popping an empty list can be handed in directly.
    return link != nullptr ? reinterpret_cast<T*>(reinterpret_cast<std::byte*>(link) - Offset) : nullptr;
}

// Frees, through destroy, every record of the list of all records whose free link carries freeMark, keeps the
// others on it, and returns how many went.
template <class T, size_t AllOffset, size_t FreeOffset, class Destroy>
uint32_t sweepMarked(TaggedStack& all, const Destroy& destroy) {
    uint32_t freed = 0;
    // Survivors wait on a separate list; pushed straight back, they would be popped again and the
    // loop would not end.
    TaggedStack kept;
    while (StackLink* link = all.pop()) {
        T* record = owning<T, AllOffset>(link);
        const auto* freeLink = reinterpret_cast<const StackLink*>(reinterpret_cast<std::byte*>(record) + FreeOffset);
        if (freeLink->next.load(std::memory_order_relaxed) == freeMark) {
            destroy(record);
            ++freed;
        } else {
            kept.push(link);
        }
    }
    while (StackLink* link = kept.pop()) {
        all.push(link);
    }
    return freed;
}

// The size asked for, within bounds and rounded up to the stack alignment, without wrapping.
uint32_t usableSize(uint32_t requested) {
    // In an optimised build 0 gives 65,520, 1,000 is raised to 16,384, and 20,001 is rounded up to
    // 20,016.
    const uint64_t size = std::clamp<uint64_t>(requested == 0 ? defaultFiberStackSize : requested,
                                               minimumFiberStackSize, maximumFiberStackSize);
    return static_cast<uint32_t>((size + stackAlignment - 1) / stackAlignment * stackAlignment);
}

}  // namespace

FiberStackPool::FiberStackPool(const memory::Object& owner, uint32_t stackSize)
    : owner_(owner), stackSize_(usableSize(stackSize)) {}

FiberStackPool::~FiberStackPool() {
    // Frees through the full list alone. The free list needs no emptying, and its links vanish
    // with the stacks.
    while (StackLink* link = all_.pop()) {
        owner_.deallocateAligned(owning<FiberStack, offsetof(FiberStack, allLink)>(link), stackAlignment);
    }
}

FiberStack* FiberStackPool::pop() {
    FiberStack* stack = owning<FiberStack, offsetof(FiberStack, freeLink)>(free_.pop());
    return prepare(stack != nullptr ? stack : allocate());
}

FiberStack* FiberStackPool::allocate() {
    void* storage = owner_.allocateAligned(FiberStack::areaOffset + stackSize_, stackAlignment);
    auto* stack = new (storage) FiberStack();
    stack->size = stackSize_;
    // The new stack joins only the full list; the caller either hands it out or puts it on the
    // free list.
    all_.push(&stack->allLink);
    count_.fetch_add(1, std::memory_order_relaxed);
    return stack;
}

FiberStack* FiberStackPool::prepare(FiberStack* stack) {
#if QVR_ADDRESS_SANITIZER
    // A fiber dropped while suspended leaves its frames poisoned.
    ASAN_UNPOISON_MEMORY_REGION(stack->base(), stack->size);
#endif
    std::memset(stack->base(), static_cast<int>(canaryValue), canaryBytes);
    return stack;
}

void FiberStackPool::push(FiberStack* stack) {
#if QVR_ADDRESS_SANITIZER
    ASAN_UNPOISON_MEMORY_REGION(stack->base(), stack->size);
#endif
    // The check must precede the push below, after which another thread may take the stack and
    // write to it.
    const std::byte* canary = stack->base();
    if (std::any_of(canary, canary + canaryBytes, [](std::byte value) { return value != canaryValue; })) {
        std::terminate();
    }
    free_.push(&stack->freeLink);
}

void FiberStackPool::reserve(uint32_t count) {
    FiberStack* taken = nullptr;
    try {
        // Counts stacks in use as well as free ones: with 3 allocated, 2 reserved and a request
        // for 4, it makes 3 to reach 6.
        for (uint32_t have = this->count(); have < reserved_ + count; ++have) {
            // The canary is needed even though no fiber has run here, because pushChain goes
            // through push, which ends the process without it.
            FiberStack* stack = prepare(allocate());
            stack->freeLink.next.store(reinterpret_cast<uintptr_t>(taken), std::memory_order_relaxed);
            taken = stack;
        }
    } catch (...) {
        // Stacks made before the failure stay in the pool as free ones. reserved_ is unchanged,
        // and a later reserve counts them.
        pushChain(taken);
        throw;
    }
    pushChain(taken);
    reserved_ += count;
}

void FiberStackPool::unreserve(uint32_t count, bool freeAll) {
    // Giving back more than is reserved stops at 0 instead of wrapping.
    reserved_ -= std::min(count, reserved_);
    if (!freeAll) {
        return;
    }
    // The free stacks go, but for those the remaining reservations need; those in use stay on the list of every
    // stack, and so do those given back meanwhile. A free list link is never 1.
    DrainableStack::Drain drain(free_);
    TaggedStack keptFree;
    // With 2 reservations left and 5 free stacks, the first 2 drained are kept and the other 3 are
    // marked.
    for (uint32_t keep = reserved_; StackLink* link = drain.pop();) {
        if (keep != 0) {
            --keep;
            keptFree.push(link);
        } else {
            link->next.store(freeMark, std::memory_order_relaxed);
        }
    }
    const uint32_t freed = sweepMarked<FiberStack, offsetof(FiberStack, allLink), offsetof(FiberStack, freeLink)>(
        all_, [this](FiberStack* stack) { owner_.deallocateAligned(stack, stackAlignment); });
    while (StackLink* link = keptFree.pop()) {
        free_.push(link);
    }
    count_.fetch_sub(freed, std::memory_order_relaxed);
    reserved_ = std::min(reserved_, this->count());
}

void FiberStackPool::pushChain(FiberStack* stack) {
    while (stack != nullptr) {
        // Read the link first: push reuses it for the free list.
        auto* next = reinterpret_cast<FiberStack*>(stack->freeLink.next.load(std::memory_order_relaxed));
        push(stack);
        stack = next;
    }
}

FiberPool::FiberPool(const memory::Object& owner, uint32_t stackSize, uint32_t slot)
    : stacks(owner, stackSize), owner_(owner), slot_(slot) {}

FiberPool::~FiberPool() {
    destroyEvents();
}

void FiberPool::unreserve(uint32_t count, bool freeAll) {
    stacks.unreserve(count, freeAll);
    if (freeAll) {
        // The free events go too; those a waiter holds stay.
        destroyEventsN(everyEvent);
    }
}

bool FiberPool::destroyEventsN(uint32_t count) {
    DrainableStack::Drain drain(freeEvents_);
    bool enough = true;
    uint32_t marked = 0;
    // everyEvent lifts the limit, so the loop then ends only on an empty list and the result is
    // false. A count of 3 with 2 free events destroys both and also returns false; a count of 0
    // returns true.
    for (; marked != count || count == everyEvent; ++marked) {
        StackLink* link = drain.pop();
        if (link == nullptr) {
            enough = false;
            break;
        }
        link->next.store(freeMark, std::memory_order_relaxed);
    }
    if (marked != 0) {
        sweepMarked<Event, offsetof(Event, allLink), offsetof(Event, freeLink)>(allEvents_,
                                                                                [this](Event* event) { free(event); });
    }
    return enough;
}

void FiberPool::destroyEvents() {
    // The free list first: its links live in the events.
    while (freeEvents_.pop() != nullptr) {
    }
    while (StackLink* link = allEvents_.pop()) {
        free(owning<Event, offsetof(Event, allLink)>(link));
    }
}

FiberPool::Event* FiberPool::acquireEvent() {
    // A new event goes through the shared free list, where another thread may take it first, hence
    // the loop.
    for (;;) {
        if (Event* event = owning<Event, offsetof(Event, freeLink)>(freeEvents_.pop())) {
            return event;
        }
        addEvents(1);
    }
}

// The event must be unsignalled here, or its next holder would wake too early; being auto-reset,
// it is cleared by a completed wait.
void FiberPool::releaseEvent(Event* event) {
    freeEvents_.push(&event->freeLink);
}

void FiberPool::free(Event* event) {
    event->~Event();
    owner_.deallocate(event);
}

void FiberPool::addEvents(uint32_t count) {
    for (uint32_t made = 0; made < count; ++made) {
        void* storage = owner_.allocate(sizeof(Event));
        Event* event = nullptr;
        try {
            event = new (storage) Event();
        } catch (...) {
            // The event is on neither list yet, so its storage must be returned here.
            owner_.deallocate(storage);
            throw;
        }
        // The full list comes first: an event that was only on the free list could be drained and
        // marked, yet missed by the sweep.
        allEvents_.push(&event->allLink);
        freeEvents_.push(&event->freeLink);
    }
}

}  // namespace quorvane::thread
