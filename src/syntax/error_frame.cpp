#include "syntax/error_frame.h"

#include <atomic>
#include <csetjmp>
#include <cstdlib>

namespace dec_hevc_core {
namespace {

// The per-thread current frame. The language's thread-local storage stands in for an operating-system slot; the
// user count is still kept so that the acquire and release calls pair up as the decoders expect.
thread_local error_frame_s* current_frame = nullptr;
std::atomic<std::uint32_t> error_frame_users{0};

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

void error_frame_raise() {
    error_frame_s* frame = error_frame_current();
    if (frame == nullptr) {
        std::abort();
    }
    std::longjmp(frame->jump_buffer, 1);
}

}  // namespace dec_hevc_core
