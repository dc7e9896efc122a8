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

constexpr size_t canaryBytes = 64;
constexpr std::byte canaryValue{0xA5};
constexpr size_t stackAlignment = 16;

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

FiberPool::FiberPool(const memory::Object& owner, uint32_t stackSize)
    : owner_(owner), stackSize_(usableSize(stackSize)) {}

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
    FiberStack* stack = owning<FiberStack, offsetof(FiberStack, freeLink)>(freeStacks_.pop());
    if (stack == nullptr) {
        void* storage = owner_.allocateAligned(FiberStack::areaOffset + stackSize_, stackAlignment);
        stack = new (storage) FiberStack();
        stack->size = stackSize_;
        allStacks_.push(&stack->allLink);
    }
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
        for (uint32_t index = 0; index < count; ++index) {
            FiberStack* stack = acquireStack();
            stack->freeLink.next.store(reinterpret_cast<uintptr_t>(taken), std::memory_order_relaxed);
            taken = stack;
        }
    } catch (...) {
        releaseChain(taken);
        throw;
    }
    releaseChain(taken);
}

void FiberPool::releaseChain(FiberStack* stack) {
    while (stack != nullptr) {
        auto* next = reinterpret_cast<FiberStack*>(stack->freeLink.next.load(std::memory_order_relaxed));
        releaseStack(stack);
        stack = next;
    }
}

WaiterEvent* FiberPool::acquireEvent() {
    if (WaiterEvent* event = owning<WaiterEvent, offsetof(WaiterEvent, freeLink)>(freeEvents_.pop())) {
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
