// The thread state that a switch onto a fiber stack must adjust for exceptions to work there.
//
// On Windows x64 the first word of the thread information block (NT_TIB.ExceptionList) is unused by the
// operating system's own unwinder, but Wine's dispatcher walks the frames listed there and compares their
// addresses with the stack pointer of the throwing frame. On a fiber stack that lies above the thread's stack it
// takes its handler around the thread start for a frame below the throw and ends the dispatch, so the exception
// reaches std::terminate. Marking the list as empty while a fiber runs, and restoring it when the thread's own
// stack resumes, makes exceptions on fibers behave as on Windows. Elsewhere there is nothing to do.
//
// Called only by the thread that switches, around its own switch.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#include <intrin.h>
#endif

namespace quorvane::platform {

// Holds the thread's exception list while one of its fibers runs.
class FiberExceptionScope {
  public:
    FiberExceptionScope() noexcept {
#if defined(_WIN32)
        saved_ = __readgsqword(0);
        __writegsqword(0, ~std::uint64_t{0});
#endif
    }
    ~FiberExceptionScope() {
#if defined(_WIN32)
        __writegsqword(0, saved_);
#endif
    }
    FiberExceptionScope(const FiberExceptionScope&) = delete;
    FiberExceptionScope& operator=(const FiberExceptionScope&) = delete;

  private:
#if defined(_WIN32)
    std::uint64_t saved_ = 0;
#endif
};

}  // namespace quorvane::platform
