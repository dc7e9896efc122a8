/*
 * Counts processors and groups through kernel32 entries looked up at run time, and falls back to
 * GetSystemInfo and a single group without them. The group lists come from the job object when the
 * process runs in one, else from the system's group relationship. Both sources append to a list
 * that processGroups has cleared first. The thread calls pass a group and processor straight to
 * the scheduler.
 */
#include <windows.h>

#include <bit>

#include "platform/processors.h"

namespace quorvane::platform {

namespace {

using GetActiveProcessorGroupCountFn = WORD(WINAPI*)();
using GetActiveProcessorCountFn = DWORD(WINAPI*)(WORD);

// Both entries exist from Windows 7 on; looked up so that an older kernel32 still loads the library.
struct GroupEntries {
    GetActiveProcessorGroupCountFn groupCount = nullptr;
    GetActiveProcessorCountFn processorCount = nullptr;
};

GroupEntries groupEntries() {
    GroupEntries entries;
    HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    if (kernel32 != nullptr) {
        entries.groupCount = reinterpret_cast<GetActiveProcessorGroupCountFn>(
            reinterpret_cast<void*>(GetProcAddress(kernel32, "GetActiveProcessorGroupCount")));
        entries.processorCount = reinterpret_cast<GetActiveProcessorCountFn>(
            reinterpret_cast<void*>(GetProcAddress(kernel32, "GetActiveProcessorCount")));
    }
    // Both entries or neither: callers test groupCount alone before they call processorCount.
    if (entries.groupCount == nullptr || entries.processorCount == nullptr) {
        return {};
    }
    return entries;
}

}  // namespace

uint32_t logicalProcessorCount() {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    uint32_t count = system.dwNumberOfProcessors;
    WORD groups = 1;
    const GroupEntries entries = groupEntries();
    if (entries.groupCount != nullptr) {
        groups = entries.groupCount();
        count = 0;
        for (WORD group = 0; group < groups; ++group) {
            count += entries.processorCount(group);
        }
    }
    DWORD_PTR processMask = 0;
    DWORD_PTR systemMask = 0;
    // An affinity mask covers the processors of one group only, so it counts just when there is
    // one. With 8 processors and a mask of 0x0F the result is 4; an empty mask leaves 8.
    if (groups == 1 && GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask)) {
        const int inMask = std::popcount(static_cast<uint64_t>(processMask & systemMask));
        if (inMask != 0) {
            count = static_cast<uint32_t>(inMask);
        }
    }
    return count;
}

uint32_t processorGroupCount() {
    const GroupEntries entries = groupEntries();
    return entries.groupCount != nullptr ? entries.groupCount() : 1;
}

}  // namespace quorvane::platform

namespace quorvane::platform {

namespace {

constexpr size_t maxGroups = 16;

bool jobGroups(std::vector<GroupAffinity>& groups) {
    alignas(GROUP_AFFINITY) unsigned char buffer[256];
    DWORD written = 0;
    // A null job handle means the job of the calling process. On 64-bit builds an entry takes 16
    // bytes, so the buffer holds 16 of them, the same as maxGroups; a longer answer makes the
    // query fail.
    if (!QueryInformationJobObject(nullptr, JobObjectGroupInformationEx, buffer, sizeof(buffer), &written)) {
        return false;
    }
    const auto* entries = reinterpret_cast<const GROUP_AFFINITY*>(buffer);
    for (size_t i = 0; i < written / sizeof(GROUP_AFFINITY) && groups.size() < maxGroups; ++i) {
        if (entries[i].Mask != 0) {
            groups.push_back({entries[i].Mask, entries[i].Group});
        }
    }
    return true;
}

bool activeGroups(std::vector<GroupAffinity>& groups) {
    alignas(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX) unsigned char buffer[1280];
    DWORD length = sizeof(buffer);
    auto* info = reinterpret_cast<SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buffer);
    // On input length is the buffer's capacity; an answer that does not fit fails the call and
    // leaves the list empty.
    if (!GetLogicalProcessorInformationEx(RelationGroup, info, &length)) {
        return false;
    }
    // RelationGroup yields a single record that covers all groups, so there is no chain of records
    // to step through.
    const GROUP_RELATIONSHIP& relation = info->Group;
    for (WORD group = 0; group < relation.ActiveGroupCount && groups.size() < maxGroups; ++group) {
        groups.push_back({relation.GroupInfo[group].ActiveProcessorMask, group});
    }
    return true;
}

}  // namespace

bool processGroups(std::vector<GroupAffinity>& groups) {
    groups.clear();
    BOOL inJob = FALSE;
    if (IsProcessInJob(GetCurrentProcess(), nullptr, &inJob) && inJob) {
        // A failed job query is reported as false; it does not fall back to the active groups,
        // which the job might not allow.
        return jobGroups(groups);
    }
    return activeGroups(groups);
}

bool processGroupNumbers(std::vector<uint16_t>& groups) {
    USHORT numbers[64];
    USHORT count = 64;
    // count goes in as the array's capacity and comes back as the number of groups written.
    if (!GetProcessGroupAffinity(GetCurrentProcess(), &count, numbers)) {
        return false;
    }
    groups.assign(numbers, numbers + count);
    return true;
}

bool setThreadGroup(NativeThread thread, const GroupAffinity& affinity) {
    // Zeroed because the call rejects a GROUP_AFFINITY whose reserved words are not zero.
    GROUP_AFFINITY target{};
    target.Mask = static_cast<KAFFINITY>(affinity.mask);
    target.Group = affinity.group;
    return SetThreadGroupAffinity(thread, &target, nullptr) != 0;
}

void setIdealProcessor(NativeThread thread, uint16_t group, uint8_t number) {
    PROCESSOR_NUMBER processor{};
    processor.Group = group;
    processor.Number = number;
    SetThreadIdealProcessorEx(thread, &processor, nullptr);
}

}  // namespace quorvane::platform
