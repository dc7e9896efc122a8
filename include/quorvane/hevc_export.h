/*
 * Linkage of the exported functions of the quorvane HEVC decoder library.
 * Every exported function is unmangled C, uses the platform's default calling convention and is safe to call from
 * any thread unless its documentation says otherwise.
 */
#ifndef QUORVANE_HEVC_EXPORT_H
#define QUORVANE_HEVC_EXPORT_H

#ifdef __cplusplus
#define QVR_EXTERN_C extern "C"
#else
#define QVR_EXTERN_C
#endif

#if defined(_WIN32)
#if defined(QVR_BUILDING_LIBRARY)
#define QVR_API QVR_EXTERN_C __declspec(dllexport)
#else
#define QVR_API QVR_EXTERN_C __declspec(dllimport)
#endif
#else
#define QVR_API QVR_EXTERN_C __attribute__((visibility("default")))
#endif

/* Compile-time layout checks that read the same in C99, C11 and C++11. C99 has no static assertion: there the
 * check declares an array whose size is negative when it fails (every declaration that holds is the same). */
#if defined(__cplusplus)
#define QVR_STATIC_ASSERT(expr, msg) static_assert(expr, msg)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define QVR_STATIC_ASSERT(expr, msg) _Static_assert(expr, msg)
#else
#define QVR_STATIC_ASSERT(expr, msg) extern char qvr_layout_check[(expr) ? 1 : -1]
#endif

#endif
