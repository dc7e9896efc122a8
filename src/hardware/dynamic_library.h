// Run-time loading of a graphics library of the system. The adapter backends load what they need when they are
// constructed, so that the decoder still loads, and falls back to software decoding, on a system without them.
// The loader keeps the system's error code and text of its last failure for a debugger or a log; they are not
// part of any message the host sees. One object per library, owned by the backend that resolved its entry points,
// which stay valid for as long as the object lives. Not shared between threads.
#pragma once

#include <array>
#include <cstdint>

namespace hevc::decoder::hardware {

class DynamicLibrary {
  public:
    DynamicLibrary() = default;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    virtual ~DynamicLibrary() { unload(); }

    // Loads "name.extension" ("name.dll" without an extension) from the system's folder. The names are in the
    // ANSI code page; each may have up to 1,023 characters.
    bool load(const char* name, const char* extension);
    bool loadWide(const char16_t* name, const char16_t* extension);
    // The address of an exported symbol, or null (the failure is recorded).
    void* symbol(const char* name);
    bool unload();

    template <class Function>
    Function function(const char* name) {
        return reinterpret_cast<Function>(symbol(name));
    }

    bool loaded() const { return loaded_; }
    const char16_t* fileName() const { return file_name_.data(); }
    uint32_t lastError() const { return last_error_; }
    const char* lastErrorText() const { return last_error_text_.data(); }

  private:
    void record_failure(uint32_t error);

    void* module_ = nullptr;
    bool loaded_ = false;
    std::array<char16_t, 1024> file_name_{};
    uint32_t last_error_ = 0;
    std::array<char, 2048> last_error_text_{};
};

// Loads `name`.dll and resolves `entry` from it, as every adapter backend does when it is constructed. Throws
// HardwareAccelerationException with the host's texts "Failed to load dynamic library" or "Failed to export
// symbol from dynamic library"; the system's own text stays in the object.
void* load_entry_point(DynamicLibrary& library, const char* name, const char* entry);

}  // namespace hevc::decoder::hardware
