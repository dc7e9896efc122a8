/*
 * Loads shared libraries through dlopen and finds symbols with dlsym. The free functions report a
 * failure as a code and keep the loader's message per thread, so system_error_text has to run on
 * the thread where the load or lookup failed. SystemLibrary calls the loader directly and does not
 * update that kept message.
 */
#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/system_library.h"

namespace quorvane::platform {

namespace {

// dlerror() gives text, not a code; every failure is reported as one code, and the text of the last one is kept.
constexpr uint32_t load_failed = 1;
thread_local char last_text[256];

// dlerror() forgets its message once read, so the text is copied at the failure; null becomes an
// empty text.
void keep_dlerror() {
    const char* text = dlerror();
    std::snprintf(last_text, sizeof last_text, "%s", text != nullptr ? text : "");
}

}  // namespace

void* open_system_library(const char16_t* file_name, uint32_t& error) {
    char name[1024];
    std::size_t i = 0;
    // Stops at 1023 characters, which leaves room for the terminator.
    for (; file_name[i] != u'\0' && i + 1 < sizeof name; ++i) {
        name[i] = file_name[i] < 0x80 ? static_cast<char>(file_name[i]) : '?';
    }
    name[i] = '\0';
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        keep_dlerror();
        error = load_failed;
    }
    return library;
}

void* system_library_symbol(void* library, const char* name, uint32_t& error) {
    void* address = dlsym(library, name);
    if (address == nullptr) {
        keep_dlerror();
        error = load_failed;
    }
    return address;
}

void close_system_library(void* library) {
    dlclose(library);
}

void system_error_text(uint32_t error, std::span<char> text) {
    if (!text.empty()) {
        // Code 1 selects the kept loader message; other codes, such as ENAMETOOLONG, go to
        // strerror.
        std::snprintf(text.data(), text.size(), "%s",
                      error == load_failed ? last_text : std::strerror(static_cast<int>(error)));
    }
}

bool ansi_to_utf16(const char* text, std::span<char16_t> out) {
    std::size_t i = 0;
    for (; i < out.size(); ++i) {
        // Widened as unsigned: byte 0xE9 becomes 0x00E9, where a signed char would give 0xFFE9.
        out[i] = static_cast<unsigned char>(text[i]);
        if (text[i] == '\0') {
            return true;
        }
    }
    // "abc" needs four units; given three, the partial copy is emptied before reporting false.
    if (!out.empty()) {
        out[0] = u'\0';
    }
    return false;
}

uint32_t file_name_too_long_error() {
    return ENAMETOOLONG;
}

uint32_t invalid_library_error() {
    return EBADF;
}

SystemLibrary::SystemLibrary(const char* name) : handle_(dlopen(name, RTLD_NOW | RTLD_LOCAL)) {}

SystemLibrary::~SystemLibrary() {
    if (handle_ != nullptr) {
        dlclose(handle_);
    }
}

void* SystemLibrary::symbol(const char* name) const {
    return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

TimerResolution::TimerResolution(unsigned) {}

}  // namespace quorvane::platform
