#include "core/error_frame.h"

#include <atomic>
#include <csetjmp>
#include <cstdlib>

#include "runtime/fiber_task.h"

namespace dec_hevc_core {
namespace {

// The per-thread current frame. The language's thread-local storage stands in for an operating-system slot; the
// user count is still kept so that the acquire and release calls pair up as the decoders expect.
thread_local error_frame_s* current_frame = nullptr;
std::atomic<std::uint32_t> error_frame_users{0};

// A worker thread keeps its own current frame across every task it runs: a task that parks inside its frame, or
// ends on another thread than it started on, must not leave its frame (or the frame of another thread) current
// here.
void* save_current_frame() {
    return error_frame_current();
}

void restore_current_frame(void* saved) {
    error_frame_enter(static_cast<error_frame_s*>(saved));
}

const bool run_context_hooks_set = [] {
    quorvane::thread::setRunContextHooks({save_current_frame, restore_current_frame});
    return true;
}();

}  // namespace

void error_frame_slot_acquire() {
    error_frame_users.fetch_add(1, std::memory_order_relaxed);
}

void error_frame_slot_release() {
    error_frame_users.fetch_sub(1, std::memory_order_relaxed);
}

// The accessors stay out of line: a fiber may resume on another thread, and an inlined access could reuse the
// thread-local address of the thread it left.
[[gnu::noinline]] void error_frame_enter(error_frame_s* frame) {
    current_frame = frame;
}

[[gnu::noinline]] void error_frame_leave(error_frame_s* frame) {
    current_frame = frame->prev;
}

[[gnu::noinline]] error_frame_s* error_frame_current() {
    return current_frame;
}

void error_frame_install(error_frame_s& frame) {
    frame.prev = error_frame_current();
    frame.active = 1;
    error_frame_enter(&frame);
}

void error_frame_uninstall(error_frame_s& frame) {
    frame.active = 0;
    error_frame_leave(&frame);
}

void error_frame_resume(error_frame_s& frame) {
    if (frame.active != 0) {
        error_frame_enter(&frame);
    }
}

void error_frame_raise() {
    error_frame_s* frame = error_frame_current();
    if (frame == nullptr) {
        std::abort();
    }
    quorvane::platform::longJump(frame->jump_buffer, 1);
}

}  // namespace dec_hevc_core
