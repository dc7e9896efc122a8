#include "runtime/fiber_pool.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <exception>
#include <new>

#include "platform/sanitizers.h"
#include "platform/thread.h"

#if QVR_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace quorvane::thread {

namespace {

constexpr size_t canaryBytes = 64;
constexpr std::byte canaryValue{0xA5};
constexpr size_t stackAlignment = 16;
// Marks the free list links of the stacks and events unreserve gives back.
constexpr uintptr_t freeMark = 1;

// The record a link word belongs to.
template <class T, size_t Offset>
T* owning(StackLink* link) {
    return link != nullptr ? reinterpret_cast<T*>(reinterpret_cast<std::byte*>(link) - Offset) : nullptr;
}

// Frees, through destroy, every record of the list of all records whose free link carries freeMark, keeps the
// others on it, and returns how many went.
template <class T, size_t AllOffset, size_t FreeOffset, class Destroy>
uint32_t sweepMarked(TaggedStack& all, const Destroy& destroy) {
    uint32_t freed = 0;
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
    const uint64_t size = std::clamp<uint64_t>(requested == 0 ? defaultFiberStackSize : requested,
                                               minimumFiberStackSize, maximumFiberStackSize);
    return static_cast<uint32_t>((size + stackAlignment - 1) / stackAlignment * stackAlignment);
}

}  // namespace

FiberPool::FiberPool(const memory::Object& owner, uint32_t stackSize, uint32_t slot)
    : owner_(owner), stackSize_(usableSize(stackSize)), slot_(slot) {}

// Takers that are inside a pop finish it; later ones see the flag (both sides sequentially consistent) and wait.
// From then on only the owner pops, so nothing it frees is read by another; stacks and events given back meanwhile
// are pushed and kept.
class FiberPool::Drain {
  public:
    explicit Drain(FiberPool& pool) : pool_(pool) {
        pool_.draining_.store(true, std::memory_order_seq_cst);
        while (pool_.takers_.load(std::memory_order_seq_cst) != 0) {
            platform::yieldThread();
        }
    }
    Drain(const Drain&) = delete;
    Drain& operator=(const Drain&) = delete;
    ~Drain() { pool_.draining_.store(false, std::memory_order_release); }

  private:
    FiberPool& pool_;
};

FiberPool::~FiberPool() {
    while (StackLink* link = allStacks_.pop()) {
        owner_.deallocateAligned(owning<FiberStack, offsetof(FiberStack, allLink)>(link), stackAlignment);
    }
    destroyEvents();
}

FiberStack* FiberPool::acquireStack() {
    FiberStack* stack = owning<FiberStack, offsetof(FiberStack, freeLink)>(popFree(freeStacks_));
    return prepare(stack != nullptr ? stack : allocateStack());
}

FiberStack* FiberPool::allocateStack() {
    void* storage = owner_.allocateAligned(FiberStack::areaOffset + stackSize_, stackAlignment);
    auto* stack = new (storage) FiberStack();
    stack->size = stackSize_;
    allStacks_.push(&stack->allLink);
    stackCount_.fetch_add(1, std::memory_order_relaxed);
    return stack;
}

FiberStack* FiberPool::prepare(FiberStack* stack) {
#if QVR_ADDRESS_SANITIZER
    // A fiber dropped while suspended leaves its frames poisoned.
    ASAN_UNPOISON_MEMORY_REGION(stack->base(), stack->size);
#endif
    std::memset(stack->base(), static_cast<int>(canaryValue), canaryBytes);
    return stack;
}

void FiberPool::releaseStack(FiberStack* stack) {
#if QVR_ADDRESS_SANITIZER
    ASAN_UNPOISON_MEMORY_REGION(stack->base(), stack->size);
#endif
    const std::byte* canary = stack->base();
    if (std::any_of(canary, canary + canaryBytes, [](std::byte value) { return value != canaryValue; })) {
        std::terminate();
    }
    freeStacks_.push(&stack->freeLink);
}

void FiberPool::reserve(uint32_t count) {
    FiberStack* taken = nullptr;
    try {
        for (uint32_t have = stackCount(); have < reserved_ + count; ++have) {
            FiberStack* stack = prepare(allocateStack());
            stack->freeLink.next.store(reinterpret_cast<uintptr_t>(taken), std::memory_order_relaxed);
            taken = stack;
        }
    } catch (...) {
        releaseChain(taken);
        throw;
    }
    releaseChain(taken);
    reserved_ += count;
}

void FiberPool::unreserve(uint32_t count, bool freeAll) {
    reserved_ -= std::min(count, reserved_);
    if (!freeAll) {
        return;
    }
    const Drain drain(*this);
    // The free stacks go, but for those the remaining reservations need; those in use stay on the list of every
    // stack, and so do those given back meanwhile. A free list link is never 1.
    TaggedStack keptFree;
    for (uint32_t keep = reserved_; StackLink* link = freeStacks_.pop();) {
        if (keep != 0) {
            --keep;
            keptFree.push(link);
        } else {
            link->next.store(freeMark, std::memory_order_relaxed);
        }
    }
    const uint32_t freed = sweepMarked<FiberStack, offsetof(FiberStack, allLink), offsetof(FiberStack, freeLink)>(
        allStacks_, [this](FiberStack* stack) { owner_.deallocateAligned(stack, stackAlignment); });
    while (StackLink* link = keptFree.pop()) {
        freeStacks_.push(link);
    }
    stackCount_.fetch_sub(freed, std::memory_order_relaxed);
    reserved_ = std::min(reserved_, stackCount());
    // Events likewise: the free ones go, those a waiter holds stay.
    destroyFreeEvents(everyEvent);
}

bool FiberPool::destroyEventsN(uint32_t count) {
    const Drain drain(*this);
    return destroyFreeEvents(count);
}

bool FiberPool::destroyFreeEvents(uint32_t count) {
    bool enough = true;
    uint32_t marked = 0;
    for (; marked != count || count == everyEvent; ++marked) {
        StackLink* link = freeEvents_.pop();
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

StackLink* FiberPool::popFree(TaggedStack& list) {
    for (;;) {
        takers_.fetch_add(1, std::memory_order_seq_cst);
        if (!draining_.load(std::memory_order_seq_cst)) {
            StackLink* link = list.pop();
            takers_.fetch_sub(1, std::memory_order_release);
            return link;
        }
        // Freeing takes a few deallocations; waiting for it, rather than allocating meanwhile, bounds its walk.
        takers_.fetch_sub(1, std::memory_order_release);
        while (draining_.load(std::memory_order_acquire)) {
            platform::yieldThread();
        }
    }
}

void FiberPool::releaseChain(FiberStack* stack) {
    while (stack != nullptr) {
        auto* next = reinterpret_cast<FiberStack*>(stack->freeLink.next.load(std::memory_order_relaxed));
        releaseStack(stack);
        stack = next;
    }
}

FiberPool::Event* FiberPool::acquireEvent() {
    for (;;) {
        if (Event* event = owning<Event, offsetof(Event, freeLink)>(popFree(freeEvents_))) {
            return event;
        }
        addEvents(1);
    }
}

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
            owner_.deallocate(storage);
            throw;
        }
        allEvents_.push(&event->allLink);
        freeEvents_.push(&event->freeLink);
    }
}

}  // namespace quorvane::thread
