// The worker pool of every decoder and of every session pool: one worker record per processor of the owner's
// module, grouped by the variant's level (the whole machine, each NUMA node, or each processor), with one item
// queue per group and priority level. A worker takes from its own group first and then from the others in turn;
// a push goes to the submitter's group (or the one asked for) and wakes the sleeping worker nearest that group,
// so one push never wakes more than one worker and never leaves work behind while a worker sleeps.
// Operating-system threads come from an embedded shared thread pool, each turned into one worker by a long-running
// worker-loop item; a worker record runs only once a thread is placed on it.
//
// Items travel as words: an item's address, with bit 0 set for a fiber task, whose embedded item is queued in
// place. Items belong to their submitters and must stay valid until complete.
//
// Any thread may submit. setThreadCount, setIdleWait and destruction run on the owner's thread,
// never two at once.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/event.h"
#include "platform/system_library.h"
#include "platform/tls_slot.h"
#include "runtime/item_queue.h"
#include "runtime/module.h"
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

// The variant a decoder's pool uses on this machine.
Variant decoderVariant();

// Where threads are bound: each code is a placement level.
enum Binding : uint32_t {
    bindMachine = 0,
    bindQueueProcessors = 1,
    bindNumaNode = 2,
    bindCore = 3,
    bindProcessor = 4,
    bindNone = 6,
};

struct LockfreeQueuePlacement {
    uint32_t workerBinding = bindNumaNode;
    uint32_t callerBinding = bindNone;
};

class LockfreeThreadPool : public IThreadPool, public software::Thread {
  public:
    static constexpr uint16_t ownGroup = 0xFFFF;
    static constexpr int32_t defaultSlotReserve = 32768;

    struct Settings {
        Variant variant = Variant::A;
        // -2 none (workers come with the first setThreadCount), -1 and 0 the default count, else that many.
        int32_t requestedWorkers = noThreads;
        int32_t slotReserve = defaultSlotReserve;
        // 0: the module's processor count.
        uint32_t defaultWorkers = 0;
        LockfreeQueuePlacement placement;
    };

    struct Worker;

    // Throws std::bad_alloc.
    LockfreeThreadPool(const memory::Object& owner, const Settings& settings);
    LockfreeThreadPool(const LockfreeThreadPool&) = delete;
    LockfreeThreadPool& operator=(const LockfreeThreadPool&) = delete;
    ~LockfreeThreadPool() override;

    void destroy(uint32_t flags) override;
    uint32_t takeStatus() override { return 0; }
    void submit(const ThreadTaskItem* item) override { submitRange(item, 0, ownGroup, 0); }
    void setThreadCount(int32_t count) override;
    uint32_t threadCount() override { return threads_.load(std::memory_order_relaxed); }
    LockfreeThreadPool* lockfreePool() override { return this; }

    // Submits with a priority level (0 everywhere; session pools also serve 1), a target group (ownGroup: the
    // submitter's) and a ticket floor, which orders nothing here beyond arrival.
    void submitRange(const ThreadTaskItem* item, uint16_t priorityLevel, uint16_t targetGroup, uint32_t ticketFloor);
    // The same for an item word (bit 0 marks a fiber task).
    void push(uint64_t word, uint16_t priorityLevel, uint16_t targetGroup);

    Variant variant() const { return variant_; }
    // Processors the pool spreads over: 0 until it has had workers.
    uint32_t queueProcessorCount() const { return configured_ ? static_cast<uint32_t>(workers_.size()) : 0; }
    uint32_t groupCount() const { return static_cast<uint32_t>(groups_.size()); }
    uint32_t levelCount() const { return levels_; }
    // Milliseconds an idle worker first waits before it looks again.
    void setIdleWait(uint32_t milliseconds) { idleWait_.store(std::max(milliseconds, 1u)); }
    uint32_t idleWait() const { return idleWait_.load(); }

    // The workers as memory placement sees them: every worker slot, whether a thread runs on it, and that thread
    // (placed on the worker's processor, with its thread id).
    uint32_t workerCount() const { return static_cast<uint32_t>(workers_.size()); }
    bool workerRunning(uint32_t index) const;
    software::Thread workerThread(uint32_t index) const;

    // The calling thread's worker of this pool, or null.
    Worker* currentWorker() const { return static_cast<Worker*>(workerSlot_.get()); }
    // The group of a worker (fiber stacks and events are kept per pool here).
    static uint16_t groupOf(const Worker& worker);

  private:
    struct Group;

    void build();
    // Returns the number of groups.
    uint32_t buildWorkers();
    void buildGroups(uint32_t count);
    void buildWorkerOrder();
    void start(uint32_t count);
    void stop();
    static uint32_t workerMain(void* pool);
    Worker* placeCallingThread();
    // Runs one item; false once the worker has been stopped.
    bool runOne(Worker& worker, bool blocking, bool mayRunOther);
    uint64_t take(Worker& worker, bool blocking);
    std::optional<uint64_t> search(const Worker& worker);
    void wakeOne(uint16_t group);
    uint16_t groupForSubmitter();
    void runItem(Worker& worker, uint64_t word, bool mayRunOther);

    Variant variant_;
    uint32_t levels_;
    int32_t slotReserve_;
    uint32_t defaultWorkers_;
    LockfreeQueuePlacement placement_;
    bool configured_ = false;
    std::atomic<uint16_t> threads_{0};
    std::vector<Worker*, memory::Allocator<Worker*>> workers_;
    std::vector<Group*, memory::Allocator<Group*>> groups_;
    // Worker positions in the order threads are handed out: nodes first, then cores, then second threads.
    std::vector<uint16_t, memory::Allocator<uint16_t>> workerOrder_;
    std::atomic<uint16_t> nextWorker_{0};
    std::atomic<uint16_t> startedWorkers_{0};
    uint16_t activeWorkers_ = 0;
    std::atomic<uint16_t> nextSubmitterGroup_{0};
    std::atomic<uint32_t> idleWait_{1};
    platform::Event startedEvent_{platform::Event::Reset::manual, true};
    platform::TlsSlot workerSlot_;
    platform::TimerResolution timer_{1};
    memory::Owned<SharedThreadPool> workerPool_;
};

}  // namespace quorvane::thread
