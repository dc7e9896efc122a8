// The worker pool of every decoder and of every session pool: one worker record per processor of the owner's
// module and a few spare producers for threads that are not workers. Each worker is a consumer that takes items
// and a producer that pushes them; threads outside the pool borrow a spare producer for each submission.
//
// Items travel as words (an item's address, bit 0 set for a fiber task queued in place) through the tables of a
// queue discipline (see queue_discipline.h), one table per lane group and priority level: variant A has one group
// for the whole pool and block lanes, S one group per processor, two levels and block lanes, B one group per NUMA
// node and ticketed lanes, C one group per NUMA node and node queues. A consumer searches its own group first and
// then the following ones. Queue storage and fiber stacks are kept per NUMA node, in the node's memory.
//
// Storage that leaves a table is recycled by ring epochs: the running consumers form a ring, the first of them
// (the leader) raises the pool epoch once its ring predecessor has caught up, the others copy it from theirs at
// the start of every search, and a retired block goes back to its pool once the pool epoch has risen twice after
// it was retired. By then every running consumer has started a new search, and every borrowed spare producer a
// new push, since the block left its table, so nobody still reads it. Consumers blocked in their idle wait hold
// nothing and are passed by, so sleeping workers do not hold storage back.
//
// Idle workers sleep on their own events. A push wakes at most one of them, chosen by the wake counts from the
// neighbour lists (nearest processors first); a worker that has slept through its first idle wait counts as deeply
// asleep, and a push that woke nobody by the counts wakes any sleeper while such a one exists, so no item waits
// for a long time-out.
//
// Operating-system threads come from an embedded shared thread pool, each turned into one worker by a long-running
// worker-loop item; a worker record runs only once a thread is placed on it. Items belong to their submitters and
// must stay valid until complete. Any thread may submit; setThreadCount, setWakeCounts, setIdleWait and destruction
// run on the owner's thread, never two at once.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/event.h"
#include "platform/system_library.h"
#include "platform/tls_slot.h"
#include "runtime/fiber_pool.h"
#include "runtime/module.h"
#include "runtime/queued_task.h"
#include "runtime/shared_thread_pool.h"
#include "runtime/thread_pool.h"

namespace quorvane::thread {

// How a pool groups its workers and how many priority levels it serves.
enum class Variant : uint8_t {
    A,  // a decoder on one NUMA node: one group
    B,  // a decoder on several nodes, on the processors that preferred per-node ticket order: one group per node
    C,  // a decoder on several nodes otherwise: one group per node
    S,  // a session pool: one group per processor, two priority levels
};

// The variant a decoder's pool uses on this machine, and on a machine of that many NUMA nodes whose processor has
// that signature (cpuSignature): A on one node whatever the processor, B on several with signature 0x206D0 or
// 0x306E0, C otherwise.
Variant decoderVariant();
Variant decoderVariantFor(uint32_t numaNodes, uint32_t signature);

// Where threads are bound: each code is a placement level.
enum Binding : uint32_t {
    bindMachine = 0,
    bindQueueProcessors = 1,
    bindNumaNode = 2,
    bindCore = 3,
    bindProcessor = 4,
    bindNone = 6,
};

// How many sleeping consumers a take (consumer counts) or a push (producer counts) may try to wake from the near
// neighbour list (the taker's own, or the producer's home consumer's) and from the far one (the list of the owner
// of the group's lanes), and how many groups a consumer searches when the next group has running workers of its
// own.
struct WakeCounts {
    uint16_t consumerNear = 0;
    uint16_t consumerFar = 0;
    uint16_t producerNear = 0;
    uint16_t producerFar = 1;
    uint16_t searchLimit = 0xFFFF;
};

struct LockfreeQueuePlacement {
    // Each worker thread, to the objects above its worker's processor.
    uint32_t workerBinding = bindNumaNode;
    // The thread that first starts the workers, to the objects of the pool's own placement (its owner's).
    uint32_t callerBinding = bindNone;
    // The level whose objects each keep their own storage (queue blocks and fiber stacks), allocated through
    // their first processor: 0 and 1 one group for the whole pool, 2 one per NUMA node (any other value too),
    // 3 one per core, 4 one per processor.
    uint32_t groupLevel = bindNumaNode;

