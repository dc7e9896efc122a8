#include "runtime/topology.h"

#include <hwloc.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace quorvane::hardware {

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
    if (processors.empty()) {
        return;
    }
    load({}, &processors);
    build();
}

Topology::Topology(const char* synthetic) {
    load({.synthetic = synthetic}, nullptr);
    build();
}

Topology::Topology(Xml xml) {
    load({.xml = xml.text}, nullptr);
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
        topology->load({}, nullptr);
        topology->build();
        return topology.release();
    }();
    return *machine;
}

void Topology::load(const Source& source, const Bitmap* restriction) {
    hwloc_topology_t loading = nullptr;
    if (hwloc_topology_init(&loading) != 0) {
        throw std::bad_alloc();
    }
    topology_.handle = loading;
    hwloc_topology_t hw = loading;
    // An XML machine keeps the support record it was written with, so that tests can describe what hwloc could
    // not discover.
    hwloc_topology_set_flags(
        hw, HWLOC_TOPOLOGY_FLAG_INCLUDE_DISALLOWED | (source.xml.empty() ? 0 : HWLOC_TOPOLOGY_FLAG_IMPORT_SUPPORT));
#if defined(__linux__) && HWLOC_API_VERSION >= 0x00020100
    // On Linux the kernel's processor and cache tables describe the live machine completely; hwloc's x86 component
    // would only read the same again through CPUID on every processor, and under a hypervisor, where each CPUID
    // traps, that was more than half of the time the first decoder of a process takes to load the topology.
    if (source.synthetic == nullptr && source.xml.empty()) {
        hwloc_topology_set_components(hw, HWLOC_TOPOLOGY_COMPONENTS_FLAG_BLACKLIST, "x86");
    }
#endif
    if (source.synthetic != nullptr && hwloc_topology_set_synthetic(hw, source.synthetic) != 0) {
        throw std::bad_alloc();
    }
    if (!source.xml.empty() &&
        hwloc_topology_set_xmlbuffer(hw, source.xml.data(), static_cast<int>(source.xml.size())) != 0) {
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

namespace {

// hwloc gives a node the processors of the object it hangs from, so a node of memory alone (an expander or a
// package's high-bandwidth memory) looks like the node of every processor near it. A processor's own node is the
// nearest one: the node with the fewest processors that holds it, the first in hwloc's order among nodes of the
// same processors. Only nodes that some processor calls its own are nodes of the model; no thread of ours runs
// on the others, and a node holding processors that nearer nodes hold would break the tree.
std::vector<hwloc_obj_t> ownNodes(const std::vector<hwloc_obj_t>& nodes, const std::vector<hwloc_obj_t>& processors) {
    std::vector<bool> own(nodes.size(), false);
    for (const hwloc_obj_t processor : processors) {
        size_t nearest = nodes.size();
        for (size_t at = 0; at < nodes.size(); ++at) {
            if (hwloc_bitmap_isincluded(processor->cpuset, nodes[at]->cpuset) != 0 &&
                (nearest == nodes.size() ||
                 hwloc_bitmap_weight(nodes[at]->cpuset) < hwloc_bitmap_weight(nodes[nearest]->cpuset))) {
                nearest = at;
            }
        }
        if (nearest != nodes.size()) {
            own[nearest] = true;
        }
    }
    std::vector<hwloc_obj_t> kept;
    for (size_t at = 0; at < nodes.size(); ++at) {
        if (own[at]) {
            kept.push_back(nodes[at]);
        }
    }
    return kept;
}

}  // namespace

void Topology::build() {
    hwloc_topology_t hw = handle();
    // The objects of a depth that hold modelled processors, in hwloc's order.
    const auto objectsOf = [&](int depth) {
        std::vector<hwloc_obj_t> objects;
        for (hwloc_obj_t object = hwloc_get_obj_by_depth(hw, depth, 0); object != nullptr;
             object = object->next_cousin) {
            if (object->cpuset != nullptr && hwloc_bitmap_intersects(object->cpuset, all_.get())) {
                objects.push_back(object);
            }
        }
        return objects;
    };
    const auto unionOf = [&](const std::vector<hwloc_obj_t>& objects) {
        Bitmap covered;
        for (const hwloc_obj_t object : objects) {
            covered |= Bitmap(object->cpuset);
        }
        covered &= all_;
        return covered;
    };
    // The processors hwloc has objects for (offline ones have none).
    const int puDepth = hwloc_get_type_depth(hw, HWLOC_OBJ_PU);
    const Bitmap processors = unionOf(objectsOf(puDepth));
    const auto covers = [&](const std::vector<hwloc_obj_t>& objects) { return unionOf(objects) == processors; };
    // Each object of a level lies inside one object of another (inner deeper than outer).
    const auto nests = [&](const std::vector<hwloc_obj_t>& inner, const std::vector<hwloc_obj_t>& outer) {
        return std::all_of(inner.begin(), inner.end(), [&](hwloc_obj_t a) {
            return std::any_of(outer.begin(), outer.end(),
                               [&](hwloc_obj_t b) { return hwloc_bitmap_isincluded(a->cpuset, b->cpuset) != 0; });
        });
    };

    std::vector<std::vector<hwloc_obj_t>> candidates;
    for (int depth = 0; depth <= puDepth; ++depth) {
        std::vector<hwloc_obj_t> objects = objectsOf(depth);
        // The machine and the processors always; a level between them only when it covers every processor.
        if (depth == 0 || depth == puDepth || (!objects.empty() && covers(objects))) {
            candidates.push_back(std::move(objects));
        }
    }
    std::vector<hwloc_obj_t> nodes = ownNodes(objectsOf(HWLOC_TYPE_DEPTH_NUMANODE), objectsOf(puDepth));
    if (!covers(nodes)) {
        nodes.clear();  // the model then makes one node of the whole machine
    }
    // The nodes go below the deepest level whose objects each hold a whole node. Groups that only repeat the
    // nodes (hwloc makes them to hold each node), and deeper levels whose objects straddle nodes, are left out.
    uint32_t numaAt = 1;
    if (!nodes.empty()) {
        for (size_t at = candidates.size() - 2; at >= 1; --at) {
            const std::vector<hwloc_obj_t>& objects = candidates[at];
            if (objects.front()->type == HWLOC_OBJ_GROUP && objects.size() == nodes.size() && nests(objects, nodes)) {
                candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(at));
            }
        }
        for (uint32_t at = 1; at + 1 < candidates.size() && nests(nodes, candidates[at]); ++at) {
            numaAt = at + 1;
        }
        for (size_t at = candidates.size() - 2; at >= numaAt; --at) {
            if (!nests(candidates[at], nodes)) {
                candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(at));
            }
        }
    }
    candidates.insert(candidates.begin() + numaAt, std::move(nodes));
    buildLevels(candidates, numaAt);
    // Without hwloc's word that it found the processors, their neighbourhoods are not to be trusted: the model
    // keeps its counts and objects, and goes no further.
    if (hwloc_topology_get_support(hw)->discovery->pu != 0) {
        buildAncestorTables();
        buildRows();
    }
}

