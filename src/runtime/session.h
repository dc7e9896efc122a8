// The sessions and thread pools that hosts create through the exported session functions. A session is a host
// function run as a fiber task on a pool placed on a chosen set of processors; the pool belongs to a
// SessionContext, which is also the handle threadpoolCreate gives out. These functions throw (std::bad_alloc,
// hardware::NoProcessorsError); the exported wrappers turn that into result codes.
#pragma once

#include <cstdint>
#include <optional>

#include "quorvane/hevc_session.h"
#include "runtime/fiber_pool.h"
#include "runtime/module.h"
#include "runtime/processor_sets.h"
#include "runtime/thread_pool.h"

namespace quorvane::session {

// The owner of a session's pool: a topology restricted to the session's processors, a module over it with the
// host's allocator, the object that owns the pool, the fiber stacks, and the pool.
class SessionContext {
  public:
    SessionContext(const void* hostCallbacks, const qvr_session_s& settings, const hardware::Threads& processors);
    // Made in storage from the host's allocator, which frees it again. Throws std::bad_alloc.
    static SessionContext* create(const void* hostCallbacks, const qvr_session_s& settings,
                                  const hardware::Threads& processors);
    SessionContext(const SessionContext&) = delete;
    SessionContext& operator=(const SessionContext&) = delete;
    ~SessionContext();

    // Builds the pool the settings ask for; std::bad_alloc for a kind there is no pool of.
    void createPools(const qvr_session_s& settings, uint32_t processorCount);
    // Destroys the pool and frees its storage.
    void releasePool();
    IThreadPool* pool() const { return pool_; }
    thread::FiberPool& fibers() { return fibers_; }
    const hardware::Topology& topology() const { return topology_; }
    const software::Module& module() const { return module_; }

    // True when `object` is a context: its first word is the mark every context begins with. A host pool
    // begins with its function table instead, so the decoder can refuse a context handed over as one.
    static bool isContext(const void* object);

  private:
    // First, so that isContext can read it without knowing what `object` is.
    const void* mark_;
    hardware::Topology topology_;
    software::Module module_;
    software::Thread owner_;
    thread::FiberPool fibers_;
    int32_t poolKind_;
    IThreadPool* pool_ = nullptr;
};

// The processors of the machine the record's masks name, before any window.
hardware::Threads sessionTopology(const qvr_session_s& settings);
// The processors a session runs on: those its masks name (within the main session's for a member that joins its
// pool), cut to the member's window of the table.
hardware::Threads sessionThreads(const qvr_session_s& settings);
// A member's share of the processors: count of them from position offset on, wrapping to the start.
hardware::Threads processorWindow(const hardware::Threads& processors, uint32_t count, uint32_t offset);
// Milliseconds of the pool's idle wait for the settings, or none.
std::optional<uint32_t> idleWaitFor(const qvr_session_s& settings, uint32_t sessions, bool shared, bool busyMachine,
                                    bool severalNodes);

void fillDefaults(qvr_session_s& settings);
uint32_t create(const void* hostCallbacks, qvr_session_s& settings);
uint32_t start(qvr_session_s& settings);
uint32_t wait(qvr_session_s& settings);
uint32_t yield(qvr_session_s& settings);
uint32_t destroy(qvr_session_s& settings);
uint32_t createThreadPool(const void* hostCallbacks, uint32_t poolKind, qvr_thread_pool_s** pool);
uint32_t destroyThreadPool(qvr_thread_pool_s* pool);

}  // namespace quorvane::session