    bool operator==(const LockfreeQueuePlacement&) const = default;
};

class QueueDiscipline;
class FiberTask;

class LockfreeThreadPool : public IThreadPool, public software::Thread {
  public:
    static constexpr uint16_t ownGroup = 0xFFFF;
    static constexpr int32_t defaultSlotReserve = 32768;
    // Values of configure that keep the current setting.
    static constexpr int32_t keepSlotReserve = -1;
    static constexpr uint16_t keepSpareProducers = 0xFFFF;
    static constexpr uint32_t keepGroupPools = 0xFFFFFFFF;

    // One entry of a member's group table for a level (NUMA node, core, processor): where the consumers under one
    // object of the level start in the member's neighbour list, how many follow there in a row, and the worker
    // that owns the object's lanes (the first worker under it).
    struct GroupTableEntry {
        uint16_t first = 0;
        uint16_t count = 0;
        uint16_t owner = 0;
    };
    // The levels with group tables, from the NUMA nodes down.
    static constexpr uint32_t tableLevels = 3;

    struct Settings {
        Variant variant = Variant::A;
        // -2 none (workers come with the first setThreadCount), -1 and 0 the default count, else that many.
        int32_t requestedWorkers = noThreads;
        int32_t slotReserve = defaultSlotReserve;
        // 0: the module's processor count.
        uint32_t defaultWorkers = 0;
        LockfreeQueuePlacement placement;
        // Producers for threads that are not workers; at least one is made.
        uint16_t spareProducers = 2;
        // Consumer records without a worker: no thread is ever placed on them, so they take nothing and the ring
        // passes them by, but they are listed, numbered and counted like any consumer (after the workers).
        uint16_t consumerOnly = 0;
        // Fiber stacks of the pool's NUMA nodes; 0 the default size.
        uint32_t fiberStackSize = 0;
        // Fiber-stack pools per queue group; a task takes its stacks from the one its own stack record's slot
        // names. At least one is made.
        uint32_t groupPools = 1;
        // Starts two operating-system threads per worker; the second of each pair finds no worker, waits until
        // the whole start is done and goes back to idle in the embedded thread pool.
        bool doubleThreads = false;
        // Lays the queue out flat: one queue group, neighbour lists in plain rotation, workers handed out in
        // creation order and no thread bound. Chosen anyway when the machine cannot bind threads or has
        // processors it cannot use.
        bool flat = false;
        // Lays the queue out by the module's topology even where this process cannot bind threads, and binds no
        // thread: a made-up machine then gets the layout it would get on a machine that can bind (tests).
        bool unbound = false;
    };

    struct LockfreeQueueWorker;

    // Throws std::bad_alloc.
    LockfreeThreadPool(const memory::Object& owner, const Settings& settings);
    LockfreeThreadPool(const LockfreeThreadPool&) = delete;
    LockfreeThreadPool& operator=(const LockfreeThreadPool&) = delete;
    ~LockfreeThreadPool() override;

    void destroy(uint32_t flags) override;
    uint32_t takeStatus() override { return 0; }
    void submit(const ThreadTaskItem* item) override { submitRange(item, 0, ownGroup, 0); }
    void setThreadCount(int32_t count) override;
    // Configures the pool again: the worker count (-2 and 0 none, -1 the default, else that many, at most one per
    // processor), the items whose storage is reserved in every group, the spare producers and the fiber-stack
    // pools per group (each keep* value keeps the current one), and where threads are bound and storage grouped.
    // Unchanged values do nothing; a new placement restarts the workers; a new reserve, spare producer count, pool
    // count or group level also builds every member and group anew, after the queued work has run on the calling
    // thread. Called by the owner while nobody submits and no fiber task of the pool is unfinished. Throws
    // std::bad_alloc without workers running: with the members as they were when they could not be built, else with the
    // new ones.
    void configure(int32_t requestedWorkers, int32_t slotReserve, uint16_t spareProducers, uint32_t groupPools,
                   const LockfreeQueuePlacement& placement);
    uint32_t threadCount() override { return threads_.load(std::memory_order_relaxed); }
    LockfreeThreadPool* lockfreePool() override { return this; }

