// Ring sizes of a job.
#include "colour/ring_growth.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "colour/job_building.h"

namespace quorvane::colour {
namespace {

// The cached ring sizes of the link's producer and consumers follow its buffer.
void ring_resized(pxc_job_t& job, const pxc_link_t& link) {
    const pxc_plane_buffer_t& buffer = *link.buffer;
    if (pxc_stage_t* producer = link.producer; producer != nullptr) {
        for (int i = 0; i < producer->output_count && i < pxc_stage_planes; ++i) {
            if (producer->outputs[i] == &link) {
                producer->destination_ring_rows[i] = buffer.rows;
            }
        }
    }
    // One link may feed several consumers, and each keeps its own copy of the row count, so the
    // search does not stop at the first match. Stage 0 is not looked at as a consumer.
    for (std::size_t s = 1; s < job.stage_count(); ++s) {
        pxc_stage_t& consumer = job.stage(s);
        for (int i = 0; i < consumer.input_count && i < pxc_stage_planes; ++i) {
            if (consumer.inputs[i] == &link) {
                consumer.source_ring_rows[i] = buffer.rows;
            }
        }
    }
}

}  // namespace

// Raises each ring input of the stage to the lines its window reads. `planes` maps input i to the
// plane the ring is laid out for; without it, i itself is the plane. Returns 1 at the first failed
// allocation, and rings grown before that stay grown.
int pxc_grow_input_rings(pxc_job_t& job, pxc_stage_t& stage, const pxc_format_desc_t& input, const int* planes) {
    for (int i = 0; i < stage.input_count && i < pxc_stage_planes; ++i) {
        pxc_link_t* in = stage.inputs[i];
        if (in == nullptr || in->buffer == nullptr || in->buffer->ring == 0) {
            continue;
        }
        // A window over a ring needs as many lines in it as it reads at once.
        const std::int32_t lines = std::max(in->needed, stage.lines_needed);
        // Widening to signed 64 bits lets a negative line count pass as already satisfied instead
        // of becoming a huge unsigned number.
        if (static_cast<std::int64_t>(in->buffer->rows) >= lines) {
            continue;
        }
        pxc_plane_buffer_t grown{};
        const int plane = planes != nullptr ? planes[i] : i;
        // The ring is made in a local descriptor, so a failure leaves the link's buffer as it was.
        if (pxc_alloc_ring(job, grown, input, plane, static_cast<std::uint32_t>(lines)) != 0) {
            return 1;
        }
        *in->buffer = grown;
        ring_resized(job, *in);
    }
    return 0;
}

// Walks from a stage back through its producers, turning the lines wanted of each stage into the
// lines wanted of its inputs. Only a stage with two or more outputs has its output rings grown;
// the walk goes on upstream in either case.
int pxc_grow_shared_rings(pxc_job_t& job, pxc_stage_t& stage, std::int32_t lines) {
    if (stage.output_count >= 2 && lines > 0) {
        // Rounds up to an even count: 5 lines give 6 rows, 6 stay 6.
        const std::int64_t rows = (std::int64_t{lines} + 1) & ~std::int64_t{1};
        for (int i = 0; i < stage.output_count && i < pxc_stage_planes; ++i) {
            pxc_link_t* out = stage.outputs[i];
            pxc_plane_buffer_t* buffer = out != nullptr ? out->buffer : nullptr;
            if (buffer == nullptr || buffer->ring == 0 || buffer->rows >= rows) {
                continue;
            }
            const std::int64_t stride = std::abs(static_cast<std::int64_t>(buffer->stride));
            if (rows > std::numeric_limits<std::uint32_t>::max() ||
                stride * rows > static_cast<std::int64_t>(std::numeric_limits<std::size_t>::max() / 2)) {
                return 1;
            }
            const auto size = static_cast<std::size_t>(stride * rows);
            void* block = job.allocate(size);
            if (block == nullptr) {
                return 1;
            }
            // The old block stays with the job, which releases every block at once.
            buffer->allocation = block;
            buffer->line0 = static_cast<u8*>(block) + pxc_ring_margin;
            buffer->rows = static_cast<std::uint32_t>(rows);
            buffer->size = size;
            ring_resized(job, *out);
        }
    }
    // The lines the stage's schedule consumes in `lines` runs from its first entry.
    std::int64_t consumed = 0;
    std::int32_t position = 0;
    // Without a schedule nothing counts as consumed, and only the window term below remains.
    for (std::int32_t run = 0; run < lines && stage.schedule != nullptr; ++run) {
        consumed += stage.schedule[position].lines_consumed;
        position = stage.schedule[position].next;
    }
    // With 4 lines consumed, a line step of 1 and 3 lines needed, this gives 4 - 1 + 3 = 6.
    const std::int64_t wanted =
        consumed - (consumed >= 1 ? 1 : 0) + std::int64_t{stage.line_step} * std::max(stage.lines_needed, 0);
    const auto next =
        static_cast<std::int32_t>(std::min<std::int64_t>(wanted, std::numeric_limits<std::int32_t>::max()));
    for (int i = 0; i < stage.input_count && i < pxc_stage_planes; ++i) {
        if (pxc_stage_t* producer = stage.inputs[i]->producer; producer != nullptr) {
            if (pxc_grow_shared_rings(job, *producer, next) != 0) {
                return 1;
            }
        }
    }
    return 0;
}

}  // namespace quorvane::colour
