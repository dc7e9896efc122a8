// Where in the machine an object was made for: the process root, the root of the topology the processor belongs
// to, and the NUMA node, core and processor themselves. Every memory::Object carries one and hands it to the
// host's allocation hooks, which may use it to put memory near the processor. Placements are plain values:
// copied freely, never shared for writing.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace quorvane::hardware {

class Topology;
struct RowEntry;

// One object of a topology: its depth in the topology's model and its position among the objects of that depth, or
// among the members of a set where stated. An empty reference names nothing; the queries below need a valid one.
struct ObjectRef {
    const Topology* topology = nullptr;
    int32_t level = -1;
    uint32_t index = 0;

    bool valid() const { return topology != nullptr && level >= 0; }
    friend bool operator==(const ObjectRef&, const ObjectRef&) = default;

    // hwloc's numbers of the object: the system's (a cpuset or nodeset bit) and hwloc's own order at its depth.
    // A node the model makes up (for a machine that reports none) has 0 for both; a core it makes up has its
    // processor's.
    uint32_t osIndex() const;
    uint32_t logicalIndex() const;
    // The object one level up; empty for the root.
    ObjectRef parent() const;
    // The object that holds this one at a depth no deeper than the given one (this object at its own depth).
    ObjectRef ancestorAtDepth(uint32_t depth) const;
    // The root of the object's topology.
    ObjectRef top() const { return ancestorAtDepth(0); }
    // The object's proximity row: every object of its level, nearest first. Empty when the topology holds no rows.
    std::span<const RowEntry> row() const;
};

}  // namespace quorvane::hardware

namespace quorvane::software {
class Module;
}

namespace quorvane::memory {

struct Placement {
    enum Entry : uint32_t { processRoot = 0, topologyRoot = 1, numaNode = 2, core = 3, processor = 4, entryCount = 5 };
    // Levels the hooks see.
    enum Level : uint32_t { processLevel = 0, moduleLevel = 2 };

    // The placement of a processor: process root, the processor's topology root, its NUMA node, core and itself.
    static Placement fromProcessor(const hardware::ObjectRef& processor, uint32_t level);
    // The placement of a module's first processor.
    static Placement forModule(const software::Module& module, uint32_t level);

    // moduleLevel for threads and objects made for a module, processLevel for the process object.
    uint32_t level = processLevel;
    // The deepest entry; the worker pools keep their own level here in their processor records.
    uint32_t deepest = processor;
    std::array<hardware::ObjectRef, entryCount> entries{};

    const hardware::ObjectRef& operator[](Entry entry) const { return entries[entry]; }
    hardware::ObjectRef& operator[](Entry entry) { return entries[entry]; }
};

}  // namespace quorvane::memory
