// Libraries of the operating system, loaded at run time. Only the system's own folder is searched, so a file of
// the same name beside the host program or in the working folder is never picked up.
#pragma once

#include <cstdint>
#include <span>

namespace quorvane::platform {

// The calls under the hardware backends' library loader. A failed call stores the system's error code in `error`.
// On POSIX a UTF-16 name is taken as ASCII.
void* open_system_library(const char16_t* file_name, uint32_t& error);
void* system_library_symbol(void* library, const char* name, uint32_t& error);
void close_system_library(void* library);
// The system's text for an error code, zero-terminated and cut to fit; empty when the system has none.
void system_error_text(uint32_t error, std::span<char> text);
// Converts a zero-terminated string from the ANSI code page, terminator included; false when it does not fit.
bool ansi_to_utf16(const char* text, std::span<char16_t> out);
// The error codes of a file name too long for the loader, and of a lookup in a library that is not loaded.
uint32_t file_name_too_long_error();
uint32_t invalid_library_error();

class SystemLibrary {
  public:
    // Loads the library; loaded() tells whether that worked.
    explicit SystemLibrary(const char* name);
    SystemLibrary(const SystemLibrary&) = delete;
    SystemLibrary& operator=(const SystemLibrary&) = delete;
    ~SystemLibrary();

    bool loaded() const { return handle_ != nullptr; }
    // The address of an exported symbol, or null.
    void* symbol(const char* name) const;

    template <class Function>
    Function function(const char* name) const {
        return reinterpret_cast<Function>(symbol(name));
    }

  private:
    void* handle_;
};

// Raises the system timer resolution to the given period while it lives (Windows' multimedia timer, so that
// millisecond waits are not stretched to the default tick); elsewhere it does nothing.
class TimerResolution {
  public:
    explicit TimerResolution(unsigned milliseconds);
    TimerResolution(const TimerResolution&) = delete;
    TimerResolution& operator=(const TimerResolution&) = delete;
#if defined(_WIN32)
    ~TimerResolution();

  private:
    unsigned period_;
    void* library_ = nullptr;
    void* endPeriod_ = nullptr;
#else
    ~TimerResolution() = default;
#endif
};

}  // namespace quorvane::platform
