// The machine model: loaded once per process from hwloc (and once per session, restricted to the session's
// processors), then copied into one level per depth of hwloc's tree (the machine, packages, groups, caches, cores,
// processors) with the NUMA nodes as a level of their own, and for each object its proximity row: every object of
// its level, nearest first, so that the same core comes before the same cache, the same node and the same package.
// The pools walk the rows to place and wake work.
//
// hwloc reports NUMA nodes as memory children rather than ancestors; the model files them as a level below the
// deepest level whose objects each hold a whole node, and keeps only levels that nest: a level that does not cover
// every processor, or whose objects straddle a node, is left out. A machine that reports no node gets one, and a
// machine without cores has each processor stand for its own core.
//
// A restricted topology over no processors loads nothing and models nothing: no levels, every count 0. When
// hwloc could not discover the processors (it says so in its support record), the model keeps the levels and
// their objects but builds no proximity rows, and the pools lay such a machine out flat.
//
// hwloc's own objects are never changed but for their userdata, which points at the object's row. The model's
// NUMA node sets are its own and finite: the nodes that some modelled processor has as its nearest, so nodes of
// memory alone (expanders, high-bandwidth memory beside a package's own), which hwloc files as local to the
// processors near them, are never part of one.
//
// A topology is built once and read-only afterwards; any thread may read it. Sets and references refer to a
// topology without owning it and must not outlive it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "runtime/bitmap.h"
#include "runtime/placement.h"

struct hwloc_topology;
struct hwloc_topology_support;
struct hwloc_obj;

namespace quorvane::hardware {

// The kinds of level every model has, whatever other levels lie between them. The topology maps each to its depth.
enum Level : int32_t { machineLevel = 0, numaLevel = 1, coreLevel = 2, processorLevel = 3, levelKinds = 4 };

// The bits needed to number n objects: 0 for one object, 2 for three.
constexpr uint32_t bitsFor(uint32_t n) {
    uint32_t bits = 0;
    while ((uint64_t{1} << bits) < n) {
        ++bits;
    }
    return bits;
}

// What the system lets hwloc do, from its support record: binding threads (the pools bind only when they can),
// reading where a thread ran, and binding memory to NUMA nodes by each policy hwloc knows.
struct Capabilities {
    bool setThreadCpubind = false;
    bool setThisprocCpubind = false;
    bool setThisthreadCpubind = false;
    bool getThreadCpubind = false;
    bool getThisthreadLastCpuLocation = false;
    // Memory binding: the strict bind policy, allocations bound at once, existing areas bound and their binding
    // read back, and the policies first touch, next touch, interleaving and migration.
    bool bindMembind = false;
    bool allocMembind = false;
    bool setAreaMembind = false;
    bool getAreaMembind = false;
    bool firsttouchMembind = false;
    bool nexttouchMembind = false;
    bool interleaveMembind = false;
    bool migrateMembind = false;
    // No detection: always false.
    bool reserved = false;
    // Set once the record has been filled from a support record.
    bool detected = false;
    // Whether the process's own binding can be read (processor selection falls back to it).
    bool getThisprocCpubind = false;
};

// The record of an hwloc support record.
Capabilities capabilitiesOf(const hwloc_topology_support& support);

// The processors a topology models and those the process may use, from the root's sets: the usable ones, every
// one (offline ones too) and those the process is allowed; unavailable when some modelled ones are not usable.
struct ModelledProcessors {
    Bitmap all;
    Bitmap allowed;
    bool unavailable;
};
ModelledProcessors modelledProcessors(const Bitmap& usable, const Bitmap& complete, const Bitmap& allowed,
                                      bool bindingReadable);

// One entry of a proximity row. The two flags belong to the worker pools, which may write them while other
// threads read the rows (through flag()); both are set when the row is built.
struct RowEntry {
    uint32_t position;
    uint32_t distance;  // 0 itself, 1 same parent, one more per level further up
    mutable std::array<uint8_t, 2> flags{1, 1};
    std::atomic_ref<uint8_t> flag(size_t which) const { return std::atomic_ref<uint8_t>(flags[which]); }
};

class Topology {
  public:
    struct Object {
        hwloc_obj* hw = nullptr;  // null for a node or core the model makes up
        uint32_t osIndex = 0;
        uint32_t logicalIndex = 0;
        uint32_t parent = 0;      // position at the level above
        uint32_t firstChild = 0;  // position at the level below
        uint32_t childCount = 0;
        uint32_t childPosition = 0;  // index among the parent's children
        Bitmap cpuset;               // processors below, by os index
    };
    // The objects of one depth below one object of a shallower depth: they stand in a row from first on.
    struct Group {
        uint32_t first = 0;
        uint32_t ancestor = 0;  // the shallower object's position
        uint32_t count = 0;
        uint32_t bits = 0;
        hwloc_obj* hw = nullptr;
    };
    // One depth of the model: its objects in tree order (each parent's children together), and its ancestor
    // tables, table k for the depth k + 1 levels up (depth 0 has one table of one group, the root).
    struct LevelTable {
        uint32_t depth = 0;
        int32_t type = -1;  // hwloc's object type of the level
        uint32_t bits = 0;
        std::vector<Object> objects;
        std::vector<std::vector<Group>> ancestors;
        size_t rowStart = 0;  // where the level's rows begin in the shared block
        uint32_t count() const { return static_cast<uint32_t>(objects.size()); }
    };

