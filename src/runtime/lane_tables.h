// The tables of the per-producer lane disciplines (block lanes, ticketed lanes): per table one row per producer
// slot and one cursor per consumer in every row. Row k serves twice: its redirect belongs to producer slot k and
// names the lane that producer writes, and its lane fields are lane k. Lanes are numbered in the order their
// producers first push, so a scan of lanes 0 .. count - 1 meets only lanes in use.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/object_array.h"
#include "runtime/queue_discipline.h"

namespace quorvane::thread {

constexpr uint16_t noLane = 0xFFFF;

template <class Lane, class Cursor>
class LaneTables {
  public:
    LaneTables(const memory::Object& owner, const QueueDiscipline::Shape& shape)
        : consumers_(shape.consumers), tables_(owner, shape.tableOwners.size()) {
        for (size_t index = 0; index < tables_.size(); ++index) {
            const memory::Object& tableOwner = *shape.tableOwners[index];
            tables_[index].lanes = ObjectArray<Lane>(tableOwner, shape.producers);
            tables_[index].cursors = ObjectArray<Cursor>(tableOwner, size_t{shape.producers} * shape.consumers);
        }
    }

    // The lane a producer writes in a table; only that producer calls this for its slot.
    Lane& laneOf(const QueueProducer& producer, uint32_t table) {
        Table& entry = tables_[table];
        Lane& row = entry.lanes[producer.slot];
        if (row.redirect == noLane) {
            row.redirect = entry.laneCount.fetch_add(1, std::memory_order_acq_rel);
        }
        return entry.lanes[row.redirect];
    }
    uint16_t laneCount(uint32_t table) const { return tables_[table].laneCount.load(std::memory_order_acquire); }
    Lane& lane(uint32_t table, uint16_t index) { return tables_[table].lanes[index]; }
    Cursor& cursor(uint32_t table, uint16_t lane, uint16_t consumer) {
        return tables_[table].cursors[size_t{lane} * consumers_ + consumer];
    }

  private:
    struct Table {
        std::atomic<uint16_t> laneCount{0};
        ObjectArray<Lane> lanes;
        ObjectArray<Cursor> cursors;
    };

    uint16_t consumers_;
    ObjectArray<Table> tables_;
};

}  // namespace quorvane::thread
