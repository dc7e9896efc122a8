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
