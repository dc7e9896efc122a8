/*
 * Keeps one pointer per thread under a pthread key, which starts as null in each thread. No
 * destructor is registered, so stored pointers are not freed at thread exit.
 */
#include <pthread.h>

#include <new>

#include "platform/tls_slot.h"

namespace quorvane::platform {

TlsSlot::TlsSlot() {
    pthread_key_t key;
    if (pthread_key_create(&key, nullptr) != 0) {
        throw std::bad_alloc();
    }
    key_ = key;
}

TlsSlot::~TlsSlot() {
    pthread_key_delete(static_cast<pthread_key_t>(key_));
}

void* TlsSlot::get() const {
    return pthread_getspecific(static_cast<pthread_key_t>(key_));
}

void TlsSlot::set(void* value) const {
    pthread_setspecific(static_cast<pthread_key_t>(key_), value);
}

}  // namespace quorvane::platform
