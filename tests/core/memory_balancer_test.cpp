// The balancer spreads pictures over the NUMA nodes and cores that running workers cover, follows the worker
// count, and leaves pictures on the root thread when it knows no worker.
#include "core/memory_balancer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "runtime/lockfree_thread_pool.h"
#include "runtime/module.h"

namespace dec_hevc_core {
namespace {

using quorvane::memory::Placement;
using quorvane::software::Thread;
using quorvane::thread::LockfreeThreadPool;

class MemoryBalancerTest : public ::testing::Test {
  protected:
    // Waits until exactly `count` workers run: threads claim their workers after setThreadCount returns.
    void run_workers(LockfreeThreadPool& pool, int32_t count) {
        pool.setThreadCount(count);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            uint32_t running = 0;
            for (uint32_t w = 0; w < pool.workerCount(); ++w) {
                running += pool.workerRunning(w);
            }
            if (running == static_cast<uint32_t>(count) || std::chrono::steady_clock::now() > deadline) {
                ASSERT_EQ(running, static_cast<uint32_t>(count));
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    quorvane::memory::Owned<LockfreeThreadPool> make_pool() {
        LockfreeThreadPool::Settings settings;
        settings.requestedWorkers = quorvane::IThreadPool::noThreads;
        return quorvane::memory::Owned<LockfreeThreadPool>(new (owner) LockfreeThreadPool(owner, settings));
    }
    static uint32_t numa_of(const Thread& thread) { return thread.placement()[Placement::numaNode].index; }
    static uint32_t core_of(const Thread& thread) { return thread.placement()[Placement::core].index; }

    quorvane::hardware::Topology topology{"numa:2 core:2 pu:2"};
    quorvane::software::Module module{topology, nullptr, nullptr};
    Thread owner{module};
};

TEST_F(MemoryBalancerTest, WithoutWorkersEveryPictureGoesToTheRoot) {
    MemoryBalancer balancer(owner);
    auto pool = make_pool();
    balancer.update_topology(nullptr);
    balancer.update_topology(pool.get());  // no threads: the count equals the initial one
    EXPECT_EQ(balancer.node_count(2), 0u);
    const Thread first = balancer.pick_node();
    const Thread second = balancer.pick_node();
    EXPECT_TRUE(first.sameThread(second));
    EXPECT_EQ(balancer.usage(1, 0), 2);
    balancer.release(first);  // a picture on the root is no processor's
    EXPECT_EQ(balancer.usage(1, 0), 2);
}

TEST_F(MemoryBalancerTest, PicturesAlternateBetweenNodesAndCoresAndFollowTheWorkerCount) {
    MemoryBalancer balancer(owner);
    auto pool = make_pool();
    run_workers(*pool, 8);
    balancer.update_topology(pool.get());
    ASSERT_EQ(balancer.node_count(2), 2u);
    ASSERT_EQ(balancer.node_count(3), 4u);
    ASSERT_EQ(balancer.node_count(4), 8u);

    std::vector<Thread> picked;
    for (int i = 0; i < 4; ++i) {
        picked.push_back(balancer.pick_node());
    }
    EXPECT_NE(numa_of(picked[0]), numa_of(picked[1]));
    EXPECT_EQ(numa_of(picked[0]), numa_of(picked[2]));
    EXPECT_EQ(numa_of(picked[1]), numa_of(picked[3]));
    EXPECT_NE(core_of(picked[0]), core_of(picked[2]));
    EXPECT_NE(core_of(picked[1]), core_of(picked[3]));
    EXPECT_EQ(balancer.usage(1, 0), 4);
    EXPECT_EQ(balancer.usage(2, 0), 2);
    EXPECT_EQ(balancer.usage(2, 1), 2);

    balancer.release(picked[0]);
    EXPECT_EQ(balancer.usage(1, 0), 3);
    EXPECT_EQ(balancer.pick_node().placement()[Placement::numaNode], picked[0].placement()[Placement::numaNode]);

    // Four workers left: the processors of stopped workers leave, with any core or node left empty.
    run_workers(*pool, 4);
    balancer.update_topology(pool.get());
    EXPECT_EQ(balancer.node_count(4), 4u);
    EXPECT_LE(balancer.node_count(3), 4u);
    EXPECT_GE(balancer.node_count(2), 1u);
    EXPECT_EQ(balancer.usage(1, 0), 4);  // the root keeps its count
    for (uint32_t i = 0; i < balancer.node_count(4); ++i) {
        EXPECT_GE(balancer.usage(4, i), 0);
    }
    pool.reset();
}

}  // namespace
}  // namespace dec_hevc_core
