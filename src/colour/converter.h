// The colour converter's handle and its conversion entry. Each decoder owns one handle with one instance; a call
// converts one source frame into one destination frame in the pixel format, size, colorimetry and layout that the
// destination describes. A request equal to the previous one (apart from plane addresses) reuses the checked
// request and the plan; any other is validated, reported and planned anew.
//
// Calls on one handle must not overlap; different handles are independent.
#pragma once

#include <cstdint>
#include <memory>

#include "colour/callbacks.h"
#include "colour/records.h"

namespace quorvane::colour {

#pragma pack(push, 4)
struct pxc_master_settings_t {
    std::uint16_t instance_count;
    std::uint16_t queue_capacity;
    std::uint8_t asynchronous;
    std::uint8_t output_order;
    std::uint8_t reserved[58];
};
static_assert(sizeof(pxc_master_settings_t) == 64);

using pxc_completion_fn = void (*)(void* context, pxc_frame_t* destination, pxc_frame_t* source, std::uint64_t user,
                                   int result);
struct pxc_completion_t {
    pxc_completion_fn callback;
    std::uint8_t reserved[56];
};
static_assert(sizeof(pxc_completion_t) == 64);
#pragma pack(pop)

class pxc_master_t;

// Fills the process-wide kernel tables (line kernels by processor, and the format-pair cells) once; the first
// handle's creation runs it, so that no conversion pays for it.
void pxc_global_init();

// The handle a decoder creates together with itself; null when memory is not to be had.
pxc_master_t* pxc_create_for_decoder(const pxc_host_callbacks* host);
pxc_master_t* pxc_master_create(const pxc_host_callbacks* host, const pxc_completion_t* completion,
                                const pxc_master_settings_t* settings);
// Ignores null.
void pxc_master_destroy(pxc_master_t* master);

// Converts `source` into `destination`; 0 on success, else a pxc_result. The records belong to the caller; the
// converter completes their colour descriptions and signal ranges and marks the settings' flags.
int pxc_convert_decoded_frame(pxc_master_t* master, pxc_frame_t* destination, pxc_frame_t* source,
                              pxc_settings_t* settings);

// Queues a request on an asynchronous handle (0), or answers 2 (missing record) or 3 (synchronous handle). The
// records are copied. The completion callback receives every request, with its result, in submission order or in
// the order of finishing as the handle's output order says; a request queued with `skip` is delivered with 5
// unconverted. Waits while every request record of the handle is in use.
int pxc_submit_frame(pxc_master_t* master, const pxc_frame_t* destination, const pxc_frame_t* source,
                     const pxc_settings_t* settings, std::uint64_t user, bool skip);

// The reader of an asynchronous handle without a completion callback: waits for the next finished request, in the
// order the handle delivers them, and stores its user word and result; 0, 2 for a missing argument, 3 for a
// synchronous handle or one with a callback. Each request must be read before its record serves a new one.
int pxc_receive_frame(pxc_master_t* master, std::uint64_t* user, int* result);

}  // namespace quorvane::colour