    // Submits with a priority level (0 everywhere; session pools also serve 1; a level the pool does not serve is
    // queued at its last level), a target group (ownGroup: the submitter's) and a ticket floor (variant B gives the
    // item a ticket above it; the others ignore it). Throws std::bad_alloc when no queue storage can be had.
    void submitRange(const ThreadTaskItem* item, uint16_t priorityLevel, uint16_t targetGroup, uint32_t ticketFloor);
    // Queues a fiber task in place, through the calling worker's producer or a borrowed spare one. Cannot fail.
    void submitFiberTask(FiberTask& task, uint16_t priorityLevel, uint16_t targetGroup, uint32_t ticketFloor);
    // The same for an item word (bit 0 marks a fiber task); a fiber task's push cannot fail.
    void push(uint64_t word, uint16_t priorityLevel, uint16_t targetGroup, uint32_t ticketFloor = 0);
    // The same without waking anyone: the item waits for a worker that is awake or looks after its idle wait.
    void pushQuiet(uint64_t word, uint16_t priorityLevel, uint16_t targetGroup, uint32_t ticketFloor = 0);

    // Sets the wake counts of every consumer at a priority level (levels the pool does not serve are ignored).
    void setWakeCounts(const WakeCounts& counts, uint32_t level);
    const WakeCounts& wakeCounts(uint32_t level) const { return wakeCounts_[std::min(level, levels_ - 1)]; }
    // Reserves a fiber stack per task in every queue group, so that the tasks' first runs do not allocate; matching
    // reserve and release calls leave the stacks as they were. Throws std::bad_alloc.
    void reserveFiberStacks(uint32_t tasks);
    // Gives back such a reservation; with freeAll also returns every free stack and waiter event of the groups to
    // the module, but for the stacks that other reservations still need. Tasks of the pool may run meanwhile.
    void releaseFiberStacks(uint32_t tasks, bool freeAll);
    // Fiber stacks allocated in the queue groups, in every stack pool or in those of one slot.
    uint32_t fiberStackCount() const;
    uint32_t fiberStackCount(uint32_t slot) const;
    // The fiber stacks of a slot of the queue group of the worker that took a task (the task's takenBy), or null.
    static FiberPool* fiberPoolOf(const void* takenBy, uint32_t slot);

    Variant variant() const { return variant_; }
    // Processors the pool spreads over: 0 until it has had workers.
    uint32_t queueProcessorCount() const { return configured_ ? static_cast<uint32_t>(workers_.size()) : 0; }
    // Lane groups: the groups whose tables items are queued in (one, or one per processor or NUMA node).
    uint32_t groupCount() const { return laneGroups_; }
    // Queue groups, which keep storage: one per object at the placement's groupLevel (a NUMA node by default).
    uint32_t queueGroupCount() const { return static_cast<uint32_t>(queueGroups_.size()); }
    uint32_t levelCount() const { return levels_; }
    bool flat() const { return flat_; }
    int32_t slotReserve() const { return slotReserve_; }
    uint16_t spareProducerCount() const { return static_cast<uint16_t>(spares_.size()); }
    // Consumer records (workers, then those without one), producer records (workers and spare producers) and
    // every member.
    uint32_t consumerCount() const { return static_cast<uint32_t>(workers_.size() + consumerOnly_.size()); }
    uint32_t producerCount() const { return static_cast<uint32_t>(workers_.size() + spares_.size()); }
    uint32_t memberCount() const { return consumerCount() + static_cast<uint32_t>(spares_.size()); }
    // The consumers a member may wake, nearest first, by consumer index: a consumer's list, or with spare set a
    // spare producer's.
    std::span<const uint16_t> neighbourList(uint32_t index, bool spare = false) const;
    uint32_t groupPools() const { return groupPools_; }
    const LockfreeQueuePlacement& queuePlacement() const { return placement_; }
    // A worker's ordinal of its object at a level (NUMA node, core or processor) among the pool's processors, and
    // its group table there.
    uint16_t levelOrdinal(uint32_t worker, hardware::Level level) const;
    std::span<const GroupTableEntry> groupTable(uint32_t worker, hardware::Level level) const {
        return groupTable(worker, level, false);
    }
    // The group table of any member at a level: a consumer's by consumer index, or with spare set a spare
    // producer's.
    std::span<const GroupTableEntry> groupTable(uint32_t index, hardware::Level level, bool spare) const;
    // Milliseconds an idle worker first waits before it looks again.
    void setIdleWait(uint32_t milliseconds) { idleWait_.store(std::max(milliseconds, 1u)); }
    // Items stored and not yet taken, summed over every member's counter.
    uint32_t pendingItems() const;
    // Queue blocks allocated so far in every queue group.
    uint32_t storageBlocks() const;
    // 24-byte objects allocated so far in the small-object pools of every queue group.
    uint32_t smallObjectCount() const;
    // Kinds of storage for reserveStorage.
    static constexpr uint32_t smallsAndItems = 1;
    static constexpr uint32_t itemsOnly = 2;
    // Adds count objects to the reservation of every queue group's pools of the given kinds (small objects and
    // item blocks, or item blocks alone), allocating what each pool lacks; no kind reserves nothing. Called by the
    // configuring thread; reservations only grow until the pool goes. Throws std::bad_alloc.
    void reserveStorage(uint32_t count, uint32_t kinds);
    // Operating-system threads started for the workers: threadCount(), twice that with doubleThreads.
    uint32_t osThreadCount() const { return workerPool_->threadCount(); }

