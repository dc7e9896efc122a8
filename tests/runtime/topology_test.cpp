#include "runtime/topology.h"

#include <gtest/gtest.h>

#include <hwloc.h>

#include <array>
#include <set>

#include "runtime/module.h"
#include "runtime/processor_sets.h"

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
    EXPECT_EQ(topology.ancestor(processor, coreLevel).index, 2u);
    EXPECT_EQ(topology.ancestor(processor, numaLevel).index, 1u);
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

TEST(TopologyTest, TheRunningMachineHasAtLeastOneOfEverything) {
    const Topology& machine = Topology::process();
    EXPECT_GE(machine.count(numaLevel), 1u);
    EXPECT_GE(machine.count(coreLevel), 1u);
    EXPECT_GE(machine.count(processorLevel), 1u);
    EXPECT_EQ(&machine, &Topology::process());
    EXPECT_EQ(processorCount(), machine.count(processorLevel));
    EXPECT_GE(processorsPerNumaNode(), coresPerNumaNode());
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

}  // namespace
}  // namespace quorvane::hardware
