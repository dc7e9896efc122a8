// Decode-error frames: how a bitstream error found deep inside a parser or a CTU decode gets back to the code
// that can deal with it.
//
// The code that reads syntax does not check results. When it meets a value the stream may not contain, it calls
// error_frame_raise(), which jumps (longjmp) to the frame most recently installed on the calling thread. The
// installer - a parameter-set or slice-header parser, a slice-decoding task - then fails the unit as a whole.
//
// Nothing between an installer and a raise may own a resource or hold a lock: the jump skips destructors. Each
// thread has its own current frame; a fiber task that resumes on another thread re-enters its own frame.
//
// Parsers install with run_in_error_frame, whose frame lives on their stack. A slice-decoding task keeps its frame
// in its own object, because the task may be parked and continued on another worker, and re-enters it with
// error_frame_resume each time it continues.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <exception>
#include <utility>

#include "platform/jump_buffer.h"

namespace dec_hevc_core {

struct error_frame_s {
    std::jmp_buf jump_buffer;
    error_frame_s* prev = nullptr;  // the frame that was current when this one was installed
    std::uint8_t active = 0;
};

// Every decoder holds the per-thread slot from construction to destruction; the slot lives while any does, and
// code that installs frames outside a decoder (a parser run on its own) holds it likewise. Acquiring throws
// std::bad_alloc when the system has no slot left. Without the slot no frame can be entered.
void error_frame_slot_acquire();
void error_frame_slot_release();
bool error_frame_slot_held();

void error_frame_enter(error_frame_s* frame);
// Makes the frame's predecessor current again; does not check that the frame was current.
void error_frame_leave(error_frame_s* frame);
error_frame_s* error_frame_current();

// The installer protocol for a frame kept in an object: the frame's predecessor is the current frame; then it is
// marked active and made current. Uninstalling makes the predecessor current again.
void error_frame_install(error_frame_s& frame);
void error_frame_uninstall(error_frame_s& frame);
// Makes an installed frame current on the calling thread (a task continuing after a wait); no effect on a frame
// that is not installed.
void error_frame_resume(error_frame_s& frame);

// Jumps to the current frame of this thread. Without one the process stops: that is a broken installer, not a
// broken stream.
[[noreturn]] void error_frame_raise();

// Installs `frame`, runs body() inside it and reports whether it ended normally (true) or by a raise (false).
// The jump comes back to this function's stack frame, which stays alive until body() has returned or jumped back;
// the frame record itself may live elsewhere. Exceptions (out of memory) leave the frame and propagate.
template <class Body>
bool run_in_error_frame(error_frame_s& frame, Body&& body) {
    error_frame_install(frame);
    if (QVR_SET_JUMP(frame.jump_buffer) != 0) {
        error_frame_uninstall(frame);
        return false;
    }
    try {
        std::forward<Body>(body)();
    } catch (...) {
        error_frame_uninstall(frame);
        throw;
    }
    error_frame_uninstall(frame);
    return true;
}

// The same with a frame on the stack, for parsers.
template <class Body>
bool run_in_error_frame(Body&& body) {
    error_frame_s frame;
    return run_in_error_frame(frame, std::forward<Body>(body));
}

}  // namespace dec_hevc_core
