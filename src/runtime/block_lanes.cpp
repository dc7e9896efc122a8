// Block lanes: each producer writes a lane of its own, a run of 64-slot item blocks with a tail that only it
// advances; consumers claim positions by a compare-and-swap on the lane's head. A table scans its lanes in the
// order their producers first pushed, so the producer that came first is served first while it has items.
#include <atomic>

#include "runtime/object_array.h"
#include "runtime/queue_discipline.h"

namespace quorvane::thread {

namespace {

constexpr uint16_t noLane = 0xFFFF;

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

struct Table {
    std::atomic<uint16_t> laneCount{0};
    ObjectArray<Lane> lanes;
    // lanes x consumers, by lane then consumer.
    ObjectArray<Cursor> cursors;
};

class BlockLanes final : public QueueDiscipline, public memory::Object {
  public:
    BlockLanes(const memory::Object& owner, const Shape& shape)
        : Object(owner), consumers_(shape.consumers), tables_(owner, shape.tableOwners.size()) {
        for (size_t index = 0; index < tables_.size(); ++index) {
            const memory::Object& tableOwner = *shape.tableOwners[index];
            tables_[index].lanes = ObjectArray<Lane>(tableOwner, shape.producers);
            tables_[index].cursors = ObjectArray<Cursor>(tableOwner, size_t{shape.producers} * shape.consumers);
        }
    }

    bool push(QueueProducer& producer, uint32_t tableIndex, uint64_t word, uint32_t) override {
        Table& table = tables_[tableIndex];
        Lane& row = table.lanes[producer.slot];
        if (row.redirect == noLane) {
            row.redirect = table.laneCount.fetch_add(1, std::memory_order_acq_rel);
        }
        Lane& lane = table.lanes[row.redirect];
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

    uint64_t take(QueueConsumer& consumer, uint32_t tableIndex) override {
        Table& table = tables_[tableIndex];
        const uint16_t lanes = table.laneCount.load(std::memory_order_acquire);
        for (uint16_t index = 0; index < lanes; ++index) {
            Lane& lane = table.lanes[index];
            uint32_t head = lane.head.load(std::memory_order_seq_cst);
            uint32_t tail = lane.tail.load(std::memory_order_seq_cst);
            if (notBefore(head, tail)) {
                continue;
            }
            Cursor& cursor = table.cursors[size_t{index} * consumers_ + consumer.index];
            ItemBlock* first = lane.first.load(std::memory_order_acquire);
            if (cursor.block == nullptr || before(cursor.base, first->base)) {
                cursor = {first, first->base};
            }
            bool claimed = false;
            while (notBefore(tail, head + 1)) {
                if (lane.head.compare_exchange_weak(head, head + 1, std::memory_order_seq_cst)) {
                    claimed = true;
                    break;
                }
                tail = lane.tail.load(std::memory_order_seq_cst);
            }
            if (!claimed) {
                continue;
            }
            ItemBlock* block = cursor.block;
            while (head - block->base >= blockSlots) {
                block = block->next.load(std::memory_order_acquire);
            }
            cursor = {block, block->base};
            return block->slots[head - block->base].load(std::memory_order_relaxed);
        }
        return 0;
    }

  private:
    // Unlinks the blocks every position of which has been claimed and read past; the last block always stays.
    static void retireConsumed(QueueProducer& producer, Lane& lane) {
        for (;;) {
            ItemBlock* first = lane.first.load(std::memory_order_relaxed);
            if (first == lane.last || lane.head.load(std::memory_order_seq_cst) - first->base <= blockSlots) {
                return;
            }
            lane.first.store(first->next.load(std::memory_order_relaxed), std::memory_order_seq_cst);
            producer.retire(first);
        }
    }

    uint16_t consumers_;
    ObjectArray<Table> tables_;
};

}  // namespace

QueueDiscipline* makeBlockLanes(const memory::Object& owner, const QueueDiscipline::Shape& shape) {
    return new (owner) BlockLanes(owner, shape);
}

}  // namespace quorvane::thread
