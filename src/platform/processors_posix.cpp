#include <sched.h>
#include <unistd.h>

#include "platform/processors.h"

namespace quorvane::platform {

uint32_t logicalProcessorCount() {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    uint32_t count = online > 0 ? static_cast<uint32_t>(online) : 1;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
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
