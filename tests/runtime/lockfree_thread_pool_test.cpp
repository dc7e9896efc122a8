#include "runtime/lockfree_thread_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <ios>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <hwloc.h>

#include "counting_allocator.h"
#include "platform/thread.h"
#include "runtime/cpu_features.h"
#include "runtime/fiber_task.h"
#include "runtime/module.h"
#include "worker_gate.h"

namespace quorvane::thread {
namespace {

using platform::Event;

// A machine of two NUMA nodes, two cores each, two threads per core; the pool's threads are not bound to it, so
// its queues are laid out by that machine whether or not this process could bind threads.
class LockfreePoolTest : public ::testing::TestWithParam<Variant> {
  protected:
    memory::Owned<LockfreeThreadPool> makePool(int32_t workers, Variant variant, bool flat = false) {
        LockfreeThreadPool::Settings settings = unboundSettings();
        settings.variant = variant;
        settings.requestedWorkers = workers;
        settings.flat = flat;
        return memory::Owned<LockfreeThreadPool>(new (owner) LockfreeThreadPool(owner, settings));
    }
    // A pool of one worker, held inside an item at `gate` until the test opens it, so that what the test queues
    // waits behind it.
    memory::Owned<LockfreeThreadPool> heldPool(Variant variant, testing::WorkerGate& gate) {
        auto pool = makePool(1, variant);
        holdItem = {testing::WorkerGate::hold, &gate};
        pool->submit(&holdItem);
        EXPECT_TRUE(gate.entered.wait(5000));
        return pool;
    }
    static LockfreeThreadPool::Settings unboundSettings() {
        LockfreeThreadPool::Settings settings;
        settings.unbound = true;
        return settings;
    }
    void recycleWithTwoWorkers(uint16_t consumerOnly);

