// The machine model: loaded once per process from hwloc (and once per session, restricted to the session's
// processors), then copied into a table of four levels (machine, NUMA nodes, cores, processors) with, for each
// object, its proximity row: every object of its level, nearest first. The pools walk the rows to place and wake
// work. hwloc reports NUMA nodes as memory children rather than ancestors, so each processor is given the node
// whose cpuset holds it; a machine that reports no node gets one, and a processor without a core is its own core.
//
// A topology is built once and read-only afterwards; any thread may read it. Sets and references refer to a
// topology without owning it and must not outlive it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "runtime/bitmap.h"
#include "runtime/placement.h"

struct hwloc_topology;
struct hwloc_topology_support;

namespace quorvane::hardware {

enum Level : int32_t { machineLevel = 0, numaLevel = 1, coreLevel = 2, processorLevel = 3, levelCount = 4 };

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

class Topology {
  public:
    struct Object {
        uint32_t osIndex = 0;
        uint32_t logicalIndex = 0;
        uint32_t parent = 0;      // position at the level above
        uint32_t firstChild = 0;  // position at the level below
        uint32_t childCount = 0;
        uint32_t childPosition = 0;  // index among the parent's children
        Bitmap cpuset;               // processors below, by os index
    };
    // One entry of a proximity row.
    struct Neighbour {
        uint32_t position;
        uint32_t distance;  // 0 itself, 1 same parent, one more per level further up
    };

    // The machine this process runs on, every processor included.
    static Topology& process();
    // The machine restricted to a set of processors (sessions).
    explicit Topology(const Bitmap& processors);
    // A made-up machine in hwloc's synthetic form, such as "numa:2 core:2 pu:2" (tests).
    explicit Topology(const char* synthetic);
    Topology(const Topology&) = delete;
    Topology& operator=(const Topology&) = delete;
    ~Topology();

    uint32_t count(Level level) const { return static_cast<uint32_t>(levels_[level].size()); }
    const Object& object(Level level, uint32_t position) const { return levels_[level][position]; }
    const Object& object(const ObjectRef& ref) const { return levels_[ref.level][ref.index]; }
    ObjectRef ref(Level level, uint32_t position) const { return {this, level, position}; }
    ObjectRef root() const { return ref(machineLevel, 0); }
    // The object at a higher level that holds an object.
    ObjectRef ancestor(const ObjectRef& ref, Level level) const;
    std::span<const Neighbour> row(Level level, uint32_t position) const;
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
    Topology();
    void load(const char* synthetic, const Bitmap* restriction);
    void build();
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
    std::array<std::vector<Object>, levelCount> levels_;
    std::array<std::vector<Neighbour>, levelCount> rows_;
    Bitmap all_;
    Bitmap allowed_;
    Bitmap nodes_;
    Capabilities capabilities_;
    bool processorsUnavailable_ = false;
};

// Counts of the process topology.
uint32_t numaNodeCount();
uint32_t coreCount();
uint32_t processorCount();
uint32_t coresPerNumaNode();
uint32_t processorsPerNumaNode();

}  // namespace quorvane::hardware
