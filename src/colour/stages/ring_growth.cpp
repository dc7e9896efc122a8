// Ring sizes of a job.
#include "colour/stages/ring_growth.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "colour/stages/job_building.h"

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
    for (std::size_t s = 1; s < job.stage_count(); ++s) {
        pxc_stage_t& consumer = job.stage(s);
        for (int i = 0; i < consumer.input_count && i < pxc_stage_planes; ++i) {
            if (consumer.inputs[i] == &link) {
                consumer.source_ring_rows[i] = buffer.rows;
            }
        }
    }
}

// Gives the link's ring `rows` lines, the stride kept, when it holds fewer. The old block stays with the job, which
// releases every block at once.
int grow_ring(pxc_job_t& job, pxc_link_t& link, std::int64_t rows) {
    pxc_plane_buffer_t* buffer = link.buffer;
    if (buffer == nullptr || buffer->ring == 0 || buffer->rows >= rows) {
        return 0;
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
    buffer->allocation = block;
    buffer->line0 = static_cast<u8*>(block) + pxc_ring_margin;
    buffer->rows = static_cast<std::uint32_t>(rows);
    buffer->size = size;
    ring_resized(job, link);
    return 0;
}

// A run of the counting pass: a window that pulls its own rows pulls its producer as its converting run would and
// notes how far back its lowest row lies; any other stage notes the lines its inputs hold once its producers have
// supplied them.
void count_run(pxc_stage_t& stage) {
    if (stage.input_rows != nullptr) {
        pxc_link_t& in = *stage.inputs[0];
        std::int64_t low = 0, end = 0;
        stage.input_rows(stage, stage.current_destination_row, stage.current_destination_row + 1, low, end);
        while (in.needed_start_row + in.available < end && pxc_stage_pull(*in.producer, 1) == 0) {
        }
        in.most_live = std::max(in.most_live, in.needed_start_row + in.available - low);
        stage.current_destination_row += 1;
        return;
    }
    for (int i = 0; i < stage.input_count; ++i) {
        pxc_link_t& in = *stage.inputs[i];
        in.most_live = std::max(in.most_live, in.available);
    }
}

}  // namespace

int pxc_grow_rings_to_live_lines(pxc_job_t& job) {
    const std::size_t stages = job.stage_count();
    auto* runs = static_cast<pxc_stage_run_fn*>(job.allocate(stages * sizeof(pxc_stage_run_fn)));
    if (runs == nullptr) {
        return 1;
    }
    for (std::size_t s = 1; s < stages; ++s) {
        pxc_stage_t& stage = job.stage(s);
        pxc_stage_reset(stage);
        runs[s] = stage.run;
        stage.run = count_run;
        for (int i = 0; i < stage.input_count; ++i) {
            stage.inputs[i]->most_live = 0;
        }
    }
    pxc_run_band(job.run_record);
    int r = 0;
    for (std::size_t s = 1; s < stages; ++s) {
        pxc_stage_t& stage = job.stage(s);
        stage.run = runs[s];
        for (int i = 0; i < stage.input_count && r == 0; ++i) {
            r = grow_ring(job, *stage.inputs[i], stage.inputs[i]->most_live);
        }
    }
    for (std::size_t s = 1; s < stages; ++s) {
        pxc_stage_reset(job.stage(s));
    }
    return r;
}

int pxc_grow_input_rings(pxc_job_t& job, pxc_stage_t& stage, const pxc_format_desc_t& input, const int* planes) {
    for (int i = 0; i < stage.input_count && i < pxc_stage_planes; ++i) {
        pxc_link_t* in = stage.inputs[i];
        if (in == nullptr || in->buffer == nullptr || in->buffer->ring == 0) {
            continue;
        }
        // A window over a ring needs as many lines in it as it reads at once.
        const std::int32_t lines = std::max(in->needed, stage.lines_needed);
        if (static_cast<std::int64_t>(in->buffer->rows) >= lines) {
            continue;
        }
        pxc_plane_buffer_t grown{};
        const int plane = planes != nullptr ? planes[i] : i;
        if (pxc_alloc_ring(job, grown, input, plane, static_cast<std::uint32_t>(lines)) != 0) {
            return 1;
        }
        *in->buffer = grown;
        ring_resized(job, *in);
    }
    return 0;
}

int pxc_grow_shared_rings(pxc_job_t& job, pxc_stage_t& stage, std::int32_t lines) {
    if (stage.output_count >= 2 && lines > 0) {
        const std::int64_t rows = (std::int64_t{lines} + 1) & ~std::int64_t{1};
        for (int i = 0; i < stage.output_count && i < pxc_stage_planes; ++i) {
            if (stage.outputs[i] != nullptr && grow_ring(job, *stage.outputs[i], rows) != 0) {
                return 1;
            }
        }
    }
    // The lines the stage's schedule consumes in `lines` runs from its first entry.
    std::int64_t consumed = 0;
    std::int32_t position = 0;
    for (std::int32_t run = 0; run < lines && stage.schedule != nullptr; ++run) {
        consumed += stage.schedule[position].lines_consumed;
        position = stage.schedule[position].next;
    }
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
