// The scheduling of the lock-free worker pool: submission through a member's producer, the worker loop, the ring
// epoch step that recycles queue storage, and the sleeping and waking of idle consumers. The queue disciplines
// themselves are in block_lanes.cpp, ticket_lanes.cpp and node_queue.cpp.
#include <algorithm>
#include <new>

#include "platform/thread.h"
#include "runtime/fiber_task.h"
#include "runtime/lockfree_members.h"
#include "runtime/lockfree_thread_pool.h"

namespace quorvane::thread {

namespace {

// The longest an idle consumer sleeps between looks; pushes wake it at once whatever the wait.
constexpr uint32_t longestIdleWait = 250;
constexpr uint32_t allNeighbours = 0xFFFF;

}  // namespace

LockfreeThreadPool::LockfreeQueueMember& LockfreeThreadPool::laneOwner(uint16_t group) const {
    return *workers_[laneOwners_[group]];
}

uint32_t LockfreeThreadPool::pendingItems() const {
    uint32_t sum = emergencyCount_.load(std::memory_order_seq_cst);
    for (const LockfreeQueueWorker* worker : workers_) {
        sum += worker->pending.load(std::memory_order_relaxed);
    }
    for (const LockfreeQueueMember* spare : spares_) {
        sum += spare->pending.load(std::memory_order_relaxed);
    }
    for (const LockfreeQueueMember* record : consumerOnly_) {
        sum += record->pending.load(std::memory_order_relaxed);
    }
    return sum;
}

void LockfreeThreadPool::submitRange(const ThreadTaskItem* item, uint16_t priorityLevel, uint16_t targetGroup,
                                     uint32_t ticketFloor) {
    push(reinterpret_cast<uintptr_t>(item), priorityLevel, targetGroup, ticketFloor);
}

void LockfreeThreadPool::submitFiberTask(FiberTask& task, uint16_t priorityLevel, uint16_t targetGroup,
                                         uint32_t ticketFloor) {
    // Bit 0 tells the queue that the word is a task queued in place, whose own link lets it always be queued.
    push(reinterpret_cast<uintptr_t>(static_cast<QueuedTask*>(&task)) | queuedTaskBit, priorityLevel, targetGroup,
         ticketFloor);
}

void LockfreeThreadPool::push(uint64_t word, uint16_t priorityLevel, uint16_t targetGroup, uint32_t ticketFloor) {
    pushThrough(word, {priorityLevel, targetGroup, ticketFloor, true});
}

void LockfreeThreadPool::pushQuiet(uint64_t word, uint16_t priorityLevel, uint16_t targetGroup, uint32_t ticketFloor) {
    pushThrough(word, {priorityLevel, targetGroup, ticketFloor, false});
}

void LockfreeThreadPool::pushThrough(uint64_t word, const PushTarget& target) {
    if (LockfreeQueueWorker* worker = currentWorker()) {
        pushFrom(*worker, word, target);
        return;
    }
    LockfreeQueueMember& spare = borrowProducer();
    try {
        pushFrom(spare, word, target);
    } catch (...) {
        spare.borrowed.exchange(0, std::memory_order_seq_cst);
        throw;
    }
    spare.borrowed.exchange(0, std::memory_order_seq_cst);
}

LockfreeThreadPool::LockfreeQueueMember& LockfreeThreadPool::borrowProducer() {
    for (uint32_t round = 0;; ++round) {
        for (LockfreeQueueMember* spare : spares_) {
            uint8_t free = 0;
            if (spare->borrowed.load(std::memory_order_relaxed) == 0 &&
                spare->borrowed.compare_exchange_strong(free, 1, std::memory_order_seq_cst)) {
                return *spare;
            }
        }
        // More outside threads submit at once than there are spare producers.
        if (round >= 16) {
            platform::yieldThread();
        }
    }
}

void LockfreeThreadPool::follow(LockfreeQueueMember& member) {
    // Retire sets advance only when the pool epoch reaches a new value: a block retired now is tagged with the
    // newest epoch, whatever the member's own ring copy says.
    const uint32_t epoch = epoch_.load(std::memory_order_seq_cst);
    if (before(member.retireEpoch.load(std::memory_order_relaxed), epoch)) {
        member.retireEpoch.store(epoch, std::memory_order_seq_cst);
        member.itemsRetired.advance();
        member.nodesRetired.advance();
        member.nodesTaken.advance();
        member.smallsRetired.advance();
    }
}

void LockfreeThreadPool::pushFrom(LockfreeQueueMember& producer, uint64_t word, const PushTarget& target) {
    follow(producer);
    // A level this pool does not serve would strand the item: queue it at the last level served instead.
    const uint32_t level = std::min<uint32_t>(target.priorityLevel, levels_ - 1);
    const uint16_t group = target.group < laneGroups_ ? target.group : producer.laneGroup;
    while (!discipline_->push(producer, tableOf(group, level), word, target.ticketFloor)) {
        if ((word & queuedTaskBit) != 0) {
            // A fiber task must always find room: a lost one would leave its waiters waiting for ever.
            pushEmergency(word);
            break;
        }
        if (!producer.isWorker() || !laneOwner(group).running.load(std::memory_order_relaxed)) {
            throw std::bad_alloc();
        }
        // A worker waits for storage that the ring gives back, helping it round.
        platform::sleepMilliseconds(1);
        ringStep(producer);
        follow(producer);
    }
    producer.count(+1);
    if (target.wake) {
        wakeAfterPush(producer, group, level);
    }
}

void LockfreeThreadPool::pushEmergency(uint64_t word) {
    auto* task = reinterpret_cast<QueuedTask*>(word & ~queuedTaskBit);
    std::lock_guard lock(emergencyMutex_);
    task->overflowNext = nullptr;
    (emergencyTail_ != nullptr ? emergencyTail_->overflowNext : emergencyHead_) = task;
    emergencyTail_ = task;
    emergencyCount_.fetch_add(1, std::memory_order_seq_cst);
}

uint64_t LockfreeThreadPool::takeEmergency() {
    if (emergencyCount_.load(std::memory_order_seq_cst) == 0) {
        return 0;
    }
    std::lock_guard lock(emergencyMutex_);
    QueuedTask* task = emergencyHead_;
    if (task == nullptr) {
        return 0;
    }
    emergencyHead_ = task->overflowNext;
    if (emergencyHead_ == nullptr) {
        emergencyTail_ = nullptr;
    }
    emergencyCount_.fetch_sub(1, std::memory_order_seq_cst);
    return reinterpret_cast<uintptr_t>(task) | queuedTaskBit;
}

bool LockfreeThreadPool::sparesCaughtUp(uint32_t epoch) const {
    return std::all_of(spares_.begin(), spares_.end(), [&](const LockfreeQueueMember* spare) {
        return spare->borrowed.load(std::memory_order_seq_cst) == 0 ||
               spare->retireEpoch.load(std::memory_order_seq_cst) == epoch;
    });
}

// A value of the ring epoch starts at the leader and reaches the last running consumer only through every running
// consumer in between, each copying it from its predecessor at the start of a search. So the pool epoch cannot
// rise twice while any consumer is inside one search, and a block tagged with the pool epoch when it was retired
// is safe to reuse once the epoch has risen twice more.
void LockfreeThreadPool::ringStep(LockfreeQueueMember& consumer) {
    if (!consumer.isWorker()) {
        return;
    }
    // Consumers without a thread, and consumers blocked in their idle wait (which hold no queue storage), are
    // passed by.
    LockfreeQueueMember* predecessor = consumer.predecessor;
    while (predecessor != &consumer && (!predecessor->running.load(std::memory_order_seq_cst) ||
                                        predecessor->quiescent.load(std::memory_order_seq_cst))) {
        predecessor = predecessor->predecessor;
    }
    const uint32_t own = consumer.epoch.load(std::memory_order_relaxed);
    uint32_t ahead = predecessor->epoch.load(std::memory_order_seq_cst);
    if (predecessor == &consumer) {
        // Alone in the ring, the consumer's own value may be long stale: the others may have raised the pool epoch
        // far past it while it slept. Counting up from there would keep the pool epoch, and with it every retire
        // set, standing until the ring caught up. No other consumer reads queue storage now, so take the pool epoch.
        const uint32_t published = epoch_.load(std::memory_order_seq_cst);
        if (before(ahead, published)) {
            ahead = published;
        }
    }
    if (consumer.rejoin) {
        // Back in the ring: take the predecessor's value as it stands, so that no consumer is ahead of the one
        // before it.
        consumer.rejoin = false;
        consumer.epoch.store(ahead, std::memory_order_seq_cst);
    } else if (predecessor->index >= consumer.index) {
        // The leader, the first running consumer of the ring: it raises the epoch once the last has caught up
        // and every borrowed spare producer has pushed since the last raise.
        uint32_t published = epoch_.load(std::memory_order_seq_cst);
        if (ahead == own && sparesCaughtUp(published)) {
            const uint32_t raised = own + 1;
            consumer.epoch.store(raised, std::memory_order_seq_cst);
            // A leader that has just taken over may raise to a value already published: the pool epoch only grows.
            while (before(published, raised) &&
                   !epoch_.compare_exchange_weak(published, raised, std::memory_order_seq_cst)) {
            }
        } else if (before(own, ahead)) {
            // A newer value came round past a leader that has just taken over.
            consumer.epoch.store(ahead, std::memory_order_seq_cst);
        }
    } else if (before(own, ahead)) {
        consumer.epoch.store(ahead, std::memory_order_seq_cst);
    }
    follow(consumer);
}

bool LockfreeThreadPool::wakeFrom(const LockfreeQueueMember& listOwner, uint32_t count) {
    const size_t entries = std::min<size_t>(count, listOwner.neighbours.size());
    for (size_t position = 0; position < entries; ++position) {
        LockfreeQueueMember& candidate = consumer(listOwner.neighbours[position]);
        uint8_t asleep = 1;
        if (candidate.sleeping.load(std::memory_order_relaxed) == 1 &&
            candidate.sleeping.compare_exchange_strong(asleep, 0, std::memory_order_seq_cst)) {
            candidate.wake.set();
            return true;
        }
    }
    return false;
}

void LockfreeThreadPool::wakeAfterPush(const LockfreeQueueMember& producer, uint16_t group, uint32_t level) {
    const LockfreeQueueMember::GroupEntry entry = producer.groupEntry(group);
    const uint32_t position = entry.first + (entry.count > 1 ? producer.home : 0);
    const LockfreeQueueMember& home =
        consumer(producer.neighbours[std::min<size_t>(position, producer.neighbours.size() - 1)]);
    if (wakeFrom(home, home.levels[level].producerNear())) {
        return;
    }
    const LockfreeQueueMember& owner = consumer(entry.owner);
    if (wakeFrom(owner, owner.levels[level].producerFar())) {
        return;
    }
    // Nobody the counts name was asleep: while some consumer sleeps long waits, wake the nearest sleeper rather
    // than leave the item to a time-out.
    if (deepSleepers_.load(std::memory_order_seq_cst) != 0) {
        wakeFrom(owner, allNeighbours);
    }
}

void LockfreeThreadPool::wakeAfterTake(const LockfreeQueueMember& consumer, uint16_t group, uint32_t level) {
    if (!wakeFrom(consumer, consumer.levels[level].consumerNear())) {
        const LockfreeQueueMember& owner = laneOwner(group);
        wakeFrom(owner, consumer.levels[level].consumerFar());
    }
}

uint64_t LockfreeThreadPool::search(LockfreeQueueWorker& worker, uint16_t& foundGroup, bool everyGroup) {
    if (const uint64_t word = takeEmergency()) {
        foundGroup = worker.laneGroup;
        return word;
    }
    for (uint32_t level = 0; level < levels_; ++level) {
        const uint16_t groups = everyGroup ? laneGroups_ : worker.levels[level].searchCount();
        for (uint16_t step = 0; step < groups; ++step) {
            const auto group = static_cast<uint16_t>((worker.laneGroup + step) % laneGroups_);
            if (const uint64_t word = discipline_->take(worker, tableOf(group, level))) {
                worker.count(-1);
                wakeAfterTake(worker, group, level);
                foundGroup = group;
                return word;
            }
        }
    }
    return 0;
}

uint64_t LockfreeThreadPool::take(LockfreeQueueWorker& worker, bool blocking) {
    uint32_t wait = idleWait_.load(std::memory_order_relaxed);
    bool deep = false;
    uint64_t word = 0;
    uint16_t group = 0;
    for (;;) {
        // A stopping pool still runs what was queued before the stop: its owners wait for those items.
        const bool running = worker.running.load(std::memory_order_seq_cst);
        ringStep(worker);
        if ((word = search(worker, group)) != 0 || !blocking || !running) {
            break;
        }
        // Announce the sleep, then look once more: a push that came in between either sees the flag and wakes
        // this worker, or is found by this search.
        worker.sleeping.store(1, std::memory_order_seq_cst);
        if ((word = search(worker, group)) != 0) {
            if (worker.sleeping.exchange(0, std::memory_order_seq_cst) == 0) {
                // A waker claimed this worker for an item it may not have taken: pass the wake-up on.
                wakeFrom(worker, allNeighbours);
            }
            break;
        }
        if (!worker.running.load(std::memory_order_seq_cst)) {
            worker.sleeping.store(0, std::memory_order_seq_cst);
            break;
        }
        // Blocked, the worker reads no queue storage, so the ring need not wait for it; it copies the epoch
        // again (at the top of the loop) before its next search.
        worker.quiescent.store(true, std::memory_order_seq_cst);
        const bool signalled = worker.wake.wait(wait);
        worker.rejoin = true;
        worker.quiescent.store(false, std::memory_order_seq_cst);
        if (signalled) {
            // The waker has cleared the flag.
            wait = idleWait_.load(std::memory_order_relaxed);
            continue;
        }
        worker.sleeping.exchange(0, std::memory_order_seq_cst);
        if (pendingItems() != 0) {
            wait = idleWait_.load(std::memory_order_relaxed);
            continue;
        }
        // Nothing came: sleep longer, counted as deeply asleep so that every push looks for a sleeper. The next
        // round searches after the count is raised, so a push that missed it has been found.
        if (!deep) {
            deep = true;
            deepSleepers_.fetch_add(1, std::memory_order_seq_cst);
        }
        wait = std::min(wait * 2, std::max(longestIdleWait, idleWait_.load(std::memory_order_relaxed)));
    }
    if (deep) {
        deepSleepers_.fetch_sub(1, std::memory_order_seq_cst);
    }
    if (word != 0 && (word & queuedTaskBit) != 0) {
        // The worker that takes a fiber task lends it stacks from its own NUMA node.
        reinterpret_cast<QueuedTask*>(word & ~queuedTaskBit)->takenBy = static_cast<LockfreeQueueMember*>(&worker);
    }
    return word;
}

void LockfreeThreadPool::runWhatIsQueued() {
    // Someone may still wait for a queued item (a conversion's helper, a task's waiter): run it rather than drop
    // it. No worker thread runs now, so the calling thread stands in for the first worker.
    if (workers_.empty()) {
        return;
    }
    LockfreeQueueWorker& standIn = *workers_[0];
    void* const previous = workerSlot_.get();
    workerSlot_.set(&standIn);
    uint16_t group = 0;
    // Every group, whatever the search limit, or the far groups' items would be left behind.
    while (const uint64_t word = search(standIn, group, true)) {
        if ((word & queuedTaskBit) != 0) {
            reinterpret_cast<QueuedTask*>(word & ~queuedTaskBit)->takenBy = static_cast<LockfreeQueueMember*>(&standIn);
        }
        runItem(standIn, word, 0);
    }
    workerSlot_.set(previous);
}

bool LockfreeThreadPool::runOne(LockfreeQueueWorker& worker, bool blocking, uint32_t chainLeft) {
    const uint64_t word = take(worker, blocking);
    if (word == 0) {
        return false;
    }
    runItem(worker, word, chainLeft);
    return true;
}

void LockfreeThreadPool::runItem(LockfreeQueueWorker& worker, uint64_t word, uint32_t chainLeft) {
    ThreadTaskItem* item = reinterpret_cast<ThreadTaskItem*>(word & ~queuedTaskBit);
    // The item may be gone as soon as it is complete, so keep what is needed afterwards.
    const ThreadTaskItem copy = *item;
    const uint32_t result = copy.run(copy.argument);
    if (copy.completedBy(result)) {
        copy.complete();
        return;
    }
    if (result == taskYielded) {
        // Let other queued work run before the yielded item comes round again. An item found so that yields too
        // runs the next one in turn, so with several yielding items each runs once before any runs again; the
        // chain is as long as the items queued, since none goes back before the chain ends, up to the limit
        // that bounds the worker's stack. A fiber task goes back tagged, so that its push cannot fail.
        if (chainLeft != 0) {
            runOne(worker, false, chainLeft - 1);
        }
        pushFrom(worker, word, {0, ownGroup, 0, true});
    }
}

}  // namespace quorvane::thread
