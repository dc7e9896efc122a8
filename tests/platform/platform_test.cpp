/*
 * Tests the platform layer's events, threads, thread-local slots, processor queries and library
 * loading through their visible effects. The thread test combines several of them: a worker reads
 * a shared slot, stores what it saw and signals an event, and the main thread joins it before
 * checking.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "platform/event.h"
#include "platform/processors.h"
#include "platform/system_library.h"
#include "platform/thread.h"
#include "platform/tls_slot.h"

namespace quorvane::platform {
namespace {

TEST(EventTest, AutoResetReleasesOneWaitAndManualResetStaysSet) {
    // Starts set, so the first zero-timeout wait succeeds and consumes the signal.
    Event automatic(Event::Reset::automatic, true);
    EXPECT_TRUE(automatic.wait(0));
    EXPECT_FALSE(automatic.wait(0)) << "an auto-reset event clears when a wait takes it";

    Event manual(Event::Reset::manual, false);
    EXPECT_FALSE(manual.wait(1));
    Event::setByHandle(manual.handle());
    EXPECT_TRUE(manual.wait(0));
    EXPECT_TRUE(manual.wait(0));
    manual.reset();
    EXPECT_FALSE(manual.wait(0));
}

TEST(EventTest, TimedWaitReturnsAfterRoughlyTheTimeout) {
    Event event(Event::Reset::automatic, false);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(event.wait(20));
    // The bound is a millisecond below the timeout to allow for timer rounding; there is no upper
    // bound, so a busy machine cannot fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(19));
}

struct Handoff {
    TlsSlot* slot;
    Event* ready;
    // Starts non-null, so a null found later can only have been stored by the worker.
    std::atomic<void*> seen{reinterpret_cast<void*>(1)};
};

TEST(ThreadTest, ThreadsStartJoinAndKeepTheirOwnSlotValues) {
    TlsSlot slot;
    int here = 0;
    slot.set(&here);
    Event ready(Event::Reset::manual, false);
    Handoff handoff{&slot, &ready};
    OsThread thread;
    ASSERT_TRUE(thread.start(
        [](void* argument) {
            auto& shared = *static_cast<Handoff*>(argument);
            shared.seen = shared.slot->get();
            shared.ready->set();
        },
        &handoff));
    setThreadName(thread, "qvr test worker");
    // A failed expectation does not end the test, so join still runs and the worker cannot outlive
    // the locals it points to.
    EXPECT_TRUE(ready.wait(5000));
    thread.join();
    EXPECT_EQ(handoff.seen.load(), nullptr) << "a new thread starts with an empty slot";
    EXPECT_EQ(slot.get(), &here);
    EXPECT_NE(currentThreadId(), 0u);
}

TEST(ProcessorsTest, CountsAtLeastOneProcessorAndGroup) {
    EXPECT_GE(logicalProcessorCount(), 1u);
    EXPECT_GE(processorGroupCount(), 1u);
    std::vector<uint16_t> groups;
    // The group list is checked only when the query succeeds; failure is an accepted outcome.
    if (processGroupNumbers(groups)) {
        EXPECT_FALSE(groups.empty());
    }
}

TEST(SystemLibraryTest, MissingLibraryIsReportedNotFatal) {
    const SystemLibrary missing("qvr-no-such-library-here");
    EXPECT_FALSE(missing.loaded());
    EXPECT_EQ(missing.symbol("anything"), nullptr);
    // Nothing is asserted here: the request and its release at scope end only have to complete.
    const TimerResolution resolution(1);
}

}  // namespace
}  // namespace quorvane::platform