void Topology::buildLevels(const std::vector<std::vector<hwloc_obj_t>>& candidates, uint32_t numaAt) {
    // A machine without cores: each processor stands for its own core, on a level just above the processors.
    std::vector<std::vector<hwloc_obj_t>> chosen = candidates;
    const auto isCore = [](const std::vector<hwloc_obj_t>& objects) {
        return !objects.empty() && objects.front()->type == HWLOC_OBJ_CORE;
    };
    const bool madeUpCores = std::none_of(chosen.begin(), chosen.end(), isCore);
    if (madeUpCores) {
        chosen.insert(chosen.end() - 1, chosen.back());
    }
    const auto depths = static_cast<uint32_t>(chosen.size());
    depths_[machineLevel] = 0;
    depths_[numaLevel] = numaAt;
    depths_[coreLevel] = depths - 2;
    depths_[processorLevel] = depths - 1;
    for (uint32_t depth = 0; depth < depths; ++depth) {
        if (isCore(chosen[depth])) {
            depths_[coreLevel] = depth;
        }
    }

    levels_.resize(depths);
    for (uint32_t depth = 0; depth < depths; ++depth) {
        LevelTable& level = levels_[depth];
        level.depth = depth;
        if (depth == 0) {
            Object root;
            root.hw = hwloc_get_root_obj(handle());
            root.cpuset = all_;
            level.type = HWLOC_OBJ_MACHINE;
            level.objects.push_back(std::move(root));
            continue;
        }
        LevelTable& above = levels_[depth - 1];
        if (chosen[depth].empty()) {
            // The node of a machine that reports none holds everything.
            Object node;
            node.cpuset = all_;
            above.objects[0].childCount = 1;
            level.type = HWLOC_OBJ_NUMANODE;
            level.objects.push_back(std::move(node));
            continue;
        }
        level.type = madeUpCores && depth == depths_[coreLevel] ? HWLOC_OBJ_CORE : chosen[depth].front()->type;
        // Parent by parent, each parent's children in hwloc's order; every object lies in exactly one parent.
        const std::vector<hwloc_obj_t>& members = chosen[depth];
        std::vector<Bitmap> cpusets;
        cpusets.reserve(members.size());
        for (const hwloc_obj_t candidate : members) {
            cpusets.emplace_back(candidate->cpuset) &= all_;
        }
        std::vector<bool> placed(members.size(), false);
        for (uint32_t parent = 0; parent < above.count(); ++parent) {
            Object& owner = above.objects[parent];
            owner.firstChild = level.count();
            for (size_t i = 0; i < members.size(); ++i) {
                if (placed[i] || !cpusets[i].includedIn(owner.cpuset)) {
                    continue;
                }
                placed[i] = true;
                Object object;
                object.hw = members[i];
                object.osIndex = members[i]->os_index;
                object.logicalIndex = members[i]->logical_index;
                object.parent = parent;
                object.childPosition = owner.childCount++;
                object.cpuset = std::move(cpusets[i]);
                level.objects.push_back(std::move(object));
            }
        }
    }
    for (LevelTable& level : levels_) {
        level.bits = bitsFor(level.count());
    }
    for (const Object& node : levels_[numaAt].objects) {
        nodes_.set(node.osIndex);
    }
}

