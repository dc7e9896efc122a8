/*
 * Keeps one pointer per thread in a TLS index, null until set. Freeing the index does not free
 * what the stored pointers refer to.
 */
#include <windows.h>

#include <new>

#include "platform/tls_slot.h"

namespace quorvane::platform {

TlsSlot::TlsSlot() : key_(TlsAlloc()) {
    if (key_ == TLS_OUT_OF_INDEXES) {
        throw std::bad_alloc();
    }
}

TlsSlot::~TlsSlot() {
    TlsFree(static_cast<DWORD>(key_));
}

void* TlsSlot::get() const {
    return TlsGetValue(static_cast<DWORD>(key_));
}

void TlsSlot::set(void* value) const {
    TlsSetValue(static_cast<DWORD>(key_), value);
}

}  // namespace quorvane::platform
