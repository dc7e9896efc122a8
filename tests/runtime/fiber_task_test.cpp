#include "runtime/fiber_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "counting_allocator.h"
#include "platform/jump_buffer.h"
#include "runtime/lockfree_thread_pool.h"
#include "runtime/module.h"
#include "runtime/shared_thread_pool.h"

namespace quorvane::thread {
namespace {

enum class PoolKind { lockfreeA, lockfreeB, lockfreeC, lockfreeS, shared };

// An owner whose memory comes from a counting allocator, which must outlive it.
struct CountedOwner {
    explicit CountedOwner(testing::CountingAllocator& counting) : host(counting.host()) {}
    memory::HostAllocator host;
    software::Module module{hardware::Topology::process(), &host, nullptr};
    software::Thread owner{module};
};

// An owner on the default allocator with a fiber pool and a shared thread pool of `threads` workers; a pool
// without threads (IThreadPool::noThreads) runs what it is given at once, on the caller.
struct DefaultPools {
    explicit DefaultPools(int32_t threads) : pool(owner, {.initialThreads = threads}) {}
    software::Module module{memory::AllocatorCallbacks::defaults()};
    const software::Thread owner{module};
    FiberPool fibers{owner};
    SharedThreadPool pool;
};

class FiberTaskTest : public ::testing::TestWithParam<PoolKind> {
  protected:
    FiberTaskTest() {
        switch (GetParam()) {
            case PoolKind::lockfreeA:
            case PoolKind::lockfreeB:
            case PoolKind::lockfreeC:
            case PoolKind::lockfreeS: {
                constexpr Variant variants[] = {Variant::A, Variant::B, Variant::C, Variant::S};
                LockfreeThreadPool::Settings settings;
                settings.variant = variants[static_cast<int>(GetParam())];
                settings.requestedWorkers = 4;
                pool = new (owner) LockfreeThreadPool(owner, settings);
                break;
            }
            case PoolKind::shared:
                pool = new (owner) SharedThreadPool(owner, {.initialThreads = 4, .queueCapacity = 64});
                break;
        }
    }
    ~FiberTaskTest() override { destroyPool(pool); }

