#include <dlfcn.h>

#include "platform/system_library.h"

namespace quorvane::platform {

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
