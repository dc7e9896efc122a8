#include <windows.h>

#include "platform/system_library.h"

namespace quorvane::platform {

namespace {

using TimePeriodFunction = UINT(WINAPI*)(UINT);

}  // namespace

SystemLibrary::SystemLibrary(const char* name) : handle_(LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {}

SystemLibrary::~SystemLibrary() {
    if (handle_ != nullptr) {
        FreeLibrary(static_cast<HMODULE>(handle_));
    }
}

void* SystemLibrary::symbol(const char* name) const {
    if (handle_ == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

TimerResolution::TimerResolution(unsigned milliseconds) : period_(milliseconds) {
    // A missing library or entry is skipped: waits are then merely coarser.
    HMODULE winmm = LoadLibraryExA("winmm.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (winmm == nullptr) {
        return;
    }
    library_ = winmm;
    auto begin =
        reinterpret_cast<TimePeriodFunction>(reinterpret_cast<void*>(GetProcAddress(winmm, "timeBeginPeriod")));
    if (begin != nullptr) {
        begin(period_);
        endPeriod_ = reinterpret_cast<void*>(GetProcAddress(winmm, "timeEndPeriod"));
    }
}

TimerResolution::~TimerResolution() {
    if (endPeriod_ != nullptr) {
        reinterpret_cast<TimePeriodFunction>(endPeriod_)(period_);
    }
    if (library_ != nullptr) {
        FreeLibrary(static_cast<HMODULE>(library_));
    }
}

}  // namespace quorvane::platform
