// Node queues: one linked first-in first-out queue per table, shared by every producer. The queue keeps a dummy
// node at its head; a take marks the dummy's link (so only one consumer takes its successor), moves the head to
// the successor, which becomes the new dummy and carries the item, and gives up the old dummy. The queue's own
// anchor is the first dummy and belongs to no block.
#include <atomic>

#include "platform/thread.h"
#include "runtime/object_array.h"
#include "runtime/queue_discipline.h"

namespace quorvane::thread {

namespace {

// Rounds of a consumer waiting for another to finish its take before it gives its processor away.
constexpr uint32_t spinsBeforeYield = 64;

struct Queue {
    QueueNode anchor;
    alignas(64) std::atomic<QueueNode*> head{&anchor};
    alignas(64) std::atomic<QueueNode*> tail{&anchor};
};

QueueNode* nodeAt(uintptr_t link) {
    return reinterpret_cast<QueueNode*>(link & ~QueueNode::marked);
}

class NodeQueues final : public QueueDiscipline, public memory::Object {
  public:
    NodeQueues(const memory::Object& owner, const Shape& shape)
        : Object(owner), queues_(owner, shape.tableOwners.size()) {}

    bool push(LockfreeQueueProducer& producer, uint32_t table, uint64_t word, uint32_t ticketFloor) override {
        QueueNode* node = producer.newNode();
        if (node == nullptr) {
            return false;
        }
        node->ticket = ticketFloor;
        node->item.store(word, std::memory_order_relaxed);
        node->next.store(0, std::memory_order_relaxed);
        Queue& queue = queues_[table];
        for (;;) {
            QueueNode* tail = queue.tail.load(std::memory_order_seq_cst);
            uintptr_t next = tail->next.load(std::memory_order_seq_cst);
            if (next != 0) {
                // Help a lagging tail on.
                queue.tail.compare_exchange_strong(tail, nodeAt(next), std::memory_order_seq_cst);
                continue;
            }
            if (tail->next.compare_exchange_strong(next, reinterpret_cast<uintptr_t>(node),
                                                   std::memory_order_seq_cst)) {
                // A failure means another thread has already moved the tail on.
                queue.tail.compare_exchange_strong(tail, node, std::memory_order_seq_cst);
                return true;
            }
        }
    }

    uint64_t take(LockfreeQueueConsumer& consumer, uint32_t table) override {
        Queue& queue = queues_[table];
        for (uint32_t round = 0;; ++round) {
            if (round != 0) {
                consumer.restartSearch();
            }
            QueueNode* head = queue.head.load(std::memory_order_seq_cst);
            uintptr_t next = head->next.load(std::memory_order_seq_cst);
            if (next == 0) {
                return 0;
            }
            if ((next & QueueNode::marked) != 0) {
                // Another consumer is moving the head past this dummy.
                if (round >= spinsBeforeYield) {
                    platform::yieldThread();
                }
                continue;
            }
            QueueNode* tail = queue.tail.load(std::memory_order_seq_cst);
            if (head == tail) {
                queue.tail.compare_exchange_strong(tail, nodeAt(next), std::memory_order_seq_cst);
                continue;
            }
            if (!head->next.compare_exchange_strong(next, next | QueueNode::marked, std::memory_order_seq_cst)) {
                continue;
            }
            // Only the consumer that marked the dummy moves the head past it.
            QueueNode* successor = nodeAt(next);
            const uint64_t word = successor->item.load(std::memory_order_acquire);
            queue.head.store(successor, std::memory_order_seq_cst);
            if (head != &queue.anchor) {
                NodeBlock* block = NodeBlock::of(head);
                if (block->live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                    consumer.retireTaken(block);
                }
            }
            return word;
        }
    }

  private:
    ObjectArray<Queue> queues_;
};

}  // namespace

QueueDiscipline* makeNodeQueues(const memory::Object& owner, const QueueDiscipline::Shape& shape) {
    return new (owner) NodeQueues(owner, shape);
}

}  // namespace quorvane::thread