    // The machine this process runs on, every processor included. hwloc reads a made-up machine from the
    // HWLOC_SYNTHETIC environment variable instead, if it is set.
    static Topology& process();
    // The machine restricted to a set of processors (sessions).
    explicit Topology(const Bitmap& processors);
    // A made-up machine in hwloc's synthetic form, such as "numa:2 core:2 pu:2" (tests).
    explicit Topology(const char* synthetic);
    // A machine described in hwloc's XML form, with the support record the XML carries (tests).
    struct Xml {
        std::string_view text;
    };
    explicit Topology(Xml xml);
    Topology(const Topology&) = delete;
    Topology& operator=(const Topology&) = delete;
    ~Topology();

    // Depths: every level of the model (none when nothing was loaded), and the depth of each kind of level.
    uint32_t depthCount() const { return static_cast<uint32_t>(levels_.size()); }
    uint32_t depth(Level kind) const { return depths_[kind]; }
    const LevelTable& level(uint32_t depth) const { return levels_[depth]; }
    // Whether the levels carry proximity rows and ancestor tables.
    bool hasRows() const { return !rows_.empty(); }

    uint32_t count(uint32_t depth) const { return depth < depthCount() ? levels_[depth].count() : 0; }
    uint32_t count(Level kind) const { return count(depth(kind)); }
    const Object& object(uint32_t depth, uint32_t position) const { return levels_[depth].objects[position]; }
    const Object& object(Level kind, uint32_t position) const { return object(depth(kind), position); }
    const Object& object(const ObjectRef& ref) const { return object(static_cast<uint32_t>(ref.level), ref.index); }
    // A reference holds the depth of its object.
    ObjectRef ref(uint32_t depth, uint32_t position) const { return {this, static_cast<int32_t>(depth), position}; }
    ObjectRef ref(Level kind, uint32_t position) const { return ref(depth(kind), position); }
    // The root; an empty reference when nothing was loaded.
    ObjectRef root() const { return depthCount() != 0 ? ref(0u, 0) : ObjectRef{}; }
    // The objects of a depth below the objects of a shallower one (an ancestor table); empty without rows, for a
    // depth the model lacks and for an ancestor depth that is not shallower (but the root's own, at depth 0).
    std::span<const Group> groups(uint32_t depth, uint32_t ancestorDepth) const;
    // An object's proximity row; empty without rows.
    std::span<const RowEntry> row(uint32_t depth, uint32_t position) const;
    std::span<const RowEntry> row(Level kind, uint32_t position) const { return row(depth(kind), position); }
    // The row hwloc's object carries (its userdata), empty for an object the model leaves out.
    std::span<const RowEntry> row(const hwloc_obj* object) const;
    // The processor with that os index, or an empty reference.
    ObjectRef processorByOsIndex(uint32_t osIndex) const;
    const Bitmap& allProcessors() const { return all_; }
    const Bitmap& allowedProcessors() const { return allowed_; }
    // NUMA nodes by os index; the node of a machine without NUMA objects is 0.
    const Bitmap& allNodes() const { return nodes_; }
    // Processors of the given NUMA nodes.
    Bitmap processorsOfNodes(const Bitmap& nodes) const;
    Bitmap nodesOfProcessors(const Bitmap& processors) const;

