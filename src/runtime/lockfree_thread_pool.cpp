#include "runtime/lockfree_thread_pool.h"

#include <array>
#include <bit>
#include <new>
#include <tuple>

#include "platform/thread.h"
#include "runtime/cpu_features.h"

namespace quorvane::thread {

namespace {

constexpr uint32_t longestIdleWait = 250;
constexpr uint32_t maxLevels = 2;

template <class T>
using PoolVector = std::vector<T, memory::Allocator<T>>;

}  // namespace

struct LockfreeThreadPool::Worker : memory::Object {
    Worker(const memory::Object& owner, uint16_t position, uint16_t group)
        : Object(owner), index(position), groupIndex(group), neighbours(memory::Allocator<uint16_t>(*this)) {}

    const uint16_t index;
    const uint16_t groupIndex;
    // Running from the moment a thread is placed on it until the pool stops its workers.
    std::atomic<bool> running{false};
    // 1 while the worker waits; whoever changes it back to 0 owes it a wake-up.
    std::atomic<uint8_t> sleeping{0};
    platform::Event wake{platform::Event::Reset::automatic, false};
    std::atomic<uint32_t> threadId{0};
    // Every worker of the pool, nearest processor first.
    PoolVector<uint16_t> neighbours;

    const hardware::ObjectRef& processor() const { return placement()[memory::Placement::processor]; }
};

struct LockfreeThreadPool::Group : memory::Object {
    explicit Group(const memory::Object& owner) : Object(owner), neighbours(memory::Allocator<uint16_t>(*this)) {}

