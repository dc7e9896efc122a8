// The records of a lock-free worker pool, shared by its construction and its scheduling: the storage of one queue
// group (the processors under one object of the placement's group level, a NUMA node by default: queue blocks and
// fiber stacks, in that group's memory) and the member records (workers, consumers without a worker and spare
// producers). Private to the pool.
//
// A member's fields belong to the thread running it: a worker's to its worker thread, a spare producer's to the
// thread that borrowed it. Others read only what is atomic here: running, sleeping, epochs, pending counters,
// borrowed.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/event.h"
#include "runtime/fiber_pool.h"
#include "runtime/lockfree_thread_pool.h"
#include "runtime/queue_blocks.h"
#include "runtime/queue_discipline.h"

namespace quorvane::thread {

struct LockfreeThreadPool::LockfreeQueueGroup : memory::Object {
    // fiberPools stack pools, one per slot.
    LockfreeQueueGroup(const memory::Object& owner, uint32_t stackSize, uint32_t fiberPools)
        : Object(owner), smalls(*this), items(*this), nodes(*this) {
        memory::Allocator<FiberPool> allocator(*this);
        fibers = {allocator.allocate(fiberPools), fiberPools};
        for (uint32_t slot = 0; slot < fiberPools; ++slot) {
            new (&fibers[slot]) FiberPool(*this, stackSize, slot);
        }
    }
    LockfreeQueueGroup(const LockfreeQueueGroup&) = delete;
    LockfreeQueueGroup& operator=(const LockfreeQueueGroup&) = delete;
    ~LockfreeQueueGroup() override {
        for (FiberPool& pool : fibers) {
            pool.~FiberPool();
        }
        memory::Allocator<FiberPool>(*this).deallocate(fibers.data(), fibers.size());
    }

    LockfreeBlockPool<SmallNode> smalls;
    LockfreeBlockPool<ItemBlock> items;
    LockfreeBlockPool<NodeBlock> nodes;
    std::span<FiberPool> fibers;
};

// One processor of the pool, in the order of the module's processor set: the processor's placement (the pool's
// module, with the group level as its deepest level, which the allocator hooks see), and for each placement level
// (the root, the machine, the NUMA node, the core, the processor) the ordinal of the processor's object among the
// pool's processors, whether the processor is the first of that object, and how many processors share it. A
// member lives on the record of its processor and takes its storage from the record's queue group.
struct LockfreeThreadPool::ProcessorRecord : memory::Object {
    using Object::Object;

    std::array<uint16_t, placementLevels> levelOrdinal{};
    std::array<bool, placementLevels> levelFirst{};
    std::array<uint16_t, placementLevels> levelSpan{};
    LockfreeQueueGroup* group = nullptr;
};

struct LockfreeThreadPool::LockfreeQueueMember : memory::Object, LockfreeQueueProducer, LockfreeQueueConsumer {
    static constexpr uint16_t notConsumer = 0xFFFF;
    // Blocks added at once when a pool's free list runs dry.
    static constexpr uint32_t growthBlocks = 1024;

    // The wake counts and the group search count of one priority level, packed into one word, since the owner
    // may change them while the workers run.
    class Level {
      public:
        void set(const WakeCounts& counts, uint16_t searchCount) {
            word_.store(uint64_t{counts.consumerNear} | uint64_t{counts.consumerFar} << 16 |
                            uint64_t{counts.producerNear} << 32 | uint64_t{counts.producerFar} << 48,
                        std::memory_order_relaxed);
            search_.store(searchCount, std::memory_order_relaxed);
        }
        uint16_t consumerNear() const { return field(0); }
        uint16_t consumerFar() const { return field(16); }
        uint16_t producerNear() const { return field(32); }
        uint16_t producerFar() const { return field(48); }
        uint16_t searchCount() const { return search_.load(std::memory_order_relaxed); }

      private:
        uint16_t field(int shift) const {
            return static_cast<uint16_t>(word_.load(std::memory_order_relaxed) >> shift);
        }

        std::atomic<uint64_t> word_{0};
        std::atomic<uint16_t> search_{1};
    };
    using GroupEntry = GroupTableEntry;
    using GroupTable = std::vector<GroupEntry, memory::Allocator<GroupEntry>>;

    LockfreeQueueMember(const ProcessorRecord& processorRecord, LockfreeThreadPool& ownerPool, uint16_t slotIndex,
                        uint16_t consumerIndex, uint16_t group)
        : Object(processorRecord),
          pool(ownerPool),
          storage(*processorRecord.group),
          record(processorRecord),
          laneGroup(group),
          neighbours(memory::Allocator<uint16_t>(*this)),
          ownTables{GroupTable(memory::Allocator<GroupEntry>(*this)), GroupTable(memory::Allocator<GroupEntry>(*this)),
                    GroupTable(memory::Allocator<GroupEntry>(*this))} {
        slot = slotIndex;
        index = consumerIndex;
    }

