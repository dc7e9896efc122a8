// Defaults of the converter's callbacks.
#include "colour/callbacks.h"

#include <cstdlib>

namespace quorvane::colour {
namespace {

void* default_allocate(void*, std::size_t bytes) {
    return std::malloc(bytes);
}
void default_release(void*, void* block) {
    std::free(block);
}
void ignore_message(void*, const char*, ...) {}

}  // namespace

pxc_callbacks_t pxc_callbacks_from_host(const pxc_host_callbacks* host) {
    // Every member starts with a callable default, so a null host or a null member still leaves
    // callbacks that can be called unchecked.
    pxc_callbacks_t out{nullptr, default_allocate, default_release, ignore_message, ignore_message, ignore_message};
    if (host == nullptr) {
        return out;
    }
    out.context = host->context;
    // With allocate alone, both defaults stay: a block from the host's allocate would otherwise
    // end in std::free, which may only take blocks of the malloc family.
    if (host->allocate != nullptr && host->release != nullptr) {
        out.allocate = host->allocate;
        out.release = host->release;
    }
    if (host->error != nullptr) {
        out.error = host->error;
    }
    if (host->warning != nullptr) {
        out.warning = host->warning;
    }
    if (host->information != nullptr) {
        out.information = host->information;
    }
    return out;
}

}  // namespace quorvane::colour
