// The converter's copy of the host's callbacks: allocation and the three message channels.
//
// Messages are printf-style formats passed with their arguments; the texts are fixed because hosts match them. A
// text raised while the same callback runs on this thread is dropped (see host_messages.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/host_messages.h"

namespace quorvane::colour {

using pxc_alloc_fn = void* (*)(void* context, std::size_t bytes);
using pxc_free_fn = void (*)(void* context, void* block);
using pxc_message_fn = void (*)(void* context, const char* format, ...);

// What the decoder hands over of its host callbacks record; null members take the defaults.
struct pxc_host_callbacks {
    void* context = nullptr;
    pxc_alloc_fn allocate = nullptr;
    pxc_free_fn release = nullptr;
    pxc_message_fn error = nullptr;
    pxc_message_fn warning = nullptr;
    pxc_message_fn information = nullptr;
};

// Complete callbacks: every member is set.
struct pxc_callbacks_t {
    void* context;
    pxc_alloc_fn allocate;
    pxc_free_fn release;
    pxc_message_fn error;
    pxc_message_fn warning;
    pxc_message_fn information;

    template <typename... Args>
    void report_error(const char* format, Args... args) const {
        quorvane::software::send_host_message(error, context, format, args...);
    }
    template <typename... Args>
    void report_warning(const char* format, Args... args) const {
        quorvane::software::send_host_message(warning, context, format, args...);
    }
    template <typename... Args>
    void report_information(const char* format, Args... args) const {
        quorvane::software::send_host_message(information, context, format, args...);
    }
};

// Allocate and free are taken from the host only as a pair; missing message callbacks do nothing.
pxc_callbacks_t pxc_callbacks_from_host(const pxc_host_callbacks* host);

}  // namespace quorvane::colour