    bool isWorker() const { return index != notConsumer; }
    // The ordinal of the member's object at a table level (NUMA node, core, processor) among the pool's processors,
    // and whether its processor is the first of that object.
    uint16_t ordinal(uint32_t tableLevel) const { return record.levelOrdinal[firstTableLevel + tableLevel]; }
    bool firstOf(uint32_t tableLevel) const { return record.levelFirst[firstTableLevel + tableLevel]; }
    const hardware::ObjectRef& processor() const { return placement()[memory::Placement::processor]; }

    void retire(SmallNode* node) {
        pool.follow(*this);
        smallsRetired.retire(node);
    }
    ItemBlock* newItemBlock() override { return storage.items.take(growthBlocks); }
    QueueNode* newNode() override {
        if (nodeBlock == nullptr || nodesUsed == blockSlots) {
            nodeBlock = storage.nodes.take(growthBlocks);
            nodesUsed = 0;
            if (nodeBlock == nullptr) {
                return nullptr;
            }
        }
        return &nodeBlock->nodes[nodesUsed++];
    }
    void retire(ItemBlock* block) override {
        pool.follow(*this);
        itemsRetired.retire(block);
    }
    void retire(NodeBlock* block) override {
        pool.follow(*this);
        nodesRetired.retire(block);
    }
    void retireTaken(NodeBlock* block) override {
        pool.follow(*this);
        nodesTaken.retire(block);
    }
    void restartSearch() override { pool.ringStep(*this); }

    // Counted by this member's thread alone; the pool sums every member's.
    void count(int32_t change) {
        pending.store(pending.load(std::memory_order_relaxed) + static_cast<uint32_t>(change),
                      std::memory_order_relaxed);
    }

    LockfreeThreadPool& pool;
    LockfreeQueueGroup& storage;
    const ProcessorRecord& record;
    const uint16_t laneGroup;
    // The pool epoch this member's retire sets last advanced at; a spare producer's is read by the leader.
    std::atomic<uint32_t> retireEpoch{0};
    // Producer side.
    RetireSet<ItemBlock> itemsRetired;
    RetireSet<NodeBlock> nodesRetired;
    NodeBlock* nodeBlock = nullptr;
    uint32_t nodesUsed = 0;
    std::atomic<uint32_t> pending{0};
    // Spare producers: 1 while a thread that is not a worker submits through it.
    std::atomic<uint8_t> borrowed{0};
    // Position in the neighbour list of the consumer a push wakes first.
    uint16_t home = 0;
    // Consumer side (workers).
    LockfreeQueueMember* predecessor = nullptr;
    // The ring epoch, copied from the predecessor; taken over whole when the consumer (re)joins the ring.
    std::atomic<uint32_t> epoch{0};
    bool rejoin = true;
    RetireSet<NodeBlock> nodesTaken;
    RetireSet<SmallNode> smallsRetired;
    // Running from the moment a thread is placed on it until the pool stops its workers.
    std::atomic<bool> running{false};
    // 1 while the worker waits; whoever changes it back to 0 owes it a wake-up.
    std::atomic<uint8_t> sleeping{0};
    // Set only while blocked on its event: the consumer holds no queue pointer then, and the ring passes it by.
    std::atomic<bool> quiescent{false};
    platform::Event wake{platform::Event::Reset::automatic, false};
    std::atomic<uint32_t> threadId{0};
    std::array<Level, 2> levels{};
    // Consumer indices, nearest processor first.
    std::vector<uint16_t, memory::Allocator<uint16_t>> neighbours;
    // The group tables of the NUMA-node, core and processor levels, indexed by the object's ordinal among the
    // pool's processors. Built by a member on the first processor of its object, and shared by the members on the
    // object's other processors with the member built before them: their neighbour lists run through the objects
    // of that level alike.
    std::array<GroupTable, tableLevels> ownTables;
    std::array<const GroupTable*, tableLevels> tables{};
    // The table of the variant's lane groups; null for one group over the whole pool (variant A).
    const GroupTable* laneTable = nullptr;

    // Where a lane group's consumers stand in this member's neighbour list and who owns its lanes.
    GroupEntry groupEntry(uint16_t group) const {
        if (laneTable == nullptr) {
            return {0, static_cast<uint16_t>(neighbours.size()), 0};
        }
        return (*laneTable)[group];
    }
};

struct LockfreeThreadPool::LockfreeQueueWorker : LockfreeQueueMember {
    using LockfreeQueueMember::LockfreeQueueMember;
};

}  // namespace quorvane::thread
