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

// The size asked for, within bounds and rounded up to the stack alignment, without wrapping.
uint32_t usableSize(uint32_t requested) {
    const uint64_t size = std::clamp<uint64_t>(requested == 0 ? defaultFiberStackSize : requested,
                                               minimumFiberStackSize, maximumFiberStackSize);
    return static_cast<uint32_t>((size + stackAlignment - 1) / stackAlignment * stackAlignment);
}

}  // namespace

FiberPool::FiberPool(const memory::Object& owner, uint32_t stackSize, uint32_t slot)
    : owner_(owner), stackSize_(usableSize(stackSize)), slot_(slot) {}

FiberPool::~FiberPool() {
    while (StackLink* link = allStacks_.pop()) {
        owner_.deallocateAligned(owning<FiberStack, offsetof(FiberStack, allLink)>(link), stackAlignment);
    }
    while (StackLink* link = allEvents_.pop()) {
        WaiterEvent* event = owning<WaiterEvent, offsetof(WaiterEvent, allLink)>(link);
        event->~WaiterEvent();
        owner_.deallocate(event);
    }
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
    // Takers that are inside a pop finish it; later ones see the flag (both sides sequentially consistent) and
    // wait. From then on only this thread pops, so nothing it frees is read by another; stacks and events given
    // back meanwhile are pushed and kept.
    draining_.store(true, std::memory_order_seq_cst);
    while (takers_.load(std::memory_order_seq_cst) != 0) {
        platform::yieldThread();
    }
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
    uint32_t freed = 0;
    TaggedStack kept;
    while (StackLink* link = allStacks_.pop()) {
        FiberStack* stack = owning<FiberStack, offsetof(FiberStack, allLink)>(link);
        if (stack->freeLink.next.load(std::memory_order_relaxed) == freeMark) {
            owner_.deallocateAligned(stack, stackAlignment);
            ++freed;
        } else {
            kept.push(link);
        }
    }
    while (StackLink* link = kept.pop()) {
        allStacks_.push(link);
    }
    while (StackLink* link = keptFree.pop()) {
        freeStacks_.push(link);
    }
    stackCount_.fetch_sub(freed, std::memory_order_relaxed);
    reserved_ = std::min(reserved_, stackCount());
    // Events likewise: the free ones go, those a waiter holds stay.
    while (StackLink* link = freeEvents_.pop()) {
        link->next.store(freeMark, std::memory_order_relaxed);
    }
    while (StackLink* link = allEvents_.pop()) {
        WaiterEvent* event = owning<WaiterEvent, offsetof(WaiterEvent, allLink)>(link);
        if (event->freeLink.next.load(std::memory_order_relaxed) == freeMark) {
            event->~WaiterEvent();
            owner_.deallocate(event);
        } else {
            kept.push(link);
        }
    }
    while (StackLink* link = kept.pop()) {
        allEvents_.push(link);
    }
    draining_.store(false, std::memory_order_release);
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

WaiterEvent* FiberPool::acquireEvent() {
    if (WaiterEvent* event = owning<WaiterEvent, offsetof(WaiterEvent, freeLink)>(popFree(freeEvents_))) {
        return event;
    }
    void* storage = owner_.allocate(sizeof(WaiterEvent));
    WaiterEvent* event = nullptr;
    try {
        event = new (storage) WaiterEvent();
    } catch (...) {
        owner_.deallocate(storage);
        throw;
    }
    allEvents_.push(&event->allLink);
    return event;
}

void FiberPool::releaseEvent(WaiterEvent* event) {
    freeEvents_.push(&event->freeLink);
}

}  // namespace quorvane::thread
