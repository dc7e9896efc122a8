#include "runtime/topology.h"

#include <gtest/gtest.h>

#include <hwloc.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "runtime/lockfree_thread_pool.h"
#include "runtime/module.h"
#include "runtime/processor_sets.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace quorvane::hardware {
namespace {

TEST(TopologyTest, SyntheticMachineIsCopiedIntoFourLevels) {
    const Topology topology("numa:2 core:2 pu:2");
    EXPECT_EQ(topology.count(machineLevel), 1u);
    EXPECT_EQ(topology.count(numaLevel), 2u);
    EXPECT_EQ(topology.count(coreLevel), 4u);
    EXPECT_EQ(topology.count(processorLevel), 8u);
    // Processor 5 lies in core 2 of node 1.
    const ObjectRef processor = topology.ref(processorLevel, 5);
    EXPECT_EQ(processor.ancestorAtDepth(topology.depth(coreLevel)).index, 2u);
    EXPECT_EQ(processor.ancestorAtDepth(topology.depth(numaLevel)).index, 1u);
    EXPECT_EQ(topology.allProcessors().weight(), 8u);
}

// Each hwloc support flag lands in its own entry of the record, and only there.
TEST(TopologyTest, EachSupportFlagFillsItsOwnCapability) {
    using Cpu = unsigned char hwloc_topology_cpubind_support::*;
    using Memory = unsigned char hwloc_topology_membind_support::*;
    struct Case {
        Cpu cpu;
        Memory memory;
        bool Capabilities::*entry;
    };
    const Case cases[] = {
        {&hwloc_topology_cpubind_support::set_thread_cpubind, nullptr, &Capabilities::setThreadCpubind},
        {&hwloc_topology_cpubind_support::set_thisproc_cpubind, nullptr, &Capabilities::setThisprocCpubind},
        {&hwloc_topology_cpubind_support::set_thisthread_cpubind, nullptr, &Capabilities::setThisthreadCpubind},
        {&hwloc_topology_cpubind_support::get_thread_cpubind, nullptr, &Capabilities::getThreadCpubind},
        {&hwloc_topology_cpubind_support::get_thisthread_last_cpu_location, nullptr,
         &Capabilities::getThisthreadLastCpuLocation},
        {&hwloc_topology_cpubind_support::get_thisproc_cpubind, nullptr, &Capabilities::getThisprocCpubind},
        {nullptr, &hwloc_topology_membind_support::bind_membind, &Capabilities::bindMembind},
        {nullptr, &hwloc_topology_membind_support::alloc_membind, &Capabilities::allocMembind},
        {nullptr, &hwloc_topology_membind_support::set_area_membind, &Capabilities::setAreaMembind},
        {nullptr, &hwloc_topology_membind_support::get_area_membind, &Capabilities::getAreaMembind},
        {nullptr, &hwloc_topology_membind_support::firsttouch_membind, &Capabilities::firsttouchMembind},
        {nullptr, &hwloc_topology_membind_support::nexttouch_membind, &Capabilities::nexttouchMembind},
        {nullptr, &hwloc_topology_membind_support::interleave_membind, &Capabilities::interleaveMembind},
        {nullptr, &hwloc_topology_membind_support::migrate_membind, &Capabilities::migrateMembind},
    };
    for (const Case& c : cases) {
        hwloc_topology_discovery_support discovery{};
        hwloc_topology_cpubind_support cpu{};
        hwloc_topology_membind_support memory{};
        hwloc_topology_misc_support misc{};
        const hwloc_topology_support support{&discovery, &cpu, &memory, &misc};
        if (c.cpu != nullptr) {
            cpu.*c.cpu = 1;
        } else {
            memory.*c.memory = 1;
        }
        const Capabilities capabilities = capabilitiesOf(support);
        for (const Case& other : cases) {
            EXPECT_EQ(capabilities.*other.entry, other.entry == c.entry);
        }
        EXPECT_TRUE(capabilities.detected);
        EXPECT_FALSE(capabilities.reserved);
    }
}

// A made-up machine can bind nothing; a machine of one node is not a NUMA one.
TEST(TopologyTest, SyntheticMachinesBindNothingAndCountTheirNodes) {
    const Topology twoNodes("numa:2 core:2 pu:2");
    EXPECT_TRUE(twoNodes.capabilities().detected);
    EXPECT_FALSE(twoNodes.canBindThreads());
    EXPECT_FALSE(twoNodes.canBindMemory());
    EXPECT_TRUE(twoNodes.multiNuma());
    EXPECT_FALSE(Topology("core:2 pu:2").multiNuma());
}

// Offline processors are modelled (and make the pools lay their queues out flat) only where the system can say
// what the process may use; otherwise the machine is what hwloc found usable.
TEST(TopologyTest, OfflineProcessorsAreModelledOnlyWhereTheBindingCanBeRead) {
    const Bitmap usable = Bitmap::fromWord(0b0011);
    const Bitmap complete = Bitmap::fromWord(0b1111);
    struct Case {
        Bitmap allowed;
        bool bindingReadable;
        uint64_t all, allowedWord;
        bool unavailable;
    };
    const Case cases[] = {
        {Bitmap::fromWord(0b0111), true, 0b1111, 0b0111, true},
        {Bitmap::fromWord(0b0111), false, 0b0011, 0b0011, false},
        {Bitmap::fromWord(0b10000), true, 0b1111, 0b0011, true},  // allowed outside the machine: the usable ones
    };
    for (const Case& c : cases) {
        const ModelledProcessors modelled = modelledProcessors(usable, complete, c.allowed, c.bindingReadable);
        EXPECT_EQ(modelled.all.lowWord(), c.all);
        EXPECT_EQ(modelled.allowed.lowWord(), c.allowedWord);
        EXPECT_EQ(modelled.unavailable, c.unavailable);
    }
}

TEST(TopologyTest, ProximityRowsListNearestProcessorsFirst) {
    const Topology topology("numa:2 core:2 pu:2");
    struct Expected {
        uint32_t processor;
        std::array<uint32_t, 8> positions;
        std::array<uint32_t, 8> distances;
    };
    // Own processor, the other thread of the core, the other core of the node (rotated to the same thread),
    // then the other node.
    const Expected cases[] = {
        {0, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 2, 3, 3, 3, 3}},
        {3, {3, 2, 1, 0, 7, 6, 5, 4}, {0, 1, 2, 2, 3, 3, 3, 3}},
        {5, {5, 4, 7, 6, 1, 0, 3, 2}, {0, 1, 2, 2, 3, 3, 3, 3}},
    };
    for (const Expected& c : cases) {
        const auto row = topology.row(processorLevel, c.processor);
        ASSERT_EQ(row.size(), 8u);
        std::set<uint32_t> seen;
        for (size_t k = 0; k < row.size(); ++k) {
            EXPECT_EQ(row[k].position, c.positions[k]) << c.processor << " entry " << k;
            EXPECT_EQ(row[k].distance, c.distances[k]) << c.processor << " entry " << k;
            seen.insert(row[k].position);
        }
        EXPECT_EQ(seen.size(), 8u) << "every processor exactly once";
    }
}

