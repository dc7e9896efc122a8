// A gate that holds a pool's worker inside one item while a test queues work behind it: the item says it has
// entered, then waits until the test opens the gate.
#pragma once

#include <cstdint>

#include "platform/event.h"
#include "runtime/thread_pool.h"

namespace quorvane::testing {

struct WorkerGate {
    platform::Event open{platform::Event::Reset::manual, false};
    platform::Event entered{platform::Event::Reset::manual, false};

    // The item's run function; its argument is the gate.
    static std::uint32_t hold(void* argument) {
        auto& gate = *static_cast<WorkerGate*>(argument);
        gate.entered.set();
        gate.open.wait();
        return taskFinished;
    }
};

}  // namespace quorvane::testing
