// The tables of the per-producer lane disciplines (block lanes, ticketed lanes): per table one row per producer
// slot, and for each consumer that has looked into the table a row of cursors, one per lane. Row k serves twice:
// its redirect belongs to producer slot k and names the lane that producer writes, and its lane fields are lane k.
// Lanes are numbered in the order their producers first push, so a scan of lanes 0 .. count - 1 meets only lanes
// in use.
//
// Cursors are made by their consumer when it first finds a lane with items, and grow with the lanes in use, so a
// pool of many groups and producers does not pay for producers times consumers cursors in every table (one group
// per processor on a large machine would need hundreds of megabytes). A consumer whose cursors cannot be had
// searches from each lane's first block or node.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <type_traits>

#include "runtime/object_array.h"
#include "runtime/queue_discipline.h"

namespace quorvane::thread {

constexpr uint16_t noLane = 0xFFFF;

template <class Lane, class Cursor>
class LaneTables {
    static_assert(std::is_trivially_copyable_v<Cursor> && std::is_trivially_destructible_v<Cursor>);

  public:
    LaneTables(const memory::Object& owner, const QueueDiscipline::Shape& shape)
        : consumers_(shape.consumers),
          tables_(owner, shape.tableOwners.size()),
          cursorRows_(owner, shape.tableOwners.size() * shape.consumers) {
        for (size_t index = 0; index < tables_.size(); ++index) {
            const memory::Object& tableOwner = *shape.tableOwners[index];
            tables_[index].lanes = ObjectArray<Lane>(tableOwner, shape.producers);
            tables_[index].site = tableOwner.site();
        }
    }
    LaneTables(const LaneTables&) = delete;
    LaneTables& operator=(const LaneTables&) = delete;
    ~LaneTables() {
        for (size_t table = 0; table < tables_.size(); ++table) {
            for (uint16_t consumer = 0; consumer < consumers_; ++consumer) {
                memory::alignedFree(tables_[table].site, cursorRows_[table * consumers_ + consumer].cursors,
                                    alignof(Cursor));
            }
        }
    }

    // The lane a producer writes in a table; only that producer calls this for its slot.
    Lane& laneOf(const LockfreeQueueProducer& producer, uint32_t table) {
        Table& entry = tables_[table];
        Lane& row = entry.lanes[producer.slot];
        if (row.redirect == noLane) {
            row.redirect = entry.laneCount.fetch_add(1, std::memory_order_acq_rel);
        }
        return entry.lanes[row.redirect];
    }
    uint16_t laneCount(uint32_t table) const { return tables_[table].laneCount.load(std::memory_order_acquire); }
    Lane& lane(uint32_t table, uint16_t index) { return tables_[table].lanes[index]; }
    // A consumer's cursor of a lane, private to that consumer; null when no storage could be had for it.
    Cursor* cursor(uint32_t table, uint16_t lane, uint16_t consumer) {
        CursorRow& row = cursorRows_[size_t{table} * consumers_ + consumer];
        if (lane >= row.size && !grow(table, row, lane)) {
            return nullptr;
        }
        return &row.cursors[lane];
    }

  private:
    struct Table {
        std::atomic<uint16_t> laneCount{0};
        ObjectArray<Lane> lanes;
        // Where the table's cursors are made: the memory of its owner's node.
        memory::AllocationSite site;
    };
    struct CursorRow {
        Cursor* cursors = nullptr;
        uint16_t size = 0;
    };

    // Room for every lane in use now; the old cursors are kept. Only the row's consumer calls this.
    bool grow(uint32_t table, CursorRow& row, uint16_t lane) {
        const uint16_t size = std::max<uint16_t>(laneCount(table), lane + 1);
        auto* cursors = static_cast<Cursor*>(
            memory::alignedAllocate(tables_[table].site, size_t{size} * sizeof(Cursor), alignof(Cursor)));
        if (cursors == nullptr) {
            return false;
        }
        for (uint16_t index = 0; index < size; ++index) {
            new (&cursors[index]) Cursor(index < row.size ? row.cursors[index] : Cursor{});
        }
        memory::alignedFree(tables_[table].site, row.cursors, alignof(Cursor));
        row = {cursors, size};
        return true;
    }

    uint16_t consumers_;
    ObjectArray<Table> tables_;
    // One row per table and consumer.
    ObjectArray<CursorRow> cursorRows_;
};

}  // namespace quorvane::thread
