/*
 * Puts the event straight onto a Win32 kernel event, so setting through the object and through the
 * bare handle signals the same thing.
 */
#include <windows.h>

#include <new>

#include "platform/event.h"

namespace quorvane::platform {

Event::Event(Reset reset, bool signalled) : handle_(CreateEventA(nullptr, reset == Reset::manual, signalled, nullptr)) {
    if (handle_ == nullptr) {
        throw std::bad_alloc();
    }
}

Event::~Event() {
    CloseHandle(handle_);
}

void Event::set() {
    SetEvent(handle_);
}

void Event::setByHandle(EventHandle handle) {
    SetEvent(handle);
}

void Event::reset() {
    ResetEvent(handle_);
}

bool Event::wait(uint32_t milliseconds) {
    // A time-out and a failed wait both give false; waitForever equals INFINITE.
    return WaitForSingleObject(handle_, milliseconds) == WAIT_OBJECT_0;
}

}  // namespace quorvane::platform