    std::array<std::optional<ItemQueue>, maxLevels> queues;
    // Whom a push to this group tries to wake, in order: the workers nearest the group's first worker.
    PoolVector<uint16_t> neighbours;
};

Variant decoderVariant() {
    if (hardware::numaNodeCount() <= 1) {
        return Variant::A;
    }
    return cpuIs206d0() || cpuIs306e0() ? Variant::B : Variant::C;
}

uint16_t LockfreeThreadPool::groupOf(const Worker& worker) {
    return worker.groupIndex;
}

LockfreeThreadPool::LockfreeThreadPool(const memory::Object& owner, const Settings& settings)
    : Thread(owner),
      variant_(settings.variant),
      levels_(settings.variant == Variant::S ? 2 : 1),
      slotReserve_(std::max(settings.slotReserve, 64)),
      defaultWorkers_(settings.defaultWorkers != 0 ? settings.defaultWorkers : module()->threads.count()),
      placement_(settings.placement),
      workers_(memory::Allocator<Worker*>(*this)),
      groups_(memory::Allocator<Group*>(*this)),
      workerOrder_(memory::Allocator<uint16_t>(*this)) {
    try {
        build();
        workerPool_.reset(new (*this)
                              SharedThreadPool(*this, {.initialThreads = noThreads,
                                                       .queueCapacity = static_cast<uint32_t>(workers_.size()),
                                                       .defaultThreadCount = static_cast<uint32_t>(workers_.size())}));
        if (settings.requestedWorkers != noThreads) {
            setThreadCount(settings.requestedWorkers);
        }
    } catch (...) {
        stop();
        workerPool_.reset();
        for (Worker* worker : workers_) {
            delete worker;
        }
        for (Group* group : groups_) {
            delete group;
        }
        throw;
    }
}

LockfreeThreadPool::~LockfreeThreadPool() {
    stop();
    workerPool_.reset();
    for (Worker* worker : workers_) {
        delete worker;
    }
    for (Group* group : groups_) {
        delete group;
    }
}

void LockfreeThreadPool::destroy(uint32_t flags) {
    if (flags & releaseStorage) {
        delete this;
    } else {
        this->~LockfreeThreadPool();
    }
}

void LockfreeThreadPool::build() {
    const uint32_t groups = buildWorkers();
    buildGroups(groups);
    buildWorkerOrder();
}

uint32_t LockfreeThreadPool::buildWorkers() {
    const hardware::Threads& processors = module()->threads;
    const hardware::Topology& topology = processors.topology();
    const std::vector<hardware::ObjectRef> members = processors.members();
    if (members.empty()) {
        throw hardware::NoProcessorsError();
    }

    // Group key of each processor at the variant's level, numbered in order of appearance.
    PoolVector<uint32_t> groupKeys{memory::Allocator<uint32_t>(*this)};
    PoolVector<uint16_t> workerAt{topology.count(hardware::processorLevel), 0xFFFF, memory::Allocator<uint16_t>(*this)};
    workers_.reserve(members.size());
    for (const hardware::ObjectRef& processor : members) {
        const uint32_t key = variant_ == Variant::A   ? 0
                             : variant_ == Variant::S ? processor.index
                                                      : topology.ancestor(processor, hardware::numaLevel).index;
        auto found = std::find(groupKeys.begin(), groupKeys.end(), key);
        if (found == groupKeys.end()) {
            groupKeys.push_back(key);
            found = groupKeys.end() - 1;
        }
        const auto group = static_cast<uint16_t>(found - groupKeys.begin());
        const auto index = static_cast<uint16_t>(workers_.size());
        // Each record is made for its own processor, so that hooks can put it on that processor's node.
        const Object processorOwner(module(), memory::placementOf(processor, 2));
        workers_.push_back(new (processorOwner) Worker(processorOwner, index, group));
        workerAt[processor.index] = index;
    }

    for (Worker* worker : workers_) {
        worker->neighbours.reserve(workers_.size());
        for (const hardware::Topology::Neighbour& entry :
             topology.row(hardware::processorLevel, worker->processor().index)) {
            if (workerAt[entry.position] != 0xFFFF) {
                worker->neighbours.push_back(workerAt[entry.position]);
            }
        }
    }

    return static_cast<uint32_t>(groupKeys.size());
}

void LockfreeThreadPool::buildGroups(uint32_t count) {
    const uint32_t capacity = std::bit_ceil(std::max<uint32_t>(256, slotReserve_ / count));
    groups_.reserve(count);
    for (uint32_t key = 0; key < count; ++key) {
        const Worker& first = **std::find_if(workers_.begin(), workers_.end(),
                                             [&](const Worker* worker) { return worker->groupIndex == key; });
        auto* group = new (first) Group(first);
        groups_.push_back(group);
        for (uint32_t level = 0; level < levels_; ++level) {
            group->queues[level].emplace(*group, capacity);
        }
        group->neighbours = first.neighbours;
    }
}

void LockfreeThreadPool::buildWorkerOrder() {
    const hardware::Topology& topology = module()->threads.topology();
    // Hand threads out one NUMA node after another, cores before their second hardware threads.
    struct Ordinals {
        uint32_t thread, core, node;
        uint16_t worker;
    };
    PoolVector<Ordinals> order{memory::Allocator<Ordinals>(*this)};
    uint32_t node = 0, core = 0, thread = 0;
    hardware::ObjectRef lastNode, lastCore;
    for (const Worker* worker : workers_) {
        const hardware::ObjectRef workerNode = topology.ancestor(worker->processor(), hardware::numaLevel);
        const hardware::ObjectRef workerCore = topology.ancestor(worker->processor(), hardware::coreLevel);
        if (lastNode.valid() && !(workerNode == lastNode)) {
            ++node;
            core = 0;
            thread = 0;
        } else if (lastCore.valid() && !(workerCore == lastCore)) {
            ++core;
            thread = 0;
        } else if (lastCore.valid()) {
            ++thread;
        }
        lastNode = workerNode;
        lastCore = workerCore;
        order.push_back({thread, core, node, worker->index});
    }
    std::stable_sort(order.begin(), order.end(), [](const Ordinals& a, const Ordinals& b) {
        return std::tie(a.thread, a.core, a.node) < std::tie(b.thread, b.core, b.node);
    });
    for (const Ordinals& entry : order) {
        workerOrder_.push_back(entry.worker);
    }
}

void LockfreeThreadPool::setThreadCount(int32_t count) {
    uint32_t wanted = 0;
    if (count == defaultThreads || (count == 0 && configured_)) {
        wanted = defaultWorkers_;
    } else if (count > 0) {
        wanted = static_cast<uint32_t>(count);
    }
    wanted = std::min<uint32_t>(wanted, static_cast<uint32_t>(workers_.size()));
    if (wanted == threads_.load()) {
        return;
    }
    stop();
    start(wanted);
}

void LockfreeThreadPool::start(uint32_t count) {
    activeWorkers_ = static_cast<uint16_t>(count);
    nextWorker_.store(0);
    startedWorkers_.store(0);
    if (count == 0) {
        return;
    }
    configured_ = true;
    startedEvent_.reset();
    try {
        workerPool_->setThreadCount(static_cast<int32_t>(count));
    } catch (...) {
        activeWorkers_ = 0;
        workerPool_->setThreadCount(noThreads);
        startedEvent_.set();
        throw;
    }
    threads_.store(static_cast<uint16_t>(count));
    // The worker pool has exactly count idle threads and room for count items, so each item is queued for a
    // thread of its own and none runs here, where it would never return.
    const ThreadTaskItem loop{workerMain, this};
    for (uint32_t thread = 0; thread < count; ++thread) {
        workerPool_->submit(&loop);
    }
}

void LockfreeThreadPool::stop() {
    if (threads_.load() == 0) {
        return;
    }
    // Every thread of the last start must have claimed its worker before the workers are stopped.
    startedEvent_.wait();
    for (Worker* worker : workers_) {
        worker->running.store(false);
        worker->wake.set();
    }
    workerPool_->setThreadCount(noThreads);
    threads_.store(0);
}

uint32_t LockfreeThreadPool::workerMain(void* argument) {
    auto& pool = *static_cast<LockfreeThreadPool*>(argument);
    Worker* worker = pool.placeCallingThread();
    if (pool.startedWorkers_.fetch_add(1) + 1 == pool.activeWorkers_) {
        pool.startedEvent_.set();
    }
    if (worker != nullptr) {
        while (pool.runOne(*worker, true, true)) {
        }
        worker->threadId.store(0);
    }
    pool.workerSlot_.set(nullptr);
    return taskFinished;
}

LockfreeThreadPool::Worker* LockfreeThreadPool::placeCallingThread() {
    const uint16_t claimed = nextWorker_.fetch_add(1);
    if (claimed >= activeWorkers_) {
        return nullptr;
    }
    Worker* worker = workers_[workerOrder_[claimed]];
    worker->threadId.store(platform::currentThreadId());
    worker->running.store(true);
    workerSlot_.set(worker);

    const hardware::Topology& topology = *worker->processor().topology;
    hardware::ObjectRef scope;
    switch (placement_.workerBinding) {
        case bindMachine:
            scope = topology.root();
            break;
        case bindNumaNode:
            scope = topology.ancestor(worker->processor(), hardware::numaLevel);
            break;
        case bindCore:
            scope = topology.ancestor(worker->processor(), hardware::coreLevel);
            break;
        case bindProcessor:
            scope = worker->processor();
            break;
        default:
            break;
    }
    // A refused binding is no error: the worker just runs wherever the system puts it.
    if (placement_.workerBinding == bindQueueProcessors) {
        hardware::bindCurrentThread(module()->threads);
    } else if (scope.valid()) {
        hardware::bindCurrentThread(hardware::Threads(topology, topology.object(scope).cpuset));
    }
    hardware::setIdealProcessor(worker->processor());
    return worker;
}

void LockfreeThreadPool::submitRange(const ThreadTaskItem* item, uint16_t priorityLevel, uint16_t targetGroup,
                                     uint32_t) {
    push(reinterpret_cast<uintptr_t>(item), priorityLevel, targetGroup);
}

uint16_t LockfreeThreadPool::groupForSubmitter() {
    if (const Worker* worker = currentWorker()) {
        return worker->groupIndex;
    }
    // Threads outside the pool spread their work over the groups.
    return static_cast<uint16_t>(nextSubmitterGroup_.fetch_add(1, std::memory_order_relaxed) % groups_.size());
}

void LockfreeThreadPool::push(uint64_t word, uint16_t priorityLevel, uint16_t targetGroup) {
    // A level this pool does not serve would strand the item: queue it at the last level served instead.
    const uint32_t level = std::min<uint32_t>(priorityLevel, levels_ - 1);
    const uint16_t group = targetGroup < groups_.size() ? targetGroup : groupForSubmitter();
    groups_[group]->queues[level]->push(word);
    wakeOne(group);
}

void LockfreeThreadPool::wakeOne(uint16_t group) {
    for (const uint16_t index : groups_[group]->neighbours) {
        Worker& worker = *workers_[index];
        uint8_t asleep = 1;
        if (worker.sleeping.load(std::memory_order_seq_cst) == 1 &&
            worker.sleeping.compare_exchange_strong(asleep, 0, std::memory_order_seq_cst)) {
            worker.wake.set();
            return;
        }
    }
}

std::optional<uint64_t> LockfreeThreadPool::search(const Worker& worker) {
    const size_t groups = groups_.size();
    for (uint32_t level = 0; level < levels_; ++level) {
        for (size_t step = 0; step < groups; ++step) {
            const size_t group = (worker.groupIndex + step) % groups;
            if (const auto word = groups_[group]->queues[level]->take()) {
                return word;
            }
        }
    }
    return std::nullopt;
}

uint64_t LockfreeThreadPool::take(Worker& worker, bool blocking) {
    uint32_t wait = idleWait_.load(std::memory_order_relaxed);
    while (worker.running.load(std::memory_order_relaxed)) {
        if (const auto word = search(worker)) {
            return *word;
        }
        if (!blocking) {
            return 0;
        }
        // Announce the sleep, then look once more: a push that came in between either sees the flag and wakes
        // this worker, or is found by this search.
        worker.sleeping.store(1, std::memory_order_seq_cst);
        if (const auto word = search(worker)) {
            if (worker.sleeping.exchange(0, std::memory_order_seq_cst) == 0) {
                // A waker claimed this worker for an item it may not have taken: pass the wake-up on.
                wakeOne(worker.groupIndex);
            }
            return *word;
        }
        if (!worker.running.load(std::memory_order_relaxed)) {
            worker.sleeping.store(0, std::memory_order_seq_cst);
            break;
        }
        const bool signalled = worker.wake.wait(wait);
        worker.sleeping.store(0, std::memory_order_seq_cst);
        // Idle workers back off to long sleeps; a push wakes them at once whatever the wait.
        if (signalled) {
            wait = idleWait_.load(std::memory_order_relaxed);
        } else if (wait < longestIdleWait) {
            wait = std::min(wait * 2, longestIdleWait);
        }
    }
    return 0;
}

bool LockfreeThreadPool::runOne(Worker& worker, bool blocking, bool mayRunOther) {
    const uint64_t word = take(worker, blocking);
    if (word == 0) {
        return false;
    }
    runItem(worker, word, mayRunOther);
    return true;
}

void LockfreeThreadPool::runItem(Worker& worker, uint64_t word, bool mayRunOther) {
    ThreadTaskItem* item = reinterpret_cast<ThreadTaskItem*>(word & ~uint64_t{1});
    if (word & 1) {
        static_cast<QueuedTask*>(item)->takenBy = &worker;
    }
    // The item may be gone as soon as it is complete, so keep what is needed afterwards.
    const ThreadTaskItem copy = *item;
    const uint32_t result = copy.run(copy.argument);
    if (copy.completedBy(result)) {
        copy.complete();
        return;
    }
    if (result == taskYielded) {
        // Let other queued work run before the yielded item comes round again.
        if (mayRunOther) {
            runOne(worker, false, false);
        }
        push(reinterpret_cast<uintptr_t>(item), 0, ownGroup);
    }
}

bool LockfreeThreadPool::workerRunning(uint32_t index) const {
    return workers_[index]->running.load(std::memory_order_acquire);
}

software::Thread LockfreeThreadPool::workerThread(uint32_t index) const {
    const Worker& worker = *workers_[index];
    software::Thread thread(static_cast<const memory::Object&>(worker));
    thread.setThreadId(worker.threadId.load(std::memory_order_acquire));
    return thread;
}

}  // namespace quorvane::thread
