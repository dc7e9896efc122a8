// How a worker pool stores queued item words and hands them out: the interface of the three disciplines, and what
// they need of the member records that push and take.
//
// A pool has one table per lane group and priority level; a discipline stores into and takes from one table at a
// time, and the pool chooses the tables (own group first, level 0 before level 1). Item words are never 0.
//
// - Block lanes: one lane per producer, a single-writer run of 64-slot blocks; consumers claim positions with a
//   compare-and-swap on the lane's head, and the first non-empty lane wins.
// - Ticketed lanes: one lane per producer of single-item nodes stamped with a ticket later than every ticket in
//   the table; a take claims the oldest ticket by turning its item word into "taken".
// - Node queue: one linked first-in first-out queue per table shared by all producers.
//
// Storage that leaves a lane or queue is retired through the member that unlinked it and comes back only after
// the pool's ring epoch has gone round (see the pool), so a consumer that found a block before it was unlinked can
// still read it. Tables are built and destroyed by the configuring thread while no worker runs.
#pragma once

#include <cstdint>
#include <span>

#include "runtime/memory.h"
#include "runtime/queue_blocks.h"

namespace quorvane::thread {

// The pushing side of a member record.
class LockfreeQueueProducer {
  public:
    // Row of this producer in every table.
    uint16_t slot = 0;

    // A cleared item block for the producer's lane, or null when none can be had.
    virtual ItemBlock* newItemBlock() = 0;
    // The next unused node of the producer's node block, or null when none can be had.
    virtual QueueNode* newNode() = 0;
    virtual void retire(ItemBlock* block) = 0;
    virtual void retire(NodeBlock* block) = 0;

  protected:
    LockfreeQueueProducer() = default;
    LockfreeQueueProducer(const LockfreeQueueProducer&) = default;
    LockfreeQueueProducer& operator=(const LockfreeQueueProducer&) = default;
    ~LockfreeQueueProducer() = default;
};

// The taking side of a member record.
class LockfreeQueueConsumer {
  public:
    // Index among the pool's consumers: its cursor in every lane.
    uint16_t index = 0;

    // A node block whose last node this consumer gave up (node queues).
    virtual void retireTaken(NodeBlock* block) = 0;
    // Called by a take that lost a race and starts over holding no queue storage: the consumer steps the ring as
    // at the start of a new search, so that a consumer losing many races in a row does not hold the epoch back.
    virtual void restartSearch() = 0;

  protected:
    LockfreeQueueConsumer() = default;
    LockfreeQueueConsumer(const LockfreeQueueConsumer&) = default;
    LockfreeQueueConsumer& operator=(const LockfreeQueueConsumer&) = default;
    ~LockfreeQueueConsumer() = default;
};

class QueueDiscipline {
  public:
    struct Shape {
        // Owner of each table's storage (a member placed on the table's group).
        std::span<const memory::Object* const> tableOwners;
        uint16_t producers = 0;
        uint16_t consumers = 0;
    };

    virtual ~QueueDiscipline() = default;

    // Stores the word; false when no storage could be had (nothing is stored then).
    virtual bool push(LockfreeQueueProducer& producer, uint32_t table, uint64_t word, uint32_t ticketFloor) = 0;
    // One search of a table; 0 when it holds nothing for this consumer.
    virtual uint64_t take(LockfreeQueueConsumer& consumer, uint32_t table) = 0;
};

// Serial order of 32-bit positions and tickets, which wrap: a is not before b.
constexpr bool notBefore(uint32_t a, uint32_t b) {
    return a - b <= 0x80000000u;
}
constexpr bool before(uint32_t a, uint32_t b) {
    return !notBefore(a, b);
}

// The three disciplines, made through owner; throw std::bad_alloc.
QueueDiscipline* makeBlockLanes(const memory::Object& owner, const QueueDiscipline::Shape& shape);
QueueDiscipline* makeTicketLanes(const memory::Object& owner, const QueueDiscipline::Shape& shape);
QueueDiscipline* makeNodeQueues(const memory::Object& owner, const QueueDiscipline::Shape& shape);

}  // namespace quorvane::thread