    hardware::Topology topology{"numa:2 core:2 pu:2"};
    software::Module module{topology, nullptr, nullptr};
    software::Thread owner{module};
    FiberPool fibers{owner};
    IThreadPool* pool = nullptr;
};

TEST_P(FiberTaskTest, RandomDependencyGraphsFinish) {
    constexpr int taskCount = 200;
    std::mt19937 random(1234);
    struct Node {
        std::unique_ptr<FiberTaskFP> task;
        std::vector<int> after;
        std::atomic<bool> done{false};
        std::atomic<bool> sawUnfinished{false};
    };
    std::vector<Node> nodes(taskCount);
    for (int i = 0; i < taskCount; ++i) {
        for (int j = 0; j < i; ++j) {
            if (random() % 16 == 0) {
                nodes[i].after.push_back(j);
            }
        }
        nodes[i].task = std::make_unique<FiberTaskFP>(*pool, fibers, [&nodes, i] {
            for (const int j : nodes[i].after) {
                FiberTask::waitOn(nodes[j].task->dependants());
                if (!nodes[j].done.load()) {
                    nodes[i].sawUnfinished = true;
                }
            }
            if (i % 7 == 0) {
                FiberTask::yield();
            }
            nodes[i].done = true;
        });
    }
    // Open every task behind one gate in a shuffled order; the gate's release submits them newest first, so
    // tasks often run before those they wait for.
    std::vector<int> order(taskCount);
    for (int i = 0; i < taskCount; ++i) {
        order[i] = i;
    }
    std::shuffle(order.begin(), order.end(), random);
    FiberDependency gate;
    for (const int i : order) {
        nodes[i].task->startAfter(gate);
    }
    gate.release();
    for (Node& node : nodes) {
        node.task->wait();
        EXPECT_TRUE(node.done.load());
        EXPECT_FALSE(node.sawUnfinished.load());
    }
}

TEST_P(FiberTaskTest, ATaskSeesItselfCurrentAfterEveryWaitAndCanRunAgain) {
    FiberDependency gate;
    std::atomic<int> mismatches{0};
    std::atomic<int> runs{0};
    FiberTask* self = nullptr;
    FiberTaskFP task(*pool, fibers, [&] {
        ++runs;
        for (int round = 0; round < 5; ++round) {
            FiberTask::yield();
            if (FiberTask::current() != self) {
                ++mismatches;
            }
        }
        FiberTask::waitOn(gate);
        if (FiberTask::current() != self) {
            ++mismatches;
        }
    });
    self = &task;
    EXPECT_TRUE(task.complete()) << "built closed";
    task.start();
    EXPECT_FALSE(task.complete());
    gate.release();
    task.wait();
    EXPECT_TRUE(task.complete());
    EXPECT_TRUE(task.dependants().isReleased());

    task.start();
    task.wait();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(mismatches, 0);
}

TEST_P(FiberTaskTest, ExceptionsStayOnTheFiberAndTheTaskCompletes) {
    FiberTaskFP task(*pool, fibers, [] { throw std::runtime_error("body"); });
    task.start();
    task.wait();
    ASSERT_TRUE(task.failure());
    EXPECT_THROW(std::rethrow_exception(task.failure()), std::runtime_error);
    FiberTaskFP empty(*pool, fibers);
    empty.start();
    empty.wait();
    EXPECT_THROW(std::rethrow_exception(empty.failure()), std::bad_function_call);
}

// A group's word is released by whichever member finishes last, also when that one had parked on the way.
TEST_P(FiberTaskTest, AGroupIsReleasedWhenItsLastMemberFinishes) {
    FiberGroup group;
    FiberDependency gate;
    std::atomic<int> finished{0};
    std::vector<std::unique_ptr<FiberTaskFP>> members;
    for (int n = 0; n < 3; ++n) {
        members.push_back(std::make_unique<FiberTaskFP>(*pool, fibers, [&, n] {
            if (n == 1) {
                FiberTask::waitOn(gate);
            }
            finished.fetch_add(1);
        }));
    }
    std::atomic<bool> followerSawAll{false};
    FiberTaskFP follower(*pool, fibers, [&] { followerSawAll = finished.load() == 3; });
    group.unfinished.store(3);
    follower.startAfter(group.finished);
    for (auto& member : members) {
        member->startIn(group);
    }
    members[0]->wait();
    members[2]->wait();
    EXPECT_FALSE(group.finished.isReleased()) << "the parked member has not finished";
    gate.release();
    follower.wait();
    members[1]->wait();
    EXPECT_TRUE(followerSawAll);
    EXPECT_EQ(group.unfinished.load(), 0u);

    // Started plainly, the same task leaves the group alone.
    members[0]->start();
    members[0]->wait();
    EXPECT_EQ(group.unfinished.load(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Pools, FiberTaskTest,
                         ::testing::Values(PoolKind::lockfreeA, PoolKind::lockfreeB, PoolKind::lockfreeC,
                                           PoolKind::lockfreeS, PoolKind::shared));

TEST(FiberDependencyTest, ReleaseClosesTheWordAndSubmitsParkedTasksNewestFirst) {
    FiberDependency open;
    open.release();
    EXPECT_TRUE(open.isReleased());
    open.release();
    EXPECT_TRUE(open.isReleased());

    // Without threads, submission order is run order.
    DefaultPools pools(IThreadPool::noThreads);
    FiberPool& fibers = pools.fibers;
    SharedThreadPool& pool = pools.pool;
    std::vector<int> order;
    FiberTaskFP first(pool, fibers, [&] { order.push_back(1); });
    FiberTaskFP second(pool, fibers, [&] { order.push_back(2); });
    FiberDependency word;
    first.startAfter(word);
    second.startAfter(word);
    EXPECT_TRUE(order.empty());
    word.release();
    EXPECT_EQ(order, (std::vector<int>{2, 1}));

    // Behind a released word a task is submitted at once.
    FiberTaskFP third(pool, fibers, [&] { order.push_back(3); });
    third.startAfter(word);
    EXPECT_EQ(order.back(), 3);
}

// A task run without a fiber needs no stack (it runs where the stacks' memory is gone), is nobody's current task,
// and blocks its thread where a fiber task would park.
TEST(FiberDependencyTest, ATaskRunWithoutAFiberNeedsNoStackAndBlocksInsteadOfParking) {
    testing::CountingAllocator counting;
    const CountedOwner failing{counting};
    FiberPool noStacks{failing.owner};
    DefaultPools pools(1);
    SharedThreadPool& pool = pools.pool;
    counting.failFrom = 1;

    FiberDependency gate;
    std::atomic<bool> ran{false};
    std::atomic<bool> noCurrent{false};
    FiberTaskFP task(pool, noStacks, [&] {
        noCurrent = FiberTask::current() == nullptr;
        FiberTask::waitOn(gate);
        ran = true;
    });
    task.runWithoutFiber = true;
    task.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(task.complete()) << "blocked on the gate";
    gate.release();
    while (!task.complete()) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(ran);
    EXPECT_TRUE(noCurrent);
    EXPECT_TRUE(task.dependants().isReleased());

    // With a fiber it cannot get a stack here, so its body is skipped.
    ran = false;
    task.runWithoutFiber = false;
    task.start();
    while (!task.complete()) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(ran);
}

TEST(FiberDependencyTest, TasksRunInsideOtherTasksRestoreTheOuterTask) {
    DefaultPools pools(IThreadPool::noThreads);
    FiberPool& fibers = pools.fibers;
    SharedThreadPool& pool = pools.pool;
    FiberTask* outerSeen = nullptr;
    FiberTask* outerTask = nullptr;
    FiberTaskFP inner(pool, fibers, [] {});
    FiberTaskFP outer(pool, fibers, [&] {
        inner.start();  // runs right here, on this fiber
        outerSeen = FiberTask::current();
    });
    outerTask = &outer;
    outer.start();
    EXPECT_EQ(outerSeen, outerTask);
    EXPECT_EQ(FiberTask::current(), nullptr);
    EXPECT_TRUE(inner.complete());
}

}  // namespace
}  // namespace quorvane::thread

namespace quorvane::thread {
namespace {

struct JumpFrame {
    platform::JumpBuffer buffer;
    volatile int depth = 0;
};

[[gnu::noinline]] void failInner(JumpFrame& frame) {
    frame.depth = frame.depth + 1;
    platform::longJump(frame.buffer, 7);
}

[[gnu::noinline]] void failOuter(JumpFrame& frame) {
    frame.depth = frame.depth + 1;
    failInner(frame);
}

int jumpOut(JumpFrame& frame) {
    if (const int value = QVR_SET_JUMP(frame.buffer); value != 0) {
        return value;
    }
    failOuter(frame);
    return 0;
}

TEST(JumpBufferTest, AJumpReturnsToTheFrameOnThreadsAndFibers) {
    JumpFrame onThread;
    EXPECT_EQ(jumpOut(onThread), 7);
    EXPECT_EQ(onThread.depth, 2);

    DefaultPools pools(1);
    FiberPool& fibers = pools.fibers;
    SharedThreadPool& pool = pools.pool;
    JumpFrame onFiber;
    int result = 0;
    FiberTaskFP task(pool, fibers, [&] { result = jumpOut(onFiber); });
    task.start();
    task.wait();
    EXPECT_EQ(result, 7);
    EXPECT_FALSE(task.failure());
}

}  // namespace
}  // namespace quorvane::thread

namespace quorvane::thread {
namespace {

// Freeing everything keeps what is in use: a stack a task holds and an event a waiter holds stay valid and go back
// later; nothing leaks.
TEST(FiberPoolTest, FreeingEverythingKeepsWhatIsInUse) {
    testing::CountingAllocator counting;
    {
        const CountedOwner counted{counting};
        FiberPool fibers{counted.owner};
        fibers.reserve(3);
        EXPECT_EQ(fibers.stacks.count(), 3u);
        FiberStack* held = fibers.stacks.pop();
        FiberPool::Event* waiting = fibers.acquireEvent();
        fibers.releaseEvent(fibers.acquireEvent());
        const long before = counting.live;
        fibers.unreserve(3, true);
        EXPECT_EQ(fibers.stacks.count(), 1u);
        EXPECT_LT(counting.live, before);
        held->top()[-1] = std::byte{1};
        fibers.stacks.push(held);
        fibers.releaseEvent(waiting);
        EXPECT_EQ(fibers.stacks.pop(), held) << "the kept stack serves again";
        fibers.stacks.push(held);
    }
    EXPECT_EQ(counting.live, 0);
}

// The owner frees what is free while other threads keep taking and giving back stacks and events: nothing is
// freed under them (the sanitizer builds see any read of a freed link), and nothing leaks.
TEST(FiberPoolTest, FreeingEverythingWhileOthersTakeAndGiveBack) {
    testing::CountingAllocator counting;
    {
        const CountedOwner counted{counting};
        FiberPool fibers{counted.owner};
        std::atomic<bool> stop{false};
        std::vector<std::thread> takers;
        for (int t = 0; t < 3; ++t) {
            takers.emplace_back([&] {
                while (!stop.load(std::memory_order_relaxed)) {
                    FiberStack* stack = fibers.stacks.pop();
                    stack->top()[-1] = std::byte{1};
                    FiberPool::Event* event = fibers.acquireEvent();
                    fibers.releaseEvent(event);
                    fibers.stacks.push(stack);
                }
            });
        }
        for (int round = 0; round < 2000; ++round) {
            fibers.unreserve(0, true);
        }
        stop.store(true, std::memory_order_relaxed);
        for (std::thread& taker : takers) {
            taker.join();
        }
        fibers.reserve(2);
        fibers.unreserve(0, true);
        EXPECT_EQ(fibers.stacks.count(), 2u) << "the stacks a reservation still needs stay";
        fibers.unreserve(2, true);
        EXPECT_EQ(fibers.stacks.count(), 0u);
    }
    EXPECT_EQ(counting.live, 0);
}

// addEvents makes events that rest on the free list; destroyEventsN frees at most n of the free ones and says
// whether there were n, and leaves an event a waiter holds alone.
TEST(FiberPoolTest, EventListsGrowAndShrinkByCount) {
    struct Case {
        uint32_t added;
        uint32_t destroyed;
        bool enough;
        long left;
    };
    const Case cases[] = {
        {3, 0, true, 3},  {3, 2, true, 1},  {3, 3, true, 0},
        {3, 5, false, 0}, {0, 1, false, 0}, {2, FiberPool::everyEvent, false, 0},
    };
    for (const Case c : cases) {
        testing::CountingAllocator counting;
        {
            const CountedOwner counted{counting};
            FiberPool fibers{counted.owner};
            FiberPool::Event* held = fibers.acquireEvent();
            const long base = counting.live;
            fibers.addEvents(c.added);
            EXPECT_EQ(counting.live - base, static_cast<long>(c.added));
            EXPECT_EQ(fibers.destroyEventsN(c.destroyed), c.enough) << c.added << " " << c.destroyed;
            EXPECT_EQ(counting.live - base, c.left) << c.added << " " << c.destroyed;
            // The held event was made before: it is still usable and goes back to the list.
            held->event.set();
            EXPECT_TRUE(held->event.wait(0));
            fibers.releaseEvent(held);
            const long beforeTake = counting.calls;
            fibers.releaseEvent(fibers.acquireEvent());
            EXPECT_EQ(counting.calls, beforeTake) << "a free event serves without a new one";
        }
        EXPECT_EQ(counting.live, 0);
    }
}

// Waiting on a complete task takes no event; a task started and finished while a thread waits wakes it.
TEST(FiberPoolTest, WaitingOnACompleteTaskTakesNoEvent) {
    testing::CountingAllocator counting;
    {
        const CountedOwner counted{counting};
        FiberPool fibers{counted.owner};
        DefaultPools pools(1);
        SharedThreadPool& pool = pools.pool;
        FiberDependency gate;
        FiberTaskFP task(pool, fibers, [&] { FiberTask::waitOn(gate); });
        const long before = counting.calls;
        task.wait();
        EXPECT_EQ(counting.calls, before);
        task.start();
        std::thread opener([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            gate.release();
        });
        task.wait();
        EXPECT_TRUE(task.complete());
        opener.join();
    }
    EXPECT_EQ(counting.live, 0);
}

TEST(FiberPoolTest, StackSizesAreBoundedAndAligned) {
    const DefaultPools pools(IThreadPool::noThreads);
    const software::Thread& owner = pools.owner;
    struct Case {
        uint32_t requested;
        uint32_t expected;
    };
    // Above the minimum a size is rounded up to 16 bytes.
    const uint32_t above = minimumFiberStackSize + 1;
    for (const Case c : {Case{0, defaultFiberStackSize}, Case{1, minimumFiberStackSize},
                         Case{minimumFiberStackSize, minimumFiberStackSize}, Case{above, above + 15},
                         Case{0xFFFFFFFF, maximumFiberStackSize}}) {
        EXPECT_EQ(FiberPool(owner, c.requested).stackSize(), c.expected) << c.requested;
    }
}

}  // namespace
}  // namespace quorvane::thread