    // The workers as memory placement sees them: every worker slot, whether a thread runs on it, and that thread
    // (placed on the worker's processor, with its thread id).
    uint32_t workerCount() const { return static_cast<uint32_t>(workers_.size()); }
    bool workerRunning(uint32_t index) const;
    software::Thread workerThread(uint32_t index) const;
    // Whether a worker is parked: flagged asleep and blocked in its idle wait after its last look at the queues,
    // so that only a wake-up or its time-out brings it back.
    bool workerParked(uint32_t index) const;

    // The calling thread's worker of this pool, or null.
    LockfreeQueueWorker* currentWorker() const { return static_cast<LockfreeQueueWorker*>(workerSlot_.get()); }
    // The group of a worker (fiber stacks and events are kept per pool here).
    static uint16_t groupOf(const LockfreeQueueWorker& worker);

    // Allocations holding member records: one for the records of each kind on each queue group.
    uint32_t memberBlockCount() const { return static_cast<uint32_t>(memberBlocks_.size()); }
    // Slots of the embedded thread pool's ring: the next power of two above the processor count (and the slot
    // reserve with doubleThreads), and never fewer than the threads it starts.
    uint32_t workerRingCapacity() const { return workerPool_->queueCapacity(); }

  private:
    struct LockfreeQueueMember;
    struct LockfreeQueueGroup;
    struct ProcessorRecord;
    // Placement levels of a processor record: the root, the machine, the NUMA node, the core, the processor; the
    // group tables start at the NUMA node.
    static constexpr uint32_t placementLevels = 5;
    static constexpr uint32_t firstTableLevel = 2;
    // One allocation of member records, made through the record of its first processor.
    struct MemberBlock {
        void* storage;
        uint16_t processor;
        uint16_t alignment;
    };

    // Everything configure builds anew, swapped out whole so that a failed build can leave the old one.
    struct Layout;
    void swapLayout(Layout& layout) noexcept;
    void build(uint16_t spares);
    // The level whose objects each form a queue group.
    uint32_t groupLevel() const;
    uint32_t ringCapacity() const;
    void buildProcessorRecords();
    void buildMembers(uint16_t spares);
    template <class Record, class Make>
    void createRecords(std::vector<Record*, memory::Allocator<Record*>>& records, uint16_t count, const Make& make);
    uint16_t laneOf(const ProcessorRecord& record) const;
    LockfreeQueueMember& consumer(uint16_t index) const;
    void buildNeighbours();
    void buildGroupTables();
    uint32_t workersFor(int32_t count) const;
    void buildWorkerOrder();
    void buildDiscipline();
    void destroyAll() noexcept;
    void start(uint32_t count);
    // Waits for the last start to finish, stops the consumers and ends the operating-system threads.
    void stop();
    // Tells every consumer to stop and wakes it: a blocking take then returns what is still queued, then nothing.
    void stopConsumers();
    // Runs on the calling thread what the stopped workers left queued.
    void runWhatIsQueued();
    static uint32_t workerMain(void* pool);
    // Claims the next worker in workerOrder_ for the calling thread, marks it running and binds the thread by
    // workerBinding; null when every active worker is taken.
    LockfreeQueueWorker* placeThread();
    // Places the calling thread and makes its worker the one its submissions and takes go through.
    LockfreeQueueWorker* attachCallingThread();
    // Binds the thread that configures the pool by callerBinding, to the pool's own placement.
    void bindConfiguringThread() const;
    // Binds the calling thread by a binding code to the objects of a placement and makes the placement's
    // processor its ideal one.
    void bindCallingThread(uint32_t binding, const memory::Placement& where) const;
    // The most yielded items one worker holds back at once while each runs the next: every link of the chain is
    // a frame on the worker's stack, so a host that queues many yielding items cannot run it out of stack.
    static constexpr uint32_t yieldChainLimit = 256;
    // Runs one item; false once the worker has been stopped. `chainLeft` is how many more yielded items may be
    // held back on this stack before one runs another (0: none).
    bool runOne(LockfreeQueueWorker& worker, bool blocking, uint32_t chainLeft);
    void runItem(LockfreeQueueWorker& worker, uint64_t word, uint32_t chainLeft);
    uint64_t take(LockfreeQueueWorker& worker, bool blocking);
    uint64_t search(LockfreeQueueWorker& worker, uint16_t& foundGroup, bool everyGroup = false);
    void ringStep(LockfreeQueueMember& consumer);
    bool sparesCaughtUp(uint32_t epoch) const;
    void follow(LockfreeQueueMember& producer);
    // Where a push goes and whether it wakes a sleeping worker.
    struct PushTarget {
        uint16_t priorityLevel;
        uint16_t group;
        uint32_t ticketFloor;
        bool wake;
    };
    void pushThrough(uint64_t word, const PushTarget& target);
    void pushFrom(LockfreeQueueMember& producer, uint64_t word, const PushTarget& target);
    LockfreeQueueMember& borrowProducer();
    void wakeAfterPush(const LockfreeQueueMember& producer, uint16_t group, uint32_t level);
    void wakeAfterTake(const LockfreeQueueMember& consumer, uint16_t group, uint32_t level);
    bool wakeFrom(const LockfreeQueueMember& listOwner, uint32_t count);
    void pushEmergency(uint64_t word);
    uint64_t takeEmergency();
    uint32_t tableOf(uint16_t group, uint32_t level) const { return group * levels_ + level; }
    LockfreeQueueMember& laneOwner(uint16_t group) const;

