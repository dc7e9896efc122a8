/*
 * Turns a host's session record into worker threads, a fiber task and a module, and tears them
 * down again. create settles the pool kind, works out the session's processors and then either
 * builds a context (topology, module, fibers, pool) or borrows the main session's, before it makes
 * the task that start, wait and yield act on. The record carries all state between calls, so it
 * must keep its address until destroy. A main session is created before the sessions that join its
 * pool and destroyed after them. A bare thread pool is a context taken out of a temporary session.
 */
#include "runtime/session.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "runtime/fiber_task.h"
#include "runtime/lockfree_thread_pool.h"
#include "runtime/shared_thread_pool.h"

namespace quorvane::session {

namespace {

constexpr uint32_t queueCapacity = 32768;
// Every context's first word points here.
constexpr char contextMark = 0;
// A flags value below this, together with more than busyProcessorsAbove pool threads, counts as a
// busy machine when the idle wait is chosen.
constexpr uint32_t busyFlagsBelow = 0x1000;
// Workers are bound to processors only while the flags value is at most this, or at most the
// larger limit below in mode 2.
constexpr uint32_t bindingLimit = 0xFFFF;
constexpr uint32_t bindingLimitMode2 = 0xFFFFF;
constexpr uint32_t busyProcessorsAbove = 8;
constexpr uint32_t lowWords32 = 0xFFFFFFFF;

// Looks at the index alone: a record can be a member by index and still have no table, so callers
// that read the table test it separately.
bool isMember(const qvr_session_s& settings) {
    return settings.table_index < QVR_SESSION_NOT_MEMBER;
}

// Capped at the size of the members array, so loops up to this count stay inside it whatever the
// table says.
uint32_t memberCount(const qvr_session_s& settings) {
    return settings.table != nullptr ? std::min<uint32_t>(settings.table->member_count, QVR_SESSION_TABLE_MEMBERS) : 0;
}

// The host function of a session, run as a fiber task. Made through the session's module.
class SessionTask : public thread::FiberTaskFP, public memory::Object {
  public:
    // The function pointer is copied here, so changing it in the record later has no effect; the
    // record itself is held by reference and handed to the function on each run.
    SessionTask(const memory::Object& owner, IThreadPool& pool, thread::FiberPool& fibers, qvr_session_s& settings)
        : FiberTaskFP(pool, fibers), Object(owner), settings_(settings), function_(settings.function) {}

  private:
    void run() override { function_(&settings_); }

