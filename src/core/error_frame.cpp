#include "core/error_frame.h"

#include <atomic>
#include <csetjmp>
#include <cstdlib>
#include <new>

#include "platform/tls_slot.h"
#include "runtime/fiber_task.h"

namespace dec_hevc_core {
namespace {

// The per-thread current frame lives in one operating-system slot shared by every decoder of the process. It is
// allocated by the first decoder and freed with the last, under a spin flag; the readers take no lock, because
// the slot is set before any decoder can decode and stays while one exists. Unlike a thread_local variable, each
// access asks the system afresh, so a fiber that continued on another thread reads that thread's value.
std::atomic<std::uint32_t> error_frame_users{0};
std::atomic<std::uint32_t> error_frame_spin{0};
alignas(quorvane::platform::TlsSlot) unsigned char slot_storage[sizeof(quorvane::platform::TlsSlot)];
std::atomic<const quorvane::platform::TlsSlot*> error_frame_tls_slot{nullptr};

class SpinHold {
  public:
    SpinHold() {
        while ((error_frame_spin.fetch_or(1, std::memory_order_acquire) & 1) != 0) {
        }
    }
    ~SpinHold() { error_frame_spin.exchange(0, std::memory_order_release); }
    SpinHold(const SpinHold&) = delete;
    SpinHold& operator=(const SpinHold&) = delete;
};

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
    const SpinHold hold;
    if (error_frame_users.fetch_add(1, std::memory_order_acq_rel) == 0) {
        try {
            error_frame_tls_slot.store(new (slot_storage) quorvane::platform::TlsSlot(), std::memory_order_release);
        } catch (...) {
            error_frame_users.fetch_sub(1, std::memory_order_acq_rel);
            throw;
        }
    }
}

void error_frame_slot_release() {
    const SpinHold hold;
    if (error_frame_users.load(std::memory_order_acquire) == 0) {
        return;  // an unpaired release
    }
    if (error_frame_users.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        const quorvane::platform::TlsSlot* slot = error_frame_tls_slot.exchange(nullptr, std::memory_order_acq_rel);
        slot->~TlsSlot();
    }
}

bool error_frame_slot_held() {
    return error_frame_tls_slot.load(std::memory_order_acquire) != nullptr;
}

// Without a slot (no decoder exists) nothing is entered and no frame is current: a raise then stops the process,
// as it does on any thread without a frame.
void error_frame_enter(error_frame_s* frame) {
    if (const quorvane::platform::TlsSlot* slot = error_frame_tls_slot.load(std::memory_order_acquire)) {
        slot->set(frame);
    }
}

void error_frame_leave(error_frame_s* frame) {
    error_frame_enter(frame->prev);
}

error_frame_s* error_frame_current() {
    const quorvane::platform::TlsSlot* slot = error_frame_tls_slot.load(std::memory_order_acquire);
    return slot != nullptr ? static_cast<error_frame_s*>(slot->get()) : nullptr;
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
