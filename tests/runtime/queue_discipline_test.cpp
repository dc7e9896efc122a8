/*
 * Drives block lanes, ticket lanes and node queues through push and take on one thread, checking
 * the order of items and the moment a used-up block is given back. Member serves as producer and
 * consumer: it supplies blocks from small pools and records retired ones instead of returning
 * them, so a test can still inspect them. Further tests follow small nodes through a pool and a
 * retire set, and make host allocations fail to show that takes work without cursors.
 */
#include "runtime/queue_discipline.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "counting_allocator.h"
#include "runtime/module.h"

namespace quorvane::thread {
namespace {

// A member record without a pool: blocks from two small pools, retirements recorded.
struct Member : LockfreeQueueProducer, LockfreeQueueConsumer {
    Member(LockfreeBlockPool<ItemBlock>& itemPool, LockfreeBlockPool<NodeBlock>& nodePool, uint16_t slotIndex,
           uint16_t consumerIndex)
        : items(itemPool), nodes(nodePool) {
        slot = slotIndex;
        index = consumerIndex;
    }
    ItemBlock* newItemBlock() override { return items.take(4); }
    // Hands out the nodes of one block in sequence and takes a new block when all blockSlots are
    // used. The old pointer is simply dropped: its nodes may still be queued, and giving the block
    // up is left to the discipline.
    QueueNode* newNode() override {
        if (block == nullptr || used == blockSlots) {
            block = nodes.take(4);
            used = 0;
        }
        return &block->nodes[used++];
    }
    void retire(ItemBlock* retired) override { retiredItems.push_back(retired); }
    void retire(NodeBlock* retired) override { retiredNodes.push_back(retired); }
    void retireTaken(NodeBlock* retired) override { retiredNodes.push_back(retired); }
    void restartSearch() override {}

    LockfreeBlockPool<ItemBlock>& items;
    LockfreeBlockPool<NodeBlock>& nodes;
    NodeBlock* block = nullptr;
    uint32_t used = 0;
    std::vector<ItemBlock*> retiredItems;
    std::vector<NodeBlock*> retiredNodes;
};

class QueueDisciplineTest : public ::testing::Test {
  protected:
    // The shape has one table, two producers and two consumers. The owners array ends with this
    // call, so it is there for the factory only while that runs.
    std::unique_ptr<QueueDiscipline> make(QueueDiscipline* (*factory)(const memory::Object&,
                                                                      const QueueDiscipline::Shape&)) {
        const memory::Object* owners[] = {&owner};
        return std::unique_ptr<QueueDiscipline>(factory(owner, {owners, 2, 2}));
    }
    std::vector<uint64_t> takeAll(QueueDiscipline& discipline) {
        std::vector<uint64_t> taken;
        while (const uint64_t word = discipline.take(consumer, 0)) {
            taken.push_back(word);
        }
        return taken;
    }

