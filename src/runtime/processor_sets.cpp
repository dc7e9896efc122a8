/*
 * Turns processor masks, node selections and the process binding into sets over a topology, and
 * turns set members back into object references. Sets are stored as bitmaps of os indexes, while
 * ObjectRef and mask words may count by topology position, so much of the work is translating
 * between the two. NumaNodes builds on Threads: choosing nodes also yields the processors that may
 * be used on them. Placements are derived here too, by walking up from one processor.
 */
#include "runtime/processor_sets.h"

#include <hwloc.h>

#include <algorithm>

#include "platform/processors.h"

namespace quorvane::hardware {

// Counts the qualifying objects that come before this one. With set {2,3,4} and cores {0,1},
// {2,3}, {4,5}, the second core gives 0 and the third gives -1, because processor 5 is outside the
// set.
int32_t indexInSet(const Topology& topology, const Bitmap& set, const ObjectRef& object) {
    const auto inSet = [&](const Topology::Object& candidate) {
        return !candidate.cpuset.empty() && candidate.cpuset.includedIn(set);
    };
    if (!inSet(topology.object(object))) {
        return -1;
    }
    int32_t position = 0;
    for (uint32_t before = 0; before < object.index; ++before) {
        position += inSet(topology.object(static_cast<uint32_t>(object.level), before)) ? 1 : 0;
    }
    return position;
}

// The inverse of indexInSet, with the same test for belonging.
ObjectRef nthObjectInSet(const Topology& topology, const Bitmap& set, Level level, uint32_t n) {
    for (uint32_t position = 0; position < topology.count(level); ++position) {
        const Topology::Object& candidate = topology.object(level, position);
        // The decrement comes last in the condition, so n goes down only for objects that qualify.
        if (!candidate.cpuset.empty() && candidate.cpuset.includedIn(set) && n-- == 0) {
            return topology.ref(level, position);
        }
    }
    return {};
}

Threads Threads::fromMask(const Topology& topology, std::span<const uint64_t> words) {
    Bitmap cpuset;
    const uint32_t processors = topology.count(processorLevel);
    // Stops at whichever runs out first, so a short mask leaves later processors out and bits past
    // the last processor are ignored.
    for (uint32_t position = 0; position < processors && position / 64 < words.size(); ++position) {
        if ((words[position / 64] >> (position % 64)) & 1) {
            // The mask counts positions but the set holds os indexes: bit 1 of word 1 is position
            // 65, stored under whatever os index that processor has.
            cpuset.set(topology.object(processorLevel, position).osIndex);
        }
    }
    return {topology, std::move(cpuset)};
}

std::vector<ObjectRef> Threads::members() const {
    std::vector<ObjectRef> result;
    for (uint32_t position = 0; position < topology_->count(processorLevel); ++position) {
        if (cpuset_.isSet(topology_->object(processorLevel, position).osIndex)) {
            result.push_back(topology_->ref(processorLevel, position));
        }
    }
    return result;
}

ObjectRef Threads::at(uint32_t n) const {
    return nthObjectInSet(*topology_, cpuset_, processorLevel, n);
}

// A processor that exists but is not a member is still returned, with position -1; only an os
// index the topology lacks gives an empty reference.
SetMember Threads::findByOsIndex(uint32_t osIndex) const {
    const ObjectRef processor = topology_->processorByOsIndex(osIndex);
    return {processor, processor.valid() ? indexInSet(*topology_, cpuset_, processor) : -1};
}

// The result keeps this set's topology and compares bare os indexes, so both sets should describe
// the same topology.
Threads Threads::intersect(const Threads& other) const {
    Threads result = *this;
    result.cpuset_ &= other.cpuset_;
    return result;
}

uint32_t Threads::numaMask() const {
    return static_cast<uint32_t>(topology_->nodesOfProcessors(cpuset_).lowWord());
}

void Threads::toMask(Index index, std::span<uint64_t> words) const {
    // Clearing first lets the caller pass a used buffer; members whose bit lies past its end are
    // dropped.
    std::fill(words.begin(), words.end(), 0);
    for (const ObjectRef& member : members()) {
        const uint32_t bit = index == Index::os ? member.osIndex() : member.index;
        if (bit / 64 < words.size()) {
            words[bit / 64] |= uint64_t{1} << (bit % 64);
        }
    }
}

void Threads::removeRange(Order order, uint32_t first, uint32_t end) {
    if (order == Order::row) {
        // Row entries count whether or not they are members, so a range of four may remove fewer
        // than four. Without proximity rows nothing is removed.
        const std::span<const RowEntry> row = topology_->row(processorLevel, 0);
        for (uint32_t entry = first; entry < std::min<size_t>(end, row.size()); ++entry) {
            cpuset_.clear(topology_->object(processorLevel, row[entry].position).osIndex);
        }
        return;
    }
    // The list is taken before anything is cleared, so positions do not shift during the loop:
    // from members 1, 3, 5, 7 the range 1 to 3 drops 3 and 5.
    const std::vector<ObjectRef> list = members();
    for (uint32_t position = first; position < std::min<size_t>(end, list.size()); ++position) {
        cpuset_.clear(list[position].osIndex());
    }
}

// Starts from every node and narrows by selection, then by the process binding. The binding
// narrows only the processors in that last step, so the node set may still name nodes with no
// processor left in threads_.
NumaNodes::NumaNodes(const Topology& topology, uint64_t selection, bool complete)
    : nodeset_(topology.allNodes()),
      threads_(topology, complete ? topology.allProcessors() : topology.allowedProcessors()) {
    Bitmap processors = threads_.cpuset();
    const uint32_t groups = platform::processorGroupCount();
    const bool bindingReadable = groups == 1 && topology.capabilities().getThisprocCpubind;
    Bitmap binding;
    if (bindingReadable && hwloc_get_cpubind(topology.handle(), binding.get(), HWLOC_CPUBIND_PROCESS) != 0) {
        // A failed query is treated like no binding: an empty bitmap, which the steps below pass
        // over.
        binding = Bitmap();
    }
    if (selection == 0) {
        if (groups > 1) {
            std::vector<uint16_t> numbers;
            if (!platform::processGroupNumbers(numbers)) {
                // Leaves the initial values in place: every node, with the processors chosen in
                // the initializer.
                return;
            }
            // On Windows a processor group stands for a NUMA node here.
            nodeset_ = Bitmap();
            for (const uint16_t group : numbers) {
                // Group numbers wrap into the low 32 bits, so group 33 selects node 1.
                nodeset_.set(group % 32);
            }
            processors &= topology.processorsOfNodes(nodeset_);
        } else if (!binding.empty()) {
            nodeset_ = topology.nodesOfProcessors(binding);
        }
    } else if (selection != allNodes) {
        // Selection 5 names the nodes with os indexes 0 and 2; the high half is ignored unless the
        // whole word is allNodes.
        nodeset_ = Bitmap::fromWord(selection & 0xFFFFFFFF);
        processors &= topology.processorsOfNodes(nodeset_);
    }
    // A host that holds its process to some processors (an affinity mask, taskset) keeps our threads there too,
    // whichever nodes were asked for; a selection the binding does not meet keeps the nodes' processors.
    Bitmap bound = processors;
    // Worked on a copy so that processors survives a disjoint binding: 0-7 with binding 4-11
    // becomes 4-7, but with binding 8-9 it stays 0-7.
    bound &= binding;
    if (!bound.empty()) {
        processors = std::move(bound);
    }
    threads_ = Threads(topology, std::move(processors));
}

NumaNodes NumaNodes::fromNodeset(const Topology& topology, const Bitmap* nodeset, bool complete) {
    Bitmap nodes = nodeset != nullptr ? *nodeset : Bitmap();
    Bitmap processors = topology.processorsOfNodes(nodes);
    processors &= complete ? topology.allProcessors() : topology.allowedProcessors();
    return {std::move(nodes), Threads(topology, std::move(processors))};
}

// Widens the set: one processor of a node brings in that node's other processors as well.
NumaNodes NumaNodes::fromThreads(const Threads& threads, bool complete) {
    const Bitmap nodes = threads.topology().nodesOfProcessors(threads.cpuset());
    return fromNodeset(threads.topology(), &nodes, complete);
}

ObjectRef NumaNodes::at(uint32_t n) const {
    const Topology& topology = threads_.topology();
    for (uint32_t position = 0; position < topology.count(numaLevel); ++position) {
        const Topology::Object& node = topology.object(numaLevel, position);
        // One usable processor is enough for a node to count here, unlike nthObjectInSet, which
        // wants all of them in the set. Nodes of the set without a usable processor are skipped,
        // so n may run out before count() does.
        if (nodeset_.isSet(node.osIndex) && node.cpuset.intersects(threads_.cpuset()) && n-- == 0) {
            return topology.ref(numaLevel, position);
        }
    }
    return {};
}

SetMember NumaNodes::findByOsIndex(uint32_t osIndex) const {
    if (nodeset_.empty()) {
        // Position 0 matches count(), which reports 1 for an empty node set.
        return {{}, 0};
    }
    const Topology& topology = threads_.topology();
    int32_t position = 0;
    for (uint32_t node = 0; node < topology.count(numaLevel); ++node) {
        const Topology::Object& object = topology.object(numaLevel, node);
        if (object.osIndex == osIndex) {
            // A node outside the set is returned with position -1. The position counts every
            // earlier node of the set, including those that at() skips for lack of usable
            // processors.
            return {topology.ref(numaLevel, node), nodeset_.isSet(osIndex) ? position : -1};
        }
        position += nodeset_.isSet(object.osIndex) ? 1 : 0;
    }
    return {};
}

Threads allThreads(const Topology& topology) {
    return {topology, topology.allProcessors()};
}

// The object must be a valid reference, since its topology is dereferenced at once.
Threads threadsOfObject(const ObjectRef& object, bool complete) {
    const Topology& topology = *object.topology;
    Bitmap processors = topology.object(object).cpuset;
    if (!complete) {
        processors &= topology.allowedProcessors();
    }
    return {topology, std::move(processors)};
}

// Does not consult the process binding, unlike the constructor that takes a selection.
NumaNodes numaNodesOf(const Topology& topology) {
    return NumaNodes::fromNodeset(topology, &topology.allNodes(), false);
}

bool bindCurrentThread(const Threads& processors) {
    const Topology& topology = processors.topology();
    if (!topology.capabilities().setThisthreadCpubind || processors.empty()) {
        return false;
    }
    // The thread flag limits the binding to the caller; other threads of the process keep theirs.
    return hwloc_set_cpubind(topology.handle(), processors.cpuset().get(),
                             HWLOC_CPUBIND_THREAD | HWLOC_CPUBIND_STRICT) == 0;
}

void setIdealProcessor(const ObjectRef& processor) {
    if (!processor.valid()) {
        return;
    }
    const uint32_t osIndex = processor.osIndex();
    // Os index 70 becomes group 1, number 6.
    platform::setIdealProcessor(platform::currentNativeThread(), static_cast<uint16_t>(osIndex / 64),
                                static_cast<uint8_t>(osIndex % 64));
}

}  // namespace quorvane::hardware

namespace quorvane::memory {

// An invalid processor yields a placement with only the process root filled in; the other entries
// stay empty.
Placement Placement::fromProcessor(const hardware::ObjectRef& processor, uint32_t level) {
    using hardware::Topology;
    Placement placement;
    placement.level = level;
    // The process topology's root, even when the processor belongs to another topology.
    placement[Placement::processRoot] = Topology::process().root();
    if (processor.valid()) {
        const Topology& topology = *processor.topology;
        placement[Placement::topologyRoot] = processor.top();
        // The depths come from the processor's own topology: a session's model may hold levels the machine's
        // does not, so depths cached from another topology could name the wrong ancestor.
        if (const int32_t numa = hardware::numaDepth(topology); numa >= 0) {
            placement[Placement::numaNode] = processor.ancestorAtDepth(static_cast<uint32_t>(numa));
        }
        placement[Placement::core] = processor.ancestorAtDepth(static_cast<uint32_t>(hardware::coreDepth(topology)));
        placement[Placement::processor] = processor;
    }
    return placement;
}

}  // namespace quorvane::memory
