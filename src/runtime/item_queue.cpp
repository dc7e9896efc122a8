/*
 * Passes words between many pushing and many taking threads through a ring of cells, with a
 * mutex-guarded overflow behind it. A push or take claims a position by advancing a shared
 * counter, and the sequence number of the cell at that position hands the cell from one side to
 * the other. The overflow count lets both sides skip the mutex while nothing has overflowed.
 */
#include "runtime/item_queue.h"

#include <algorithm>
#include <bit>
#include <new>

namespace quorvane::thread {

ItemQueue::ItemQueue(const memory::Object& owner, uint32_t capacity)
    : owner_(owner), overflow_(memory::Allocator<uint64_t>(owner)) {
    // At least two cells: with one, the sequence a push leaves would equal the one the next push
    // waits for, and an untaken word would be overwritten. A capacity of 5 gives 8 cells and mask
    // 7.
    const uint64_t cells = std::bit_ceil(std::max<uint64_t>(capacity, 2));
    mask_ = cells - 1;
    cells_ = static_cast<Cell*>(owner.allocateAligned(cells * sizeof(Cell), 64));
    for (uint64_t index = 0; index < cells; ++index) {
        new (&cells_[index]) Cell{{index}, {0}};
    }
}

ItemQueue::~ItemQueue() {
    owner_.deallocateAligned(cells_, 64);
}

bool ItemQueue::tryPush(uint64_t word) {
    uint64_t position = enqueue_.load(std::memory_order_relaxed);
    for (;;) {
        Cell& cell = cells_[position & mask_];
        const uint64_t sequence = cell.sequence.load(std::memory_order_acquire);
        // With 4 cells, cell 0 reads 0 when free for position 0, 1 once filled and 4 once taken; a
        // push at position 4 that still reads 1 gets -3: the ring is full.
        const auto lag = static_cast<int64_t>(sequence - position);
        if (lag == 0) {
            if (enqueue_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                cell.word.store(word, std::memory_order_relaxed);
                cell.sequence.store(position + 1, std::memory_order_seq_cst);
                return true;
            }
        } else if (lag < 0) {
            return false;
        } else {
            position = enqueue_.load(std::memory_order_relaxed);
        }
    }
}

std::optional<uint64_t> ItemQueue::tryTake() {
    uint64_t position = dequeue_.load(std::memory_order_relaxed);
    for (;;) {
        Cell& cell = cells_[position & mask_];
        const uint64_t sequence = cell.sequence.load(std::memory_order_seq_cst);
        const auto lag = static_cast<int64_t>(sequence - (position + 1));
        if (lag == 0) {
            if (dequeue_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                const uint64_t word = cell.word.load(std::memory_order_relaxed);
                // The cell is free again for the push one lap later.
                cell.sequence.store(position + mask_ + 1, std::memory_order_release);
                return word;
            }
        } else if (lag < 0) {
            return std::nullopt;
        } else {
            position = dequeue_.load(std::memory_order_relaxed);
        }
    }
}

void ItemQueue::push(uint64_t word) {
    // While anything waits in the overflow, new words join it, since takes prefer the ring and
    // later words there would overtake it.
    if (overflowCount_.load(std::memory_order_seq_cst) == 0 && tryPush(word)) {
        return;
    }
    std::lock_guard lock(overflowMutex_);
    if (word & 1) {
        auto* task = reinterpret_cast<QueuedTask*>(word & ~uint64_t{1});
        task->overflowNext = nullptr;
        (taskOverflowTail_ != nullptr ? taskOverflowTail_->overflowNext : taskOverflowHead_) = task;
        taskOverflowTail_ = task;
    } else {
        overflow_.push_back(word);
    }
    // Counted only once stored, so a throwing push_back leaves the count unchanged.
    overflowCount_.fetch_add(1, std::memory_order_seq_cst);
}

std::optional<uint64_t> ItemQueue::take() {
    if (const auto word = tryTake()) {
        return word;
    }
    if (overflowCount_.load(std::memory_order_seq_cst) == 0) {
        return std::nullopt;
    }
    std::lock_guard lock(overflowMutex_);
    uint64_t word = 0;
    if (!overflow_.empty()) {
        word = overflow_.front();
        overflow_.pop_front();
    } else if (taskOverflowHead_ != nullptr) {
        word = reinterpret_cast<uintptr_t>(taskOverflowHead_) | 1;
        taskOverflowHead_ = taskOverflowHead_->overflowNext;
        if (taskOverflowHead_ == nullptr) {
            taskOverflowTail_ = nullptr;
        }
    } else {
        // Another taker may have emptied both lists between the count check and the lock.
        return std::nullopt;
    }
    overflowCount_.fetch_sub(1, std::memory_order_seq_cst);
    return word;
}

bool ItemQueue::mayHaveItems() const {
    // The counters also differ while a push has claimed its cell but not yet filled it, so a take
    // may still find nothing.
    return enqueue_.load(std::memory_order_seq_cst) != dequeue_.load(std::memory_order_seq_cst) ||
           overflowCount_.load(std::memory_order_seq_cst) != 0;
}

}  // namespace quorvane::thread
