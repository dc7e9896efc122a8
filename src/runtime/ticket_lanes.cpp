// Ticketed lanes: each producer links single-item nodes into a lane of its own, each stamped with a ticket later
// than every ticket already written in the table (and at least the submitter's floor + 1). A take walks every lane
// to its first live node and claims the one with the smallest ticket, so a group approaches first-in first-out
// order over all its producers without a shared tail. The lane's producer unlinks taken nodes every 64 pushes.
#include <atomic>

#include "runtime/lane_tables.h"

namespace quorvane::thread {

namespace {

// Where a consumer's walk of a lane resumes: the last node it looked at, valid while the lane's prune count still
// has the value it had when the walk started, and that value is even (no prune was unlinking nodes then).
struct Cursor {
    QueueNode* node = nullptr;
    uint32_t prunes = 1;
};

struct Lane {
    uint16_t redirect = noLane;
    // Nodes written since the lane was made; a prune follows every 64th.
    uint32_t count = 0;
    // Stands before the first node; taken, so walks pass over it. The producer's last node starts here.
    QueueNode anchor;
    QueueNode* last = nullptr;
    std::atomic<uint32_t> lastTicket{0};
    // Odd while the producer unlinks nodes.
    std::atomic<uint32_t> prunes{0};

    Lane() {
        anchor.item.store(QueueNode::taken, std::memory_order_relaxed);
        last = &anchor;
    }
};

class TicketLanes final : public QueueDiscipline, public memory::Object {
  public:
    TicketLanes(const memory::Object& owner, const Shape& shape) : Object(owner), tables_(owner, shape) {}

    bool push(LockfreeQueueProducer& producer, uint32_t tableIndex, uint64_t word, uint32_t ticketFloor) override {
        Lane& lane = tables_.laneOf(producer, tableIndex);
        QueueNode* node = producer.newNode();
        if (node == nullptr) {
            return false;
        }
        // Other lanes' last tickets are read without synchronisation: tickets of two producers pushing at once
        // may tie, and ties go to the lower lane.
        uint32_t ticket = ticketFloor;
        const uint16_t lanes = tables_.laneCount(tableIndex);
        for (uint16_t index = 0; index < lanes; ++index) {
            const uint32_t written = tables_.lane(tableIndex, index).lastTicket.load(std::memory_order_relaxed);
            if (before(ticket, written)) {
                ticket = written;
            }
        }
        ++ticket;
        node->ticket = ticket;
        node->item.store(word, std::memory_order_relaxed);
        node->next.store(0, std::memory_order_relaxed);
        lane.last->next.store(reinterpret_cast<uintptr_t>(node), std::memory_order_seq_cst);
        lane.last = node;
        lane.lastTicket.store(ticket, std::memory_order_release);
        if (++lane.count % blockSlots == 0) {
            prune(producer, lane);
        }
        return true;
    }

    uint64_t take(LockfreeQueueConsumer& consumer, uint32_t tableIndex) override {
        for (uint32_t round = 0;; ++round) {
            if (round != 0) {
                // The last claim lost a race; starting over holds no node, so step the ring on the way.
                consumer.restartSearch();
            }
            const uint16_t lanes = tables_.laneCount(tableIndex);
            QueueNode* best = nullptr;
            uint64_t bestWord = 0;
            for (uint16_t index = 0; index < lanes; ++index) {
                Lane& lane = tables_.lane(tableIndex, index);
                Cursor scratch;
                Cursor* kept = tables_.cursor(tableIndex, index, consumer.index);
                Cursor& cursor = kept != nullptr ? *kept : scratch;
                const uint32_t prunes = lane.prunes.load(std::memory_order_seq_cst);
                QueueNode* node =
                    cursor.node != nullptr && cursor.prunes == prunes && prunes % 2 == 0 ? cursor.node : &lane.anchor;
                uint64_t word = node->item.load(std::memory_order_acquire);
                while (word == QueueNode::taken) {
                    auto* next = reinterpret_cast<QueueNode*>(node->next.load(std::memory_order_seq_cst));
                    if (next == nullptr) {
                        break;
                    }
                    node = next;
                    word = node->item.load(std::memory_order_acquire);
                }
                cursor = {node, prunes};
                // Serially, as they were assigned: live tickets span far less than half the counter, so a group
                // whose tickets have wrapped keeps its order.
                if (word != QueueNode::taken && (best == nullptr || before(node->ticket, best->ticket))) {
                    best = node;
                    bestWord = word;
                }
            }
            if (best == nullptr) {
                return 0;
            }
            if (best->item.compare_exchange_strong(bestWord, QueueNode::taken, std::memory_order_seq_cst)) {
                return bestWord;
            }
        }
    }

  private:
    // Unlinks every taken node but the last; a node block whose nodes have all been unlinked is retired.
    static void prune(LockfreeQueueProducer& producer, Lane& lane) {
        // Odd before anything is unlinked and even again after: a consumer that saw the old count reads a node
        // retired, at the earliest, after its search, and a cursor stored during the prune (odd) or before it
        // (an older count) is never trusted again, since the node it names may have been unlinked since.
        lane.prunes.fetch_add(1, std::memory_order_seq_cst);
        QueueNode* previous = &lane.anchor;
        auto* node = reinterpret_cast<QueueNode*>(previous->next.load(std::memory_order_relaxed));
        while (node != nullptr && node != lane.last) {
            auto* next = reinterpret_cast<QueueNode*>(node->next.load(std::memory_order_relaxed));
            if (node->item.load(std::memory_order_acquire) == QueueNode::taken) {
                previous->next.store(reinterpret_cast<uintptr_t>(next), std::memory_order_release);
                NodeBlock* block = NodeBlock::of(node);
                if (block->live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                    producer.retire(block);
                }
            } else {
                previous = node;
            }
            node = next;
        }
        lane.prunes.fetch_add(1, std::memory_order_seq_cst);
    }

    LaneTables<Lane, Cursor> tables_;
};

}  // namespace

QueueDiscipline* makeTicketLanes(const memory::Object& owner, const QueueDiscipline::Shape& shape) {
    return new (owner) TicketLanes(owner, shape);
}

}  // namespace quorvane::thread
