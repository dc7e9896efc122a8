// The storage that queued items live in: item blocks of 64 slots for the block lanes, node blocks of 64 queue
// nodes for the ticketed lanes and the node queues, the lock-free pools they are carved from, and the retire sets
// that hold a block back until no consumer can still be reading it.
//
// A pool belongs to one queue group of a worker pool and is made through that group's first processor, so its
// blocks sit on the group's node. Blocks come in chunks of many at once and go back to the system only when the
// pool goes. Any thread may take and give back blocks; growth by a pushing thread is lock-free too. A retire set
// belongs to one member record and is used only by the thread running that member.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "runtime/memory.h"
#include "runtime/tagged_stack.h"

namespace quorvane::thread {

constexpr uint32_t blockSlots = 64;

template <class Block>
class LockfreeBlockPool;

// The first words of every block: its link on free and retire lists, and the pool it goes back to.
template <class Block>
struct BlockHeader {
    StackLink link;
    LockfreeBlockPool<Block>* home = nullptr;
};

// 64 consecutive positions of one block lane; position p lives in slot p - base.
struct ItemBlock {
    BlockHeader<ItemBlock> header;
    std::array<std::atomic<uint64_t>, blockSlots> slots;
    uint32_t base = 0;
    std::atomic<ItemBlock*> next{nullptr};

    void clear() {
        for (auto& slot : slots) {
            slot.store(0, std::memory_order_relaxed);
        }
        base = 0;
        next.store(nullptr, std::memory_order_relaxed);
    }
};

// One queued item of a ticketed lane or a node queue. In a node queue, bit 0 of next marks the node whose
// successor a consumer is taking; in a ticketed lane an item word of 1 means taken.
struct QueueNode {
    static constexpr uint64_t taken = 1;
    static constexpr uintptr_t marked = 1;

    std::atomic<uintptr_t> next{0};
    std::atomic<uint64_t> item{0};
    uint32_t ticket = 0;
    // Distance from the start of the node's block; lets a node find the block it belongs to.
    uint32_t offset = 0;
};

struct NodeBlock {
    BlockHeader<NodeBlock> header;
    std::array<QueueNode, blockSlots> nodes;
    // Nodes not yet given up; the thread that takes it to 0 retires the block.
    std::atomic<uint32_t> live{0};

    void clear() {
        for (uint32_t index = 0; index < blockSlots; ++index) {
            QueueNode& node = nodes[index];
            node.next.store(0, std::memory_order_relaxed);
            node.item.store(0, std::memory_order_relaxed);
            node.ticket = 0;
            node.offset =
                static_cast<uint32_t>(reinterpret_cast<std::byte*>(&node) - reinterpret_cast<std::byte*>(this));
        }
        live.store(blockSlots, std::memory_order_relaxed);
    }

    static NodeBlock* of(QueueNode* node) {
        return reinterpret_cast<NodeBlock*>(reinterpret_cast<std::byte*>(node) - node->offset);
    }
};

// A 24-byte object of a group's small-object pool: its header and one word, which starts as an empty pair of
// u16 indices (0xffff above 0). The scheduling paths do not use these yet; members can take them from their
// group and retire them like queue blocks.
struct SmallNode {
    BlockHeader<SmallNode> header;
    uint32_t value = 0;
    uint32_t extra = 0;

    void clear() {
        value = 0xFFFF0000u;
        extra = 0;
    }
};
static_assert(sizeof(SmallNode) == 24);

// Equal blocks carved from chunks allocated through an owner. The free list and the list of chunks are tagged
// stacks, so taking, giving back and growing need no lock.
template <class Block>
class LockfreeBlockPool {
  public:
    explicit LockfreeBlockPool(const memory::Object& owner) : owner_(owner) {}
    LockfreeBlockPool(const LockfreeBlockPool&) = delete;
    LockfreeBlockPool& operator=(const LockfreeBlockPool&) = delete;
    ~LockfreeBlockPool() {
        while (StackLink* chunk = chunks_.pop()) {
            owner_.deallocateAligned(chunk, chunkAlignment);
        }
    }

    // A cleared block, growing the pool by growth blocks when none is free. Null when memory runs out, or when
    // none is free and growth is 0.
    Block* take(uint32_t growth) noexcept {
        for (;;) {
            if (StackLink* link = free_.pop()) {
                auto* block = reinterpret_cast<Block*>(link);
                block->clear();
                return block;
            }
            if (growth == 0) {
                return nullptr;
            }
            try {
                grow(growth);
            } catch (const std::bad_alloc&) {
                return nullptr;
            }
        }
    }
    void giveBack(Block* block) noexcept { free_.push(&block->header.link); }

    // Reserves room for count more blocks, allocating what the pool lacks; throws std::bad_alloc.
    void reserve(uint32_t count) {
        wanted_ += count;
        if (wanted_ > capacity_) {
            grow(wanted_ - capacity_);
        }
    }
    uint32_t capacity() const { return capacity_.load(std::memory_order_relaxed); }

    // One allocation of count blocks, all put on the free list; throws std::bad_alloc.
    void grow(uint32_t count) {
        if (count == 0) {
            return;
        }
        const size_t bytes = chunkHeader + size_t{count} * sizeof(Block);
        auto* chunk = static_cast<std::byte*>(owner_.allocateAligned(bytes, chunkAlignment));
        chunks_.push(new (chunk) StackLink());
        for (uint32_t index = 0; index < count; ++index) {
            auto* block = new (chunk + chunkHeader + size_t{index} * sizeof(Block)) Block();
            block->header.home = this;
            free_.push(&block->header.link);
        }
        capacity_.fetch_add(count, std::memory_order_relaxed);
    }

  private:
    static constexpr size_t chunkAlignment = 64;
    static constexpr size_t chunkHeader = 64;
    static_assert(offsetof(BlockHeader<Block>, link) == 0);

    const memory::Object& owner_;
    TaggedStack free_;
    TaggedStack chunks_;
    std::atomic<uint32_t> capacity_{0};
    // Blocks reserved by configuration; only the configuring thread changes it.
    uint32_t wanted_ = 0;
};

// Blocks that left their lane or queue and may still be read by a consumer that found them before. A block
// retired now goes back to its pool at the second advance after, by when the ring epoch has gone round every
// running consumer twice (see the worker pool's ring step).
template <class Block>
class RetireSet {
  public:
    RetireSet() = default;
    RetireSet(const RetireSet&) = delete;
    RetireSet& operator=(const RetireSet&) = delete;
    ~RetireSet() {
        giveBack(old_);
        giveBack(current_);
    }

    void retire(Block* block) {
        block->header.link.next.store(reinterpret_cast<uintptr_t>(current_), std::memory_order_relaxed);
        current_ = block;
    }
    void advance() {
        giveBack(old_);
        old_ = current_;
        current_ = nullptr;
    }
    bool empty() const { return old_ == nullptr && current_ == nullptr; }

  private:
    static void giveBack(Block* chain) {
        while (chain != nullptr) {
            auto* next = reinterpret_cast<Block*>(chain->header.link.next.load(std::memory_order_relaxed));
            chain->header.home->giveBack(chain);
            chain = next;
        }
    }

    Block* old_ = nullptr;
    Block* current_ = nullptr;
};

}  // namespace quorvane::thread
