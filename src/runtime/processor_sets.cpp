#include "runtime/processor_sets.h"

#include <hwloc.h>

#include <algorithm>

#include "platform/processors.h"

namespace quorvane::hardware {

Threads Threads::fromMask(const Topology& topology, std::span<const uint64_t> words) {
    Bitmap cpuset;
    const uint32_t processors = topology.count(processorLevel);
    for (uint32_t position = 0; position < processors && position / 64 < words.size(); ++position) {
        if ((words[position / 64] >> (position % 64)) & 1) {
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
    for (uint32_t position = 0; position < topology_->count(processorLevel); ++position) {
        if (cpuset_.isSet(topology_->object(processorLevel, position).osIndex) && n-- == 0) {
            return topology_->ref(processorLevel, position);
        }
    }
    return {};
}

Threads Threads::intersect(const Threads& other) const {
    Threads result = *this;
    result.cpuset_ &= other.cpuset_;
    return result;
}

uint32_t Threads::numaMask() const {
    return static_cast<uint32_t>(topology_->nodesOfProcessors(cpuset_).lowWord());
}

void Threads::toMask(Index index, std::span<uint64_t> words) const {
    std::fill(words.begin(), words.end(), 0);
    for (const ObjectRef& member : members()) {
        const uint32_t bit = index == Index::os ? topology_->object(member).osIndex : member.index;
        if (bit / 64 < words.size()) {
            words[bit / 64] |= uint64_t{1} << (bit % 64);
        }
    }
}

void Threads::removeRange(uint32_t first, uint32_t end) {
    const std::vector<ObjectRef> list = members();
    for (uint32_t position = first; position < std::min<size_t>(end, list.size()); ++position) {
        cpuset_.clear(topology_->object(list[position]).osIndex);
    }
}

NumaNodes::NumaNodes(const Topology& topology, uint64_t selection, bool complete)
    : nodeset_(topology.allNodes()),
      threads_(topology, complete ? topology.allProcessors() : topology.allowedProcessors()) {
    Bitmap processors = threads_.cpuset();
    const uint32_t groups = platform::processorGroupCount();
    if (selection == allNodes || (selection == 0 && groups == 1 && !topology.capabilities().getThisprocCpubind)) {
        return;
    }
    if (selection != 0) {
        nodeset_ = Bitmap::fromWord(selection & 0xFFFFFFFF);
        processors &= topology.processorsOfNodes(nodeset_);
    } else if (groups > 1) {
        std::vector<uint16_t> numbers;
        if (!platform::processGroupNumbers(numbers)) {
            return;
        }
        // On Windows a processor group stands for a NUMA node here.
        nodeset_ = Bitmap();
        for (const uint16_t group : numbers) {
            nodeset_.set(group % 32);
        }
        processors &= topology.processorsOfNodes(nodeset_);
    } else {
        Bitmap binding;
        if (hwloc_get_cpubind(topology.handle(), binding.get(), HWLOC_CPUBIND_PROCESS) != 0) {
            return;
        }
        nodeset_ = topology.nodesOfProcessors(binding);
        processors &= binding;
    }
    threads_ = Threads(topology, std::move(processors));
}

NumaNodes NumaNodes::fromThreads(const Threads& threads) {
    const Topology& topology = threads.topology();
    Bitmap nodes = topology.nodesOfProcessors(threads.cpuset());
    Bitmap processors = topology.processorsOfNodes(nodes);
    processors &= topology.allowedProcessors();
    return {std::move(nodes), Threads(topology, std::move(processors))};
}

ObjectRef NumaNodes::at(uint32_t n) const {
    const Topology& topology = threads_.topology();
    for (uint32_t position = 0; position < topology.count(numaLevel); ++position) {
        const Topology::Object& node = topology.object(numaLevel, position);
        if (nodeset_.isSet(node.osIndex) && node.cpuset.intersects(threads_.cpuset()) && n-- == 0) {
            return topology.ref(numaLevel, position);
        }
    }
    return {};
}

bool bindCurrentThread(const Threads& processors) {
    const Topology& topology = processors.topology();
    if (!topology.capabilities().setThisthreadCpubind || processors.empty()) {
        return false;
    }
    return hwloc_set_cpubind(topology.handle(), processors.cpuset().get(),
                             HWLOC_CPUBIND_THREAD | HWLOC_CPUBIND_STRICT) == 0;
}

void setIdealProcessor(const ObjectRef& processor) {
    if (!processor.valid()) {
        return;
    }
    const uint32_t osIndex = processor.topology->object(processor).osIndex;
    platform::setIdealProcessor(platform::currentNativeThread(), static_cast<uint16_t>(osIndex / 64),
                                static_cast<uint8_t>(osIndex % 64));
}

}  // namespace quorvane::hardware

namespace quorvane::memory {

Placement placementOf(const hardware::ObjectRef& processor, uint32_t level) {
    using hardware::Topology;
    Placement placement;
    placement.level = level;
    placement[Placement::processRoot] = Topology::process().root();
    if (processor.valid()) {
        const Topology& topology = *processor.topology;
        placement[Placement::topologyRoot] = topology.root();
        placement[Placement::numaNode] = topology.ancestor(processor, hardware::numaLevel);
        placement[Placement::core] = topology.ancestor(processor, hardware::coreLevel);
        placement[Placement::processor] = processor;
    }
    return placement;
}

}  // namespace quorvane::memory
