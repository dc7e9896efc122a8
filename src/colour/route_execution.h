// Carries out a planned route on a work image: every step reads the planes it needs and replaces the planes it
// writes, band by band over the output rows, so the result does not depend on how many jobs share the work.
#pragma once

#include "colour/hdr_transfer.h"
#include "colour/job_pool.h"
#include "colour/pixel_io.h"
#include "colour/resample_filters.h"
#include "colour/route.h"
#include "colour/work_image.h"
#include "colour/xyz_tables.h"

namespace quorvane::colour {

struct execution_context {
    const pxc_frame_t* source;
    const pxc_frame_t* destination;
    const pxc_settings_t* settings;
    pxc_filter_fn weight;
    job_pool* pool;
    int jobs;
    // The source is B32F read as 16-bit indices into the linear-light table of the first step (an XYZ encoding).
    bool float_rgb_indices = false;
};

// Scratch planes that the steps reuse between frames.
struct execution_buffers {
    work_plane scratch;
    transfer_state transfer;
    xyz_tables xyz;
    xyz_decode_tables xyz_decode;
};

// How a B32F source is read for the first step of the route.
float_rgb_read pxc_float_rgb_read(const route& plan, const pxc_settings_t& settings);

// 0, or 3 for a step this converter cannot carry out.
int execute_steps(const route& plan, work_image& image, execution_buffers& buffers, const execution_context& context);

// Runs body(part, parts) for parts = context.jobs on the context's pool.
template <typename Body>
void run_bands(const execution_context& context, Body&& body) {
    struct closure {
        Body* body;
        int parts;
    } c{&body, context.jobs};
    context.pool->run(
        context.jobs,
        [](void* p, int index) {
            auto* self = static_cast<closure*>(p);
            (*self->body)(index, self->parts);
        },
        &c);
}

}  // namespace quorvane::colour
