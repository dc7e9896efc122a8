// Sets of processors and of NUMA nodes over a topology: what a module, a session or a worker may use. Sets are
// plain values, used by one thread while built and read-only once shared.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "runtime/bitmap.h"
#include "runtime/placement.h"
#include "runtime/topology.h"

namespace quorvane::hardware {

// Thrown when a selection leaves no processor to work on.
class NoProcessorsError : public std::runtime_error {
  public:
    NoProcessorsError() : std::runtime_error("no processor selected") {}
};

// A member of a set found by its os index: the object, and its position among the set's members (-1 when the
// object is not in the set).
struct SetMember {
    ObjectRef object;
    int32_t position = -1;
};

// The position of an object among the objects of its level whose processors are all in a set (and that have
// processors), or -1 when its own are not all in it.
int32_t indexInSet(const Topology& topology, const Bitmap& set, const ObjectRef& object);
// The n-th object of a level whose processors are all in a set (and that has processors), or an empty reference.
ObjectRef nthObjectInSet(const Topology& topology, const Bitmap& set, Level level, uint32_t n);

// A set of processors (a cpuset by os index) of one topology.
class Threads {
  public:
    Threads(const Topology& topology, Bitmap cpuset) : topology_(&topology), cpuset_(std::move(cpuset)) {}
    // Every processor the process may run on.
    static Threads allowed(const Topology& topology) { return {topology, topology.allowedProcessors()}; }
    // Processors named by 64-bit mask words read as a plain bit array: bit i of word w is the processor at
    // position 64w + i of the topology.
    static Threads fromMask(const Topology& topology, std::span<const uint64_t> words);

    const Topology& topology() const { return *topology_; }
    const Bitmap& cpuset() const { return cpuset_; }
    uint32_t count() const { return cpuset_.weight(); }
    bool empty() const { return cpuset_.empty(); }
    // The low 32 bits of the set: processors 0 to 31 by os index.
    uint32_t firstWord() const { return static_cast<uint32_t>(cpuset_.lowWord()); }
    // The n-th member in topology order, or an empty reference.
    ObjectRef at(uint32_t n) const;
    // The processor with that os index, or an empty reference when the topology has none.
    SetMember findByOsIndex(uint32_t osIndex) const;
    // Members in topology order.
    std::vector<ObjectRef> members() const;
    Threads intersect(const Threads& other) const;
    // The NUMA nodes holding the members, as a bit mask of node os indexes (low 32 bits).
    uint32_t numaMask() const;
    enum class Index { os, position };
    // Writes the members as bits of mask words: bit (index mod 64) of word (index / 64).
    void toMask(Index index, std::span<uint64_t> words) const;
    // How removeRange counts: along the proximity row of the topology's first processor (the processors nearest
    // it first, whether members or not), or along the set's own members.
    enum class Order { row, set };
    // Drops the processors at positions first .. end-1 of that order.
    void removeRange(Order order, uint32_t first, uint32_t end);

  private:
    const Topology* topology_;
    Bitmap cpuset_;
};

// A set of NUMA nodes with the processors of those nodes that may be used.
class NumaNodes {
  public:
    static constexpr uint64_t allNodes = ~uint64_t{0};

    // The nodes a selection word names: 0 the nodes the process is bound to (or, over several processor groups,
    // the groups it may use taken as node numbers), all ones every node, else a mask of node os indexes in the
    // low 32 bits. complete takes every processor, not only the allowed ones.
    NumaNodes(const Topology& topology, uint64_t selection, bool complete = false);
    // The given nodes (none for null), with the processors of those nodes: every one, or the allowed ones.
    static NumaNodes fromNodeset(const Topology& topology, const Bitmap* nodeset, bool complete = false);
    // The nodes covering a set of processors, with every processor of those nodes, or the allowed ones.
    static NumaNodes fromThreads(const Threads& threads, bool complete = false);

    const Bitmap& nodeset() const { return nodeset_; }
    const Threads& threads() const { return threads_; }
    // 1 for an empty node set.
    uint32_t count() const { return nodeset_.empty() ? 1 : nodeset_.weight(); }
    // The low 32 bits of the node set: nodes 0 to 31 by os index.
    uint32_t firstWord() const { return static_cast<uint32_t>(nodeset_.lowWord()); }
    // The n-th node of the set that has processors of the set, or an empty reference.
    ObjectRef at(uint32_t n) const;
    // The node of the set with that os index; for an empty node set an empty reference at position 0.
    SetMember findByOsIndex(uint32_t osIndex) const;

  private:
    NumaNodes(Bitmap nodeset, Threads threads) : nodeset_(std::move(nodeset)), threads_(std::move(threads)) {}

    Bitmap nodeset_;
    Threads threads_;
};

// Every processor of the topology, usable or not.
Threads allThreads(const Topology& topology);
// The processors under an object: every one, or those the process may use.
Threads threadsOfObject(const ObjectRef& object, bool complete);
// Every NUMA node of the topology, with the processors the process may use.
NumaNodes numaNodesOf(const Topology& topology);

// Binds the calling thread to the processors; false when the system refused, which callers treat as no error.
bool bindCurrentThread(const Threads& processors);
// Tells the scheduler the calling thread prefers this processor (group os index / 64, number os index % 64).
void setIdealProcessor(const ObjectRef& processor);

}  // namespace quorvane::hardware
