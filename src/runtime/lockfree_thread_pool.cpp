#include "runtime/lockfree_thread_pool.h"

#include <array>
#include <bit>
#include <new>
#include <tuple>

#include "platform/thread.h"
#include "runtime/cpu_features.h"
#include "runtime/lockfree_members.h"
#include "runtime/queue_discipline.h"

namespace quorvane::thread {

namespace {

template <class T>
using PoolVector = std::vector<T, memory::Allocator<T>>;

}  // namespace

namespace {

// A queue cannot be laid out by the machine's shape when its threads cannot be put there, when processors are
// missing from it, or when hwloc could not say where the processors lie (no rows). Binding is what this process
// can do, whatever topology the module models: a made-up machine (tests) is laid out like a real one on a machine
// that can bind. An unbound pool binds nothing, so only the model counts.
bool flatMachine(const hardware::Topology& topology, bool unbound) {
    return topology.processorsUnavailable() || !topology.hasRows() ||
           (!unbound && !hardware::Topology::process().canBindThreads());
}

}  // namespace

Variant decoderVariant() {
    return decoderVariantFor(hardware::numaNodeCount(), processorSignature());
}

Variant decoderVariantFor(uint32_t numaNodes, uint32_t signature) {
    if (numaNodes <= 1) {
        return Variant::A;
    }
    return signature == 0x206D0 || signature == 0x306E0 ? Variant::B : Variant::C;
}

uint16_t LockfreeThreadPool::groupOf(const LockfreeQueueWorker& worker) {
    return worker.laneGroup;
}

FiberPool* LockfreeThreadPool::fiberPoolOf(const void* takenBy, uint32_t slot) {
    if (takenBy == nullptr) {
        return nullptr;
    }
    const std::span<FiberPool> pools = static_cast<const LockfreeQueueMember*>(takenBy)->storage.fibers;
    return slot < pools.size() ? &pools[slot] : nullptr;
}

LockfreeThreadPool::LockfreeThreadPool(const memory::Object& owner, const Settings& settings)
    : Thread(owner),
      variant_(settings.variant),
      levels_(settings.variant == Variant::S ? 2 : 1),
      slotReserve_(std::max(settings.slotReserve, 0)),
      defaultWorkers_(settings.defaultWorkers != 0 ? settings.defaultWorkers : module()->threads.count()),
      fiberStackSize_(settings.fiberStackSize),
      groupPools_(std::max(settings.groupPools, 1u)),
      consumerOnlyCount_(settings.consumerOnly),
      placement_(settings.placement),
      doubleThreads_(settings.doubleThreads),
      flat_(settings.flat || flatMachine(module()->threads.topology(), settings.unbound)),
      unbound_(settings.unbound),
      workers_(memory::Allocator<LockfreeQueueWorker*>(*this)),
      spares_(memory::Allocator<LockfreeQueueMember*>(*this)),
      consumerOnly_(memory::Allocator<LockfreeQueueMember*>(*this)),
      queueGroups_(memory::Allocator<LockfreeQueueGroup*>(*this)),
      processorRecords_(memory::Allocator<ProcessorRecord>(*this)),
      memberBlocks_(memory::Allocator<MemberBlock>(*this)),
      laneOwners_(memory::Allocator<uint16_t>(*this)),
      workerOrder_(memory::Allocator<uint16_t>(*this)) {
    if (flat_ || unbound_) {
        placement_.workerBinding = bindNone;
        placement_.callerBinding = bindNone;
    }
    try {
        // At least one spare producer, or threads outside the pool could never submit.
        build(std::max<uint16_t>(settings.spareProducers, 1));
        // Asked for 0, the pool starts the threads of the default count, which stay idle until workers are
        // wanted; asked for none, it starts no thread at all.
        const uint32_t idleThreads =
            std::min<uint32_t>(defaultWorkers_, static_cast<uint32_t>(workers_.size())) * (doubleThreads_ ? 2 : 1);
        const int32_t initialThreads = settings.requestedWorkers == 0 ? static_cast<int32_t>(idleThreads) : noThreads;
        workerPool_.reset(new (*this) SharedThreadPool(*this, {.initialThreads = initialThreads,
                                                               .queueCapacity = ringCapacity(),
                                                               .defaultThreadCount = defaultWorkers_}));
        if (settings.requestedWorkers != noThreads) {
            setThreadCount(settings.requestedWorkers);
        }
    } catch (...) {
        stop();
        workerPool_.reset();
        destroyAll();
        throw;
    }
}

LockfreeThreadPool::~LockfreeThreadPool() {
    stop();
    runWhatIsQueued();
    workerPool_.reset();
    destroyAll();
}

void LockfreeThreadPool::destroy(uint32_t flags) {
    if (flags & releaseStorage) {
        delete this;
    } else {
        this->~LockfreeThreadPool();
    }
}

void LockfreeThreadPool::destroyAll() noexcept {
    // Members first: their retire sets give blocks back to the queue groups' pools, which free them last. The
    // records live in the groups' allocations, freed after them.
    for (LockfreeQueueWorker* worker : workers_) {
        worker->~LockfreeQueueWorker();
    }
    workers_.clear();
    for (LockfreeQueueMember* spare : spares_) {
        spare->~LockfreeQueueMember();
    }
    spares_.clear();
    for (LockfreeQueueMember* record : consumerOnly_) {
        record->~LockfreeQueueMember();
    }
    consumerOnly_.clear();
    for (const MemberBlock& block : memberBlocks_) {
        processorRecords_[block.processor].deallocateAligned(block.storage, block.alignment);
    }
    memberBlocks_.clear();
    delete discipline_;
    discipline_ = nullptr;
    for (LockfreeQueueGroup* group : queueGroups_) {
        delete group;
    }
    queueGroups_.clear();
    processorRecords_.clear();
}

void LockfreeThreadPool::build(uint16_t spares) {
    buildMembers(spares);
    buildNeighbours();
    buildGroupTables();
    buildWorkerOrder();
    buildDiscipline();
    // The counts set so far (the defaults at construction) carry over to members built again.
    for (uint32_t level = 0; level < levels_; ++level) {
        setWakeCounts(WakeCounts(wakeCounts_[level]), level);
    }
    // Storage for the first slotReserve items of every group, so that the first pushes do not allocate.
    const auto blocks = static_cast<uint32_t>((static_cast<int64_t>(slotReserve_) + blockSlots - 1) / blockSlots);
    if (variant_ == Variant::A || variant_ == Variant::S) {
        reserveStorage(blocks, smallsAndItems);
    } else {
        for (LockfreeQueueGroup* group : queueGroups_) {
            group->nodes.reserve(blocks);
        }
    }
}

void LockfreeThreadPool::reserveStorage(uint32_t count, uint32_t kinds) {
    if ((kinds & (smallsAndItems | itemsOnly)) == 0) {
        return;
    }
    for (LockfreeQueueGroup* group : queueGroups_) {
        if (kinds & smallsAndItems) {
            group->smalls.reserve(count);
        }
        group->items.reserve(count);
    }
}

uint32_t LockfreeThreadPool::ringCapacity() const {
    // The next power of two above the processors, and above the slot reserve too with two threads per worker.
    // Every worker-loop item of a start must find a slot, or it would run on the starting thread and never
    // return: a small reserve with two threads per worker needs more than that power of two.
    const uint64_t processors = processorRecords_.size();
    const uint64_t threads = doubleThreads_ ? processors * 2 : processors;
    const uint64_t above = processors + (doubleThreads_ ? static_cast<uint64_t>(slotReserve_) : 0);
    const uint64_t capacity = std::min<uint64_t>(std::bit_ceil(above + 1), TaskQueue::slotLimit - 1);
    return static_cast<uint32_t>(std::max(capacity, threads));
}

uint32_t LockfreeThreadPool::groupLevel() const {
    // Level 0 (the root) and 1 (the machine) give one group; a level the records do not have, one per node.
    return placement_.groupLevel < placementLevels ? placement_.groupLevel : bindNumaNode;
}

void LockfreeThreadPool::buildProcessorRecords() {
    const std::vector<hardware::ObjectRef> processors = module()->threads.members();
    if (processors.empty()) {
        throw hardware::NoProcessorsError();
    }
    const uint32_t level = groupLevel();
    // Reserved whole, so that the records never move: members and groups point at them.
    processorRecords_.reserve(processors.size());
    queueGroups_.reserve(processors.size());
    // Runs of processors under one object, level by level: each processor is compared with the one before it.
    std::array<uint16_t, placementLevels> ordinal{};
    ordinal.fill(0xFFFF);
    std::array<size_t, placementLevels> runStart{};
    const auto closeRun = [&](uint32_t at, size_t end) {
        for (size_t position = runStart[at]; position < end; ++position) {
            processorRecords_[position].levelSpan[at] = static_cast<uint16_t>(end - runStart[at]);
        }
    };
    for (size_t position = 0; position < processors.size(); ++position) {
        memory::Placement where =
            memory::Placement::fromProcessor(processors[position], memory::Placement::moduleLevel);
        where.deepest = level;
        ProcessorRecord& record = processorRecords_.emplace_back(module(), where);
        for (uint32_t at = 0; at < placementLevels; ++at) {
            const auto entry = static_cast<memory::Placement::Entry>(at);
            // A flat queue has one object at every level but the processors'.
            const bool first =
                position == 0 || (flat_ ? at == memory::Placement::processor
                                        : !(where[entry] == processorRecords_[position - 1].placement()[entry]));
            if (first) {
                if (position != 0) {
                    closeRun(at, position);
                }
                runStart[at] = position;
                ++ordinal[at];
            }
            record.levelFirst[at] = first;
            record.levelOrdinal[at] = ordinal[at];
        }
        if (record.levelFirst[level]) {
            // Made through the group's first processor, so that hooks can put it and its blocks on that node.
            queueGroups_.push_back(new (record) LockfreeQueueGroup(record, fiberStackSize_, groupPools_));
        }
        record.group = queueGroups_.back();
    }
    for (uint32_t at = 0; at < placementLevels; ++at) {
        closeRun(at, processors.size());
    }
    // Every processor carries a worker, so the last one holds the number of objects at each level.
    const ProcessorRecord& last = processorRecords_.back();
    for (uint32_t at = 0; at < tableLevels; ++at) {
        levelCounts_[at] = static_cast<uint16_t>(last.levelOrdinal[firstTableLevel + at] + 1);
    }
    laneGroups_ = variant_ == Variant::A   ? 1
                  : variant_ == Variant::S ? levelCounts_[hardware::processorLevel - hardware::numaLevel]
                                           : levelCounts_[0];
}

uint16_t LockfreeThreadPool::laneOf(const ProcessorRecord& record) const {
    switch (variant_) {
        case Variant::A:
            return 0;
        case Variant::S:
            return record.levelOrdinal[memory::Placement::processor];
        default:
            return record.levelOrdinal[memory::Placement::numaNode];
    }
}

template <class Record, class Make>
void LockfreeThreadPool::createRecords(PoolVector<Record*>& records, uint16_t count, const Make& make) {
    // Group by group from the first processor, one allocation for the records of each group, one record per
    // processor; after the last group round again.
    records.reserve(count);
    const uint32_t level = groupLevel();
    size_t position = 0;
    while (records.size() < count) {
        const ProcessorRecord& first = processorRecords_[position];
        const size_t inGroup = std::min<size_t>(count - records.size(), first.levelSpan[level]);
        void* storage = first.allocateAligned(inGroup * sizeof(Record), alignof(Record));
        try {
            memberBlocks_.push_back({storage, static_cast<uint16_t>(position), static_cast<uint16_t>(alignof(Record))});
        } catch (...) {
            first.deallocateAligned(storage, alignof(Record));
            throw;
        }
        auto* block = static_cast<Record*>(storage);
        for (size_t k = 0; k < inGroup; ++k) {
            // Listed once built, so that a failure leaves only whole records to destroy.
            records.push_back(::new (static_cast<void*>(&block[k]))
                                  Record(make(processorRecords_[position + k], static_cast<uint16_t>(records.size()))));
        }
        position += first.levelSpan[level];
        if (position >= processorRecords_.size()) {
            position = 0;
        }
    }
}

void LockfreeThreadPool::buildMembers(uint16_t spares) {
    buildProcessorRecords();
    const auto workers = static_cast<uint16_t>(processorRecords_.size());
    // Consumers without a worker first, then the spare producers, then the workers. Producer slots: the spare
    // producers first, then the workers; consumer indices: the workers first, then those without one.
    createRecords(consumerOnly_, consumerOnlyCount_, [&](const ProcessorRecord& record, uint16_t index) {
        return LockfreeQueueMember(record, *this, LockfreeQueueMember::notConsumer,
                                   static_cast<uint16_t>(workers + index), laneOf(record));
    });
    createRecords(spares_, spares, [&](const ProcessorRecord& record, uint16_t index) {
        return LockfreeQueueMember(record, *this, index, LockfreeQueueMember::notConsumer, laneOf(record));
    });
    createRecords(workers_, workers, [&](const ProcessorRecord& record, uint16_t index) {
        return LockfreeQueueWorker(record, *this, static_cast<uint16_t>(spares + index), index, laneOf(record));
    });
    laneOwners_.assign(laneGroups_, 0);
    for (size_t position = workers; position > 0; --position) {
        laneOwners_[laneOf(processorRecords_[position - 1])] = static_cast<uint16_t>(position - 1);
    }
    // The ring: each consumer follows the one before it; those without a thread are passed by.
    const auto consumers = static_cast<uint16_t>(consumerCount());
    for (uint16_t index = 0; index < consumers; ++index) {
        consumer(static_cast<uint16_t>((index + 1) % consumers)).predecessor = &consumer(index);
    }
}

LockfreeThreadPool::LockfreeQueueMember& LockfreeThreadPool::consumer(uint16_t index) const {
    return index < workers_.size() ? *workers_[index] : *consumerOnly_[index - workers_.size()];
}

std::span<const uint16_t> LockfreeThreadPool::neighbourList(uint32_t index, bool spare) const {
    const LockfreeQueueMember& member = spare ? *spares_[index] : consumer(static_cast<uint16_t>(index));
    return member.neighbours;
}

void LockfreeThreadPool::buildNeighbours() {
    const hardware::Topology& topology = module()->threads.topology();
    PoolVector<uint16_t> workerAt{topology.count(hardware::processorLevel), 0xFFFF, memory::Allocator<uint16_t>(*this)};
    for (const LockfreeQueueWorker* worker : workers_) {
        workerAt[worker->processor().index] = worker->index;
    }
    const auto workers = static_cast<uint16_t>(workers_.size());
    const auto consumers = static_cast<uint16_t>(consumerCount());
    for (LockfreeQueueWorker* worker : workers_) {
        worker->neighbours.reserve(consumers);
        if (flat_) {
            for (uint16_t step = 0; step < consumers; ++step) {
                worker->neighbours.push_back(static_cast<uint16_t>((worker->index + step) % consumers));
            }
        } else {
            for (const hardware::RowEntry& entry : topology.row(hardware::processorLevel, worker->processor().index)) {
                if (workerAt[entry.position] != 0xFFFF) {
                    worker->neighbours.push_back(workerAt[entry.position]);
                }
            }
            for (uint16_t index = workers; index < consumers; ++index) {
                worker->neighbours.push_back(index);
            }
        }
        // A worker's own push wakes its nearest other worker first.
        worker->home = workers_.size() >= 2 ? 1 : 0;
    }
    // Consumers without a worker, and the spare producers, list those consumers from their own index on, then
    // the workers as a worker of their processor does.
    const uint16_t others = consumers - workers;
    const auto listFrom = [&](LockfreeQueueMember& member, size_t index) {
        member.neighbours.reserve(consumers);
        for (uint16_t step = 0; step < others; ++step) {
            member.neighbours.push_back(static_cast<uint16_t>(workers + (index + step) % others));
        }
        const auto& workerList = workers_[index % workers]->neighbours;
        for (uint16_t position = 0, listed = 0; listed < workers; ++position) {
            if (workerList[position] < workers) {
                member.neighbours.push_back(workerList[position]);
                ++listed;
            }
        }
    };
    for (size_t index = 0; index < consumerOnly_.size(); ++index) {
        listFrom(*consumerOnly_[index], index);
    }
    for (size_t index = 0; index < spares_.size(); ++index) {
        listFrom(*spares_[index], index);
    }
}

void LockfreeThreadPool::buildGroupTables() {
    for (uint32_t level = 0; level < tableLevels; ++level) {
        // The first worker under each object owns the object's lanes: a consumer without a worker takes nothing
        // and has no thread to wait on when storage runs out.
        PoolVector<uint16_t> ownerOf(levelCounts_[level], 0xFFFF, memory::Allocator<uint16_t>(*this));
        for (const LockfreeQueueWorker* worker : workers_) {
            uint16_t& owner = ownerOf[worker->ordinal(level)];
            owner = std::min(owner, worker->index);
        }
        // Where each object's consumers stand in a member's neighbour list: the first run under the object.
        const auto buildTable = [&](LockfreeQueueMember& member) {
            LockfreeQueueMember::GroupTable& table = member.ownTables[level];
            table.assign(levelCounts_[level], {});
            PoolVector<bool> seen(levelCounts_[level], false, memory::Allocator<bool>(*this));
            const auto& list = member.neighbours;
            const auto objectAt = [&](size_t position) { return consumer(list[position]).ordinal(level); };
            for (size_t position = 0; position < list.size(); ++position) {
                const uint16_t object = objectAt(position);
                if (seen[object]) {
                    continue;
                }
                seen[object] = true;
                uint16_t run = 1;
                while (position + run < list.size() && objectAt(position + run) == object) {
                    ++run;
                }
                table[object] = {static_cast<uint16_t>(position), run, ownerOf[object]};
            }
            member.tables[level] = &table;
        };
        // In member order, consumers without a worker, spare producers, workers: a member on the first processor
        // of its object builds a table, the others share the table of the member before them.
        const LockfreeQueueMember* before = nullptr;
        const auto visit = [&](LockfreeQueueMember* member) {
            if (before == nullptr || member->firstOf(level)) {
                buildTable(*member);
            } else {
                member->tables[level] = before->tables[level];
            }
            before = member;
        };
        std::for_each(consumerOnly_.begin(), consumerOnly_.end(), visit);
        std::for_each(spares_.begin(), spares_.end(), visit);
        std::for_each(workers_.begin(), workers_.end(), visit);
    }
    const uint32_t laneLevel = variant_ == Variant::S ? hardware::processorLevel - hardware::numaLevel : 0;
    const auto chooseLaneTable = [&](LockfreeQueueMember* member) {
        member->laneTable = variant_ == Variant::A ? nullptr : member->tables[laneLevel];
    };
    std::for_each(workers_.begin(), workers_.end(), chooseLaneTable);
    std::for_each(spares_.begin(), spares_.end(), chooseLaneTable);
    std::for_each(consumerOnly_.begin(), consumerOnly_.end(), chooseLaneTable);
}

uint16_t LockfreeThreadPool::levelOrdinal(uint32_t worker, hardware::Level level) const {
    return workers_[worker]->ordinal(static_cast<uint32_t>(level) - hardware::numaLevel);
}

std::span<const LockfreeThreadPool::GroupTableEntry> LockfreeThreadPool::groupTable(uint32_t index,
                                                                                    hardware::Level level,
                                                                                    bool spare) const {
    const LockfreeQueueMember& member = spare ? *spares_[index] : consumer(static_cast<uint16_t>(index));
    const LockfreeQueueMember::GroupTable* table = member.tables[static_cast<uint32_t>(level) - hardware::numaLevel];
    return table != nullptr ? std::span<const GroupTableEntry>(*table) : std::span<const GroupTableEntry>();
}

void LockfreeThreadPool::buildWorkerOrder() {
    // Hand threads out one NUMA node after another, cores before their second hardware threads: a worker first
    // of its node moves to the next node and restarts the cores, a worker first of its core moves to the next
    // core and restarts its threads. A flat queue has one node and one core, so threads go out in creation order.
    struct Ordinals {
        uint32_t thread, core, node;
        uint16_t worker;
    };
    PoolVector<Ordinals> order{memory::Allocator<Ordinals>(*this)};
    order.reserve(workers_.size());
    uint32_t node = 0, core = 0, thread = 0;
    for (const LockfreeQueueWorker* worker : workers_) {
        if (worker->index == 0) {
            // The first is first of everything.
        } else if (worker->firstOf(hardware::numaLevel - hardware::numaLevel)) {
            ++node;
            core = 0;
            thread = 0;
        } else if (worker->firstOf(hardware::coreLevel - hardware::numaLevel)) {
            ++core;
            thread = 0;
        } else {
            ++thread;
        }
        order.push_back({thread, core, node, worker->index});
    }
    std::stable_sort(order.begin(), order.end(), [](const Ordinals& a, const Ordinals& b) {
        return std::tie(a.thread, a.core, a.node) < std::tie(b.thread, b.core, b.node);
    });
    for (const Ordinals& entry : order) {
        workerOrder_.push_back(entry.worker);
    }
}

void LockfreeThreadPool::buildDiscipline() {
    PoolVector<const memory::Object*> owners{memory::Allocator<const memory::Object*>(*this)};
    for (uint16_t group = 0; group < laneGroups_; ++group) {
        for (uint32_t level = 0; level < levels_; ++level) {
            owners.push_back(workers_[laneOwners_[group]]);
        }
    }
    const QueueDiscipline::Shape shape{owners, static_cast<uint16_t>(spares_.size() + workers_.size()),
                                       static_cast<uint16_t>(workers_.size())};
    switch (variant_) {
        case Variant::A:
        case Variant::S:
            discipline_ = makeBlockLanes(*this, shape);
            break;
        case Variant::B:
            discipline_ = makeTicketLanes(*this, shape);
            break;
        case Variant::C:
            discipline_ = makeNodeQueues(*this, shape);
            break;
    }
}

uint32_t LockfreeThreadPool::workersFor(int32_t count) const {
    uint32_t wanted = 0;
    if (count == defaultThreads || (count == 0 && configured_)) {
        wanted = defaultWorkers_;
    } else if (count > 0) {
        wanted = static_cast<uint32_t>(count);
    }
    return std::min<uint32_t>(wanted, static_cast<uint32_t>(workers_.size()));
}

void LockfreeThreadPool::setThreadCount(int32_t count) {
    const uint32_t wanted = workersFor(count);
    if (wanted == threads_.load()) {
        return;
    }
    stop();
    start(wanted);
}

struct LockfreeThreadPool::Layout {
    explicit Layout(const Object& owner)
        : workers(memory::Allocator<LockfreeQueueWorker*>(owner)),
          spares(memory::Allocator<LockfreeQueueMember*>(owner)),
          consumerOnly(memory::Allocator<LockfreeQueueMember*>(owner)),
          queueGroups(memory::Allocator<LockfreeQueueGroup*>(owner)),
          processorRecords(memory::Allocator<ProcessorRecord>(owner)),
          memberBlocks(memory::Allocator<MemberBlock>(owner)),
          laneOwners(memory::Allocator<uint16_t>(owner)),
          workerOrder(memory::Allocator<uint16_t>(owner)) {}

