// Whether this translation unit is built with AddressSanitizer or ThreadSanitizer. GCC announces them with
// __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__; clang (before version 16) only through __has_feature. Code that
// must tell a sanitizer about stacks it switches tests these, so that both compilers' builds annotate alike: a
// fiber switch that AddressSanitizer does not hear of makes it skip the stack clean-up of every exception thrown
// on that fiber, and the stale poison then shows as false stack errors.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define QVR_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QVR_ADDRESS_SANITIZER 1
#endif
#endif
#if !defined(QVR_ADDRESS_SANITIZER)
#define QVR_ADDRESS_SANITIZER 0
#endif

#if defined(__SANITIZE_THREAD__)
#define QVR_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QVR_THREAD_SANITIZER 1
#endif
#endif
#if !defined(QVR_THREAD_SANITIZER)
#define QVR_THREAD_SANITIZER 0
#endif
