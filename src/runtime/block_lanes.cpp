// Block lanes: each producer writes a lane of its own, a run of 64-slot item blocks with a tail that only it
// advances; consumers claim positions by a compare-and-swap on the lane's head. A table scans its lanes in the
// order their producers first pushed, so the producer that came first is served first while it has items.
#include <atomic>

#include "runtime/lane_tables.h"

namespace quorvane::thread {

namespace {

// Where one consumer last took from a lane: a block and its base, kept apart so that a block retired since can
// be recognised without reading it.
struct Cursor {
    ItemBlock* block = nullptr;
    uint32_t base = 0;
};

// Row k of a table: the redirect of producer slot k, and the fields of lane k.
struct Lane {
    // The lane producer slot k writes; only that producer reads or writes it.
    uint16_t redirect = noLane;
    // The block being written; the producer's own.
    ItemBlock* last = nullptr;
    std::atomic<ItemBlock*> first{nullptr};
    alignas(64) std::atomic<uint32_t> tail{0};
    alignas(64) std::atomic<uint32_t> head{0};
};

class BlockLanes final : public QueueDiscipline, public memory::Object {
  public:
    BlockLanes(const memory::Object& owner, const Shape& shape) : Object(owner), tables_(owner, shape) {}

    bool push(LockfreeQueueProducer& producer, uint32_t tableIndex, uint64_t word, uint32_t) override {
        Lane& lane = tables_.laneOf(producer, tableIndex);
        const uint32_t tail = lane.tail.load(std::memory_order_relaxed);
        if (tail % blockSlots == 0) {
            ItemBlock* block = producer.newItemBlock();
            if (block == nullptr) {
                return false;
            }
            block->base = tail;
            // Published by the release stores: a consumer that sees the link sees the base.
            if (lane.last == nullptr) {
                lane.first.store(block, std::memory_order_release);
            } else {
                lane.last->next.store(block, std::memory_order_release);
            }
            lane.last = block;
        }
        lane.last->slots[tail - lane.last->base].store(word, std::memory_order_relaxed);
        // The slot before the tail: a consumer that sees the tail sees the slot.
        lane.tail.store(tail + 1, std::memory_order_seq_cst);
        retireConsumed(producer, lane);
        return true;
    }

    uint64_t take(LockfreeQueueConsumer& consumer, uint32_t tableIndex) override {
        const uint16_t lanes = tables_.laneCount(tableIndex);
        for (uint16_t index = 0; index < lanes; ++index) {
            Lane& lane = tables_.lane(tableIndex, index);
            if (const uint64_t word = takeFrom(consumer, lane, tables_.cursor(tableIndex, index, consumer.index))) {
                return word;
            }
        }
        return 0;
    }

  private:
    // Claims the lane's next position and reads it; 0 when the lane is empty. Without a cursor of its own the
    // consumer walks from the lane's first block.
    static uint64_t takeFrom(LockfreeQueueConsumer& consumer, Lane& lane, Cursor* kept) {
        Cursor scratch;
        Cursor& cursor = kept != nullptr ? *kept : scratch;
        for (;;) {
            uint32_t head = lane.head.load(std::memory_order_seq_cst);
            const uint32_t tail = lane.tail.load(std::memory_order_seq_cst);
            if (notBefore(head, tail)) {
                return 0;
            }
            ItemBlock* first = lane.first.load(std::memory_order_acquire);
            if (cursor.block == nullptr || before(cursor.base, first->base)) {
                cursor = {first, first->base};
            }
            if (!lane.head.compare_exchange_strong(head, head + 1, std::memory_order_seq_cst)) {
                // Another consumer claimed it. Starting over holds no block, so step the ring on the way, or a
                // consumer that keeps losing would hold recycling back.
                consumer.restartSearch();
                continue;
            }
            ItemBlock* block = cursor.block;
            while (head - block->base >= blockSlots) {
                block = block->next.load(std::memory_order_acquire);
            }
            cursor = {block, block->base};
            return block->slots[head - block->base].load(std::memory_order_relaxed);
        }
    }

    // Unlinks the blocks every position of which has been claimed and read past; the last block always stays.
    static void retireConsumed(LockfreeQueueProducer& producer, Lane& lane) {
        for (;;) {
            ItemBlock* first = lane.first.load(std::memory_order_relaxed);
            if (first == lane.last || lane.head.load(std::memory_order_seq_cst) - first->base <= blockSlots) {
                return;
            }
            lane.first.store(first->next.load(std::memory_order_relaxed), std::memory_order_seq_cst);
            producer.retire(first);
        }
    }

    LaneTables<Lane, Cursor> tables_;
};

}  // namespace

QueueDiscipline* makeBlockLanes(const memory::Object& owner, const QueueDiscipline::Shape& shape) {
    return new (owner) BlockLanes(owner, shape);
}

}  // namespace quorvane::thread
