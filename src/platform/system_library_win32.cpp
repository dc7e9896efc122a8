/*
 * Loads DLLs from the System32 folder and looks up their exports. The free functions hand back
 * GetLastError on failure and leave the error argument untouched on success, while SystemLibrary
 * shows a failure only as null. TimerResolution keeps winmm.dll loaded from constructor to
 * destructor, because the function address it stores is valid only that long.
 */
#include <windows.h>

#include "platform/system_library.h"

namespace quorvane::platform {

namespace {

using TimePeriodFunction = UINT(WINAPI*)(UINT);

}  // namespace

void* open_system_library(const char16_t* file_name, uint32_t& error) {
    HMODULE library =
        LoadLibraryExW(reinterpret_cast<const wchar_t*>(file_name), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (library == nullptr) {
        error = GetLastError();
    }
    return library;
}

void* system_library_symbol(void* library, const char* name, uint32_t& error) {
    void* address = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
    if (address == nullptr) {
        error = GetLastError();
    }
    return address;
}

void close_system_library(void* library) {
    FreeLibrary(static_cast<HMODULE>(library));
}

void system_error_text(uint32_t error, std::span<char> text) {
    if (text.empty()) {
        return;
    }
    text[0] = '\0';
    // No insert arguments are passed, so placeholders in a message have to stay unexpanded.
    constexpr DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    constexpr DWORD user_default_language = 0x400;
    const DWORD written = FormatMessageA(flags, nullptr, error, user_default_language, text.data(),
                                         static_cast<DWORD>(text.size()), nullptr);
    // A failed call returns 0, which puts the terminator at index 0 and leaves the text empty.
    text[written < text.size() ? written : text.size() - 1] = '\0';
}

bool ansi_to_utf16(const char* text, std::span<char16_t> out) {
    if (out.empty()) {
        return false;
    }
    // Length -1 converts the terminator too, so a successful result is terminated. Zero means
    // failure, a short buffer included.
    const int written =
        MultiByteToWideChar(CP_ACP, 0, text, -1, reinterpret_cast<wchar_t*>(out.data()), static_cast<int>(out.size()));
    if (written == 0) {
        out[0] = u'\0';
        return false;
    }
    return true;
}

uint32_t file_name_too_long_error() {
    return ERROR_FILENAME_EXCED_RANGE;
}

uint32_t invalid_library_error() {
    return ERROR_INVALID_HANDLE;
}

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
    // Stored before the lookup, so the destructor frees the library even when the entry is
    // missing.
    library_ = winmm;
    auto begin =
        reinterpret_cast<TimePeriodFunction>(reinterpret_cast<void*>(GetProcAddress(winmm, "timeBeginPeriod")));
    if (begin != nullptr) {
        begin(period_);
        // Looked up only after begin has run, so a non-null endPeriod_ tells the destructor that
        // there is a period to end.
        endPeriod_ = reinterpret_cast<void*>(GetProcAddress(winmm, "timeEndPeriod"));
    }
}

TimerResolution::~TimerResolution() {
    // Has to run before FreeLibrary, which may unmap the function, and with the same period that
    // begin received.
    if (endPeriod_ != nullptr) {
        reinterpret_cast<TimePeriodFunction>(endPeriod_)(period_);
    }
    if (library_ != nullptr) {
        FreeLibrary(static_cast<HMODULE>(library_));
    }
}

}  // namespace quorvane::platform
