#include "runtime/topology.h"

#include <hwloc.h>

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

namespace quorvane::hardware {

namespace {

// A processor of hwloc's tree with the node and core it is filed under.
struct Leaf {
    hwloc_obj_t processor;
    uint32_t node;
    hwloc_obj_t core;
};

bool holds(hwloc_const_cpuset_t cpuset, unsigned osIndex) {
    return cpuset != nullptr && hwloc_bitmap_isset(cpuset, osIndex) != 0;
}

}  // namespace

Capabilities capabilitiesOf(const hwloc_topology_support& support) {
    const hwloc_topology_cpubind_support& cpu = *support.cpubind;
    const hwloc_topology_membind_support& memory = *support.membind;
    Capabilities capabilities;
    capabilities.setThreadCpubind = cpu.set_thread_cpubind != 0;
    capabilities.setThisprocCpubind = cpu.set_thisproc_cpubind != 0;
    capabilities.setThisthreadCpubind = cpu.set_thisthread_cpubind != 0;
    capabilities.getThreadCpubind = cpu.get_thread_cpubind != 0;
    capabilities.getThisthreadLastCpuLocation = cpu.get_thisthread_last_cpu_location != 0;
    capabilities.bindMembind = memory.bind_membind != 0;
    capabilities.allocMembind = memory.alloc_membind != 0;
    capabilities.setAreaMembind = memory.set_area_membind != 0;
    capabilities.getAreaMembind = memory.get_area_membind != 0;
    capabilities.firsttouchMembind = memory.firsttouch_membind != 0;
    capabilities.nexttouchMembind = memory.nexttouch_membind != 0;
    capabilities.interleaveMembind = memory.interleave_membind != 0;
    capabilities.migrateMembind = memory.migrate_membind != 0;
    capabilities.detected = true;
    capabilities.getThisprocCpubind = cpu.get_thisproc_cpubind != 0;
    return capabilities;
}

ModelledProcessors modelledProcessors(const Bitmap& usable, const Bitmap& complete, const Bitmap& allowed,
                                      bool bindingReadable) {
    if (!bindingReadable) {
        // Where a thread's binding cannot be read, neither can what else the process may use: the machine is
        // what hwloc found usable, and the processors it left out are not modelled at all.
        return {usable, usable, false};
    }
    ModelledProcessors modelled{complete.empty() ? usable : complete, allowed, false};
    modelled.allowed &= modelled.all;
    if (modelled.allowed.empty()) {
        modelled.allowed = usable;
    }
    modelled.unavailable = !(modelled.all == usable);
    return modelled;
}

Topology::Topology() = default;

Topology::Topology(const Bitmap& processors) {
    load(nullptr, &processors);
    build();
}

Topology::Topology(const char* synthetic) {
    load(synthetic, nullptr);
    build();
}

Topology::~Topology() = default;

Topology::Handle::~Handle() {
    if (handle != nullptr) {
        hwloc_topology_destroy(handle);
    }
}

Topology& Topology::process() {
    // Built once, whichever thread comes first, and kept to the end: objects freed by other statics at exit may
    // still read it.
    static Topology* const machine = [] {
        auto topology = std::unique_ptr<Topology>(new Topology());
        topology->load(nullptr, nullptr);
        topology->build();
        return topology.release();
    }();
    return *machine;
}

void Topology::load(const char* synthetic, const Bitmap* restriction) {
    hwloc_topology_t loading = nullptr;
    if (hwloc_topology_init(&loading) != 0) {
        throw std::bad_alloc();
    }
    topology_.handle = loading;
    hwloc_topology_t hw = loading;
    hwloc_topology_set_flags(hw, HWLOC_TOPOLOGY_FLAG_INCLUDE_DISALLOWED);
    if (synthetic != nullptr && hwloc_topology_set_synthetic(hw, synthetic) != 0) {
        throw std::bad_alloc();
    }
    if (hwloc_topology_load(hw) != 0) {
        throw std::bad_alloc();
    }
    if (restriction != nullptr && !restriction->empty() &&
        hwloc_topology_restrict(hw, restriction->get(), HWLOC_RESTRICT_FLAG_REMOVE_CPULESS) != 0) {
        throw std::bad_alloc();
    }
    const hwloc_topology_support* support = hwloc_topology_get_support(hw);
    capabilities_ = capabilitiesOf(*support);
    const hwloc_obj_t root = hwloc_get_root_obj(hw);
    ModelledProcessors modelled = modelledProcessors(Bitmap(root->cpuset), Bitmap(root->complete_cpuset),
                                                     Bitmap(hwloc_topology_get_allowed_cpuset(hw)),
                                                     support->cpubind->get_thisthread_cpubind != 0);
    all_ = std::move(modelled.all);
    allowed_ = std::move(modelled.allowed);
    processorsUnavailable_ = modelled.unavailable;
}

void Topology::build() {
    hwloc_topology_t hw = handle();
    const int nodeCount = hwloc_get_nbobjs_by_type(hw, HWLOC_OBJ_NUMANODE);
    std::vector<hwloc_obj_t> nodes;
    for (int i = 0; i < nodeCount; ++i) {
        const hwloc_obj_t node = hwloc_get_obj_by_type(hw, HWLOC_OBJ_NUMANODE, i);
        if (node->cpuset != nullptr && !hwloc_bitmap_iszero(node->cpuset)) {
            nodes.push_back(node);
        }
    }

    std::vector<Leaf> leaves;
    const int processorTotal = hwloc_get_nbobjs_by_type(hw, HWLOC_OBJ_PU);
    for (int i = 0; i < processorTotal; ++i) {
        const hwloc_obj_t processor = hwloc_get_obj_by_type(hw, HWLOC_OBJ_PU, i);
        if (!all_.isSet(processor->os_index)) {
            continue;
        }
        uint32_t node = 0;
        for (uint32_t n = 0; n < nodes.size(); ++n) {
            if (holds(nodes[n]->cpuset, processor->os_index)) {
                node = n;
                break;
            }
        }
        const hwloc_obj_t core = hwloc_get_ancestor_obj_by_type(hw, HWLOC_OBJ_CORE, processor);
        leaves.push_back({processor, node, core != nullptr ? core : processor});
    }

    Object machine;
    machine.cpuset = all_;
    machine.childCount = nodes.empty() ? 1 : static_cast<uint32_t>(nodes.size());
    levels_[machineLevel].push_back(std::move(machine));

    // Nodes, then their cores in order of first appearance, then each core's processors: every object's
    // children are contiguous at the level below.
    for (uint32_t node = 0; node < levels_[machineLevel][0].childCount; ++node) {
        Object nodeObject;
        nodeObject.osIndex = nodes.empty() ? 0 : nodes[node]->os_index;
        nodeObject.logicalIndex = node;
        nodeObject.childPosition = node;
        nodeObject.firstChild = count(coreLevel);
        std::vector<hwloc_obj_t> cores;
        for (const Leaf& leaf : leaves) {
            if (leaf.node == node && std::find(cores.begin(), cores.end(), leaf.core) == cores.end()) {
                cores.push_back(leaf.core);
            }
        }
        for (const hwloc_obj_t core : cores) {
            Object coreObject;
            coreObject.osIndex = core->os_index;
            coreObject.logicalIndex = count(coreLevel);
            coreObject.parent = count(numaLevel);
            coreObject.childPosition = count(coreLevel) - nodeObject.firstChild;
            coreObject.firstChild = count(processorLevel);
            for (const Leaf& leaf : leaves) {
                if (leaf.node == node && leaf.core == core) {
                    Object processorObject;
                    processorObject.osIndex = leaf.processor->os_index;
                    processorObject.logicalIndex = leaf.processor->logical_index;
                    processorObject.parent = count(coreLevel);
                    processorObject.childPosition = coreObject.childCount++;
                    processorObject.cpuset.set(leaf.processor->os_index);
                    coreObject.cpuset.set(leaf.processor->os_index);
                    nodeObject.cpuset.set(leaf.processor->os_index);
                    levels_[processorLevel].push_back(std::move(processorObject));
                }
            }
            levels_[coreLevel].push_back(std::move(coreObject));
        }
        nodeObject.childCount = count(coreLevel) - nodeObject.firstChild;
        nodes_.set(nodeObject.osIndex);
        levels_[numaLevel].push_back(std::move(nodeObject));
    }
    buildRows();
}

void Topology::buildRows() {
    rows_[machineLevel] = {{0, 0}};
    for (int32_t level = numaLevel; level < levelCount; ++level) {
        const std::vector<Object>& above = levels_[level - 1];
        const uint32_t n = count(static_cast<Level>(level));
        std::vector<Neighbour>& rows = rows_[level];
        rows.reserve(size_t{n} * n);
        for (uint32_t j = 0; j < n; ++j) {
            const Object& self = levels_[level][j];
            // Walk the parent's row; each object above contributes its children, rotated to start at the same
            // child position as this object, so nearer subtrees come first and load spreads evenly.
            for (const Neighbour& entry : row(static_cast<Level>(level - 1), self.parent)) {
                const Object& group = above[entry.position];
                for (uint32_t u = 0; u < group.childCount; ++u) {
                    const uint32_t child = group.firstChild + (self.childPosition + u) % group.childCount;
                    rows.push_back({child, child == j ? 0 : entry.distance + 1});
                }
            }
        }
    }
}

std::span<const Topology::Neighbour> Topology::row(Level level, uint32_t position) const {
    const size_t n = count(level);
    return std::span(rows_[level]).subspan(position * n, n);
}

ObjectRef Topology::ancestor(const ObjectRef& ref, Level level) const {
    ObjectRef current = ref;
    while (current.valid() && current.level > level) {
        current = {this, current.level - 1, object(current).parent};
    }
    return current;
}

ObjectRef Topology::processorByOsIndex(uint32_t osIndex) const {
    for (uint32_t position = 0; position < count(processorLevel); ++position) {
        if (levels_[processorLevel][position].osIndex == osIndex) {
            return ref(processorLevel, position);
        }
    }
    return {};
}

Bitmap Topology::processorsOfNodes(const Bitmap& nodes) const {
    Bitmap processors;
    for (const Object& node : levels_[numaLevel]) {
        if (nodes.isSet(node.osIndex)) {
            processors |= node.cpuset;
        }
    }
    return processors;
}

Bitmap Topology::nodesOfProcessors(const Bitmap& processors) const {
    Bitmap nodes;
    for (const Object& node : levels_[numaLevel]) {
        if (node.cpuset.intersects(processors)) {
            nodes.set(node.osIndex);
        }
    }
    return nodes;
}

uint32_t numaNodeCount() {
    static const uint32_t count = Topology::process().count(numaLevel);
    return count;
}

uint32_t coreCount() {
    static const uint32_t count = Topology::process().count(coreLevel);
    return count;
}

uint32_t processorCount() {
    static const uint32_t count = Topology::process().count(processorLevel);
    return count;
}

// The machine model always has at least one node.
uint32_t coresPerNumaNode() {
    return coreCount() / numaNodeCount();
}

uint32_t processorsPerNumaNode() {
    return processorCount() / numaNodeCount();
}

}  // namespace quorvane::hardware
