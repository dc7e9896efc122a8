#include "runtime/session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstring>
#include <thread>
#include <vector>

#include <hwloc.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "counting_allocator.h"

namespace quorvane::session {
namespace {

uint64_t positionsOf(const hardware::Threads& threads) {
    uint64_t word[1] = {};
    threads.toMask(hardware::Threads::Index::position, word);
    return word[0];
}

TEST(SessionWindowTest, MembersTakeConsecutiveProcessorsAndWrap) {
    const hardware::Topology topology("core:12 pu:1");
    const hardware::Threads all(topology, topology.allProcessors());
    // Members 0 and 1 asked for 4 processors each, so member 2 starts at position 8.
    EXPECT_EQ(positionsOf(processorWindow(all, 4, 8)), 0xF00u);
    EXPECT_EQ(positionsOf(processorWindow(all, 6, 8)), 0xF03u) << "positions 8 to 11, then 0 and 1";
    EXPECT_EQ(positionsOf(processorWindow(all, 3, 0)), 0x7u);
}

TEST(SessionIdleWaitTest, FollowsTheRateAndTheMachine) {
    qvr_session_s settings;
    fillDefaults(settings);
    struct Case {
        double rate;
        int32_t divisor;
        int32_t mode;
        uint32_t sessions;
        bool shared, busy, severalNodes;
        std::optional<uint32_t> expected;
    };
    const Case cases[] = {
        {0.0, -1, -1, 1, false, false, false, std::nullopt},  // nothing to tune
        {0.0, -1, 2, 1, false, false, false, 250},            // mode 2 alone
        {0.0, -1, -1, 1, false, true, false, 250},            // many processors, low flags value
        {0.0, -1, 2, 1, true, false, true, 8},                // shared: the node rule, 8 / sessions
        {0.0, -1, -1, 4, false, false, true, 2},
        {50.0, -1, -1, 2, false, false, false, 10},   // 1000 / (2 * 50)
        {3000.0, -1, -1, 1, false, false, false, 1},  // raised to at least 1
        {50.0, 1, -1, 1, false, false, false, 60},    // factor 1/3
        {50.0, 7, -1, 1, false, false, false, 6},     // factor 3
        {0.0, 0, -1, 1, false, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        settings.rate = c.rate;
        settings.rate_divisor = c.divisor;
        settings.mode = c.mode;
        EXPECT_EQ(idleWaitFor(settings, c.sessions, c.shared, c.busy, c.severalNodes), c.expected)
            << c.rate << " " << c.divisor << " " << c.mode;
    }
    settings.rate = 0.0;
    settings.rate_divisor = -1;
    settings.mode = 2;
    settings.flags |= QVR_SESSION_FLAG_KEEP_IDLE_WAIT;
    EXPECT_EQ(idleWaitFor(settings, 1, false, false, false), std::nullopt);
}

TEST(SessionDefaultsTest, NameEveryProcessorOfTheMachine) {
    qvr_session_s settings;
    std::memset(&settings, 0x5A, sizeof(settings));
    fillDefaults(settings);
    uint32_t bits = 0;
    for (const uint64_t word : settings.processor_mask) {
        bits += static_cast<uint32_t>(std::popcount(word));
    }
    EXPECT_EQ(bits, hardware::processorCount());
    EXPECT_EQ(settings.processor_count, hardware::processorCount());
    EXPECT_EQ(settings.table_index, QVR_SESSION_NOT_MEMBER);
    EXPECT_EQ(settings.pool_kind, QVR_POOL_AUTOMATIC);
    EXPECT_EQ(settings.reserved_816, 0xFFFFFFFFu);
    EXPECT_EQ(settings.reserved_800, nullptr);
    EXPECT_EQ(settings.reserved_832[55], 0);
    EXPECT_EQ(settings.numa_node_mask & 1, 1u);
    // Every processor the process may run on: a process held to some of them keeps its sessions there.
    const hardware::NumaNodes everyNode(hardware::Topology::process(), hardware::NumaNodes::allNodes);
    EXPECT_EQ(sessionTopology(settings).count(), everyNode.threads().count());
}

#ifndef _WIN32
// A process held to one processor still gets the processors its host names elsewhere (they were unusable for a
// while: the binding emptied the named set, and such a session could not be created), and the held processor when
// the mask names it.
TEST(SessionTopologyTest, NamedProcessorsOutsideTheProcessBindingAreKept) {
    const hardware::Topology& machine = hardware::Topology::process();
    const hardware::Capabilities& can = machine.capabilities();
    if (!can.getThisprocCpubind || !can.setThisprocCpubind || machine.allowedProcessors().weight() < 2) {
        GTEST_SKIP() << "needs a process binding that can be set and read, and two processors";
    }
    const hardware::Threads allowed(machine, machine.allowedProcessors());
    const std::vector<hardware::ObjectRef> processors = allowed.members();
    hardware::Bitmap second;
    second.set(processors[1].osIndex());
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        bool kept = hwloc_set_cpubind(machine.handle(), second.get(), HWLOC_CPUBIND_PROCESS) == 0;
        qvr_session_s settings;
        fillDefaults(settings);
        for (const uint32_t k : {0u, 1u}) {
            std::memset(settings.processor_mask, 0, sizeof(settings.processor_mask));
            const uint32_t position = processors[k].index;
            settings.processor_mask[position / 64] = uint64_t{1} << (position % 64);
            const hardware::Threads threads = sessionTopology(settings);
            kept = kept && threads.count() == 1 && threads.cpuset().isSet(processors[k].osIndex());
        }
        _exit(kept ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
#endif

// In mode 0 a session that asks for every processor (count 0) gets one thread per session of its table (one
// without a table), a member one thread, and a session that names a count keeps it. Fiber stacks are 16 bytes
// below the size asked for.
TEST(SessionModeTest, ModeZeroGivesEverySessionOneThreadUnlessACountIsNamed) {
    // The processors the process may run on: a binding (taskset) narrows the machine's allowed ones.
    if (hardware::NumaNodes(hardware::Topology::process(), hardware::NumaNodes::allNodes).threads().count() < 2) {
        GTEST_SKIP() << "needs two processors";
    }
    struct Case {
        int32_t mode;
        uint32_t requested;
        uint32_t threads;
    };
    for (const Case& c : {Case{0, 0, 1}, Case{0, 2, 2}, Case{-1, 2, 2}}) {
        for (const int32_t kind : {int32_t{QVR_POOL_LOCKFREE}, int32_t{QVR_POOL_SHARED}}) {
            SCOPED_TRACE(::testing::Message() << c.mode << " " << c.requested << " kind " << kind);
            qvr_session_s settings;
            fillDefaults(settings);
            settings.pool_kind = kind;
            settings.mode = c.mode;
            settings.processor_count = c.requested;
            ASSERT_EQ(create(nullptr, settings), QVR_SESSION_OK);
            auto& context = *static_cast<SessionContext*>(settings.context);
            EXPECT_EQ(context.pool()->threadCount(), c.threads);
            // The default 65,536 bytes less 16.
            software::Module module(context.module());
            const software::Thread owner(module);
            EXPECT_EQ(context.fibers().stackSize(), thread::FiberPool(owner, 65520).stackSize());
            EXPECT_EQ(destroy(settings), QVR_SESSION_OK);
        }
    }
}

void countRun(qvr_session_s* settings) {
    ++settings->reserved_888;
}

// Calls that would restart a running task, wait for the task from itself or free it under itself are refused.
// The session's function records what each call answered inside it.
struct InsideCalls {
    std::atomic<bool> release{false};
    uint32_t waitOnItself = ~0u;
    uint32_t destroyItself = ~0u;
};
InsideCalls* insideCalls = nullptr;

void callIntoItself(qvr_session_s* settings) {
    insideCalls->waitOnItself = wait(*settings);
    insideCalls->destroyItself = destroy(*settings);
    while (!insideCalls->release.load()) {
        std::this_thread::yield();
    }
}

TEST(SessionApiTest, CallsThatWouldCorruptOrDeadlockARunningTaskAreRefused) {
    for (const int32_t kind : {int32_t{QVR_POOL_LOCKFREE}, int32_t{QVR_POOL_SHARED}}) {
        SCOPED_TRACE(kind);
        InsideCalls calls;
        insideCalls = &calls;
        qvr_session_s settings;
        fillDefaults(settings);
        settings.pool_kind = kind;
        settings.processor_count = 1;
        settings.function = callIntoItself;
        ASSERT_EQ(create(nullptr, settings), QVR_SESSION_OK);
        ASSERT_EQ(start(settings), QVR_SESSION_OK);
        EXPECT_EQ(start(settings), QVR_SESSION_BAD_ARGUMENT) << "the task has not completed";
        calls.release = true;
        EXPECT_EQ(wait(settings), QVR_SESSION_OK);
        EXPECT_EQ(calls.waitOnItself, QVR_SESSION_BAD_ARGUMENT);
        EXPECT_EQ(calls.destroyItself, QVR_SESSION_BAD_ARGUMENT);
        EXPECT_EQ(destroy(settings), QVR_SESSION_OK);
    }
}

TEST(SessionAllocationTest, FailingTheNthHostAllocationReportsOutOfMemoryAndLeaksNothing) {
    // Sessions of both pool kinds, built while the host's n-th allocation fails, for every n until one succeeds.
    for (const int32_t kind : {int32_t{QVR_POOL_LOCKFREE}, int32_t{QVR_POOL_SHARED}}) {
        bool built = false;
        for (long n = 1; !built && n < 2000; ++n) {
            testing::CountingAllocator counting;
            counting.failAt = n;
            void* host[28] = {&counting, reinterpret_cast<void*>(&testing::CountingAllocator::allocate),
                              reinterpret_cast<void*>(&testing::CountingAllocator::free)};
            qvr_session_s settings;
            fillDefaults(settings);
            settings.pool_kind = kind;
            std::memset(settings.processor_mask, 0, sizeof(settings.processor_mask));
            settings.processor_mask[0] = 0x3;
            settings.processor_count = 2;
            settings.function = countRun;
            settings.reserved_888 = 0;
            uint32_t result = QVR_SESSION_OUT_OF_MEMORY;
            try {
                result = create(host, settings);
            } catch (const std::bad_alloc&) {
            }
            if (result == QVR_SESSION_OK) {
                built = true;
                counting.failAt = 0;
                EXPECT_EQ(start(settings), QVR_SESSION_OK);
                EXPECT_EQ(wait(settings), QVR_SESSION_OK);
                EXPECT_EQ(settings.reserved_888, 1u);
                EXPECT_EQ(destroy(settings), QVR_SESSION_OK);
            } else {
                EXPECT_EQ(settings.module, nullptr) << n;
                EXPECT_EQ(settings.context, nullptr) << n;
            }
            EXPECT_EQ(counting.live, 0) << "kind " << kind << ", failing call " << n;
        }
        EXPECT_TRUE(built) << kind;
    }
}

}  // namespace
}  // namespace quorvane::session
