// Non-local jumps, with which a decode error found deep inside a parser returns to the code that installed the
// frame. On Windows the runtime's setjmp records the frame so that longjmp unwinds through structured exception
// handling, which goes wrong on a fiber stack; the two-argument _setjmp with no frame makes a plain jump instead.
// Elsewhere _setjmp skips saving the signal mask, which a decoder never changes.
//
// A jump must stay within one fiber and must not pass over an object with a destructor. Whatever the code after
// the jump reads must live in memory, not in a local that the jump may have left stale.
#pragma once

#include <csetjmp>

#include "platform/sanitizers.h"

namespace quorvane::platform {

using JumpBuffer = std::jmp_buf;

// Jumps back to where QVR_SET_JUMP returned 0 for this buffer, making it return value (never 0).
// ThreadSanitizer sees std::longjmp but not _longjmp: a jump it cannot see leaves its shadow call stack and its
// list of jump buffers growing with every raise, so its builds take the standard call (which restores no signal
// mask here, since _setjmp saved none).
[[noreturn]] inline void longJump(JumpBuffer& buffer, int value) {
#if defined(_WIN32) || QVR_THREAD_SANITIZER
    std::longjmp(buffer, value);
#else
    _longjmp(buffer, value);
#endif
}

}  // namespace quorvane::platform

// setjmp must run in the frame it returns to, so it cannot be wrapped in a function.
#if defined(_WIN32)
#define QVR_SET_JUMP(buffer) _setjmp((buffer), nullptr)
#else
#define QVR_SET_JUMP(buffer) _setjmp(buffer)
#endif