    hardware::Topology topology{"numa:2 core:2 pu:2"};
    software::Module module{topology, nullptr, nullptr};
    software::Thread owner{module};
    ThreadTaskItem holdItem;
};

struct Counted {
    LockfreeThreadPool* pool;
    std::atomic<int>* runs;
    Counted* child;  // submitted from inside the item, by a worker
    ThreadTaskItem item;
};

uint32_t countRun(void* argument) {
    auto& counted = *static_cast<Counted*>(argument);
    counted.runs->fetch_add(1);
    if (counted.child != nullptr) {
        counted.pool->submit(&counted.child->item);
    }
    return taskFinished;
}

// Submits 200 items, destroys the pool at once and checks that each item ran exactly once.
void submitThenDestroy(memory::Owned<LockfreeThreadPool>& pool) {
    std::vector<std::atomic<int>> runs(200);
    std::vector<Counted> records(runs.size());
    for (size_t i = 0; i < records.size(); ++i) {
        records[i] = {pool.get(), &runs[i], nullptr, {countRun, &records[i]}};
        pool->submit(&records[i].item);
    }
    pool.reset();
    for (size_t i = 0; i < runs.size(); ++i) {
        ASSERT_EQ(runs[i].load(), 1) << "item " << i;
    }
}

TEST_P(LockfreePoolTest, EverySubmittedItemRunsExactlyOnce) {
    auto pool = makePool(-1, GetParam());
    EXPECT_EQ(pool->threadCount(), 8u);
    constexpr int perSubmitter = 3000;
    constexpr int submitters = 3;
    // Each outside item submits a second one from its worker.
    std::vector<std::atomic<int>> runs(2 * perSubmitter * submitters);
    std::vector<Counted> records(runs.size());
    for (size_t i = 0; i < records.size(); ++i) {
        const bool outer = i % 2 == 0;
        records[i] = {pool.get(), &runs[i], outer ? &records[i + 1] : nullptr, {countRun, &records[i]}};
    }
    std::vector<std::thread> threads;
    for (int s = 0; s < submitters; ++s) {
        threads.emplace_back([&, s] {
            for (int i = 0; i < perSubmitter; ++i) {
                const size_t index = 2 * (s * perSubmitter + i);
                // Level 1 is served by session pools and folded into level 0 by the others.
                pool->submitRange(&records[index].item, static_cast<uint16_t>(i % 2), LockfreeThreadPool::ownGroup, 0);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto total = [&] {
        int sum = 0;
        for (const auto& counter : runs) {
            sum += counter.load();
        }
        return sum;
    };
    while (total() < static_cast<int>(runs.size()) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    pool.reset();
    for (size_t i = 0; i < runs.size(); ++i) {
        ASSERT_EQ(runs[i].load(), 1) << i;
    }
}

// A pool destroyed right after its last submission still runs every queued item: its owners wait for their
// items' completion events, which would otherwise never come.
TEST_P(LockfreePoolTest, DestroyingAPoolRunsWhatIsQueued) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        auto pool = makePool(2, GetParam());
        submitThenDestroy(pool);
    }
}

// Few workers of many processors (the ring must skip records that have no thread) and many more items than the
// first reservation: the storage that takes must come round again instead of growing with the item count.
// Consumer records without a worker never get a thread and must be passed by just the same.
TEST_P(LockfreePoolTest, QueueStorageIsRecycledWhileFewerWorkersThanProcessorsRun) {
    for (const uint16_t consumerOnly : {0, 3}) {
        SCOPED_TRACE(consumerOnly);
        recycleWithTwoWorkers(consumerOnly);
    }
}

void LockfreePoolTest::recycleWithTwoWorkers(uint16_t consumerOnly) {
    LockfreeThreadPool::Settings settings = unboundSettings();
    settings.variant = GetParam();
    settings.requestedWorkers = 2;
    settings.slotReserve = 64;
    settings.consumerOnly = consumerOnly;
    memory::Owned<LockfreeThreadPool> pool(new (owner) LockfreeThreadPool(owner, settings));
    const uint32_t reserved = pool->storageBlocks();
    std::atomic<int> runs{0};
    struct Burst {
        std::atomic<int>* runs;
        Event done{Event::Reset::manual, false};
        std::atomic<int> left{0};
    };
    constexpr int bursts = 80;
    constexpr int perBurst = 2500;
    std::vector<ThreadTaskItem> items(perBurst);
    for (int b = 0; b < bursts; ++b) {
        Burst burst{&runs};
        burst.left = perBurst;
        for (ThreadTaskItem& item : items) {
            item = {[](void* argument) {
                        auto& self = *static_cast<Burst*>(argument);
                        self.runs->fetch_add(1);
                        if (self.left.fetch_sub(1) == 1) {
                            self.done.set();
                        }
                        return uint32_t{taskFinished};
                    },
                    &burst};
            pool->submit(&item);
        }
        ASSERT_TRUE(burst.done.wait(30000)) << b;
    }
    EXPECT_EQ(runs.load(), bursts * perBurst);
    // Without recycling the 200,000 items alone would need 3,125 item blocks. With it, each of the two block pools
    // (items and queue nodes) may grow once by its 1,024 blocks: a worker descheduled on a loaded machine holds
    // the blocks retired meanwhile back until it runs again.
    constexpr uint32_t growth = 1024;
    EXPECT_LE(pool->storageBlocks(), reserved + 2 * growth);
}

INSTANTIATE_TEST_SUITE_P(Variants, LockfreePoolTest, ::testing::Values(Variant::A, Variant::B, Variant::C, Variant::S),
                         [](const auto& variantInfo) {
                             return std::string(1, "ABCS"[static_cast<int>(variantInfo.param)]);
                         });

using Gate = testing::WorkerGate;

struct Log {
    std::mutex mutex;
    std::vector<int> order;
    void add(int tag) {
        std::lock_guard lock(mutex);
        order.push_back(tag);
    }
};

struct Yielder {
    Log* log;
    int tag;
    int runsLeft;
    Event* done;
    ThreadTaskItem item;
    static uint32_t run(void* argument) {
        auto& self = *static_cast<Yielder*>(argument);
        self.log->add(self.tag);
        if (--self.runsLeft > 0) {
            return taskYielded;
        }
        return taskFinished;
    }
};

using LockfreePoolBehaviour = LockfreePoolTest;

// Items that always yield, queued in order on one worker: a yielded item first runs the others (each of which,
// yielding, runs the next) and goes back after them, so the item run last is queued first and every item runs
// once in each round.
TEST_F(LockfreePoolBehaviour, YieldedTasksRunEachOtherInTurnBeforeGoingBack) {
    struct yield_case {
        int tasks;
        std::vector<int> order;
    };
    for (const yield_case& c : {yield_case{2, {1, 2, 2, 1, 1, 2}}, yield_case{3, {1, 2, 3, 3, 2, 1, 1, 2, 3}}}) {
        SCOPED_TRACE(std::to_string(c.tasks) + " tasks");
        Gate gate;
        auto pool = heldPool(Variant::A, gate);
        Log log;
        Event done(Event::Reset::manual, false);
        std::vector<Yielder> tasks(size_t(c.tasks));
        for (int k = 0; k < c.tasks; ++k) {
            Yielder& task = tasks[size_t(k)];
            task = {&log, k + 1, 3, nullptr, {Yielder::run, &task}};
            task.item.resumable = 1;
        }
        // The last task of the order ends last.
        tasks[size_t(c.order.back() - 1)].item.doneEvent = done.handle();
        for (Yielder& task : tasks) {
            pool->submit(&task.item);
        }
        gate.open.set();
        ASSERT_TRUE(done.wait(5000));
        pool.reset();
        EXPECT_EQ(log.order, c.order);
    }
}

struct Tagged {
    Log* log;
    int tag;
    static uint32_t run(void* argument) {
        auto& self = *static_cast<Tagged*>(argument);
        self.log->add(self.tag);
        return taskFinished;
    }
};

struct YieldsOnce {
    std::atomic<int>* left;
    Event* done;
    bool yielded = false;
    ThreadTaskItem item;
    static uint32_t run(void* argument) {
        auto& self = *static_cast<YieldsOnce*>(argument);
        if (!std::exchange(self.yielded, true)) {
            return taskYielded;
        }
        if (self.left->fetch_sub(1) == 1) {
            self.done->set();
        }
        return taskFinished;
    }
};

// A yielded item waits on its worker's stack while the next one runs, so a host that queues a great many yielding
// items at once must not run the worker out of stack (unbounded, 200,000 of them overflow 8 MiB).
TEST_F(LockfreePoolBehaviour, ALongQueueOfYieldingItemsIsWorkedThroughOnOneWorker) {
    Gate gate;
    auto pool = heldPool(Variant::A, gate);
    constexpr int count = 200000;
    std::atomic<int> left{count};
    Event done(Event::Reset::manual, false);
    std::vector<YieldsOnce> items(static_cast<size_t>(count));
    for (YieldsOnce& once : items) {
        once = {&left, &done, false, {YieldsOnce::run, &once}};
        once.item.resumable = 1;
        pool->submit(&once.item);
    }
    gate.open.set();
    EXPECT_TRUE(done.wait(20000));
    pool.reset();
    EXPECT_EQ(left.load(), 0);
}

TEST_F(LockfreePoolBehaviour, SessionPoolsServeLevelOneOnlyWhenLevelZeroIsEmpty) {
    Gate gate;
    auto pool = heldPool(Variant::S, gate);
    Log log;
    Tagged late{&log, 1}, early{&log, 0};
    const ThreadTaskItem lateItem{Tagged::run, &late};
    Event done(Event::Reset::manual, false);
    const ThreadTaskItem earlyItem{Tagged::run, &early};
    const ThreadTaskItem marker{[](void*) { return uint32_t{taskFinished}; }, nullptr, done.handle()};
    pool->submitRange(&lateItem, 1, LockfreeThreadPool::ownGroup, 0);
    pool->submitRange(&marker, 1, LockfreeThreadPool::ownGroup, 0);
    pool->submitRange(&earlyItem, 0, LockfreeThreadPool::ownGroup, 0);
    gate.open.set();
    ASSERT_TRUE(done.wait(5000));
    pool.reset();
    EXPECT_EQ(log.order, (std::vector<int>{0, 1}));
}

TEST_F(LockfreePoolBehaviour, ThreadCountsFollowTheConfigurationRules) {
    auto pool = makePool(IThreadPool::noThreads, Variant::A);
    EXPECT_EQ(pool->threadCount(), 0u);
    EXPECT_EQ(pool->queueProcessorCount(), 0u) << "no workers yet";
    pool->setThreadCount(0);
    EXPECT_EQ(pool->threadCount(), 0u) << "0 on a pool that never had workers means none";

    // Work submitted while there are no workers waits for them.
    Event done(Event::Reset::manual, false);
    const ThreadTaskItem waiting{[](void*) { return uint32_t{taskFinished}; }, nullptr, done.handle()};
    pool->submit(&waiting);
    EXPECT_FALSE(done.wait(20));

    pool->setThreadCount(100);
    EXPECT_EQ(pool->threadCount(), 8u) << "at most one worker per processor";
    EXPECT_TRUE(done.wait(5000));
    EXPECT_EQ(pool->queueProcessorCount(), 8u);
    pool->setThreadCount(3);
    EXPECT_EQ(pool->threadCount(), 3u);
    pool->setThreadCount(0);
    EXPECT_EQ(pool->threadCount(), 8u) << "0 on a configured pool means the default";
    pool->setThreadCount(IThreadPool::noThreads);
    EXPECT_EQ(pool->threadCount(), 0u);

    // Built for 0 workers, the pool holds the threads of the default count idle; built for none, no thread.
    EXPECT_EQ(makePool(IThreadPool::noThreads, Variant::A)->osThreadCount(), 0u);
    auto idle = makePool(0, Variant::A);
    EXPECT_EQ(idle->threadCount(), 0u);
    EXPECT_EQ(idle->osThreadCount(), 8u);
    idle->setThreadCount(2);
    EXPECT_EQ(idle->osThreadCount(), 2u);
    submitThenDestroy(idle);
}

// Whoever waits for a queued item (a conversion waiting for its helpers) must not wait for ever once the pool goes.
TEST_F(LockfreePoolBehaviour, DestroyingAPoolRunsWhatIsStillQueued) {
    for (const Variant variant : {Variant::A, Variant::B, Variant::C, Variant::S}) {
        auto pool = makePool(IThreadPool::noThreads, variant);
        std::atomic<int> runs{0};
        const ThreadTaskItem item{[](void* counter) {
                                      static_cast<std::atomic<int>*>(counter)->fetch_add(1);
                                      return uint32_t{taskFinished};
                                  },
                                  &runs};
        pool->submit(&item);
        pool->submit(&item);
        pool.reset();
        EXPECT_EQ(runs.load(), 2) << static_cast<int>(variant);
    }
}

// A search limit keeps running workers near home; the pool's last drain must still reach every group.
TEST_F(LockfreePoolBehaviour, DestroyingAPoolRunsWhatFarGroupsHoldWhateverTheSearchLimit) {
    auto pool = makePool(-1, Variant::C);
    ASSERT_FALSE(pool->flat());
    ASSERT_EQ(pool->groupCount(), 2u);
    WakeCounts limited;
    limited.searchLimit = 1;
    pool->setWakeCounts(limited, 0);
    pool->setThreadCount(IThreadPool::noThreads);
    std::atomic<int> runs{0};
    const ThreadTaskItem item{[](void* counter) {
                                  static_cast<std::atomic<int>*>(counter)->fetch_add(1);
                                  return uint32_t{taskFinished};
                              },
                              &runs};
    pool->submitRange(&item, 0, 1, 0);
    pool.reset();
    EXPECT_EQ(runs.load(), 1);
}

// With two threads per worker, the second of each pair finds no worker and goes back to idle: only the workers run
// items, and a change of the worker count starts two threads per worker again.
TEST_F(LockfreePoolBehaviour, DoubleThreadsStartTwoThreadsPerWorkerAndOnlyWorkersRunItems) {
    LockfreeThreadPool::Settings settings = unboundSettings();
    settings.requestedWorkers = 3;
    settings.doubleThreads = true;
    memory::Owned<LockfreeThreadPool> pool(new (owner) LockfreeThreadPool(owner, settings));
    struct Runners {
        std::mutex mutex;
        std::set<uint32_t> threads;
        std::atomic<int> runs{0};
    };
    const auto runMany = [&](uint32_t workers) {
        EXPECT_EQ(pool->threadCount(), workers);
        EXPECT_EQ(pool->osThreadCount(), 2 * workers);
        Runners runners;
        const ThreadTaskItem item{[](void* argument) {
                                      auto& r = *static_cast<Runners*>(argument);
                                      {
                                          std::lock_guard lock(r.mutex);
                                          r.threads.insert(platform::currentThreadId());
                                      }
                                      r.runs.fetch_add(1);
                                      return uint32_t{taskFinished};
                                  },
                                  &runners};
        for (int n = 0; n < 2000; ++n) {
            pool->submit(&item);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (runners.runs.load() < 2000 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(runners.runs.load(), 2000);
        std::lock_guard lock(runners.mutex);
        EXPECT_LE(runners.threads.size(), workers);
    };
    runMany(3);
    pool->setThreadCount(2);
    runMany(2);
}

// The embedded thread pool's ring holds the next power of two above the processors (and above the slot reserve with
// two threads per worker); two threads per worker on five processors with no reserve still need ten slots, or a
// worker loop would run on the starting thread and never return.
TEST_F(LockfreePoolBehaviour, TheWorkerRingHoldsTheNextPowerOfTwoAboveTheProcessors) {
    const hardware::Topology five("core:5 pu:1");
    software::Module fiveModule(five, nullptr, nullptr);
    const software::Thread fiveOwner(fiveModule);
    struct Case {
        const software::Thread* owner;
        bool doubleThreads;
        int32_t slotReserve;
        uint32_t capacity;
    };
    for (const Case& c : {Case{&owner, false, 32768, 16}, Case{&owner, true, 32768, 65536}, Case{&owner, true, 7, 16},
                          Case{&fiveOwner, false, 32768, 8}, Case{&fiveOwner, true, 0, 10}}) {
        SCOPED_TRACE(::testing::Message() << c.capacity);
        LockfreeThreadPool::Settings settings = unboundSettings();
        settings.doubleThreads = c.doubleThreads;
        settings.slotReserve = c.slotReserve;
        memory::Owned<LockfreeThreadPool> pool(new (*c.owner) LockfreeThreadPool(*c.owner, settings));
        EXPECT_EQ(pool->workerRingCapacity(), c.capacity);
        pool->setThreadCount(IThreadPool::defaultThreads);
        submitThenDestroy(pool);
    }
}

// Member records are allocated group by group: on "numa:2 core:2 pu:2" the eight workers take one allocation per
// group, and spare producers and consumers without a worker fill the groups from the first processor on, as many
// to a group as it has processors.
TEST_F(LockfreePoolBehaviour, MemberRecordsTakeOneAllocationPerGroupAndKind) {
    struct Case {
        uint32_t groupLevel;
        uint16_t spares, consumerOnly;
        uint32_t blocks, flatBlocks;  // a flat queue has one node
    };
    for (const Case& c :
         {Case{bindNumaNode, 1, 0, 3, 2}, Case{bindNumaNode, 3, 3, 4, 3}, Case{bindNumaNode, 5, 9, 7, 4},
          Case{bindMachine, 2, 9, 4, 4}, Case{bindProcessor, 2, 1, 11, 11}}) {
        SCOPED_TRACE(::testing::Message() << c.groupLevel << " " << c.spares << " " << c.consumerOnly);
        LockfreeThreadPool::Settings settings = unboundSettings();
        settings.variant = Variant::C;
        settings.placement.groupLevel = c.groupLevel;
        settings.spareProducers = c.spares;
        settings.consumerOnly = c.consumerOnly;
        for (const bool flat : {false, true}) {
            settings.flat = flat;
            memory::Owned<LockfreeThreadPool> pool(new (owner) LockfreeThreadPool(owner, settings));
            EXPECT_EQ(pool->memberBlockCount(), flat ? c.flatBlocks : c.blocks) << flat;
            pool->setThreadCount(2);
            submitThenDestroy(pool);
        }
    }
}

// A pool may bind the thread that configures it to the pool's own placement (its owner's processor here); by
// default it leaves that thread alone.
TEST_F(LockfreePoolBehaviour, CallerBindingBindsTheConfiguringThreadToThePoolsPlacement) {
    hardware::Topology& machine = hardware::Topology::process();
    if (!machine.capabilities().setThisthreadCpubind || machine.allowedProcessors().weight() < 2) {
        GTEST_SKIP() << "threads cannot be bound here";
    }
    // The processor this thread runs on is one the system lets it use, whatever the topology reports as allowed
    // (under Wine it reports the whole machine even when the process is held to fewer processors).
    hardware::ObjectRef processor;
    if (!software::CurrentThread::locate(machine, processor)) {
        GTEST_SKIP() << "the system cannot say where a thread runs";
    }
    software::Module wholeMachine{machine, nullptr, nullptr};
    const memory::Object placed(&wholeMachine, memory::Placement::fromProcessor(processor, 2));
    // The processors the configuring thread may run on once its pool is made; without a pool, those of a plain new
    // thread.
    const auto bindingAfterStart = [&](std::optional<uint32_t> callerBinding) {
        std::string bound = "unknown";
        std::thread configuring([&] {
            std::optional<memory::Owned<LockfreeThreadPool>> pool;
            if (callerBinding) {
                LockfreeThreadPool::Settings settings;
                settings.requestedWorkers = 1;
                settings.placement.callerBinding = *callerBinding;
                pool.emplace(new (placed) LockfreeThreadPool(placed, settings));
            }
            hwloc_bitmap_t set = hwloc_bitmap_alloc();
            char* list = nullptr;
            if (hwloc_get_cpubind(machine.handle(), set, HWLOC_CPUBIND_THREAD) == 0 &&
                hwloc_bitmap_list_asprintf(&list, set) >= 0) {
                bound = list;
            }
            free(list);  // NOLINT(cppcoreguidelines-no-malloc): hwloc allocates the list with malloc
            hwloc_bitmap_free(set);
        });
        configuring.join();
        return bound;
    };
    EXPECT_EQ(bindingAfterStart(bindProcessor), std::to_string(machine.object(processor).osIndex));
    EXPECT_EQ(bindingAfterStart(bindNone), bindingAfterStart(std::nullopt)) << "left as a new thread starts";
}

// Matching reservations and releases leave the stacks as they were; a release that frees everything gives the free
// stacks back, and the pool still runs tasks afterwards.
TEST_F(LockfreePoolBehaviour, FiberStackReservationsBalanceAndCanBeFreed) {
    auto pool = makePool(2, Variant::C);
    ASSERT_EQ(pool->queueGroupCount(), 2u);
    pool->reserveFiberStacks(3);
    EXPECT_EQ(pool->fiberStackCount(), 6u);
    pool->releaseFiberStacks(3, false);
    pool->reserveFiberStacks(3);
    EXPECT_EQ(pool->fiberStackCount(), 6u) << "a release and a matching reserve allocate nothing";
    pool->reserveFiberStacks(1);
    EXPECT_EQ(pool->fiberStackCount(), 8u);
    pool->releaseFiberStacks(4, true);
    EXPECT_EQ(pool->fiberStackCount(), 0u);

    FiberPool fibers(owner);
    std::atomic<bool> ran{false};
    FiberTaskFP task(*pool, fibers, [&] { ran = true; });
    task.start();
    task.wait();
    EXPECT_TRUE(ran);
}

TEST_F(LockfreePoolBehaviour, SmallObjectPoolsAreReservedWithTheItemBlocksOfEveryGroup) {
    // The default slot reserve of 32768 items is 512 blocks per group; block-lane pools reserve as many small
    // objects alongside.
    auto pool = makePool(1, Variant::A);
    ASSERT_EQ(pool->queueGroupCount(), 2u);
    EXPECT_EQ(pool->smallObjectCount(), 1024u);
    const uint32_t blocks = pool->storageBlocks();
    pool->reserveStorage(64, LockfreeThreadPool::itemsOnly);
    EXPECT_EQ(pool->smallObjectCount(), 1024u);
    EXPECT_EQ(pool->storageBlocks(), blocks + 128);
    pool->reserveStorage(10, LockfreeThreadPool::smallsAndItems);
    EXPECT_EQ(pool->smallObjectCount(), 1044u);
    EXPECT_EQ(pool->storageBlocks(), blocks + 148);
    pool->reserveStorage(10, 0);
    EXPECT_EQ(pool->smallObjectCount(), 1044u) << "no kind reserves nothing";
    EXPECT_EQ(pool->storageBlocks(), blocks + 148);

    EXPECT_EQ(makePool(1, Variant::C)->smallObjectCount(), 0u) << "node queues reserve node blocks only";
}

TEST_F(LockfreePoolBehaviour, AFlatQueueIsOneNodeGroupWithWorkersInCreationOrder) {
    struct Case {
        Variant variant;
        uint32_t groups;  // block lanes of a session pool keep one group per processor
    };
    for (const Case& c : {Case{Variant::A, 1}, Case{Variant::B, 1}, Case{Variant::C, 1}, Case{Variant::S, 8}}) {
        SCOPED_TRACE(static_cast<int>(c.variant));
        auto pool = makePool(2, c.variant, true);
        EXPECT_TRUE(pool->flat());
        EXPECT_EQ(pool->groupCount(), c.groups);
        EXPECT_EQ(pool->queueGroupCount(), 1u);
        // Everything submitted runs, whichever lane group the two workers serve.
        submitThenDestroy(pool);
    }
}

TEST_F(LockfreePoolBehaviour, FirstWorkersSpreadOverNumaNodes) {
    auto pool = makePool(2, Variant::C);
    EXPECT_EQ(pool->groupCount(), 2u);
    // Two items that each wait for the other must run on the two workers at once.
    struct Probe {
        LockfreeThreadPool* pool;
        std::mutex mutex;
        std::set<uint16_t> groups;
        std::atomic<int> arrived{0};
    } probe{pool.get()};
    Event done(Event::Reset::manual, false);
    const auto meet = [](void* argument) {
        auto& p = *static_cast<Probe*>(argument);
        {
            std::lock_guard lock(p.mutex);
            p.groups.insert(LockfreeThreadPool::groupOf(*p.pool->currentWorker()));
        }
        ++p.arrived;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (p.arrived.load() < 2 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        return uint32_t{taskFinished};
    };
    const ThreadTaskItem first{meet, &probe};
    const ThreadTaskItem second{meet, &probe, done.handle()};
    pool->submit(&first);
    pool->submit(&second);
    ASSERT_TRUE(done.wait(20000));
    pool.reset();
    EXPECT_EQ(probe.groups, (std::set<uint16_t>{0, 1})) << "the two workers sit on different nodes";
}

// A quiet push wakes nobody, but it counts: a sleeping worker finds the item when its idle wait times out.
TEST_F(LockfreePoolBehaviour, AQuietPushIsFoundWhenAnIdleWaitEnds) {
    for (const Variant variant : {Variant::A, Variant::B, Variant::C, Variant::S}) {
        auto pool = makePool(1, variant);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Event done(Event::Reset::manual, false);
        const ThreadTaskItem item{[](void*) { return uint32_t{taskFinished}; }, nullptr, done.handle()};
        EXPECT_EQ(pool->pendingItems(), 0u);
        pool->pushQuiet(reinterpret_cast<uintptr_t>(&item), 0, LockfreeThreadPool::ownGroup);
        EXPECT_TRUE(done.wait(5000)) << static_cast<int>(variant);
    }
}

TEST_F(LockfreePoolBehaviour, IdleWorkersSleep) {
    auto pool = makePool(-1, Variant::S);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double before = platform::processCpuSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double busySeconds = platform::processCpuSeconds() - before;
    EXPECT_LT(busySeconds, 0.1) << "eight idle workers used " << busySeconds << " s of processor time in 0.3 s";
}

// With no queue storage left, a thread outside the pool learns of it, while a fiber task's push (which a
// dependency release relies on) still finds room.
TEST_F(LockfreePoolBehaviour, WhenQueueStorageRunsOutPlainItemsFailAndFiberTasksStillRun) {
    testing::CountingAllocator counting;
    const memory::HostAllocator host = counting.host();
    software::Module counted(topology, &host, nullptr);
    const software::Thread countedOwner(counted);
    LockfreeThreadPool::Settings settings = unboundSettings();
    settings.variant = Variant::C;
    settings.requestedWorkers = 2;
    settings.slotReserve = 0;
    memory::Owned<LockfreeThreadPool> pool(new (countedOwner) LockfreeThreadPool(countedOwner, settings));

    FiberPool fibers(countedOwner);
    pool->reserveFiberStacks(1);
    std::atomic<bool> ran{false};
    FiberTaskFP task(*pool, fibers, [&] { ran = true; });

    counting.failFrom = counting.calls + 1;
    Event done(Event::Reset::manual, false);
    const ThreadTaskItem plain{[](void*) { return uint32_t{taskFinished}; }, nullptr, done.handle()};
    EXPECT_THROW(pool->submit(&plain), std::bad_alloc);
    task.start();
    counting.failFrom = 0;
    task.wait();
    EXPECT_TRUE(ran) << "the task ran on a reserved stack";

    pool->submit(&plain);
    EXPECT_TRUE(done.wait(5000)) << "the spare producer was given back";
}

TEST_F(LockfreePoolBehaviour, FailingTheNthAllocationLeaksNothing) {
    bool built = false;
    for (long n = 1; !built && n < 400; ++n) {
        testing::CountingAllocator counting;
        counting.failAt = n;
        const memory::HostAllocator host = counting.host();
        software::Module failing(topology, &host, nullptr);
        const software::Thread failingOwner(failing);
        try {
            LockfreeThreadPool::Settings settings = unboundSettings();
            settings.requestedWorkers = 2;
            memory::Owned<LockfreeThreadPool> pool(new (failingOwner) LockfreeThreadPool(failingOwner, settings));
            built = true;
        } catch (const std::bad_alloc&) {
        }
        EXPECT_EQ(counting.live, 0) << n;
    }
    EXPECT_TRUE(built);
}

// Worked by hand from the proximity rows of "numa:2 core:2 pu:2": worker 0 lists 0 1 2 3 4 5 6 7, worker 4 lists
// 4 5 6 7 0 1 2 3 and worker 5 lists 5 4 7 6 1 0 3 2. Worker 5 shares the node and core tables of worker 4, the
// first under its node and core, whose runs fall on the same positions of its own list.
TEST_F(LockfreePoolBehaviour, GroupTablesNameEachObjectsRunAndLaneOwnerAtEveryLevel) {
    auto pool = makePool(IThreadPool::noThreads, Variant::C);
    ASSERT_FALSE(pool->flat());
    using Entry = LockfreeThreadPool::GroupTableEntry;
    struct Case {
        uint32_t worker;
        hardware::Level level;
        std::vector<Entry> table;  // by the object's ordinal
    };
    const Case cases[] = {
        {0, hardware::numaLevel, {{0, 4, 0}, {4, 4, 4}}},
        {0, hardware::coreLevel, {{0, 2, 0}, {2, 2, 2}, {4, 2, 4}, {6, 2, 6}}},
        {5, hardware::numaLevel, {{4, 4, 0}, {0, 4, 4}}},
        {5, hardware::coreLevel, {{4, 2, 0}, {6, 2, 2}, {0, 2, 4}, {2, 2, 6}}},
        {5,
         hardware::processorLevel,
         {{5, 1, 0}, {4, 1, 1}, {7, 1, 2}, {6, 1, 3}, {1, 1, 4}, {0, 1, 5}, {3, 1, 6}, {2, 1, 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "worker " << c.worker << " level " << c.level);
        const std::span<const Entry> table = pool->groupTable(c.worker, c.level);
        ASSERT_EQ(table.size(), c.table.size());
        for (size_t object = 0; object < table.size(); ++object) {
            EXPECT_EQ(table[object].first, c.table[object].first) << object;
            EXPECT_EQ(table[object].count, c.table[object].count) << object;
            EXPECT_EQ(table[object].owner, c.table[object].owner) << object;
        }
    }
    EXPECT_EQ(pool->groupTable(5, hardware::numaLevel).data(), pool->groupTable(4, hardware::numaLevel).data());
    EXPECT_EQ(pool->levelOrdinal(5, hardware::coreLevel), 2u);

    // A flat queue has one node and one core; its processors stay apart.
    auto flat = makePool(IThreadPool::noThreads, Variant::C, true);
    const std::span<const Entry> node = flat->groupTable(3, hardware::numaLevel);
    ASSERT_EQ(node.size(), 1u);
    EXPECT_EQ(node[0].count, 8u);
    EXPECT_EQ(node[0].owner, 0u);
    EXPECT_EQ(flat->groupTable(3, hardware::coreLevel).size(), 1u);
    EXPECT_EQ(flat->groupTable(3, hardware::processorLevel).size(), 8u);
}

// A decoder's pool takes variant A on one NUMA node whatever the processor; on several, B on the two older server
// signatures (stepping and type removed first) and C on any other.
TEST(DecoderVariant, FollowsTheNodeCountThenTheProcessor) {
    struct Case {
        uint32_t nodes, leaf1Eax;
        Variant variant;
    };
    const Case cases[] = {
        {1, 0x306E4, Variant::A}, {1, 0x206D7, Variant::A}, {2, 0x306E4, Variant::B}, {4, 0x206D7, Variant::B},
        {2, 0x306F2, Variant::C}, {2, 0x406F1, Variant::C}, {8, 0, Variant::C},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decoderVariantFor(c.nodes, cpuSignature(c.leaf1Eax)), c.variant)
            << c.nodes << " nodes, leaf 1 EAX " << std::hex << c.leaf1Eax;
    }
    EXPECT_EQ(decoderVariant(), decoderVariantFor(hardware::numaNodeCount(), processorSignature()));
}

// Two packages of two NUMA nodes, each of two caches over two cores of two threads.
constexpr const char* twoPackages = "pack:2 numa:2 l3:2 core:2 pu:2";

// How many levels up two workers' processors first share an object: 0 the processor, 1 the core, 2 the cache,
// 3 the node, 4 the package, 5 the machine.
uint32_t levelsApart(const LockfreeThreadPool& pool, const hardware::Topology& topology, uint16_t a, uint16_t b) {
    const auto processorOf = [&](uint16_t worker) {
        return pool.workerThread(worker).placement()[memory::Placement::processor];
    };
    const uint32_t processors = topology.depth(hardware::processorLevel);
    for (uint32_t up = 0;; ++up) {
        if (processorOf(a).ancestorAtDepth(processors - up) == processorOf(b).ancestorAtDepth(processors - up)) {
            return up;
        }
    }
}

// How far entry k of a worker's nearest-first list lies from the worker on that machine: the nested runs hold 1
// the worker itself, 1 its core's other thread, 2 its cache's other core, 4 its node's other cache, 8 its
// package's other node and 16 the other package.
uint32_t nearestFirstApart(size_t k) {
    return static_cast<uint32_t>(std::bit_width(k));
}

// Every worker's neighbour list (which its wake-ups walk, nearest first) runs through its own core, then its
// cache, its node, its package and then the other package; each object's workers stand in one run, which the
// group tables name.
TEST(LockfreePoolLayout, NeighbourListsFollowTheCoreCacheNodeAndPackage) {
    const hardware::Topology topology(twoPackages);
    software::Module module{topology, nullptr, nullptr};
    software::Thread owner{module};
    LockfreeThreadPool::Settings settings;
    settings.variant = Variant::C;
    settings.requestedWorkers = IThreadPool::noThreads;
    settings.unbound = true;
    memory::Owned<LockfreeThreadPool> pool(new (owner) LockfreeThreadPool(owner, settings));
    ASSERT_FALSE(pool->flat());
    ASSERT_EQ(pool->workerCount(), 32u);
    EXPECT_EQ(pool->groupCount(), 4u) << "one lane group per node";
    for (uint16_t worker = 0; worker < 32; ++worker) {
        SCOPED_TRACE(worker);
        const std::span<const uint16_t> list = pool->neighbourList(worker);
        ASSERT_EQ(list.size(), 32u);
        EXPECT_EQ(list[0], worker);
        for (size_t k = 0; k < list.size(); ++k) {
            EXPECT_EQ(levelsApart(*pool, topology, worker, list[k]), nearestFirstApart(k)) << "entry " << k;
        }
        const auto nodes = pool->groupTable(worker, hardware::numaLevel);
        ASSERT_EQ(nodes.size(), 4u);
        const uint16_t own = pool->levelOrdinal(worker, hardware::numaLevel);
        EXPECT_EQ(nodes[own].first, 0u);
        EXPECT_EQ(nodes[own].count, 8u);
        EXPECT_EQ(nodes[own ^ 1].first, 8u) << "the package's other node comes next";
    }
}

// A push from outside the pool wakes the nearest sleeper of its home worker (worker 0, on the first processor):
// with every worker woken so far held busy and the others parked, 32 pushes wake worker 0, its core's other
// thread, its cache, its node, its package and then the other package, one sleeper at a time.
TEST(LockfreePoolLayout, WakeUpsReachTheCoreCacheNodeAndPackageInTurn) {
    const hardware::Topology topology(twoPackages);
    software::Module module{topology, nullptr, nullptr};
    software::Thread owner{module};
    struct Held {
        Gate gate;
        std::atomic<uint32_t> thread{0};
        static uint32_t run(void* argument) {
            auto& self = *static_cast<Held*>(argument);
            self.thread.store(platform::currentThreadId());
            return Gate::hold(&self.gate);
        }
    };
    for (const Variant variant : {Variant::A, Variant::C}) {
        SCOPED_TRACE(static_cast<int>(variant));
        std::vector<Held> held(32);
        std::vector<ThreadTaskItem> items(held.size());
        LockfreeThreadPool::Settings settings;
        settings.variant = variant;
        settings.requestedWorkers = IThreadPool::noThreads;
        settings.unbound = true;
        memory::Owned<LockfreeThreadPool> pool(new (owner) LockfreeThreadPool(owner, settings));
        ASSERT_FALSE(pool->flat());
        // Released before the pool goes, whatever fails: the pool waits for its workers.
        struct Release {
            std::vector<Held>& held;
            ~Release() {
                for (Held& h : held) {
                    h.gate.open.set();
                }
            }
        } release{held};
        // No sleeper looks again on its own, a push may wake any of the 32, and a take wakes nobody.
        pool->setIdleWait(600000);
        WakeCounts counts;
        counts.producerNear = 32;
        counts.producerFar = 0;
        pool->setWakeCounts(counts, 0);
        pool->setThreadCount(32);
        ASSERT_EQ(pool->threadCount(), 32u);

        std::vector<uint16_t> woken;
        const auto allParked = [&] {
            for (uint16_t worker = 0; worker < 32; ++worker) {
                if (std::find(woken.begin(), woken.end(), worker) == woken.end() && !pool->workerParked(worker)) {
                    return false;
                }
            }
            return true;
        };
        for (size_t k = 0; k < held.size(); ++k) {
            SCOPED_TRACE(k);
            // Every worker not held is parked: only the one the push wakes can take the item.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!allParked() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ASSERT_TRUE(allParked());
            items[k] = {Held::run, &held[k]};
            pool->submit(&items[k]);
            ASSERT_TRUE(held[k].gate.entered.wait(20000));
            uint16_t worker = 0;
            while (worker < 32 && pool->workerThread(worker).threadId() != held[k].thread.load()) {
                ++worker;
            }
            ASSERT_LT(worker, 32u);
            EXPECT_EQ(levelsApart(*pool, topology, 0, worker), nearestFirstApart(k)) << "woke worker " << worker;
            woken.push_back(worker);
        }
        const std::span<const uint16_t> list = pool->neighbourList(0);
        EXPECT_EQ(woken, std::vector<uint16_t>(list.begin(), list.end())) << "the wake-ups walk worker 0's list";
    }
}

// Three consumer records without a worker and three spare producers beside the eight workers of "numa:2 core:2
// pu:2": the extra consumers are numbered after the workers and close every worker's list; their own lists, and
// the spare producers', start with them from their own index and go on with the workers as worker (i mod 8) lists
// them. Worker 5 lists 5 4 7 6 1 0 3 2 (see above).
TEST_F(LockfreePoolBehaviour, ConsumersWithoutWorkersAreListedAfterTheWorkers) {
    for (const bool flat : {false, true}) {
        SCOPED_TRACE(flat ? "flat" : "laid out");
        LockfreeThreadPool::Settings settings = unboundSettings();
        settings.flat = flat;
        settings.variant = Variant::C;
        settings.requestedWorkers = 2;
        settings.consumerOnly = 3;
        settings.spareProducers = 3;
        memory::Owned<LockfreeThreadPool> pool(new (owner) LockfreeThreadPool(owner, settings));
        EXPECT_EQ(pool->workerCount(), 8u);
        EXPECT_EQ(pool->consumerCount(), 11u);
        EXPECT_EQ(pool->producerCount(), 11u);
        EXPECT_EQ(pool->memberCount(), 14u);
        const auto list = [&](uint32_t index, bool spare = false) {
            const std::span<const uint16_t> entries = pool->neighbourList(index, spare);
            return std::vector<uint16_t>(entries.begin(), entries.end());
        };
        // The workers in the order a worker's list names them (a flat list names the other consumers among them).
        const auto workersOf = [&](uint32_t worker) {
            std::vector<uint16_t> entries = list(worker);
            std::erase_if(entries, [](uint16_t entry) { return entry >= 8; });
            return entries;
        };
        const auto joined = [](std::vector<uint16_t> head, const std::vector<uint16_t>& tail) {
            head.insert(head.end(), tail.begin(), tail.end());
            return head;
        };
        EXPECT_EQ(list(9), joined({9, 10, 8}, workersOf(1)));
        EXPECT_EQ(list(2, true), joined({10, 8, 9}, workersOf(2)));
        if (pool->flat()) {
            // A plain rotation of all eleven consumers.
            EXPECT_EQ(list(5), (std::vector<uint16_t>{5, 6, 7, 8, 9, 10, 0, 1, 2, 3, 4}));
        } else {
            EXPECT_EQ(list(5), (std::vector<uint16_t>{5, 4, 7, 6, 1, 0, 3, 2, 8, 9, 10}));
        }

        // Group tables go in member order (consumers without a worker, spare producers, workers): a member on the first
        // processor of its object builds one, the others share the one of the member before them. Consumer 8 (on
        // processor 0) lists 8 9 10 then worker 0's list 0 .. 7: node 0 runs over seven entries, node 1 over four.
        using Entry = LockfreeThreadPool::GroupTableEntry;
        const auto table = [&](uint32_t index, hardware::Level level, bool spare = false) {
            return pool->groupTable(index, level, spare).data();
        };
        EXPECT_EQ(table(9, hardware::numaLevel), table(8, hardware::numaLevel));
        EXPECT_EQ(table(1, hardware::numaLevel, true), table(0, hardware::numaLevel, true));
        EXPECT_NE(table(0, hardware::numaLevel, true), table(8, hardware::numaLevel))
            << "spare 0 is on a first processor";
        EXPECT_NE(table(9, hardware::processorLevel), table(8, hardware::processorLevel));
        if (!pool->flat()) {
            EXPECT_NE(table(10, hardware::coreLevel), table(9, hardware::coreLevel)) << "processor 2 starts core 1";
            EXPECT_EQ(table(9, hardware::coreLevel), table(8, hardware::coreLevel));
            const std::span<const Entry> node = pool->groupTable(8, hardware::numaLevel, false);
            ASSERT_EQ(node.size(), 2u);
            EXPECT_EQ(node[0].first, 0u);
            EXPECT_EQ(node[0].count, 7u);
            EXPECT_EQ(node[0].owner, 0u);
            EXPECT_EQ(node[1].first, 7u);
            EXPECT_EQ(node[1].count, 4u);
            EXPECT_EQ(node[1].owner, 4u) << "owners are workers";
        }
        // Items pushed from outside reach the workers through the spare producers' own lists.
        submitThenDestroy(pool);
    }
}

// Storage is grouped at the placement's group level: on "numa:2 core:2 pu:2" one group for the machine, two for
// the nodes, four for the cores, eight for the processors. A new level builds the groups anew, and the items run.
TEST_F(LockfreePoolBehaviour, StorageIsGroupedAtThePlacementsGroupLevel) {
    for (const bool flat : {false, true}) {
        SCOPED_TRACE(flat ? "flat" : "laid out");
        LockfreeThreadPool::Settings settings = unboundSettings();
        settings.flat = flat;
        settings.variant = Variant::C;
        settings.requestedWorkers = 2;
        settings.placement.groupLevel = bindCore;
        memory::Owned<LockfreeThreadPool> pool(new (owner) LockfreeThreadPool(owner, settings));
        ASSERT_EQ(pool->flat(), flat);
        EXPECT_EQ(pool->queueGroupCount(), flat ? 1u : 4u);
        const struct {
            uint32_t level;
            uint32_t groups;
            uint32_t flatGroups;
        } cases[] = {{bindMachine, 1, 1}, {bindNumaNode, 2, 1}, {bindProcessor, 8, 8}, {bindCore, 4, 1}};
        // Queued before each change, run before or by it.
        std::vector<std::atomic<int>> runs(std::size(cases) * 100);
        std::vector<Counted> records(runs.size());
        size_t submitted = 0;
        for (const auto& c : cases) {
            for (size_t i = 0; i < 100; ++i, ++submitted) {
                records[submitted] = {pool.get(), &runs[submitted], nullptr, {countRun, &records[submitted]}};
                pool->submit(&records[submitted].item);
            }
            SCOPED_TRACE(c.level);
            LockfreeQueuePlacement placement = pool->queuePlacement();
            placement.groupLevel = c.level;
            pool->configure(2, LockfreeThreadPool::keepSlotReserve, LockfreeThreadPool::keepSpareProducers,
                            LockfreeThreadPool::keepGroupPools, placement);
            EXPECT_EQ(pool->queuePlacement().groupLevel, c.level);
            EXPECT_EQ(pool->queueGroupCount(), flat ? c.flatGroups : c.groups);
            EXPECT_EQ(pool->workerThread(7).placement().deepest, c.level) << "the hooks see the group level";
            pool->reserveFiberStacks(1);
            EXPECT_EQ(pool->fiberStackCount(), pool->queueGroupCount()) << "one stack in every group";
            pool->releaseFiberStacks(1, true);
        }
        pool.reset();
        for (size_t i = 0; i < runs.size(); ++i) {
            ASSERT_EQ(runs[i].load(), 1) << "item " << i;
        }
    }
}

// A task takes its stacks from the pool of its record's slot in the group of the worker that runs it; a slot the
// groups do not have leaves it to its own record.
TEST_F(LockfreePoolBehaviour, FiberTasksTakeStacksFromTheGroupPoolOfTheirSlot) {
    LockfreeThreadPool::Settings settings = unboundSettings();
    settings.variant = Variant::C;
    settings.requestedWorkers = 2;
    settings.groupPools = 2;
    memory::Owned<LockfreeThreadPool> pool(new (owner) LockfreeThreadPool(owner, settings));
    ASSERT_EQ(pool->groupPools(), 2u);
    pool->reserveFiberStacks(1);
    EXPECT_EQ(pool->fiberStackCount(), 4u) << "every pool of both groups";
    pool->releaseFiberStacks(1, true);
    ASSERT_EQ(pool->fiberStackCount(), 0u);

    struct Case {
        uint32_t slot;
        uint32_t slot0, slot1, own;
    };
    for (const Case& c : {Case{1, 0, 1, 0}, Case{0, 1, 1, 0}, Case{2, 1, 1, 1}}) {
        SCOPED_TRACE(c.slot);
        FiberPool fibers(owner, 0, c.slot);
        FiberTaskFP task(*pool, fibers, [] {});
        task.start();
        task.wait();
        EXPECT_EQ(pool->fiberStackCount(0), c.slot0);
        EXPECT_EQ(pool->fiberStackCount(1), c.slot1);
        EXPECT_EQ(fibers.stacks.count(), c.own);
    }
}

TEST_F(LockfreePoolBehaviour, ConfigureRebuildsOnlyForNewStorageSettingsAndKeepsEveryItem) {
    auto pool = makePool(IThreadPool::noThreads, Variant::B);
    const LockfreeQueuePlacement placement = pool->queuePlacement();
    using P = LockfreeThreadPool;
    pool->reserveFiberStacks(1);
    ASSERT_EQ(pool->fiberStackCount(), 2u);

    // Unchanged storage settings keep the members (and so the reserved stacks); only the workers change.
    pool->configure(2, P::keepSlotReserve, P::keepSpareProducers, P::keepGroupPools, placement);
    EXPECT_EQ(pool->threadCount(), 2u);
    pool->configure(2, P::defaultSlotReserve, 2, 1, placement);
    EXPECT_EQ(pool->threadCount(), 2u);
    EXPECT_EQ(pool->fiberStackCount(), 2u) << "nothing was rebuilt";

    // Wake counts outlive the members.
    WakeCounts counts;
    counts.producerNear = 2;
    counts.searchLimit = 1;
    pool->setWakeCounts(counts, 0);

    // Items queued before a rebuild run once, as do those after it.
    pool->configure(0, P::keepSlotReserve, P::keepSpareProducers, P::keepGroupPools, placement);
    ASSERT_EQ(pool->threadCount(), 0u);
    std::vector<std::atomic<int>> runs(100);
    std::vector<Counted> records(runs.size());
    for (size_t i = 0; i < records.size(); ++i) {
        records[i] = {pool.get(), &runs[i], nullptr, {countRun, &records[i]}};
    }
    for (size_t i = 0; i < 50; ++i) {
        pool->submit(&records[i].item);
    }
    struct Step {
        int32_t reserve;
        uint16_t spares;
        uint32_t pools;
        int32_t expectReserve;
        uint16_t expectSpares;
        uint32_t expectPools;
        uint32_t blocks;  // node blocks of both groups: 64 items each
    };
    for (const Step& step : {Step{640, P::keepSpareProducers, P::keepGroupPools, 640, 2, 1, 20},
                             Step{P::keepSlotReserve, 5, P::keepGroupPools, 640, 5, 1, 20},
                             Step{P::keepSlotReserve, 0, 3, 640, 1, 3, 20}}) {
        SCOPED_TRACE(step.expectSpares);
        pool->configure(-1, step.reserve, step.spares, step.pools, placement);
        EXPECT_EQ(pool->threadCount(), 8u);
        EXPECT_EQ(pool->slotReserve(), step.expectReserve);
        EXPECT_EQ(pool->spareProducerCount(), step.expectSpares);
        EXPECT_EQ(pool->groupPools(), step.expectPools);
        EXPECT_EQ(pool->storageBlocks(), step.blocks);
        EXPECT_EQ(pool->fiberStackCount(), 0u) << "the groups were made anew";
        EXPECT_EQ(pool->wakeCounts(0).producerNear, 2u);
        EXPECT_EQ(pool->wakeCounts(0).searchLimit, 1u);
    }
    for (size_t i = 50; i < records.size(); ++i) {
        pool->submit(&records[i].item);
    }
    pool.reset();
    for (size_t i = 0; i < runs.size(); ++i) {
        ASSERT_EQ(runs[i].load(), 1) << "item " << i;
    }
}

TEST_F(LockfreePoolBehaviour, AFailedReconfigurationKeepsEitherLayoutWhole) {
    bool rebuilt = false;
    for (long n = 1; !rebuilt && n < 400; ++n) {
        testing::CountingAllocator counting;
        const memory::HostAllocator host = counting.host();
        software::Module counted(topology, &host, nullptr);
        const software::Thread countedOwner(counted);
        LockfreeThreadPool::Settings settings = unboundSettings();
        settings.requestedWorkers = 2;
        settings.slotReserve = 64;
        memory::Owned<LockfreeThreadPool> pool(new (countedOwner) LockfreeThreadPool(countedOwner, settings));
        // Stopped first, so that what the running threads hold does not count.
        pool->setThreadCount(IThreadPool::noThreads);
        const long before = counting.live;
        counting.failAt = counting.calls + n;
        try {
            pool->configure(2, LockfreeThreadPool::keepSlotReserve, 4, LockfreeThreadPool::keepGroupPools,
                            pool->queuePlacement());
            rebuilt = true;
            EXPECT_EQ(pool->spareProducerCount(), 4u);
        } catch (const std::bad_alloc&) {
            counting.failAt = 0;
            EXPECT_EQ(pool->threadCount(), 0u) << n;
            if (pool->spareProducerCount() == 2) {
                EXPECT_EQ(counting.live, before) << n << ": the half-built members are gone";
            } else {
                EXPECT_EQ(pool->spareProducerCount(), 4u) << n << ": built, but no thread could be started";
            }
            pool->setThreadCount(2);
        }
        counting.failAt = 0;
        submitThenDestroy(pool);
        EXPECT_EQ(counting.live, 0) << n;
    }
    EXPECT_TRUE(rebuilt);
}

}  // namespace
}  // namespace quorvane::thread