    // Declaration order matters: destruction runs in reverse, so the pools go before the owner,
    // module and topology beneath them.
    hardware::Topology topology{"numa:1 core:2 pu:1"};
    software::Module module{topology, nullptr, nullptr};
    software::Thread owner{module};
    LockfreeBlockPool<ItemBlock> items{owner};
    LockfreeBlockPool<NodeBlock> nodes{owner};
    Member first{items, nodes, 0, 0};
    Member second{items, nodes, 1, 1};
    // An alias of first, so what first retires as a producer and as a consumer lands in the same
    // lists.
    Member& consumer = first;
};

// Item words are never 0; these are even, like the addresses of plain items.
uint64_t word(int n) {
    return static_cast<uint64_t>(n) * 2;
}

TEST_F(QueueDisciplineTest, BlockLanesServeTheFirstPushingLaneFirstAndRetireABlockOnceTakenPast) {
    const auto lanes = make(makeBlockLanes);
    for (int n = 1; n <= 65; ++n) {
        ASSERT_TRUE(lanes->push(second, 0, word(n), 0));
    }
    ASSERT_TRUE(lanes->push(first, 0, word(100), 0));
    for (int n = 1; n <= 64; ++n) {
        ASSERT_EQ(lanes->take(consumer, 0), word(n));
    }
    ASSERT_TRUE(lanes->push(second, 0, word(66), 0));
    EXPECT_TRUE(second.retiredItems.empty()) << "position 63 may still be read while the head is at 64";
    EXPECT_EQ(lanes->take(consumer, 0), word(65));
    EXPECT_EQ(lanes->take(consumer, 0), word(66)) << "the lane of the producer that pushed first wins";
    // The head is at 66 by now, past all 64 positions of the block at base 0, so that block may
    // go. It is recorded on second, whose lane it served, not on the consumer.
    ASSERT_TRUE(lanes->push(second, 0, word(67), 0));
    ASSERT_EQ(second.retiredItems.size(), 1u);
    EXPECT_EQ(second.retiredItems[0]->base, 0u);
    EXPECT_EQ(takeAll(*lanes), (std::vector<uint64_t>{word(67), word(100)}));
}

TEST_F(QueueDisciplineTest, TicketedLanesTakeTheOldestTicketAndPruneTakenNodes) {
    const auto lanes = make(makeTicketLanes);
    std::vector<uint64_t> pushed;
    for (int n = 1; n <= 6; ++n) {
        ASSERT_TRUE(lanes->push(n % 2 != 0 ? first : second, 0, word(n), 0));
        pushed.push_back(word(n));
    }
    EXPECT_EQ(takeAll(*lanes), pushed) << "push order across lanes";

    // A floor above every ticket written puts the item after them all, and later items after it.
    ASSERT_TRUE(lanes->push(second, 0, word(20), 0));
    ASSERT_TRUE(lanes->push(first, 0, word(21), 1000));
    ASSERT_TRUE(lanes->push(second, 0, word(22), 0));
    EXPECT_EQ(takeAll(*lanes), (std::vector<uint64_t>{word(20), word(21), word(22)}));

    // The first's 64th push prunes its lane: its first block's nodes are all taken and unlinked but the last.
    for (int n = 0; n < 60; ++n) {
        // first has pushed 4 items so far (1, 3, 5 and 21), so these 60 bring it to 64 and exactly
        // fill its first block.
        ASSERT_TRUE(lanes->push(first, 0, word(30), 0));
        ASSERT_EQ(lanes->take(consumer, 0), word(30));
    }
    EXPECT_TRUE(first.retiredNodes.empty()) << "63 of its 64 nodes unlinked at the 64th push";
    // These end at first's 128th push, whose pruning unlinks the last node of the first block.
    // That block's live count drops to 0 and it is retired, while the second block still has a
    // linked node, so one retirement is expected.
    for (int n = 0; n < 64; ++n) {
        ASSERT_TRUE(lanes->push(first, 0, word(31), 0));
        ASSERT_EQ(lanes->take(consumer, 0), word(31));
    }
    ASSERT_EQ(first.retiredNodes.size(), 1u);
    EXPECT_EQ(first.retiredNodes[0]->live.load(), 0u);

    // Tickets carried to the end of the counter by floors, a quarter of it at a time, then past it: items stay in
    // push order (0xfffffffe, 0xffffffff, 1, 2), which a plain comparison of tickets would turn round.
    for (const uint32_t floor : {0x40000000u, 0x80000000u, 0xC0000000u, 0xFFFFFFF0u}) {
        // Both producers push at every floor, so neither lane is left more than half the counter
        // behind; beyond that distance a wrapping comparison would take an old ticket for a newer
        // one.
        for (Member* producer : {&first, &second}) {
            ASSERT_TRUE(lanes->push(*producer, 0, word(40), floor));
            ASSERT_EQ(lanes->take(consumer, 0), word(40));
        }
    }
    // The floor 0xFFFFFFFD gives ticket 0xFFFFFFFE. As a signed 32-bit difference, ticket 1 is 3
    // ahead of it, although it is the smaller number.
    ASSERT_TRUE(lanes->push(first, 0, word(41), 0xFFFFFFFD));
    ASSERT_TRUE(lanes->push(second, 0, word(42), 0));
    ASSERT_TRUE(lanes->push(first, 0, word(43), 0));
    ASSERT_TRUE(lanes->push(second, 0, word(44), 0));
    EXPECT_EQ(takeAll(*lanes), (std::vector<uint64_t>{word(41), word(42), word(43), word(44)}));
}

TEST_F(QueueDisciplineTest, NodeQueuesAreFirstInFirstOutAndGiveUpABlockWhenItsLastNodeStopsBeingTheDummy) {
    const auto queues = make(makeNodeQueues);
    std::vector<uint64_t> pushed;
    for (int n = 1; n <= 65; ++n) {
        ASSERT_TRUE(queues->push(n == 2 ? second : first, 0, word(n), 0));
        pushed.push_back(word(n));
    }
    NodeBlock* firstBlock = first.block;
    EXPECT_EQ(takeAll(*queues), pushed);
    // The first's first block held items 1 and 3 to 65 (64 nodes); the last of them is the dummy now.
    EXPECT_TRUE(consumer.retiredNodes.empty());
    // Item 66 sits in a node of second's block. Taking it makes that node the dummy and releases
    // the last node of first's block, so the whole block is retired through the consumer.
    ASSERT_TRUE(queues->push(second, 0, word(66), 0));
    EXPECT_EQ(queues->take(consumer, 0), word(66));
    ASSERT_EQ(consumer.retiredNodes.size(), 1u);
    EXPECT_EQ(consumer.retiredNodes[0], firstBlock);
    EXPECT_EQ(queues->take(consumer, 0), 0u) << "an empty queue gives nothing";
}

// One group per processor on a large machine has many tables, producers and consumers: cursors for every producer
// and consumer in every table would take hundreds of megabytes. They come with the lanes a consumer finds in use,
// and a consumer whose cursors cannot be had still takes every item, in order.
TEST_F(QueueDisciplineTest, ARetiredSmallObjectComesBackAtTheSecondAdvanceAndIsClearedWhenTaken) {
    LockfreeBlockPool<SmallNode> smalls{owner};
    smalls.reserve(4);
    // Reservations add up: 4 and then 3 make 7 nodes, which take(0) hands out without growing the
    // pool.
    smalls.reserve(3);
    EXPECT_EQ(smalls.capacity(), 7u) << "a reservation allocates only what the pool lacks";

    std::vector<SmallNode*> taken;
    for (int index = 0; index < 7; ++index) {
        SmallNode* node = smalls.take(0);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->value, 0xFFFF0000u);
        EXPECT_EQ(node->extra, 0u);
        node->value = 5;
        node->extra = 6;
        taken.push_back(node);
    }
    EXPECT_EQ(smalls.take(0), nullptr) << "no growth asked for, and none left";

