/*
 * Exercises a shared thread pool from the outside: which thread runs an item, in what order, how
 * often, and when its event is set. The queueing tests first park the single worker in a gate, so
 * that whatever is submitted next stays queued until the gate opens. Tagged items then append
 * their tags to a recorder, whose order shows what ran when. Several tests set the thread count to
 * none as their way of waiting for outstanding work, and read plain results only after that. The
 * remaining tests cover spreading threads over processor groups and running out of memory during
 * construction.
 */
#include "runtime/shared_thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "counting_allocator.h"
#include "platform/event.h"
#include "runtime/module.h"
#include "worker_gate.h"

namespace quorvane::thread {
namespace {

using platform::Event;

using Gate = testing::WorkerGate;

// Items may run on a worker or in the submitter, so each append to the order takes the mutex.
struct Recorder {
    std::mutex mutex;
    std::vector<int> order;
    static uint32_t record(void* argument);
};

struct Tagged {
    Recorder* recorder;
    int tag;
};

uint32_t Recorder::record(void* argument) {
    auto& tagged = *static_cast<Tagged*>(argument);
    std::lock_guard lock(tagged.recorder->mutex);
    tagged.recorder->order.push_back(tagged.tag);
    return taskFinished;
}

class SharedThreadPoolTest : public ::testing::Test {
  protected:
    memory::Owned<SharedThreadPool> makePool(SharedThreadPool::Settings settings) {
        // The owner is passed twice: to operator new for the storage, and to the constructor for
        // the pool's own use.
        return memory::Owned<SharedThreadPool>(new (owner) SharedThreadPool(owner, settings));
    }
    // Declared before the owner, which refers to it: members are destroyed in reverse order, and a
    // test's local pool goes before both.
    software::Module module{memory::AllocatorCallbacks::defaults()};
    software::Thread owner{module};
};

TEST_F(SharedThreadPoolTest, WithoutThreadsItemsRunInTheSubmitterAndComplete) {
    auto pool = makePool({.initialThreads = IThreadPool::noThreads});
    EXPECT_EQ(pool->threadCount(), 0u);
    Event done(Event::Reset::manual, false);
    const auto caller = std::this_thread::get_id();
    std::thread::id ranOn;
    ThreadTaskItem item{[](void* where) {
                            *static_cast<std::thread::id*>(where) = std::this_thread::get_id();
                            return uint32_t{taskFinished};
                        },
                        &ranOn, done.handle()};
    pool->submit(&item);
    EXPECT_EQ(ranOn, caller);
    // A zero timeout: the event has to be set by the time submit returns.
    EXPECT_TRUE(done.wait(0));
}

TEST_F(SharedThreadPoolTest, ThreadCountsFollowTheDefaultAndNoneRules) {
    auto pool = makePool({.initialThreads = 0, .defaultThreadCount = 3});
    EXPECT_EQ(pool->threadCount(), 3u) << "0 means the default count";
    pool->setThreadCount(1);
    EXPECT_EQ(pool->threadCount(), 1u);
    // The default of 3 has to survive the explicit count of 1 set in between.
    pool->setThreadCount(IThreadPool::defaultThreads);
    EXPECT_EQ(pool->threadCount(), 3u);
    pool->setThreadCount(IThreadPool::noThreads);
    EXPECT_EQ(pool->threadCount(), 0u);
}

TEST_F(SharedThreadPoolTest, AFullRingRunsTheNextItemInline) {
    constexpr uint32_t capacity = 4;
    auto pool = makePool({.initialThreads = 1, .queueCapacity = capacity});
    Gate gate;
    const ThreadTaskItem hold{Gate::hold, &gate};
    pool->submit(&hold);
    // The worker must have taken the holding item out of the ring first; otherwise it would fill
    // one of the four places and tag 3 would overflow as well.
    ASSERT_TRUE(gate.entered.wait(5000));

    Recorder recorder;
    std::vector<Tagged> tags;
    // Five tags for four places: 0 to 3 fill the ring and 4 finds it full.
    for (int tag = 0; tag <= static_cast<int>(capacity); ++tag) {
        tags.push_back({&recorder, tag});
    }
    // Submitting waits until the vector is complete, since push_back may move the elements the
    // items point to.
    for (Tagged& tagged : tags) {
        const ThreadTaskItem item{Recorder::record, &tagged};
        pool->submit(&item);
    }
    {
        std::lock_guard lock(recorder.mutex);
        EXPECT_EQ(recorder.order, std::vector<int>{static_cast<int>(capacity)}) << "only the overflow ran inline";
    }
    // The gate opens before the stop, which would otherwise wait for a worker that is still held.
    gate.open.set();
    pool->setThreadCount(IThreadPool::noThreads);
    EXPECT_EQ(recorder.order.size(), capacity + 1);
}

TEST_F(SharedThreadPoolTest, KeyedThreadsPreferTheAffinityOfTheirLastItem) {
    auto pool = makePool({.keyed = true, .initialThreads = 1});
    Gate gate;
    ThreadTaskItem hold{Gate::hold, &gate};
    // Makes 7 the affinity of the worker's last item at the moment it starts choosing from the
    // queue.
    hold.affinity = 7;
    pool->submit(&hold);
    ASSERT_TRUE(gate.entered.wait(5000));

    Recorder recorder;
    Tagged tags[] = {{&recorder, 1}, {&recorder, 2}, {&recorder, 3}, {&recorder, 4}};
    const uint64_t affinities[] = {3, 7, 3, 7};
    for (int i = 0; i < 4; ++i) {
        ThreadTaskItem item{Recorder::record, &tags[i]};
        item.affinity = affinities[i];
        pool->submit(&item);
    }
    gate.open.set();
    Event done(Event::Reset::manual, false);
    ThreadTaskItem last{[](void*) { return uint32_t{taskFinished}; }, nullptr, done.handle()};
    pool->submit(&last);
    ASSERT_TRUE(done.wait(5000));
    // Tags 1 to 4 carry affinities 3, 7, 3, 7. Coming from 7, the worker takes 2 and 4, then turns
    // to the oldest one left, 1, and stays with affinity 3 for tag 3.
    EXPECT_EQ(recorder.order, (std::vector<int>{2, 4, 1, 3}));
}

struct Resumable {
    std::atomic<int> runs{0};
    int yieldsLeft;
    static uint32_t run(void* argument) {
        auto& self = *static_cast<Resumable*>(argument);
        ++self.runs;
        // Tests the old value, then decrements: starting from 3, the runs see 3, 2 and 1 and
        // yield, and the fourth sees 0 and finishes. The counter is a plain int, so runs of one
        // item must not overlap.
        return self.yieldsLeft-- > 0 ? uint32_t{taskYielded} : uint32_t{taskFinished};
    }
};

TEST_F(SharedThreadPoolTest, YieldedResumableItemsRunAgainAndCompleteOnlyWhenFinished) {
    // Without threads no worker can pick up a yielded item, so the calling thread has to carry it
    // through all four runs.
    for (const int32_t threads : {int32_t{IThreadPool::noThreads}, int32_t{2}}) {
        auto pool = makePool({.initialThreads = threads});
        Resumable task;
        task.yieldsLeft = 3;
        Event done(Event::Reset::manual, false);
        ThreadTaskItem item{Resumable::run, &task, done.handle()};
        item.resumable = 1;
        pool->submit(&item);
        ASSERT_TRUE(done.wait(5000)) << threads;
        EXPECT_EQ(task.runs, 4) << threads;
    }
}

TEST_F(SharedThreadPoolTest, StoppingRunsWhatIsStillQueued) {
    auto pool = makePool({.initialThreads = 1});
    Gate gate;
    const ThreadTaskItem hold{Gate::hold, &gate};
    pool->submit(&hold);
    ASSERT_TRUE(gate.entered.wait(5000));
    Event done(Event::Reset::manual, false);
    ThreadTaskItem queued{[](void*) { return uint32_t{taskFinished}; }, nullptr, done.handle()};
    pool->submit(&queued);
    // The stop below blocks this thread until the held worker is free, so another thread has to
    // open the gate. The short sleep lets the stop usually begin while the item is still queued;
    // the expected result does not depend on it.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        gate.open.set();
    });
    pool->setThreadCount(IThreadPool::noThreads);
    opener.join();
    EXPECT_TRUE(done.wait(0));
}

