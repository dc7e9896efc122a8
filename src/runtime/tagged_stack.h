// Lock-free stacks of objects linked through a word of their own: free lists of fiber stacks, waiter events and
// queue blocks. The head word holds the first object's address in its low 48 bits (user-space addresses fit) and a
// change counter in the high 16, raised by every push and pop, so that an object popped and pushed back between
// another thread's read and its exchange fails that exchange. An object is returned to the system only by a thread
// that is then the stack's one popper, so reading the link of an object another thread has just popped is harmless.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/thread.h"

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

// A tagged stack whose owner may take objects off it and free them while other threads keep pushing and popping.
// Poppers count themselves in around each pop and wait while the owner drains (both sides sequentially
// consistent), so that no one reads the link of an object the owner frees; objects pushed meanwhile stay.
class DrainableStack {
  public:
    void push(StackLink* link) { list_.push(link); }

    StackLink* pop() {
        for (;;) {
            takers_.fetch_add(1, std::memory_order_seq_cst);
            if (!draining_.load(std::memory_order_seq_cst)) {
                StackLink* link = list_.pop();
                takers_.fetch_sub(1, std::memory_order_release);
                return link;
            }
            // Draining frees a few objects; waiting for it, rather than allocating meanwhile, bounds its walk.
            takers_.fetch_sub(1, std::memory_order_release);
            while (draining_.load(std::memory_order_acquire)) {
                platform::yieldThread();
            }
        }
    }

    // The owner's hold on the stack: once made, the pops inside it are the only ones. One at a time.
    class Drain {
      public:
        explicit Drain(DrainableStack& stack) : stack_(stack) {
            stack_.draining_.store(true, std::memory_order_seq_cst);
            while (stack_.takers_.load(std::memory_order_seq_cst) != 0) {
                platform::yieldThread();
            }
        }
        Drain(const Drain&) = delete;
        Drain& operator=(const Drain&) = delete;
        ~Drain() { stack_.draining_.store(false, std::memory_order_release); }

        StackLink* pop() { return stack_.list_.pop(); }

      private:
        DrainableStack& stack_;
    };

  private:
    TaggedStack list_;
    std::atomic<uint32_t> takers_{0};
    std::atomic<bool> draining_{false};
};

}  // namespace quorvane::thread
