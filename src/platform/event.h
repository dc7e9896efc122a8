// A waitable event, auto- or manual-reset. On Windows it is a kernel event, and its raw handle is what a
// ThreadTaskItem's doneEvent carries; elsewhere the raw handle names the same object, so setByHandle works on both.
// Outside Windows the first word at the handle is a function that sets the event when called with the handle:
// that is how a worker pool of the host's, which cannot call into the library otherwise, completes an item.
// Any thread may set, reset or wait. A waiter may destroy the event as soon as its wait returns, so setting
// finishes touching the event before it wakes anyone. Outside Windows the event's state lives inside the object, so
// making one takes no block of memory; the object therefore never moves.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvane::platform {

using EventHandle = void*;

constexpr uint32_t waitForever = 0xFFFFFFFF;

class Event {
  public:
    enum class Reset { automatic, manual };

    // Throws std::bad_alloc when the system has no event left.
    Event(Reset reset, bool signalled);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    ~Event();

    void set();
    void reset();
    // true when signalled within the time-out (milliseconds, waitForever for none).
    bool wait(uint32_t milliseconds = waitForever);

    EventHandle handle() const { return handle_; }
    static void setByHandle(EventHandle handle);

  private:
#ifndef _WIN32
    // Room for a mutex, a condition variable and two flags; made before the handle that points at it.
    static constexpr std::size_t stateBytes = 128;
    alignas(std::max_align_t) unsigned char state_[stateBytes]{};
#endif
    EventHandle handle_;
};

}  // namespace quorvane::platform