TEST_F(SharedThreadPoolTest, EverySubmittedItemRunsExactlyOnce) {
    // The ring is tiny against 8000 items, so submitters can find it full and the inline path is
    // exercised along with the workers.
    auto pool = makePool({.initialThreads = 4, .queueCapacity = 64});
    constexpr int perSubmitter = 2000;
    constexpr int submitters = 4;
    std::vector<std::atomic<int>> runs(perSubmitter * submitters);
    struct Slot {
        std::atomic<int>* counter;
    };
    std::vector<Slot> slots;
    slots.reserve(runs.size());
    for (auto& counter : runs) {
        slots.push_back({&counter});
    }
    std::vector<std::thread> threads;
    threads.reserve(submitters);
    for (int s = 0; s < submitters; ++s) {
        threads.emplace_back([&, s] {
            for (int i = 0; i < perSubmitter; ++i) {
                const ThreadTaskItem item{[](void* slot) {
                                              static_cast<Slot*>(slot)->counter->fetch_add(1);
                                              return uint32_t{taskFinished};
                                          },
                                          &slots[s * perSubmitter + i]};
                pool->submit(&item);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    pool->setThreadCount(IThreadPool::noThreads);
    for (const auto& counter : runs) {
        ASSERT_EQ(counter.load(), 1);
    }
}

// Groups of 64 and 32 processors: three threads go to groups 0, 0 and 1 (shares 0, 1/3, 2/3 against the
// cumulative shares 2/3 and 1); a pool tied to a group puts every thread there, and to a group the process may not
// use, none.
TEST(ProcessorGroupSpreadTest, SharesThreadsOutByProcessorsOrTiesThemToTheNamedGroup) {
    // The second field is the group's number, while the results are positions in this list: naming
    // group 2 yields position 1.
    const std::vector<platform::GroupAffinity> groups{{~uint64_t{0}, 0}, {0xFFFFFFFFu, 2}};
    EXPECT_EQ(spreadOverGroups(groups, 3, anyGroup), (std::vector<size_t>{0, 0, 1}));
    // Shares of 0 to 3/6 lie below 2/3 and go to the first group; 4/6 equals the bound and already
    // belongs to the second, giving four threads and two.
    EXPECT_EQ(spreadOverGroups(groups, 6, anyGroup), (std::vector<size_t>{0, 0, 0, 0, 1, 1}));
    EXPECT_EQ(spreadOverGroups(groups, 1, anyGroup), (std::vector<size_t>{0}));
    EXPECT_EQ(spreadOverGroups(groups, 3, 2), (std::vector<size_t>{1, 1, 1}));
    EXPECT_TRUE(spreadOverGroups(groups, 3, 1).empty()) << "no group numbered 1";
    EXPECT_TRUE(spreadOverGroups(groups, 0, anyGroup).empty());
    EXPECT_TRUE(spreadOverGroups({}, 3, anyGroup).empty());
}

TEST_F(SharedThreadPoolTest, FailingTheNthAllocationLeaksNothing) {
    for (long n = 1; n <= 6; ++n) {
        // Declared ahead of the module and owner built on it, so that it outlives both.
        testing::CountingAllocator counting;
        counting.failAt = n;
        software::Module failing(counting.callbacks());
        const software::Thread failingOwner(failing);
        try {
            // The pool's scope ends with the try block, so whether construction throws or
            // succeeds, it is gone before the live count is checked.
            memory::Owned<SharedThreadPool> pool(new (failingOwner)
                                                     SharedThreadPool(failingOwner, {.initialThreads = 3}));
        } catch (const std::bad_alloc&) {
        }
        EXPECT_EQ(counting.live, 0) << n;
    }
}

}  // namespace
}  // namespace quorvane::thread
