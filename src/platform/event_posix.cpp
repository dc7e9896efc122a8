#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <new>
#include <type_traits>

#include "platform/event.h"

namespace quorvane::platform {

namespace {

struct EventState {
    // First, at the handle's address: a host's worker pool, which has nothing else of the library's to call, sets
    // a finished item's event through it (qvr_done_event_s in the public header).
    void (*set)(EventHandle handle);
    std::mutex mutex;
    std::condition_variable changed;  // waits on the steady clock
    bool signalled;
    bool manualReset;
};

EventState& stateOf(EventHandle handle) {
    return *static_cast<EventState*>(handle);
}

}  // namespace

Event::Event(Reset reset, bool signalled)
    : handle_(new (static_cast<void*>(state_))
                  EventState{&Event::setByHandle, {}, {}, signalled, reset == Reset::manual}) {
    static_assert(sizeof(EventState) <= stateBytes && alignof(EventState) <= alignof(std::max_align_t));
    static_assert(std::is_standard_layout_v<EventState> && offsetof(EventState, set) == 0);
}

Event::~Event() {
    stateOf(handle_).~EventState();
}

void Event::set() {
    setByHandle(handle_);
}

void Event::setByHandle(EventHandle handle) {
    EventState& state = stateOf(handle);
    // Notify under the mutex: the waiter may free the event once it sees the flag.
    std::lock_guard lock(state.mutex);
    state.signalled = true;
    if (state.manualReset) {
        state.changed.notify_all();
    } else {
        state.changed.notify_one();
    }
}

void Event::reset() {
    EventState& state = stateOf(handle_);
    std::lock_guard lock(state.mutex);
    state.signalled = false;
}

bool Event::wait(uint32_t milliseconds) {
    EventState& state = stateOf(handle_);
    std::unique_lock lock(state.mutex);
    const auto signalled = [&] { return state.signalled; };
    if (milliseconds == waitForever) {
        state.changed.wait(lock, signalled);
    } else if (!state.changed.wait_for(lock, std::chrono::milliseconds(milliseconds), signalled)) {
        return false;
    }
    if (!state.manualReset) {
        state.signalled = false;
    }
    return true;
}

}  // namespace quorvane::platform
