// How many processors the operating system lets this process use, and how they are grouped. On Windows a machine
// with more than 64 logical processors splits them into processor groups; elsewhere there is one group.
#pragma once

#include <cstdint>

namespace quorvane::platform {

// Logical processors available to the process: on a single-group system the process affinity mask decides; on
// several groups the active processors of every group are counted.
uint32_t logicalProcessorCount();

// Number of active processor groups (1 outside Windows).
uint32_t processorGroupCount();

}  // namespace quorvane::platform