// Every hwloc depth that nests becomes a level, with the NUMA nodes placed between the levels that hold them and
// those they hold; the group hwloc makes around each node adds nothing and is left out.
TEST(TopologyTest, EveryDepthBecomesALevelWithTheNodesInTheirPlace) {
    struct Case {
        const char* machine;
        std::vector<int> types;
        std::vector<uint32_t> counts;
    };
    const Case cases[] = {
        {"pack:2 numa:2 l3:2 core:2 pu:2",
         {HWLOC_OBJ_MACHINE, HWLOC_OBJ_PACKAGE, HWLOC_OBJ_NUMANODE, HWLOC_OBJ_L3CACHE, HWLOC_OBJ_CORE, HWLOC_OBJ_PU},
         {1, 2, 4, 8, 16, 32}},
        {"pack:4 core:4 pu:1",
         {HWLOC_OBJ_MACHINE, HWLOC_OBJ_NUMANODE, HWLOC_OBJ_PACKAGE, HWLOC_OBJ_CORE, HWLOC_OBJ_PU},
         {1, 1, 4, 16, 16}},
        // No cores: each processor stands for its own.
        {"numa:2 pu:3", {HWLOC_OBJ_MACHINE, HWLOC_OBJ_NUMANODE, HWLOC_OBJ_CORE, HWLOC_OBJ_PU}, {1, 2, 6, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine);
        const Topology topology(c.machine);
        ASSERT_EQ(topology.depthCount(), c.types.size());
        for (uint32_t depth = 0; depth < topology.depthCount(); ++depth) {
            EXPECT_EQ(topology.level(depth).type, c.types[depth]) << "depth " << depth;
            EXPECT_EQ(topology.count(depth), c.counts[depth]) << "depth " << depth;
            EXPECT_EQ(topology.level(depth).bits, bitsFor(c.counts[depth]));
        }
        const auto depthOf = [&](int type) {
            return static_cast<uint32_t>(std::find(c.types.begin(), c.types.end(), type) - c.types.begin());
        };
        EXPECT_EQ(topology.depth(numaLevel), depthOf(HWLOC_OBJ_NUMANODE));
        EXPECT_EQ(topology.depth(coreLevel), depthOf(HWLOC_OBJ_CORE));
        EXPECT_EQ(topology.depth(processorLevel), c.types.size() - 1);
        // Every object lies inside its parent, and the parents' children stand in a row.
        for (uint32_t depth = 1; depth < topology.depthCount(); ++depth) {
            for (uint32_t position = 0; position < topology.count(depth); ++position) {
                const Topology::Object& object = topology.object(depth, position);
                const Topology::Object& parent = topology.object(depth - 1, object.parent);
                EXPECT_TRUE(object.cpuset.includedIn(parent.cpuset));
                EXPECT_EQ(parent.firstChild + object.childPosition, position);
            }
        }
    }
}

TEST(TopologyTest, BitsNumberTheObjectsOfALevel) {
    const std::pair<uint32_t, uint32_t> cases[] = {{1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {8, 3}, {9, 4}};
    for (const auto& [n, bits] : cases) {
        EXPECT_EQ(bitsFor(n), bits) << n;
    }
}

// Two packages of four cores: the cores' level numbers eight objects in three bits, and its table for the
// packages holds a group of four cores for each.
TEST(TopologyTest, AncestorTablesGroupTheObjectsUnderEachAncestor) {
    const Topology topology("pack:2 core:4 pu:1");
    const uint32_t cores = topology.depth(coreLevel);
    EXPECT_EQ(topology.count(cores), 8u);
    EXPECT_EQ(topology.level(cores).bits, 3u);
    const uint32_t packages = cores - 1;
    ASSERT_EQ(topology.level(packages).type, HWLOC_OBJ_PACKAGE);
    const std::span<const Topology::Group> groups = topology.groups(cores, packages);
    ASSERT_EQ(groups.size(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(groups[i].first, 4 * i);
        EXPECT_EQ(groups[i].ancestor, i);
        EXPECT_EQ(groups[i].count, 4u);
        EXPECT_EQ(groups[i].bits, 2u);
        EXPECT_EQ(groups[i].hw, topology.object(packages, i).hw);
    }
    // One table per shallower depth; the root's holds everything, and the root's own level has one group.
    EXPECT_EQ(topology.level(cores).ancestors.size(), cores);
    const std::span<const Topology::Group> whole = topology.groups(cores, 0);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].count, 8u);
    ASSERT_EQ(topology.groups(0, 0).size(), 1u);
    EXPECT_EQ(topology.groups(0, 0)[0].count, 1u);
    // No table for the depth itself, a deeper one or a depth the machine lacks.
    EXPECT_TRUE(topology.groups(cores, cores).empty());
    EXPECT_TRUE(topology.groups(packages, cores).empty());
    EXPECT_TRUE(topology.groups(0, 1).empty());
    EXPECT_TRUE(topology.groups(topology.depthCount(), 0).empty());
}

// At every depth and for every shallower one, the groups stand back to back over the whole level, and group i
// holds exactly the objects whose ancestor at that depth is object i.
TEST(TopologyTest, AncestorTablesCoverEachLevelInTheirAncestorsOrder) {
    for (const char* machine : {"pack:2 numa:2 l3:2 core:2 pu:2", "numa:3 core:3 pu:2", "pack:1 core:5 pu:1"}) {
        SCOPED_TRACE(machine);
        const Topology topology(machine);
        for (uint32_t depth = 1; depth < topology.depthCount(); ++depth) {
            for (uint32_t above = 0; above < depth; ++above) {
                SCOPED_TRACE(::testing::Message() << "depth " << depth << " above " << above);
                const std::span<const Topology::Group> groups = topology.groups(depth, above);
                ASSERT_EQ(groups.size(), topology.count(above));
                uint32_t first = 0;
                for (uint32_t i = 0; i < groups.size(); ++i) {
                    EXPECT_EQ(groups[i].ancestor, i);
                    EXPECT_EQ(groups[i].first, first);
                    EXPECT_EQ(groups[i].bits, bitsFor(groups[i].count));
                    for (uint32_t position = first; position < first + groups[i].count; ++position) {
                        uint32_t ancestor = position;
                        for (uint32_t d = depth; d > above; --d) {
                            ancestor = topology.object(d, ancestor).parent;
                        }
                        EXPECT_EQ(ancestor, i) << "object " << position;
                    }
                    first += groups[i].count;
                }
                EXPECT_EQ(first, topology.count(depth));
            }
        }
    }
}

// On a machine of packages, nodes, caches and cores, every row lists first the objects that share the deepest
// ancestor with its own, then those that share the next one up, and so on: the same core, the same cache, the
// same node, the same package, then the rest. Distance t means sharing the ancestor t levels up.
TEST(TopologyTest, RowsPreferTheNearerCoreCacheNodeAndPackage) {
    for (const char* machine : {"pack:2 numa:2 l3:2 core:2 pu:2", "pack:4 core:4 pu:1", "pack:2 l3:2 core:3 pu:2"}) {
        SCOPED_TRACE(machine);
        const Topology topology(machine);
        for (uint32_t depth = 1; depth < topology.depthCount(); ++depth) {
            for (uint32_t position = 0; position < topology.count(depth); ++position) {
                const auto row = topology.row(depth, position);
                ASSERT_EQ(row.size(), topology.count(depth));
                EXPECT_EQ(row[0].position, position);
                std::set<uint32_t> seen;
                for (size_t k = 0; k < row.size(); ++k) {
                    seen.insert(row[k].position);
                    if (k > 0) {
                        EXPECT_GE(row[k].distance, row[k - 1].distance);
                    }
                    // The shared ancestor lies exactly distance levels up.
                    const uint32_t distance = row[k].distance;
                    ASSERT_LE(distance, depth);
                    const auto up = [&](uint32_t p, uint32_t levels) {
                        return topology.ref(depth, p).ancestorAtDepth(depth - levels).index;
                    };
                    EXPECT_EQ(up(row[k].position, distance), up(position, distance));
                    if (distance > 0) {
                        EXPECT_NE(up(row[k].position, distance - 1), up(position, distance - 1));
                    }
                }
                EXPECT_EQ(seen.size(), row.size()) << "every object exactly once";
            }
        }
    }
}

// Each hwloc object the model keeps carries its row, so a processor is found from hwloc's own index; where the
// model makes up cores from the processors, the processor's row is the one its object carries. Every entry starts
// with both of the pools' flags set.
TEST(TopologyTest, HwlocObjectsCarryTheirRowsAndDepthsNameTheNodeAndCoreLevels) {
    struct Case {
        const char* machine;
        int32_t numa;
        int32_t core;
    };
    for (const Case& c :
         {Case{"pack:2 numa:2 l3:2 core:2 pu:2", 2, 4}, Case{"pack:4 core:4 pu:1", 1, 3}, Case{"numa:2 pu:3", 1, 2}}) {
        SCOPED_TRACE(c.machine);
        const Topology topology(c.machine);
        EXPECT_EQ(numaDepth(topology), c.numa);
        EXPECT_EQ(coreDepth(topology), c.core);
        const uint32_t processors = topology.depth(processorLevel);
        for (uint32_t depth = 0; depth < topology.depthCount(); ++depth) {
            for (uint32_t position = 0; position < topology.count(depth); ++position) {
                const auto row = topology.row(depth, position);
                for (const RowEntry& entry : row) {
                    EXPECT_EQ(entry.flag(0).load(), 1u);
                    EXPECT_EQ(entry.flag(1).load(), 1u);
                }
                const hwloc_obj* object = topology.object(depth, position).hw;
                if (object == nullptr) {
                    continue;  // a node the model makes up
                }
                const bool sharedWithProcessor = depth != processors && object->type == HWLOC_OBJ_PU;
                const auto attached = topology.row(object);
                EXPECT_EQ(attached.data(), sharedWithProcessor ? topology.row(processors, position).data() : row.data())
                    << "depth " << depth << " position " << position;
                EXPECT_EQ(attached.size(), row.size());
            }
        }
        for (uint32_t position = 0; position < topology.count(processors); ++position) {
            EXPECT_EQ(topology.processorByOsIndex(topology.object(processors, position).osIndex),
                      topology.ref(processors, position));
        }
        EXPECT_FALSE(topology.processorByOsIndex(4096).valid());
        EXPECT_TRUE(topology.row(nullptr).empty());
    }
}

// Counts follow hwloc's depth for the type: a machine without cores counts none (though its model makes one of
// each processor), and a type hwloc keeps at several depths counts all ones.
TEST(TopologyTest, CountsOfATypeAreZeroWhenMissingAndAllOnesWhenRepeated) {
    struct Case {
        const char* machine;
        int32_t type;
        uint32_t count;
    };
    const Case cases[] = {
        {"pack:2 core:4 pu:1", HWLOC_OBJ_CORE, 8},    {"pack:2 core:4 pu:1", HWLOC_OBJ_PU, 8},
        {"pack:2 core:4 pu:1", HWLOC_OBJ_PACKAGE, 2}, {"numa:2 pu:3", HWLOC_OBJ_CORE, 0},
        {"numa:2 pu:3", HWLOC_OBJ_NUMANODE, 2},       {"group:2 group:2 pu:2", HWLOC_OBJ_GROUP, severalDepths},
        {"group:2 group:2 pu:2", HWLOC_OBJ_PU, 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(objectCount(Topology(c.machine), c.type), c.count) << c.machine << " type " << c.type;
    }
}

// A restricted topology over no processors loads nothing: it has no levels, counts nothing and finds nothing, and
// no module can be built over it.
TEST(TopologyTest, ATopologyOverNoProcessorsModelsNothing) {
    const Topology nothing{Bitmap()};
    EXPECT_EQ(nothing.handle(), nullptr);
    EXPECT_EQ(nothing.depthCount(), 0u);
    for (const Level kind : {machineLevel, numaLevel, coreLevel, processorLevel}) {
        EXPECT_EQ(nothing.count(kind), 0u);
        EXPECT_TRUE(nothing.row(kind, 0).empty());
    }
    EXPECT_FALSE(nothing.root().valid());
    EXPECT_FALSE(nothing.processorByOsIndex(0).valid());
    EXPECT_TRUE(nothing.allProcessors().empty());
    EXPECT_TRUE(nothing.allNodes().empty());
    EXPECT_TRUE(nothing.processorsOfNodes(Bitmap::fromWord(1)).empty());
    EXPECT_EQ(objectCount(nothing, HWLOC_OBJ_PU), 0u);
    EXPECT_THROW(software::Module(nothing, nullptr, nullptr), NoProcessorsError);
}

// Two packages of two processors, each package with its node, and two nodes of memory alone, as memory expanders
// and high-bandwidth memory are reported: node 2 at the machine, node 3 beside node 1 in the second package.
// DISCOVERY is replaced by hwloc's support line for processor discovery, or by nothing.
std::string machineWithAMemoryNode(bool processorsDiscovered) {
    std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE topology SYSTEM "hwloc2.dtd">
<topology version="2.0">
 <object type="Machine" os_index="0" cpuset="0xf" complete_cpuset="0xf" allowed_cpuset="0xf" nodeset="0xf" complete_nodeset="0xf" allowed_nodeset="0xf">
  <object type="NUMANode" os_index="2" cpuset="0x0" complete_cpuset="0x0" nodeset="0x4" complete_nodeset="0x4" local_memory="1073741824"/>
  <object type="Package" os_index="0" cpuset="0x3" complete_cpuset="0x3" nodeset="0x1" complete_nodeset="0x1">
   <object type="NUMANode" os_index="0" cpuset="0x3" complete_cpuset="0x3" nodeset="0x1" complete_nodeset="0x1" local_memory="1073741824"/>
   <object type="Core" os_index="0" cpuset="0x1" complete_cpuset="0x1" nodeset="0x1" complete_nodeset="0x1">
    <object type="PU" os_index="0" cpuset="0x1" complete_cpuset="0x1" nodeset="0x1" complete_nodeset="0x1"/>
   </object>
   <object type="Core" os_index="1" cpuset="0x2" complete_cpuset="0x2" nodeset="0x1" complete_nodeset="0x1">
    <object type="PU" os_index="1" cpuset="0x2" complete_cpuset="0x2" nodeset="0x1" complete_nodeset="0x1"/>
   </object>
  </object>
  <object type="Package" os_index="1" cpuset="0xc" complete_cpuset="0xc" nodeset="0xa" complete_nodeset="0xa">
   <object type="NUMANode" os_index="1" cpuset="0xc" complete_cpuset="0xc" nodeset="0x2" complete_nodeset="0x2" local_memory="1073741824"/>
   <object type="NUMANode" os_index="3" cpuset="0xc" complete_cpuset="0xc" nodeset="0x8" complete_nodeset="0x8" local_memory="1073741824"/>
   <object type="Core" os_index="2" cpuset="0x4" complete_cpuset="0x4" nodeset="0x2" complete_nodeset="0x2">
    <object type="PU" os_index="2" cpuset="0x4" complete_cpuset="0x4" nodeset="0x2" complete_nodeset="0x2"/>
   </object>
   <object type="Core" os_index="3" cpuset="0x8" complete_cpuset="0x8" nodeset="0x2" complete_nodeset="0x2">
    <object type="PU" os_index="3" cpuset="0x8" complete_cpuset="0x8" nodeset="0x2" complete_nodeset="0x2"/>
   </object>
  </object>
 </object>
 DISCOVERY<support name="discovery.numa"/>
 <support name="custom.exported_support"/>
</topology>
)";
    xml.replace(xml.find("DISCOVERY"), 9, processorsDiscovered ? R"(<support name="discovery.pu"/>)" : "");
    return xml;
}

// Each processor's node is its nearest one; the nodes of memory alone are no nodes of the model (hwloc counts
// them), and hwloc's own sets are left as they are. Where hwloc
// says it did not discover the processors, the model keeps its levels and counts but builds no rows or ancestor
// tables, finds processors all the same, and the pools lay the machine out flat.
TEST(TopologyTest, MemoryOnlyNodesStayOutAndUndiscoveredProcessorsGetNoRows) {
    for (const bool discovered : {true, false}) {
        SCOPED_TRACE(discovered ? "processors discovered" : "processors not discovered");
        const std::string xml = machineWithAMemoryNode(discovered);
        const Topology topology(Topology::Xml{xml});
        EXPECT_EQ(topology.count(numaLevel), 2u);
        EXPECT_EQ(topology.count(coreLevel), 4u);
        EXPECT_EQ(topology.count(processorLevel), 4u);
        EXPECT_EQ(topology.allNodes().lowWord(), 0x3u) << "nodes 2 and 3 hold memory alone";
        EXPECT_EQ(numaNodesOf(topology).count(), 2u);
        EXPECT_EQ(objectCount(topology, HWLOC_OBJ_NUMANODE), 4u);
        EXPECT_EQ(hwloc_bitmap_weight(hwloc_get_root_obj(topology.handle())->nodeset), 4) << "hwloc's own set";
        for (uint32_t position = 0; position < 4; ++position) {
            EXPECT_EQ(topology.ref(processorLevel, position).ancestorAtDepth(topology.depth(numaLevel)).osIndex(),
                      position / 2);
        }
        EXPECT_EQ(topology.hasRows(), discovered);
        EXPECT_EQ(topology.row(processorLevel, 0).size(), discovered ? 4u : 0u);
        EXPECT_EQ(topology.groups(topology.depth(coreLevel), 0).size(), discovered ? 1u : 0u);
        EXPECT_EQ(topology.processorByOsIndex(3), topology.ref(processorLevel, 3));
        EXPECT_FALSE(topology.processorByOsIndex(4).valid());

        software::Module module(topology, nullptr, nullptr);
        const memory::Placement placement = memory::Placement::fromProcessor(topology.ref(processorLevel, 2), 2);
        EXPECT_EQ(placement[memory::Placement::numaNode].osIndex(), 1u);
        EXPECT_EQ(placement[memory::Placement::core].osIndex(), 2u);
        if (!discovered) {
            software::Thread owner{module};
            thread::LockfreeThreadPool::Settings settings;
            settings.variant = thread::Variant::C;
            settings.requestedWorkers = IThreadPool::noThreads;
            const memory::Owned<thread::LockfreeThreadPool> pool(new (owner)
                                                                     thread::LockfreeThreadPool(owner, settings));
            EXPECT_TRUE(pool->flat());
        }
    }
}

// Whether two hwloc trees hold the same node sets, object by object (memory children included).
bool sameNodeSets(const hwloc_obj* a, const hwloc_obj* b) {
    if (a->arity != b->arity || a->memory_arity != b->memory_arity ||
        hwloc_bitmap_isequal(a->nodeset, b->nodeset) == 0 ||
        hwloc_bitmap_isequal(a->complete_nodeset, b->complete_nodeset) == 0) {
        return false;
    }
    for (const auto& [first, second] :
         {std::pair{a->first_child, b->first_child}, std::pair{a->memory_first_child, b->memory_first_child}}) {
        for (const hwloc_obj *x = first, *y = second; x != nullptr; x = x->next_sibling, y = y->next_sibling) {
            if (!sameNodeSets(x, y)) {
                return false;
            }
        }
    }
    return true;
}

// The model's node sets are its own and finite: the machine's, a module's over every node and that of all the
// processors are the nodes that hold processors, and hwloc's objects keep the sets a fresh load of the same
// machine gives them (only their userdata is the model's).
TEST(TopologyTest, NodeSetsAreTheModelsOwnAndHwlocsAreLeftAsLoaded) {
    const std::pair<const char*, uint64_t> cases[] = {
        {"pack:2 numa:2 l3:2 core:2 pu:2", 0xF}, {"pack:4 core:4 pu:1", 0x1}, {"numa:3 core:2 pu:1", 0x7}};
    for (const auto& [machine, nodes] : cases) {
        SCOPED_TRACE(machine);
        const Topology topology(machine);
        EXPECT_EQ(topology.allNodes().lowWord(), nodes);
        EXPECT_EQ(topology.allNodes().weight(), static_cast<uint32_t>(std::popcount(nodes))) << "a finite set";
        EXPECT_EQ(topology.nodesOfProcessors(topology.allProcessors()).lowWord(), nodes);
        EXPECT_TRUE(topology.processorsOfNodes(topology.allNodes()) == topology.allProcessors());
        EXPECT_EQ(numaNodesOf(topology).nodeset().lowWord(), nodes);
        const software::Module module(topology, nullptr, nullptr);
        EXPECT_EQ(module.nodes.nodeset().lowWord(), nodes);
        EXPECT_EQ(module.nodes.count(), static_cast<uint32_t>(std::popcount(nodes)));

        hwloc_topology_t fresh = nullptr;
        ASSERT_EQ(hwloc_topology_init(&fresh), 0);
        ASSERT_EQ(hwloc_topology_set_synthetic(fresh, machine), 0);
        ASSERT_EQ(hwloc_topology_load(fresh), 0);
        EXPECT_TRUE(sameNodeSets(hwloc_get_root_obj(topology.handle()), hwloc_get_root_obj(fresh)));
        hwloc_topology_destroy(fresh);
    }
}

// Sets or, with null, removes an environment variable of the test process.
void setEnvironment(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value != nullptr ? value : "");
#else
    if (value != nullptr) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
#endif
}