    Variant variant_;
    uint32_t levels_;
    int32_t slotReserve_;
    uint32_t defaultWorkers_;
    uint32_t fiberStackSize_;
    uint32_t groupPools_;
    uint16_t consumerOnlyCount_;
    LockfreeQueuePlacement placement_;
    bool configured_ = false;
    bool doubleThreads_;
    bool flat_;
    bool unbound_;
    std::atomic<uint16_t> threads_{0};
    uint16_t laneGroups_ = 0;
    // Objects of each table level among the pool's processors.
    std::array<uint16_t, tableLevels> levelCounts_{};
    std::vector<LockfreeQueueWorker*, memory::Allocator<LockfreeQueueWorker*>> workers_;
    std::vector<LockfreeQueueMember*, memory::Allocator<LockfreeQueueMember*>> spares_;
    std::vector<LockfreeQueueMember*, memory::Allocator<LockfreeQueueMember*>> consumerOnly_;
    std::vector<LockfreeQueueGroup*, memory::Allocator<LockfreeQueueGroup*>> queueGroups_;
    // One per processor of the module, allocated once and never moved while members point at them.
    std::vector<ProcessorRecord, memory::Allocator<ProcessorRecord>> processorRecords_;
    std::vector<MemberBlock, memory::Allocator<MemberBlock>> memberBlocks_;
    // The worker whose record holds each lane group's tables.
    std::vector<uint16_t, memory::Allocator<uint16_t>> laneOwners_;
    QueueDiscipline* discipline_ = nullptr;
    // Worker positions in the order threads are handed out: nodes first, then cores, then second threads.
    std::vector<uint16_t, memory::Allocator<uint16_t>> workerOrder_;
    std::atomic<uint16_t> nextWorker_{0};
    std::atomic<uint16_t> startedWorkers_{0};
    uint16_t activeWorkers_ = 0;
    // Threads of the last start; the last of them to start sets startedEvent_.
    uint32_t osThreads_ = 0;
    std::array<WakeCounts, 2> wakeCounts_{};
    std::atomic<uint32_t> idleWait_{1};
    // The leader's epoch, which producers follow.
    alignas(64) std::atomic<uint32_t> epoch_{0};
    // Consumers that slept through their first idle wait.
    alignas(64) std::atomic<uint32_t> deepSleepers_{0};
    // Fiber tasks that found no queue storage, linked through themselves; taken before anything else.
    alignas(64) std::atomic<uint32_t> emergencyCount_{0};
    std::mutex emergencyMutex_;
    QueuedTask* emergencyHead_ = nullptr;
    QueuedTask* emergencyTail_ = nullptr;
    platform::Event startedEvent_{platform::Event::Reset::manual, true};
    platform::TlsSlot workerSlot_;
    platform::TimerResolution timer_{1};
    memory::Owned<SharedThreadPool> workerPool_;
};

}  // namespace quorvane::thread