void Topology::buildAncestorTables() {
    for (LevelTable& level : levels_) {
        if (level.depth == 0) {
            level.ancestors.push_back({Group{0, 0, 1, 0, nullptr}});
            continue;
        }
        for (uint32_t k = 0; k < level.depth; ++k) {
            const LevelTable& outer = levels_[level.depth - 1 - k];
            std::vector<Group> table;
            table.reserve(outer.count());
            uint32_t first = 0;
            for (uint32_t i = 0; i < outer.count(); ++i) {
                const Object& ancestor = outer.objects[i];
                const auto count = static_cast<uint32_t>(
                    std::count_if(level.objects.begin(), level.objects.end(),
                                  [&](const Object& object) { return object.cpuset.includedIn(ancestor.cpuset); }));
                table.push_back({first, i, count, bitsFor(count), ancestor.hw});
                first += count;
            }
            level.ancestors.push_back(std::move(table));
        }
    }
}

void Topology::buildRows() {
    size_t total = 0;
    for (LevelTable& level : levels_) {
        level.rowStart = total;
        total += size_t{level.count()} * level.count();
    }
    rows_.reserve(total);
    rows_.push_back({0, 0});
    for (uint32_t depth = 1; depth < depthCount(); ++depth) {
        const LevelTable& above = levels_[depth - 1];
        const LevelTable& level = levels_[depth];
        for (uint32_t j = 0; j < level.count(); ++j) {
            const Object& self = level.objects[j];
            // Walk the parent's row; each object above contributes its children, rotated to start at the same
            // child position as this object, so nearer subtrees come first and load spreads evenly.
            for (const RowEntry& entry : row(depth - 1, self.parent)) {
                const Object& group = above.objects[entry.position];
                for (uint32_t u = 0; u < group.childCount; ++u) {
                    const uint32_t child = group.firstChild + (self.childPosition + u) % group.childCount;
                    rows_.push_back({child, child == j ? 0 : entry.distance + 1});
                }
            }
        }
    }
    // Attach each row to its hwloc object, depth by depth: where the model makes up cores from the processors,
    // the processor level comes last and keeps the object.
    for (const LevelTable& level : levels_) {
        for (uint32_t j = 0; j < level.count(); ++j) {
            if (hwloc_obj_t object = level.objects[j].hw; object != nullptr) {
                object->userdata = &rows_[level.rowStart + size_t{j} * level.count()];
            }
        }
    }
}

std::span<const RowEntry> Topology::row(uint32_t depth, uint32_t position) const {
    if (!hasRows()) {
        return {};
    }
    const LevelTable& level = levels_[depth];
    const size_t n = level.count();
    return std::span(rows_).subspan(level.rowStart + position * n, n);
}

std::span<const Topology::Group> Topology::groups(uint32_t depth, uint32_t ancestorDepth) const {
    // Table k of a depth is for the depth k + 1 levels up, so only shallower depths have one, and the root's
    // level its single group; a depth the model lacks, or an ancestor depth not above the depth, names none.
    if (depth >= depthCount() || levels_[depth].ancestors.empty()) {
        return {};
    }
    const LevelTable& level = levels_[depth];
    if (depth == 0) {
        return ancestorDepth == 0 ? std::span<const Group>(level.ancestors[0]) : std::span<const Group>{};
    }
    if (ancestorDepth >= depth) {
        return {};
    }
    return level.ancestors[depth - 1 - ancestorDepth];
}

std::span<const RowEntry> Topology::row(const hwloc_obj* object) const {
    if (object == nullptr || object->userdata == nullptr) {
        return {};
    }
    // A row begins with its own object, whose position gives the row's length: the level it lies in.
    const auto* start = static_cast<const RowEntry*>(object->userdata);
    const auto offset = static_cast<size_t>(start - rows_.data());
    const auto level = std::find_if(levels_.rbegin(), levels_.rend(),
                                    [&](const LevelTable& candidate) { return candidate.rowStart <= offset; });
    return {start, level->count()};
}

