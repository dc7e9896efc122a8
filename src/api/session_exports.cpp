// The exported session and thread-pool functions: argument checks, and no exception past the boundary.
#include <new>

#include "quorvane/hevc.h"
#include "runtime/session.h"

namespace {

using quorvane::session::create;

// Runs the work and turns whatever it throws into a status code, since the callers are C entry
// points. The result of the work is returned unchanged when nothing is thrown.
template <class Work>
uint32_t guarded(Work&& work) {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        return QVR_SESSION_OUT_OF_MEMORY;
    } catch (const quorvane::hardware::NoProcessorsError&) {
        return QVR_SESSION_NO_PROCESSORS;
    } catch (...) {
        // A thread or an event the system would not give.
        return QVR_SESSION_OUT_OF_MEMORY;
    }
}

}  // namespace

QVR_API uint32_t sessionDefault(qvr_session_s* session, void* reserved) {
    // Tested outside guarded because the work dereferences the session. `reserved` must be null;
    // the other entries keep the same rule.
    if (session == nullptr || reserved != nullptr) {
        return QVR_SESSION_BAD_ARGUMENT;
    }
    return guarded([&] {
        // Returns no status of its own, so the lambda supplies the success code.
        quorvane::session::fillDefaults(*session);
        return QVR_SESSION_OK;
    });
}

QVR_API uint32_t sessionCreate(const hevc_host_callbacks_s* callbacks, qvr_session_s* session, void* reserved) {
    if (session == nullptr || reserved != nullptr) {
        return QVR_SESSION_BAD_ARGUMENT;
    }
    // The callbacks pointer is passed on untested; a null one is not a bad argument at this level.
    return guarded([&] { return create(callbacks, *session); });
}

QVR_API uint32_t sessionStart(qvr_session_s* session, void* reserved) {
    if (session == nullptr || reserved != nullptr) {
        return QVR_SESSION_BAD_ARGUMENT;
    }
    return guarded([&] { return quorvane::session::start(*session); });
}

QVR_API uint32_t sessionWait(qvr_session_s* session, void* reserved) {
    if (session == nullptr || reserved != nullptr) {
        return QVR_SESSION_BAD_ARGUMENT;
    }
    return guarded([&] { return quorvane::session::wait(*session); });
}

QVR_API uint32_t sessionYield(qvr_session_s* session, void* reserved) {
    if (session == nullptr || reserved != nullptr) {
        return QVR_SESSION_BAD_ARGUMENT;
    }
    return guarded([&] { return quorvane::session::yield(*session); });
}

QVR_API uint32_t sessionDestroy(qvr_session_s* session, void* reserved) {
    if (session == nullptr || reserved != nullptr) {
        return QVR_SESSION_BAD_ARGUMENT;
    }
    return guarded([&] { return quorvane::session::destroy(*session); });
}

QVR_API uint32_t threadpoolCreate(const hevc_host_callbacks_s* callbacks, uint32_t poolKind, void* reserved,
                                  qvr_thread_pool_s** pool) {
    // Without a place for the result there is nothing to clear, so this test stands alone before
    // the write.
    if (pool == nullptr) {
        return QVR_SESSION_BAD_ARGUMENT;
    }
    *pool = nullptr;
    // Comes after the result is cleared: a host that passes a non-null `reserved` gets the error
    // and a null pool, not whatever its variable held before.
    if (reserved != nullptr) {
        return QVR_SESSION_BAD_ARGUMENT;
    }
    return guarded([&] { return quorvane::session::createThreadPool(callbacks, poolKind, pool); });
}

QVR_API uint32_t threadpoolDestroy(qvr_thread_pool_s* pool, void* reserved) {
    // A null pool is reported as a bad argument, not accepted as nothing to do.
    if (pool == nullptr || reserved != nullptr) {
        return QVR_SESSION_BAD_ARGUMENT;
    }
    return guarded([&] { return quorvane::session::destroyThreadPool(pool); });
}
