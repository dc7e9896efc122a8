/*
 * Answers the processor queries from the process's affinity mask and presents the machine as the
 * single group 0, so moving a thread succeeds without doing anything.
 */
#include <sched.h>
#include <unistd.h>

#include "platform/processors.h"

namespace quorvane::platform {

uint32_t logicalProcessorCount() {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    uint32_t count = online > 0 ? static_cast<uint32_t>(online) : 1;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // A readable mask replaces the online count: 16 online with 4 allowed gives 4. If the call
    // fails, the online count stands, at least 1.
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
        const int inMask = CPU_COUNT(&allowed);
        if (inMask > 0) {
            count = static_cast<uint32_t>(inMask);
        }
    }
    return count;
}

uint32_t processorGroupCount() {
    return 1;
}

}  // namespace quorvane::platform

namespace quorvane::platform {

bool processGroups(std::vector<GroupAffinity>& groups) {
    // Succeeds with an empty list, whereas processGroupNumbers names group 0.
    groups.clear();
    return true;
}

bool processGroupNumbers(std::vector<uint16_t>& groups) {
    groups.assign(1, 0);
    return true;
}

// One group: nothing to move, and hwloc's binding already says where a thread runs.
bool setThreadGroup(NativeThread, const GroupAffinity&) {
    return true;
}

void setIdealProcessor(NativeThread, uint16_t, uint8_t) {}

}  // namespace quorvane::platform