// The process's machine is loaded the same way: hwloc takes a made-up one from HWLOC_SYNTHETIC when it is set.
TEST(TopologyTest, LoadingTheMachineHonoursHwlocsSyntheticVariable) {
    const char* before = std::getenv("HWLOC_SYNTHETIC");
    const std::string saved = before != nullptr ? before : "";
    setEnvironment("HWLOC_SYNTHETIC", "pack:4 core:4 pu:1");
    Bitmap sixteen;
    for (uint32_t i = 0; i < 16; ++i) {
        sixteen.set(i);
    }
    const Topology topology(sixteen);
    setEnvironment("HWLOC_SYNTHETIC", before != nullptr ? saved.c_str() : nullptr);
    EXPECT_EQ(topology.count(processorLevel), 16u);
    EXPECT_EQ(topology.count(topology.depth(coreLevel) - 1), 4u) << "four packages";
    EXPECT_FALSE(topology.canBindThreads()) << "a made-up machine is not this system";
}

TEST(TopologyTest, TheRunningMachineHasAtLeastOneOfEverything) {
    const Topology& machine = Topology::process();
    EXPECT_GE(machine.count(numaLevel), 1u);
    EXPECT_GE(machine.count(coreLevel), 1u);
    EXPECT_GE(machine.count(processorLevel), 1u);
    EXPECT_EQ(&machine, &Topology::process());
    EXPECT_EQ(processorCount(), machine.count(processorLevel));
    EXPECT_GE(processorsPerNumaNode(), coresPerNumaNode());
    EXPECT_LT(machine.depth(numaLevel), machine.depth(coreLevel));
    EXPECT_LT(machine.depth(coreLevel), machine.depth(processorLevel));
}