    qvr_session_s& settings_;
    void (*function_)(qvr_session_s*);
};

SessionTask* taskOf(const qvr_session_s& settings) {
    return static_cast<SessionTask*>(settings.task);
}

// The context's storage comes from the host's allocator and goes back through a copy of it, since the module
// inside the context is gone by the time the storage is released.
void releaseContext(SessionContext* context, const memory::AllocatorCallbacks& callbacks) {
    context->~SessionContext();
    memory::alignedFreeWith(callbacks, {}, context, alignof(SessionContext));
}

// The stack area of a session's fibers: 16 bytes below the size asked for (65,536 for 0), which the pool raises
// to its minimum when that is too small.
uint32_t sessionStackSize(uint32_t requested) {
    // The maximum keeps the subtraction from wrapping: a request of 10 becomes 17 - 16 = 1 instead
    // of a number near 4 billion, and a request of 0 gives 65,520.
    constexpr uint32_t reserved = 16;
    return std::max(requested == 0 ? QVR_SESSION_DEFAULT_STACK : requested, reserved + 1) - reserved;
}

memory::AllocatorCallbacks callbacksOf(const void* hostCallbacks) {
    return memory::AllocatorCallbacks::fromHostRecord(hostCallbacks, nullptr);
}

}  // namespace

SessionContext* SessionContext::create(const void* hostCallbacks, const qvr_session_s& settings,
                                       const hardware::Threads& processors) {
    const memory::AllocatorCallbacks callbacks = memory::AllocatorCallbacks::fromHostRecord(hostCallbacks, nullptr);
    void* storage = memory::alignedAllocateWith(callbacks, {}, sizeof(SessionContext), alignof(SessionContext));
    if (storage == nullptr) {
        throw std::bad_alloc();
    }
    // Covers the constructor only. Once the context is returned, a failure in createPools is the
    // caller's to undo through releaseContext.
    try {
        return new (storage) SessionContext(hostCallbacks, settings, processors);
    } catch (...) {
        memory::alignedFreeWith(callbacks, {}, storage, alignof(SessionContext));
        throw;
    }
}

// The members build on one another: the module needs the topology, the owner needs the module, and
// the fibers need the owner. No pool exists until createPools runs.
SessionContext::SessionContext(const void* hostCallbacks, const qvr_session_s& settings,
                               const hardware::Threads& processors)
    : mark_(&contextMark),
      topology_(processors.cpuset()),
      module_(topology_, hostCallbacks, nullptr, hardware::NumaNodes::allNodes),
      owner_(module_),
      fibers_(owner_, sessionStackSize(settings.fiber_stack_size)),
      poolKind_(settings.pool_kind) {}

// The pool goes in the destructor's body, while the owner and module it was made through are still
// alive; members are destroyed only after the body.
SessionContext::~SessionContext() {
    releasePool();
}

// Compares the address held in the first word, not what it points at. The object must therefore be
// non-null and have at least a pointer's worth of readable bytes.
bool SessionContext::isContext(const void* object) {
    const void* first = nullptr;
    std::memcpy(&first, object, sizeof first);
    return first == &contextMark;
}

void SessionContext::releasePool() {
    destroyPool(pool_);
    pool_ = nullptr;
}

// Automatic becomes lock-free here, and the choice is recorded in the context only; the record's
// pool_kind stays automatic.
void SessionContext::createPools(const qvr_session_s& settings, uint32_t processorCount) {
    const int32_t kind = settings.pool_kind == QVR_POOL_AUTOMATIC ? QVR_POOL_LOCKFREE : poolKind_;
    poolKind_ = kind;
    if (kind == QVR_POOL_LOCKFREE) {
        const bool member = isMember(settings);
        // A table with no members in use still stands for one session.
        const uint32_t sessions = !member && settings.table != nullptr ? std::max(memberCount(settings), 1u) : 1;
        // True with two or more members in the table, whether or not this session is one of them;
        // a shared machine gets no worker binding.
        const bool shared = memberCount(settings) >= 2;
        thread::LockfreeThreadPool::Settings poolSettings;
        poolSettings.variant = thread::Variant::S;
        poolSettings.requestedWorkers = static_cast<int32_t>(processorCount);
        poolSettings.defaultWorkers = processorCount;
        poolSettings.spareProducers = static_cast<uint16_t>(std::min<uint32_t>(sessions, QVR_SESSION_TABLE_MEMBERS));
        poolSettings.fiberStackSize = fibers_.stackSize();
        const uint32_t value = settings.flags & QVR_SESSION_FLAGS_VALUE;
        if (!(settings.flags & QVR_SESSION_FLAG_KEEP_BINDING) && !shared &&
            value <= (settings.mode == 2 ? bindingLimitMode2 : bindingLimit)) {
            poolSettings.placement.workerBinding = thread::bindProcessor;
        }
        auto* pool = new (owner_) thread::LockfreeThreadPool(owner_, poolSettings);
        // Stored before the settings below are applied, so that if one of them throws, the
        // context's destructor still releases the pool.
        pool_ = pool;
        // Every push tries the nearest sleeper of its group and of the group's lane owner; consumers search every
        // processor's lanes.
        const thread::WakeCounts wake{.consumerNear = 0,
                                      .consumerFar = 0,
                                      .producerNear = 1,
                                      .producerFar = 1,
                                      .searchLimit = static_cast<uint16_t>(topology_.count(hardware::processorLevel))};
        pool->setWakeCounts(wake, 0);
        pool->setWakeCounts(wake, 1);
        const bool busy = value < busyFlagsBelow && processorCount > busyProcessorsAbove;
        // No value means the pool keeps the idle wait it was built with.
        if (const auto wait = idleWaitFor(settings, sessions, shared, busy, topology_.count(hardware::numaLevel) > 1)) {
            pool->setIdleWait(*wait);
        }
    } else if (kind == QVR_POOL_SHARED) {
        pool_ = new (owner_) thread::SharedThreadPool(owner_, {.initialThreads = static_cast<int32_t>(processorCount),
                                                               .queueCapacity = queueCapacity,
                                                               .defaultThreadCount = processorCount});
    } else {
        // create does not get here: it refuses unknown kinds and builds no context for a session
        // that joins.
        throw std::bad_alloc();
    }
}

// The idle wait in whole milliseconds, at least 1, or nothing to leave the pool's own. One session
// at rate 60 gives 1000 / 60 = 16 with divisor -1 or 0, 1000 / 20 = 50 with divisor 1, and 1000 /
// 180 = 5 with any other. sessions must not be 0.
std::optional<uint32_t> idleWaitFor(const qvr_session_s& settings, uint32_t sessions, bool shared, bool busyMachine,
                                    bool severalNodes) {
    double milliseconds = 0;
    if (settings.rate_divisor == -1) {
        if (settings.flags & QVR_SESSION_FLAG_KEEP_IDLE_WAIT) {
            return std::nullopt;
        }
        if (settings.rate == 0.0) {
            if ((settings.mode == 2 || busyMachine) && !shared) {
                milliseconds = 250;
            } else if (severalNodes) {
                // Split among the sessions: 3 sessions give 2.67, cut to 2, and 16 give 0.5, which
                // the floor below raises to 1.
                milliseconds = 8.0 / sessions;
            } else {
                return std::nullopt;
            }
        } else {
            milliseconds = 1000.0 / (sessions * settings.rate);
        }
    } else {
        if (settings.rate == 0.0) {
            return std::nullopt;
        }
        const double factor = settings.rate_divisor == 0 ? 1.0 : settings.rate_divisor == 1 ? 1.0 / 3 : 3.0;
        milliseconds = 1000.0 / (settings.rate * factor * sessions);
    }
    // Written as a negation so that NaN, from a NaN rate, also ends up as 1, as do negative
    // results.
    if (!(milliseconds >= 1)) {
        return 1;
    }
    // Capped before the cast, because converting a double beyond the range of uint32_t is
    // undefined; a tiny rate can reach that.
    return static_cast<uint32_t>(std::min(milliseconds, 4294967295.0));
}

hardware::Threads sessionTopology(const qvr_session_s& settings) {
    const hardware::Topology& machine = hardware::Topology::process();
    std::span<const uint64_t> mask(settings.processor_mask);
    // Declared outside the branch because mask may go on pointing into it until fromMask has read
    // it.
    uint64_t everything[QVR_SESSION_MASK_WORDS];
    // An all-zero mask means no choice was made and stands for every processor of the process's
    // topology.
    if (std::all_of(mask.begin(), mask.end(), [](uint64_t word) { return word == 0; })) {
        hardware::Threads(machine, machine.allProcessors()).toMask(hardware::Threads::Index::position, everything);
        mask = everything;
    }
    const hardware::Threads named = hardware::Threads::fromMask(machine, mask);
    const hardware::NumaNodes nodes(machine, settings.numa_node_mask);
    hardware::Threads held = named.intersect(nodes.threads());
    if (held.count() != 0) {
        return held;
    }
    // Processors that the host names outside those its process is held to are taken as named, within the nodes'
    // processors, as a node selection that the process's binding does not meet is.
    return named.intersect(hardware::NumaNodes::fromNodeset(machine, &nodes.nodeset()).threads());
}

// Takes count processors from offset on, wrapping round the end. Of 8 processors, count 4 and
// offset 2 keep positions 2 to 5; offset 6 gives end 10, so positions 2 to 5 are removed and 6, 7,
// 0 and 1 stay. Both count and offset must be below the size.
hardware::Threads processorWindow(const hardware::Threads& processors, uint32_t count, uint32_t offset) {
    const uint32_t size = processors.count();
    hardware::Threads window = processors;
    const uint32_t end = count + offset;
    if (end <= size) {
        // The tail is removed first, so that taking away the front cannot shift the positions the
        // tail is named by.
        window.removeRange(hardware::Threads::Order::set, end, size);
        window.removeRange(hardware::Threads::Order::set, 0, offset);
    } else {
        window.removeRange(hardware::Threads::Order::set, end - size, offset);
    }
    return window;
}

// Reads pool_kind, so create calls it only after the kind is settled: a joining member is confined
// to the main session's processors.
hardware::Threads sessionThreads(const qvr_session_s& settings) {
    hardware::Threads processors = sessionTopology(settings);
    if (isMember(settings) && settings.pool_kind == QVR_POOL_JOIN_MAIN && settings.table != nullptr) {
        processors = processors.intersect(sessionTopology(settings.table->main));
    }
    const uint32_t count = settings.processor_count;
    const uint32_t members = memberCount(settings);
    // A window is cut only for a member that asks for fewer processors than there are; this also
    // guarantees a non-zero divisor below.
    if (count != 0 && count < processors.count() && !(settings.flags & QVR_SESSION_FLAG_NO_WINDOW) &&
        isMember(settings) && members != 0) {
        // Members take consecutive windows in table order. With 8 processors and members asking
        // for 3, 3 and 4, the third starts at 6 and gets 6, 7, 0 and 1. The sum is 64 bits wide so
        // that large counts cannot wrap it.
        uint64_t before = 0;
        for (uint32_t index = 0; index < std::min(settings.table_index, members); ++index) {
            before += settings.table->members[index].processor_count;
        }
        processors = processorWindow(processors, count, static_cast<uint32_t>(before % processors.count()));
    }
    return processors;
}

void fillDefaults(qvr_session_s& settings) {
    const hardware::Topology& machine = hardware::Topology::process();
    settings.task = nullptr;
    settings.module = nullptr;
    settings.table = nullptr;
    hardware::Threads(machine, machine.allProcessors())
        .toMask(hardware::Threads::Index::position, settings.processor_mask);
    // Keeps the bits of nodes 0 to 31 only.
    settings.numa_node_mask = machine.allNodes().lowWord() & lowWords32;
    settings.processor_count = hardware::processorCount();
    settings.table_index = QVR_SESSION_NOT_MEMBER;
    settings.rate = 0.0;
    settings.context = nullptr;
    settings.function = nullptr;
    settings.reserved_800 = nullptr;
    settings.pool_kind = QVR_POOL_AUTOMATIC;
    // Matches neither 0 nor 2, the modes that are treated specially here.
    settings.mode = -1;
    settings.reserved_816 = ~0u;
    settings.rate_divisor = -1;
    settings.flags = QVR_SESSION_FLAGS_VALUE;
    settings.fiber_stack_size = QVR_SESSION_DEFAULT_STACK;
    std::memset(settings.reserved_832, 0, sizeof(settings.reserved_832));
    settings.reserved_888 = 0;
}

// Bad arguments and an empty processor set come back as codes, while failed construction throws
// after everything built has been undone. pool_kind and processor_count may already have been
// rewritten by then.
uint32_t create(const void* hostCallbacks, qvr_session_s& settings) {
    const int32_t kind = settings.pool_kind;
    // There is no pool of any other kind: such a record is refused before anything is built, not reported as
    // memory that ran out.
    if (kind != QVR_POOL_AUTOMATIC && kind != QVR_POOL_LOCKFREE && kind != QVR_POOL_SHARED &&
        kind != QVR_POOL_JOIN_MAIN) {
        return QVR_SESSION_BAD_ARGUMENT;
    }
    if (settings.pool_kind == QVR_POOL_JOIN_MAIN && (settings.flags & QVR_SESSION_FLAG_NO_JOIN)) {
        return QVR_SESSION_BAD_ARGUMENT;
    }
    const uint32_t members = memberCount(settings);
    if (isMember(settings) && settings.function == nullptr && settings.mode == 0) {
        settings.pool_kind = QVR_POOL_JOIN_MAIN;
    }
    // A session outside the table that left the kind automatic joins the main pool once any member
    // has a kind other than joining; if all members join, it builds the pool itself.
    if (settings.pool_kind == QVR_POOL_AUTOMATIC && members != 0 && !(settings.flags & QVR_SESSION_FLAG_NO_JOIN) &&
        settings.table_index == QVR_SESSION_NOT_MEMBER) {
        const auto* first = settings.table->members;
        if (std::any_of(first, first + members,
                        [](const qvr_session_s& member) { return member.pool_kind != QVR_POOL_JOIN_MAIN; })) {
            settings.pool_kind = QVR_POOL_JOIN_MAIN;
        }
    }
    const bool joins = settings.pool_kind == QVR_POOL_JOIN_MAIN;
    SessionContext* mainContext =
        joins && settings.table != nullptr ? static_cast<SessionContext*>(settings.table->main.context) : nullptr;
    // Without a pool to join there is nothing to run a task or a member on.
    if (joins && mainContext == nullptr &&
        (settings.function != nullptr || (isMember(settings) && settings.mode != 0))) {
        return QVR_SESSION_BAD_ARGUMENT;
    }

    const hardware::Threads processors = sessionThreads(settings);
    // Kept because count is overwritten, and mode 0 must still tell "0 requested" from a number.
    const uint32_t requested = settings.processor_count;
    uint32_t count = requested;
    if (processors.empty()) {
        return QVR_SESSION_NO_PROCESSORS;
    }
    count = count == 0 ? processors.count() : std::min(count, processors.count());
    settings.processor_count = count;

    SessionContext* context = mainContext;
    // Owns the new context until the record takes it over; a borrowed main context is never put
    // here.
    SessionContext* made = nullptr;
    try {
        if (!joins) {
            // In mode 0 a member's pool has one thread, and "every processor" means one per session of the table.
            if (settings.mode == 0 && isMember(settings)) {
                count = 1;
            } else if (settings.mode == 0 && requested == 0) {
                // Changes the pool's size only. With 4 members and 0 requested the pool gets 4
                // threads, while the record's processor_count still tells how many processors were
                // found.
                count = std::max(members, 1u);
            }
            made = SessionContext::create(hostCallbacks, settings, processors);
            made->createPools(settings, count);
            context = made;
        }
        // A joining session with no function may have no main context; it then succeeds without a
        // module, and destroy will refuse it.
        if (context != nullptr) {
            const hardware::Topology& topology = context->topology();
            // The processors were found in the process's topology, but the module needs them in
            // the context's, which for a borrowed context may hold fewer.
            hardware::Bitmap inWindow = topology.allProcessors();
            inWindow &= processors.cpuset();
            const hardware::Threads sessionThreads(topology, std::move(inWindow));
            settings.module = new software::Module(hostCallbacks, nullptr, sessionThreads);
            settings.numa_node_mask = sessionThreads.numaMask();
            // The masks now report what the session got, the processors by operating system index.
            sessionThreads.toMask(hardware::Threads::Index::os, settings.processor_mask);
            if (made != nullptr) {
                settings.context = made;
                // From here destroy releases the context through the record; leaving made set
                // would release it twice on a later failure.
                made = nullptr;
            }
        }
        if (settings.function != nullptr && context != nullptr) {
            const software::Thread owner(*static_cast<software::Module*>(settings.module));
            settings.task = new (owner) SessionTask(owner, *context->pool(), context->fibers(), settings);
        }
    } catch (...) {
        if (made != nullptr) {
            releaseContext(made, callbacksOf(hostCallbacks));
        }
        // Relies on module being null on entry, as fillDefaults leaves it; a leftover pointer
        // would be destroyed here as if this call had made it.
        if (settings.module != nullptr) {
            destroy(settings);
        }
        throw;
    }
    if (hostCallbacks != nullptr) {
        std::memcpy(settings.callbacks, hostCallbacks, sizeof(settings.callbacks));
    }
    return QVR_SESSION_OK;
}

uint32_t start(qvr_session_s& settings) {
    SessionTask* task = taskOf(settings);
    // complete is what allows a start, so a task still under way is refused and a finished one can
    // be started again.
    if (task == nullptr || !task->complete()) {
        return QVR_SESSION_BAD_ARGUMENT;
    }
    task->start();
    return QVR_SESSION_OK;
}

uint32_t wait(qvr_session_s& settings) {
    SessionTask* task = taskOf(settings);
    if (task == nullptr) {
        return QVR_SESSION_BAD_ARGUMENT;
    }
    thread::FiberTask* caller = thread::FiberTask::current();
    // A task waiting for its own end would never get there.
    if (caller == task) {
        return QVR_SESSION_BAD_ARGUMENT;
    }
    if (caller != nullptr) {
        thread::FiberTask::waitOn(task->dependants());
    }
    task->wait();
    return QVR_SESSION_OK;
}

uint32_t yield(qvr_session_s& settings) {
    SessionTask* task = taskOf(settings);
    // FiberTask::yield takes no task and acts on the running fiber, so only the session's own
    // function may call this.
    if (task == nullptr || thread::FiberTask::current() != task) {
        return QVR_SESSION_BAD_ARGUMENT;
    }
    thread::FiberTask::yield();
    return QVR_SESSION_OK;
}

// The order matters: the task runs on the context's pool, so it goes first, and the module goes
// last because its callbacks release the context.
uint32_t destroy(qvr_session_s& settings) {
    auto* module = static_cast<software::Module*>(settings.module);
    // A session cannot free itself from inside its own function: that would wait for itself.
    if (module == nullptr || (settings.task != nullptr && thread::FiberTask::current() == taskOf(settings))) {
        return QVR_SESSION_BAD_ARGUMENT;
    }
    if (SessionTask* task = taskOf(settings)) {
        // Freeing a task that still runs would pull its stack away under it.
        task->wait();
        delete task;
        settings.task = nullptr;
    }
    // A member that joined another session's pool does not own that pool.
    if (settings.context != nullptr && settings.pool_kind != QVR_POOL_JOIN_MAIN) {
        // The callbacks come from the session's own module, not from the one inside the context,
        // which dies with it.
        releaseContext(static_cast<SessionContext*>(settings.context), module->callbacks);
        settings.context = nullptr;
    }
    delete module;
    settings.module = nullptr;
    return QVR_SESSION_OK;
}

uint32_t createThreadPool(const void* hostCallbacks, uint32_t poolKind, qvr_thread_pool_s** pool) {
    *pool = nullptr;
    const auto kind = static_cast<int32_t>(poolKind);
    if (kind != QVR_POOL_AUTOMATIC && kind != QVR_POOL_LOCKFREE && kind != QVR_POOL_SHARED) {
        // Joining needs a main pool, and there is no pool of any other kind; automatic is a lock-free pool.
        return QVR_SESSION_BAD_ARGUMENT;
    }
    qvr_session_s settings;
    fillDefaults(settings);
    settings.pool_kind = kind;
    const uint32_t result = create(hostCallbacks, settings);
    if (result != QVR_SESSION_OK) {
        return result;
    }
    *pool = static_cast<qvr_thread_pool_s*>(settings.context);
    // Takes the context away from the temporary session, so destroy frees only the module and the
    // pool lives on with the caller.
    settings.context = nullptr;
    destroy(settings);
    return QVR_SESSION_OK;
}

uint32_t destroyThreadPool(qvr_thread_pool_s* pool) {
    auto* context = reinterpret_cast<SessionContext*>(pool);
    // A copy, because the module that holds the callbacks is destroyed with the context before
    // they free its storage.
    const memory::AllocatorCallbacks callbacks = context->module().callbacks;
    releaseContext(context, callbacks);
    return QVR_SESSION_OK;
}

}  // namespace quorvane::session
