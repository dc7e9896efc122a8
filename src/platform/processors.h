// How many processors the operating system lets this process use, and how they are grouped. On Windows a machine
// with more than 64 logical processors splits them into processor groups; elsewhere there is one group.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/thread.h"

namespace quorvane::platform {

// Logical processors available to the process: on a single-group system the process affinity mask decides; on
// several groups the active processors of every group are counted.
uint32_t logicalProcessorCount();

// Number of active processor groups (1 outside Windows).
uint32_t processorGroupCount();

// A processor group the process may run in and the processors of it that it may use.
struct GroupAffinity {
    uint64_t mask = 0;
    uint16_t group = 0;
};

// The groups the process may use, in group order: those its job object allows when it runs in a job, else every
// active group. false when the system could not say.
bool processGroups(std::vector<GroupAffinity>& groups);

// The groups the process itself is assigned to (its group affinity); false when the system could not say.
bool processGroupNumbers(std::vector<uint16_t>& groups);

// Moves a thread into a processor group. false on failure.
bool setThreadGroup(NativeThread thread, const GroupAffinity& affinity);

// Tells the scheduler which processor a thread prefers; a hint only.
void setIdealProcessor(NativeThread thread, uint16_t group, uint8_t number);

}  // namespace quorvane::platform