TEST(ProcessorSetsTest, MasksRoundTripAndRangesRemoveSetPositions) {
    const Topology topology("numa:2 core:2 pu:2");
    const std::array<uint64_t, 2> mask = {0xB5, 0};
    Threads threads = Threads::fromMask(topology, mask);
    EXPECT_EQ(threads.count(), 5u);
    std::array<uint64_t, 2> written{};
    threads.toMask(Threads::Index::position, written);
    EXPECT_EQ(written, mask);

    Threads all = Threads::fromMask(topology, std::array<uint64_t, 1>{0xFF});
    all.removeRange(Threads::Order::set, 2, 5);
    std::array<uint64_t, 1> left{};
    all.toMask(Threads::Index::position, left);
    EXPECT_EQ(left[0], 0xE3u) << "positions 0, 1, 5, 6 and 7 stay";
    EXPECT_EQ(all.numaMask(), 0x3u);
    EXPECT_EQ(Threads::fromMask(topology, std::array<uint64_t, 1>{0x0F}).numaMask(), 0x1u);
}

// Processors 0, 2, 4 and 6 of "numa:2 core:2 pu:2": counted along the set, positions 1 and 2 are processors 2 and
// 4; along the first processor's proximity row (0, 1, 2, 3, then the other node) they are processors 1 and 2.
TEST(ProcessorSetsTest, RangesCountAlongTheSetOrTheRowAndMembersAreFoundByOsIndex) {
    const Topology topology("numa:2 core:2 pu:2");
    const Threads even = Threads::fromMask(topology, std::array<uint64_t, 1>{0x55});
    struct Case {
        Threads::Order order;
        uint32_t first, end;
        uint64_t left;
    };
    for (const Case& c : {Case{Threads::Order::set, 1, 3, 0x41}, Case{Threads::Order::row, 1, 3, 0x51},
                          Case{Threads::Order::row, 6, 99, 0x15}, Case{Threads::Order::set, 0, 0, 0x55}}) {
        Threads threads = even;
        threads.removeRange(c.order, c.first, c.end);
        std::array<uint64_t, 1> left{};
        threads.toMask(Threads::Index::position, left);
        EXPECT_EQ(left[0], c.left) << "first " << c.first << " end " << c.end;
    }

    const SetMember found = even.findByOsIndex(topology.object(processorLevel, 4).osIndex);
    EXPECT_EQ(found.object.index, 4u);
    EXPECT_EQ(found.position, 2);
    EXPECT_EQ(even.findByOsIndex(topology.object(processorLevel, 5).osIndex).position, -1) << "not a member";

    EXPECT_EQ(even.firstWord(), 0x55u);
    EXPECT_EQ(even.at(3).index, 6u);
    EXPECT_FALSE(even.at(4).valid());
    // Cores 0 and 2 hold processors of the set, but not all of theirs: no core lies in it.
    EXPECT_EQ(indexInSet(topology, even.cpuset(), topology.ref(coreLevel, 2)), -1);
    EXPECT_FALSE(nthObjectInSet(topology, even.cpuset(), coreLevel, 0).valid());
    const Threads lastThree = Threads::fromMask(topology, std::array<uint64_t, 1>{0xE0});
    EXPECT_EQ(indexInSet(topology, lastThree.cpuset(), topology.ref(coreLevel, 3)), 0) << "core 2 is cut";
    EXPECT_EQ(nthObjectInSet(topology, lastThree.cpuset(), coreLevel, 0).index, 3u);

    EXPECT_EQ(allThreads(topology).count(), 8u);
    const Threads core = threadsOfObject(topology.ref(coreLevel, 1), true);
    std::array<uint64_t, 1> coreMask{};
    core.toMask(Threads::Index::position, coreMask);
    EXPECT_EQ(coreMask[0], 0x0Cu);

    const NumaNodes every = numaNodesOf(topology);
    EXPECT_EQ(every.count(), 2u);
    EXPECT_EQ(every.threads().count(), 8u);
    EXPECT_EQ(every.findByOsIndex(topology.object(numaLevel, 1).osIndex).position, 1);
    const Bitmap second = Bitmap::fromWord(uint64_t{1} << topology.object(numaLevel, 1).osIndex);
    const NumaNodes one = NumaNodes::fromNodeset(topology, &second, true);
    EXPECT_EQ(one.count(), 1u);
    EXPECT_EQ(one.threads().numaMask(), 1u << topology.object(numaLevel, 1).osIndex);
    EXPECT_EQ(one.findByOsIndex(topology.object(numaLevel, 0).osIndex).position, -1);
    const NumaNodes none = NumaNodes::fromNodeset(topology, nullptr, true);
    EXPECT_EQ(none.count(), 1u) << "an empty node set counts one";
    EXPECT_TRUE(none.threads().empty());
    EXPECT_FALSE(none.findByOsIndex(0).object.valid());
    EXPECT_EQ(none.findByOsIndex(0).position, 0);
}