    const Capabilities& capabilities() const { return capabilities_; }
    // More than one NUMA node with processors of this topology.
    bool multiNuma() const { return count(numaLevel) > 1; }
    // Threads can be bound: another thread or the calling one.
    bool canBindThreads() const { return capabilities_.setThreadCpubind || capabilities_.setThisthreadCpubind; }
    // Memory can be bound to nodes: by the thread's policy, at allocation or over an existing area.
    bool canBindMemory() const {
        return capabilities_.bindMembind || capabilities_.allocMembind || capabilities_.setAreaMembind;
    }
    // Some processors of the machine are not usable (offline): the root's processors differ from its complete
    // set. The worker pools then lay their queues out flat.
    bool processorsUnavailable() const { return processorsUnavailable_; }
    hwloc_topology* handle() const { return topology_.handle; }

  private:
    // Where hwloc takes the machine from: the system, a synthetic description or an XML text.
    struct Source {
        const char* synthetic = nullptr;
        std::string_view xml;
    };

    Topology();
    void load(const Source& source, const Bitmap* restriction);
    void build();
    void buildLevels(const std::vector<std::vector<hwloc_obj*>>& candidates, uint32_t numaAt);
    void buildAncestorTables();
    void buildRows();

    // Destroys the hwloc topology also when a constructor fails part-way.
    struct Handle {
        hwloc_topology* handle = nullptr;
        Handle() = default;
        Handle(const Handle&) = delete;
        Handle& operator=(const Handle&) = delete;
        ~Handle();
    };

    Handle topology_;
    std::vector<LevelTable> levels_;
    std::array<uint32_t, levelKinds> depths_{};
    // Every level's rows, level after level: n rows of n entries each.
    std::vector<RowEntry> rows_;
    Bitmap all_;
    Bitmap allowed_;
    Bitmap nodes_;
    Capabilities capabilities_;
    bool processorsUnavailable_ = false;
};

// Depths of a topology's model: the core level, and the NUMA node level. A model always has a node level (a
// machine that reports no node gets one); were it missing, the NUMA depth would be the deepest level hwloc orders
// above a node, or -1 when none is.
int32_t coreDepth(const Topology& topology);
int32_t numaDepth(const Topology& topology);

// The objects of hwloc's depth for a type that hold processors of the model: 0 when hwloc has no objects of the
// type, all ones when it has them at several depths (a type such as a group or a cache may repeat).
uint32_t objectCount(const Topology& topology, int32_t type);
constexpr uint32_t severalDepths = 0xFFFFFFFF;

// Counts of the process topology: its model's NUMA nodes, and hwloc's cores and processors (objectCount: a
// machine that reports no cores counts none, though its model has each processor stand for one). The per-node
// quotients divide by at least one node.
uint32_t numaNodeCount();
uint32_t coreCount();
uint32_t processorCount();
uint32_t coresPerNumaNode();
uint32_t processorsPerNumaNode();

}  // namespace quorvane::hardware