ObjectRef Topology::processorByOsIndex(uint32_t osIndex) const {
    if (!hasRows()) {
        const LevelTable* processors = depthCount() != 0 ? &levels_[depth(processorLevel)] : nullptr;
        for (uint32_t position = 0; processors != nullptr && position < processors->count(); ++position) {
            if (processors->objects[position].osIndex == osIndex) {
                return ref(processorLevel, position);
            }
        }
        return {};
    }
    // Processors outside the model (offline, or outside a session's set) carry no row.
    const std::span<const RowEntry> found = row(hwloc_get_pu_obj_by_os_index(handle(), osIndex));
    return found.empty() ? ObjectRef{} : ref(processorLevel, found.front().position);
}

Bitmap Topology::processorsOfNodes(const Bitmap& nodes) const {
    Bitmap processors;
    if (depthCount() == 0) {
        return processors;
    }
    for (const Object& node : levels_[depth(numaLevel)].objects) {
        if (nodes.isSet(node.osIndex)) {
            processors |= node.cpuset;
        }
    }
    return processors;
}

Bitmap Topology::nodesOfProcessors(const Bitmap& processors) const {
    Bitmap nodes;
    if (depthCount() == 0) {
        return nodes;
    }
    for (const Object& node : levels_[depth(numaLevel)].objects) {
        if (node.cpuset.intersects(processors)) {
            nodes.set(node.osIndex);
        }
    }
    return nodes;
}

int32_t coreDepth(const Topology& topology) {
    return static_cast<int32_t>(topology.depth(coreLevel));
}

int32_t numaDepth(const Topology& topology) {
    int32_t above = -1;
    for (uint32_t depth = 0; depth < topology.depthCount(); ++depth) {
        const auto type = static_cast<hwloc_obj_type_t>(topology.level(depth).type);
        if (type == HWLOC_OBJ_NUMANODE) {
            return static_cast<int32_t>(depth);
        }
        if (hwloc_compare_types(type, HWLOC_OBJ_NUMANODE) < 0) {
            above = static_cast<int32_t>(depth);
        }
    }
    return above;
}

uint32_t ObjectRef::osIndex() const {
    return topology->object(*this).osIndex;
}

uint32_t ObjectRef::logicalIndex() const {
    return topology->object(*this).logicalIndex;
}

ObjectRef ObjectRef::parent() const {
    return level > 0 ? ObjectRef{topology, level - 1, topology->object(*this).parent} : ObjectRef{};
}

ObjectRef ObjectRef::ancestorAtDepth(uint32_t depth) const {
    ObjectRef current = *this;
    while (current.valid() && static_cast<uint32_t>(current.level) > depth) {
        current = current.parent();
    }
    return current;
}

std::span<const RowEntry> ObjectRef::row() const {
    return topology->row(static_cast<uint32_t>(level), index);
}

uint32_t objectCount(const Topology& topology, int32_t type) {
    hwloc_topology_t hw = topology.handle();
    if (hw == nullptr) {
        return 0;
    }
    const int depth = hwloc_get_type_depth(hw, static_cast<hwloc_obj_type_t>(type));
    if (depth == HWLOC_TYPE_DEPTH_UNKNOWN) {
        return 0;
    }
    if (depth == HWLOC_TYPE_DEPTH_MULTIPLE) {
        return severalDepths;
    }
    uint32_t count = 0;
    for (hwloc_obj_t object = hwloc_get_obj_by_depth(hw, depth, 0); object != nullptr; object = object->next_cousin) {
        count += object->cpuset != nullptr && hwloc_bitmap_intersects(object->cpuset, topology.allProcessors().get())
                     ? 1
                     : 0;
    }
    return count;
}

// The node count is the model's, so that it agrees with the node groups the pools make and with the controller's
// variant: nodes of memory alone, which hold no processor to run a worker on, are not counted, and where hwloc's
// nodes fail to cover the processors the model's one node of the whole machine is.
uint32_t numaNodeCount() {
    static const uint32_t count = Topology::process().count(numaLevel);
    return count;
}

uint32_t coreCount() {
    static const uint32_t count = objectCount(Topology::process(), HWLOC_OBJ_CORE);
    return count;
}

uint32_t processorCount() {
    static const uint32_t count = objectCount(Topology::process(), HWLOC_OBJ_PU);
    return count;
}

uint32_t coresPerNumaNode() {
    return coreCount() / std::max(numaNodeCount(), 1u);
}

uint32_t processorsPerNumaNode() {
    return processorCount() / std::max(numaNodeCount(), 1u);
}

}  // namespace quorvane::hardware
