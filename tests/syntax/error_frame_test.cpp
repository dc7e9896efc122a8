/*
 * Checks that a raise ends only the nearest enclosing run_in_error_frame, which then returns
 * false, and that the current frame is restored after a raise and after a C++ exception.
 */
#include "syntax/error_frame.h"

#include <gtest/gtest.h>

#include <new>

namespace dec_hevc_core {
namespace {

TEST(ErrorFrame, RaisesToTheInnermostFrameAndRestoresTheOuterOne) {
    error_frame_s* const before = error_frame_current();
    // Both flags start at the value the checks reject, so an outer body cut short before its
    // assignments fails.
    bool inner_completed = true;
    bool after_inner = false;
    const bool outer_completed = run_in_error_frame([&] {
        error_frame_s* const outer = error_frame_current();
        inner_completed = run_in_error_frame([] { error_frame_raise(); });
        after_inner = error_frame_current() == outer;
    });
    EXPECT_TRUE(outer_completed);
    EXPECT_FALSE(inner_completed);
    EXPECT_TRUE(after_inner);
    EXPECT_EQ(error_frame_current(), before);
}

TEST(ErrorFrame, LeavesItsFrameWhenAnExceptionPassesThrough) {
    error_frame_s* const before = error_frame_current();
    // The exception must reach the caller instead of becoming a false return.
    EXPECT_THROW(run_in_error_frame([] { throw std::bad_alloc(); }), std::bad_alloc);
    EXPECT_EQ(error_frame_current(), before);
}

}  // namespace
}  // namespace dec_hevc_core
