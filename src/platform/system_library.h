// A library of the operating system, loaded at run time. Only the system's own folder is searched, so a file of
// the same name beside the host program or in the working folder is never picked up.
#pragma once

namespace quorvane::platform {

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