TEST(ProcessorSetsTest, NodeSelectionKeepsOnlyTheNamedNodesAndTheirProcessors) {
    const Topology topology("numa:4 core:1 pu:2");
    const NumaNodes every(topology, NumaNodes::allNodes, true);
    EXPECT_EQ(every.count(), 4u);
    EXPECT_EQ(every.threads().count(), 8u);

    const NumaNodes some(topology, 5, true);
    EXPECT_EQ(some.count(), 2u);
    EXPECT_EQ(some.threads().count(), 4u);
    EXPECT_EQ(some.at(1).index, 2u);
    EXPECT_EQ(some.threads().numaMask(), 0x5u);

    // Only the low 32 bits select.
    const NumaNodes high(topology, (uint64_t{1} << 40) | 2, true);
    EXPECT_EQ(high.count(), 1u);
    EXPECT_EQ(high.threads().count(), 2u);
}

TEST(ProcessorSetsTest, ASelectionWithoutProcessorsFailsModuleCreation) {
    const Topology& machine = Topology::process();
    // Node 31 exists on no machine this runs on; the module must not be built without a processor to place on.
    EXPECT_THROW(software::Module(machine, nullptr, nullptr, uint64_t{1} << 31), NoProcessorsError);
    const software::Module module(machine, nullptr, nullptr);
    EXPECT_FALSE(module.threads.empty());
    const software::CurrentThread current(const_cast<software::Module&>(module));
    EXPECT_TRUE(current.placement()[memory::Placement::processor].valid());
    EXPECT_NE(current.threadId(), 0u);
}