    {
        RetireSet<SmallNode> retired;
        retired.advance();
        EXPECT_EQ(smalls.take(0), nullptr) << "an advance with nothing retired gives nothing back";
        // Two advances must follow the retirement; the one made before it does not count.
        retired.retire(taken[0]);
        retired.advance();
        EXPECT_EQ(smalls.take(0), nullptr) << "one advance is not enough";
        retired.advance();
        SmallNode* back = smalls.take(0);
        EXPECT_EQ(back, taken[0]);
        EXPECT_EQ(back->value, 0xFFFF0000u);
        EXPECT_EQ(smalls.take(0), nullptr);
        // taken[1] sees no advance at all and comes back through the destructor of retired at the
        // end of this block, so the set has to go before the pool does.
        retired.retire(taken[1]);
    }
    EXPECT_EQ(smalls.take(0), taken[1]) << "a retire set gives back what it holds when it goes";
    EXPECT_EQ(smalls.capacity(), 7u);
}

TEST(LaneCursorsTest, AreMadeOnlyForLanesInUseAndTakesWorkWithoutThem) {
    using Factory = QueueDiscipline* (*)(const memory::Object&, const QueueDiscipline::Shape&);
    for (const Factory factory : {Factory{makeBlockLanes}, Factory{makeTicketLanes}}) {
        const hardware::Topology topology{"numa:1 core:2 pu:1"};
        testing::CountingAllocator counting;
        const memory::HostAllocator host = counting.host();
        software::Module module{topology, &host, nullptr};
        const software::Thread owner{module};
        {
            constexpr uint16_t tables = 64, producers = 66, consumers = 64;
            const std::vector<const memory::Object*> owners(tables, &owner);
            const std::unique_ptr<QueueDiscipline> discipline(factory(owner, {owners, producers, consumers}));
            // 64 * 66 * 64 * 16 is 4,325,376 bytes, the price of a cursor for every producer and
            // consumer in every table. Staying under half of it shows that construction did not
            // make them all.
            const size_t everyCursor = size_t{tables} * producers * consumers * 16;
            EXPECT_LT(counting.bytes.load(), everyCursor / 2);

            LockfreeBlockPool<ItemBlock> items{owner};
            LockfreeBlockPool<NodeBlock> nodes{owner};
            Member producer{items, nodes, 40, 0};
            Member consumer{items, nodes, 0, 63};
            for (int n = 1; n <= 70; ++n) {
                ASSERT_TRUE(discipline->push(producer, 5, word(n), 0));
            }
            // From the next host call on, each one fails. The pushes come first because they need
            // blocks, and 70 items reach past one block of 64, so the takes cross a block boundary
            // without cursors.
            counting.failFrom = counting.calls + 1;
            for (int n = 1; n <= 70; ++n) {
                ASSERT_EQ(discipline->take(consumer, 5), word(n)) << "without cursors";
            }
            counting.failFrom = 0;
            for (int n = 1; n <= 140; ++n) {
                ASSERT_TRUE(discipline->push(producer, 5, word(n), 0));
            }
            for (int n = 1; n <= 140; ++n) {
                ASSERT_EQ(discipline->take(consumer, 5), word(n)) << "with cursors";
            }
        }
        // The discipline and the pools are gone here but the module and its thread are still
        // alive, so those two must hold no host memory either.
        EXPECT_EQ(counting.live.load(), 0);
    }
}

}  // namespace
}  // namespace quorvane::thread