    PoolVector<LockfreeQueueWorker*> workers;
    PoolVector<LockfreeQueueMember*> spares;
    PoolVector<LockfreeQueueMember*> consumerOnly;
    PoolVector<LockfreeQueueGroup*> queueGroups;
    PoolVector<ProcessorRecord> processorRecords;
    PoolVector<MemberBlock> memberBlocks;
    PoolVector<uint16_t> laneOwners;
    PoolVector<uint16_t> workerOrder;
    QueueDiscipline* discipline = nullptr;
    uint16_t laneGroups = 0;
    std::array<uint16_t, tableLevels> levelCounts{};
    int32_t slotReserve = 0;
    uint32_t groupPools = 1;
};

void LockfreeThreadPool::swapLayout(Layout& layout) noexcept {
    workers_.swap(layout.workers);
    spares_.swap(layout.spares);
    consumerOnly_.swap(layout.consumerOnly);
    queueGroups_.swap(layout.queueGroups);
    processorRecords_.swap(layout.processorRecords);
    memberBlocks_.swap(layout.memberBlocks);
    laneOwners_.swap(layout.laneOwners);
    workerOrder_.swap(layout.workerOrder);
    std::swap(discipline_, layout.discipline);
    std::swap(laneGroups_, layout.laneGroups);
    std::swap(levelCounts_, layout.levelCounts);
    std::swap(slotReserve_, layout.slotReserve);
    std::swap(groupPools_, layout.groupPools);
}

void LockfreeThreadPool::configure(int32_t requestedWorkers, int32_t slotReserve, uint16_t spareProducers,
                                   uint32_t groupPools, const LockfreeQueuePlacement& placement) {
    const int32_t reserve = slotReserve == keepSlotReserve ? slotReserve_ : std::max(slotReserve, 0);
    const uint16_t spares =
        spareProducers == keepSpareProducers ? spareProducerCount() : std::max<uint16_t>(spareProducers, 1);
    const uint32_t pools = groupPools == keepGroupPools ? groupPools_ : std::max(groupPools, 1u);
    // A flat or unbound queue binds nothing, whatever it is asked.
    LockfreeQueuePlacement where = placement;
    if (flat_ || unbound_) {
        where.workerBinding = bindNone;
        where.callerBinding = bindNone;
    }
    const bool rebuild = reserve != slotReserve_ || spares != spareProducerCount() || pools != groupPools_ ||
                         where.groupLevel != placement_.groupLevel;
    // 0 means none here, unlike setThreadCount on a pool that has had workers.
    const uint32_t wanted = requestedWorkers == 0 ? 0 : workersFor(requestedWorkers);
    if (!rebuild && where == placement_) {
        if (wanted != threads_.load()) {
            stop();
            start(wanted);
        }
        return;
    }
    stop();
    const uint32_t oldGroupLevel = placement_.groupLevel;
    placement_ = where;
    if (rebuild) {
        runWhatIsQueued();
        Layout old(*this);
        swapLayout(old);
        slotReserve_ = reserve;
        groupPools_ = pools;
        try {
            build(spares);
        } catch (...) {
            destroyAll();
            swapLayout(old);
            placement_.groupLevel = oldGroupLevel;
            throw;
        }
        // The old layout goes; nothing of it is queued or running any more.
        swapLayout(old);
        destroyAll();
        swapLayout(old);
        epoch_.store(0);
    }
    if (wanted != 0 && configured_) {
        bindConfiguringThread();
    }
    start(wanted);
}

void LockfreeThreadPool::start(uint32_t count) {
    activeWorkers_ = static_cast<uint16_t>(count);
    nextWorker_.store(0);
    startedWorkers_.store(0);
    if (count == 0) {
        return;
    }
    if (!configured_) {
        bindConfiguringThread();
    }
    configured_ = true;
    // Which groups have running workers decides how far consumers search.
    for (uint32_t level = 0; level < levels_; ++level) {
        setWakeCounts(wakeCounts_[level], level);
    }
    osThreads_ = doubleThreads_ ? count * 2 : count;
    startedEvent_.reset();
    try {
        workerPool_->setThreadCount(static_cast<int32_t>(osThreads_));
    } catch (...) {
        activeWorkers_ = 0;
        workerPool_->setThreadCount(noThreads);
        startedEvent_.set();
        throw;
    }
    threads_.store(static_cast<uint16_t>(count));
    // The worker pool has exactly osThreads_ idle threads and room for as many items, so each item is queued for
    // a thread of its own and none runs here, where it would never return.
    const ThreadTaskItem loop{workerMain, this};
    for (uint32_t thread = 0; thread < osThreads_; ++thread) {
        workerPool_->submit(&loop);
    }
}

void LockfreeThreadPool::stop() {
    if (threads_.load() == 0) {
        return;
    }
    // Every thread of the last start must have claimed its worker before the workers are stopped.
    startedEvent_.wait();
    stopConsumers();
    workerPool_->setThreadCount(noThreads);
    threads_.store(0);
}

void LockfreeThreadPool::stopConsumers() {
    for (LockfreeQueueWorker* worker : workers_) {
        worker->running.store(false);
        worker->wake.set();
    }
}

uint32_t LockfreeThreadPool::workerMain(void* argument) {
    auto& pool = *static_cast<LockfreeThreadPool*>(argument);
    LockfreeQueueWorker* worker = pool.attachCallingThread();
    if (pool.startedWorkers_.fetch_add(1) + 1u == pool.osThreads_) {
        pool.startedEvent_.set();
    }
    if (worker == nullptr) {
        // A surplus thread: it must not go back to idle (and be counted again) before the start is complete.
        pool.startedEvent_.wait();
    } else {
        while (pool.runOne(*worker, true, LockfreeThreadPool::yieldChainLimit)) {
        }
        worker->threadId.store(0);
    }
    pool.workerSlot_.set(nullptr);
    return taskFinished;
}

LockfreeThreadPool::LockfreeQueueWorker* LockfreeThreadPool::placeThread() {
    const uint16_t claimed = nextWorker_.fetch_add(1);
    if (claimed >= activeWorkers_) {
        return nullptr;
    }
    LockfreeQueueWorker* worker = workers_[workerOrder_[claimed]];
    worker->threadId.store(platform::currentThreadId());
    worker->rejoin = true;
    worker->running.store(true, std::memory_order_seq_cst);
    bindCallingThread(placement_.workerBinding, worker->placement());
    return worker;
}

LockfreeThreadPool::LockfreeQueueWorker* LockfreeThreadPool::attachCallingThread() {
    // Each thread places itself, whether or not the system could bind it from outside: the worker it claims is
    // then known without looking it up by thread id, and no other thread's handle is needed.
    LockfreeQueueWorker* worker = placeThread();
    if (worker != nullptr) {
        workerSlot_.set(worker);
    }
    return worker;
}

void LockfreeThreadPool::bindConfiguringThread() const {
    if (placement_.callerBinding != bindNone) {
        bindCallingThread(placement_.callerBinding, placement());
    }
}

void LockfreeThreadPool::bindCallingThread(uint32_t binding, const memory::Placement& where) const {
    using memory::Placement;
    const hardware::ObjectRef* scope = nullptr;
    switch (binding) {
        case bindMachine:
            scope = &where[Placement::topologyRoot];
            break;
        case bindNumaNode:
            scope = &where[Placement::numaNode];
            break;
        case bindCore:
            scope = &where[Placement::core];
            break;
        case bindProcessor:
            scope = &where[Placement::processor];
            break;
        default:
            break;
    }
    // A refused binding is no error: the thread just runs wherever the system puts it.
    if (binding == bindQueueProcessors) {
        hardware::bindCurrentThread(module()->threads);
    } else if (scope != nullptr && scope->valid()) {
        // Within the module's processors: a node or the machine may hold processors the host keeps the process
        // away from.
        const hardware::Topology& topology = *scope->topology;
        hardware::Bitmap processors = topology.object(*scope).cpuset;
        hardware::Bitmap permitted = processors;
        permitted &= module()->threads.cpuset();
        hardware::bindCurrentThread(hardware::Threads(topology, permitted.empty() ? processors : permitted));
    }
    hardware::setIdealProcessor(where[Placement::processor]);
}

void LockfreeThreadPool::setWakeCounts(const WakeCounts& counts, uint32_t level) {
    if (level >= levels_) {
        return;
    }
    wakeCounts_[level] = counts;
    // Groups that receive a worker thread: threads go to workers in workerOrder_.
    PoolVector<bool> staffed(laneGroups_, false, memory::Allocator<bool>(*this));
    for (uint16_t position = 0; position < activeWorkers_ && position < workerOrder_.size(); ++position) {
        staffed[workers_[workerOrder_[position]]->laneGroup] = true;
    }
    for (LockfreeQueueWorker* worker : workers_) {
        const auto limit = static_cast<uint16_t>(worker->neighbours.size());
        uint16_t searchCount = laneGroups_;
        if (laneGroups_ > 1) {
            // Search only the nearest groups while the next group has running workers of its own; else every
            // group, so that no group's items are left to nobody.
            const auto next = static_cast<uint16_t>((worker->laneGroup + 1) % laneGroups_);
            if (worker->laneGroup + 1 == laneGroups_ || staffed[next]) {
                searchCount = std::min(laneGroups_, std::max<uint16_t>(counts.searchLimit, 1));
            }
        }
        worker->levels[level].set({std::min(counts.consumerNear, limit), std::min(counts.consumerFar, limit),
                                   std::min(counts.producerNear, limit), std::min(counts.producerFar, limit)},
                                  searchCount);
    }
    // A spare producer's push may start waking from a consumer without a worker.
    for (LockfreeQueueMember* record : consumerOnly_) {
        const auto limit = static_cast<uint16_t>(record->neighbours.size());
        record->levels[level].set({0, 0, std::min(counts.producerNear, limit), std::min(counts.producerFar, limit)},
                                  laneGroups_);
    }
}

uint32_t LockfreeThreadPool::storageBlocks() const {
    uint32_t blocks = 0;
    for (const LockfreeQueueGroup* group : queueGroups_) {
        blocks += group->items.capacity() + group->nodes.capacity();
    }
    return blocks;
}

uint32_t LockfreeThreadPool::smallObjectCount() const {
    uint32_t objects = 0;
    for (const LockfreeQueueGroup* group : queueGroups_) {
        objects += group->smalls.capacity();
    }
    return objects;
}

void LockfreeThreadPool::reserveFiberStacks(uint32_t tasks) {
    PoolVector<FiberPool*> done{memory::Allocator<FiberPool*>(*this)};
    done.reserve(queueGroups_.size() * groupPools_);
    try {
        for (LockfreeQueueGroup* group : queueGroups_) {
            for (FiberPool& pool : group->fibers) {
                pool.reserve(tasks);
                done.push_back(&pool);
            }
        }
    } catch (...) {
        // All or nothing: the pools done so far give their reservation back.
        for (FiberPool* pool : done) {
            pool->unreserve(tasks, false);
        }
        throw;
    }
}

void LockfreeThreadPool::releaseFiberStacks(uint32_t tasks, bool freeAll) {
    for (LockfreeQueueGroup* group : queueGroups_) {
        for (FiberPool& pool : group->fibers) {
            pool.unreserve(tasks, freeAll);
        }
    }
}

uint32_t LockfreeThreadPool::fiberStackCount() const {
    uint32_t stacks = 0;
    for (uint32_t slot = 0; slot < groupPools_; ++slot) {
        stacks += fiberStackCount(slot);
    }
    return stacks;
}

uint32_t LockfreeThreadPool::fiberStackCount(uint32_t slot) const {
    uint32_t stacks = 0;
    for (const LockfreeQueueGroup* group : queueGroups_) {
        stacks += slot < group->fibers.size() ? group->fibers[slot].stacks.count() : 0;
    }
    return stacks;
}

bool LockfreeThreadPool::workerRunning(uint32_t index) const {
    return workers_[index]->running.load(std::memory_order_acquire);
}

bool LockfreeThreadPool::workerParked(uint32_t index) const {
    const LockfreeQueueWorker& worker = *workers_[index];
    return worker.quiescent.load(std::memory_order_seq_cst) && worker.sleeping.load(std::memory_order_seq_cst) == 1;
}

software::Thread LockfreeThreadPool::workerThread(uint32_t index) const {
    const LockfreeQueueWorker& worker = *workers_[index];
    software::Thread thread(static_cast<const memory::Object&>(worker));
    thread.setThreadId(worker.threadId.load(std::memory_order_acquire));
    return thread;
}

}  // namespace quorvane::thread
