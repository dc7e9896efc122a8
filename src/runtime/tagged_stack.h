// A lock-free stack of objects linked through a word of their own: free lists of fiber stacks and of waiter
// events. The head word holds the first object's address in its low 48 bits (user-space addresses fit) and a
// change counter in the high 16, raised by every push and pop, so that an object popped and pushed back between
// another thread's read and its exchange fails that exchange. An object is returned to the system only by a thread
// that is then the stack's one popper, so reading the link of an object another thread has just popped is harmless.
#pragma once

#include <atomic>
#include <cstdint>

namespace quorvane::thread {

struct StackLink {
    std::atomic<uintptr_t> next{0};
};

class TaggedStack {
  public:
    void push(StackLink* link) {
        uint64_t head = head_.load(std::memory_order_relaxed);
        do {
            link->next.store(addressOf(head), std::memory_order_relaxed);
        } while (
            !head_.compare_exchange_weak(head, pack(link, head), std::memory_order_release, std::memory_order_relaxed));
    }

    StackLink* pop() {
        uint64_t head = head_.load(std::memory_order_acquire);
        for (;;) {
            auto* first = reinterpret_cast<StackLink*>(addressOf(head));
            if (first == nullptr) {
                return nullptr;
            }
            const uintptr_t next = first->next.load(std::memory_order_relaxed);
            if (head_.compare_exchange_weak(head, pack(reinterpret_cast<StackLink*>(next), head),
                                            std::memory_order_acquire, std::memory_order_acquire)) {
                return first;
            }
        }
    }

    bool empty() const { return addressOf(head_.load(std::memory_order_acquire)) == 0; }

  private:
    static constexpr uint64_t addressMask = (uint64_t{1} << 48) - 1;
    static constexpr uint64_t tagStep = uint64_t{1} << 48;

    static uintptr_t addressOf(uint64_t head) { return static_cast<uintptr_t>(head & addressMask); }
    static uint64_t pack(StackLink* link, uint64_t previous) {
        return ((previous & ~addressMask) + tagStep) | reinterpret_cast<uintptr_t>(link);
    }

    std::atomic<uint64_t> head_{0};
};

}  // namespace quorvane::thread