#ifndef _WIN32
// A host that holds its process to some processors (an affinity mask, taskset) keeps our threads there: the nodes
// a module selects, every node included, bring only processors the process may run on. Checked in a child process
// that binds itself to one processor.
TEST(ProcessorSetsTest, EverySelectionStaysWithinTheProcessorsTheProcessIsHeldTo) {
    const Topology& machine = Topology::process();
    const Capabilities& can = machine.capabilities();
    if (!can.getThisprocCpubind || !can.setThisprocCpubind || machine.allowedProcessors().weight() < 2) {
        GTEST_SKIP() << "needs a process binding that can be set and read, and two processors";
    }
    Bitmap one;
    one.set(static_cast<uint32_t>(machine.allowedProcessors().next(machine.allowedProcessors().first())));
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        bool held = hwloc_set_cpubind(machine.handle(), one.get(), HWLOC_CPUBIND_PROCESS) == 0;
        const NumaNodes every(machine, NumaNodes::allNodes);
        const NumaNodes bound(machine, 0);
        held = held && every.threads().cpuset() == one && bound.threads().cpuset() == one;
        _exit(held ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
#endif

// The identity's 16-bit words, low halves first: the thread id, then the two words nothing sets yet; copies keep
// them, and only the thread id tells threads apart.
TEST(ProcessorSetsTest, ThreadIdentityWordsReadTheThreadIdFirst) {
    const Topology topology("numa:2 core:2 pu:2");
    software::Module module{topology, nullptr, nullptr};
    software::Thread thread{module};
    thread.setThreadId(0x12345678);
    const software::Thread copy = thread;
    const std::pair<uint32_t, uint16_t> words[] = {{0, 0x5678}, {1, 0x1234}, {2, 0}, {5, 0}, {6, 0}, {7, 0}};
    for (const auto& [k, word] : words) {
        EXPECT_EQ(copy.identityWord(k), word) << k;
    }
    software::Thread other{module};
    EXPECT_FALSE(other.sameThread(copy));
    other.setThreadId(0x12345678);
    EXPECT_TRUE(other.sameThread(copy));
}

TEST(ProcessorSetsTest, WithoutALastProcessorTheCurrentThreadTakesTheModulesFirst) {
    // A made-up machine cannot say where the calling thread ran.
    const Topology topology("numa:2 core:2 pu:2");
    ASSERT_FALSE(topology.capabilities().getThisthreadLastCpuLocation);
    software::Module module(topology, nullptr, nullptr, 2);
    const software::CurrentThread current(module);
    EXPECT_EQ(current.placement()[memory::Placement::processor].index, 4u) << "the first processor of node 1";
    EXPECT_EQ(current.placement()[memory::Placement::numaNode].index, 1u);
}

TEST(ProcessorSetsTest, PlacementNamesTheNodeCoreAndProcessor) {
    const Topology topology("numa:2 core:2 pu:2");
    const memory::Placement placement = memory::Placement::fromProcessor(topology.ref(processorLevel, 6), 2);
    EXPECT_EQ(placement.level, 2u);
    EXPECT_EQ(placement[memory::Placement::numaNode].index, 1u);
    EXPECT_EQ(placement[memory::Placement::core].index, 3u);
    EXPECT_EQ(placement[memory::Placement::processor].index, 6u);
    EXPECT_EQ(placement[memory::Placement::processRoot].topology, &Topology::process());
}

// On a machine of packages, nodes and caches the node and core lie further down than on a plain one.
TEST(ProcessorSetsTest, PlacementFindsTheNodeAndCoreBelowPackagesAndCaches) {
    const Topology topology("pack:2 numa:2 l3:2 core:2 pu:2");
    const memory::Placement placement = memory::Placement::fromProcessor(topology.ref(processorLevel, 21), 2);
    const ObjectRef node = placement[memory::Placement::numaNode];
    const ObjectRef core = placement[memory::Placement::core];
    EXPECT_EQ(node.level, 2);
    EXPECT_EQ(node.index, 2u) << "processors 16 to 23 lie in the third node";
    EXPECT_EQ(core.level, 4);
    EXPECT_EQ(core.index, 10u);
    EXPECT_EQ(placement[memory::Placement::topologyRoot], topology.root());
}

// A reference reads hwloc's numbers of its object and walks up the model: processor 21 of "pack:2 numa:2 l3:2
// core:2 pu:2" lies in core 10, cache 5, node 2 and package 1 (a made-up machine numbers everything in order).
TEST(ProcessorSetsTest, ReferencesWalkUpThroughEveryLevel) {
    const Topology topology("pack:2 numa:2 l3:2 core:2 pu:2");
    const ObjectRef processor = topology.ref(processorLevel, 21);
    EXPECT_EQ(processor.osIndex(), 21u);
    EXPECT_EQ(processor.logicalIndex(), 21u);
    const uint32_t expected[] = {0, 1, 2, 5, 10, 21};  // machine, package, node, cache, core, processor
    ObjectRef up = processor;
    for (int32_t depth = 5; depth >= 0; --depth) {
        ASSERT_TRUE(up.valid());
        EXPECT_EQ(up.level, depth);
        EXPECT_EQ(up.index, expected[depth]);
        EXPECT_EQ(processor.ancestorAtDepth(static_cast<uint32_t>(depth)), up);
        up = up.parent();
    }
    EXPECT_FALSE(up.valid()) << "the root has no parent";
    EXPECT_EQ(processor.top(), topology.root());
    EXPECT_EQ(topology.ref(numaLevel, 2).osIndex(), 2u);
    EXPECT_EQ(processor.row().data(), topology.row(processorLevel, 21).data());
    EXPECT_EQ(processor.row().front().position, 21u);
}

}  // namespace
}  // namespace quorvane::hardware
