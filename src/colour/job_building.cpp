// Job building: plane buffers, rings, stages, the sink and the band edges.
#include "colour/job_building.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace quorvane::colour {
namespace {

constexpr std::int64_t ring_margin = 64;  // bytes before and after the pixels of every ring line
constexpr std::int64_t ring_alignment = 32;

// Pixels of plane i of a format in a line of `width` pixels of the full grid.
std::uint32_t plane_width(const pxc_format_desc_t& format, int i, std::uint32_t width) {
    const std::uint32_t h = std::max<std::uint32_t>(format.sampling[i].horizontal, 1);
    return (width + h - 1) / h;
}

// Bytes of a line of plane i: whole storage runs, then rounded up by the plane's stride alignment.
std::int64_t line_bytes(const pxc_format_desc_t& format, int i, std::uint32_t width) {
    const std::uint32_t pixels = std::max<std::uint32_t>(format.storage[i].pixels, 1);
    const std::int64_t mask = format.stride_alignment_mask[i];
    const std::int64_t bytes =
        (std::int64_t{plane_width(format, i, width)} * format.storage[i].bytes + pixels - 1) / pixels;
    return (bytes + mask) & ~mask;
}

// A plane buffer over a frame's plane and the link that carries it.
pxc_link_t* frame_link(pxc_job_t& job, const u8* line0, std::int32_t stride, std::uint32_t width, std::uint32_t rows) {
    pxc_plane_buffer_t* buffer = job.add_buffer();
    pxc_link_t* link = job.add_link();
    if (buffer == nullptr || link == nullptr) {
        return nullptr;
    }
    *buffer = {const_cast<u8*>(line0), nullptr, width, rows, stride, 0, 0};
    link->buffer = buffer;
    return link;
}

}  // namespace

bool pxc_route_runs_on_stages(const route& plan, const pxc_settings_t& settings) {
    if (plan.steps.empty()) {
        return false;
    }
    for (const route_step& step : plan.steps) {
        if (!pxc_pair_frame_step(step, settings)) {
            return false;
        }
    }
    return true;
}

int pxc_alloc_ring(pxc_job_t& job, pxc_plane_buffer_t& buffer, const pxc_format_desc_t& format, int plane,
                   std::uint32_t rows) {
    const std::uint32_t width = plane_width(format, plane, format.plane_width[plane]);
    const std::int64_t stride =
        (line_bytes(format, plane, format.plane_width[plane]) + 2 * ring_margin + ring_alignment - 1) &
        ~(ring_alignment - 1);
    if (stride > std::numeric_limits<std::int32_t>::max() || rows == 0) {
        return 1;
    }
    const auto size = static_cast<std::size_t>(stride) * rows;
    void* block = job.allocate(size);
    if (block == nullptr) {
        return 1;
    }
    buffer = {static_cast<u8*>(block) + ring_margin, block, width, rows, static_cast<std::int32_t>(stride), size, 1};
    return 0;
}

int pxc_build_plane_buffers(pxc_job_t& job, const route& plan, const pxc_job_frames& frames, pxc_link_t** inputs,
                            pxc_link_t** outputs) {
    const std::size_t steps = plan.steps.size();
    for (std::size_t k = 0; k < steps; ++k) {
        const route_step& step = plan.steps[k];
        pxc_link_t** in = inputs + k * pxc_stage_planes;
        pxc_link_t** out = outputs + k * pxc_stage_planes;
        const int sources = static_cast<int>(std::min<std::uint32_t>(step.in.plane_count, pxc_stage_planes));
        const int destinations = static_cast<int>(std::min<std::uint32_t>(step.out.plane_count, pxc_stage_planes));
        for (int i = 0; i < sources; ++i) {
            if (k > 0) {
                in[i] = outputs[(k - 1) * pxc_stage_planes + i];
            } else {
                in[i] = frame_link(job, frames.source[i], frames.source_stride[i],
                                   plane_width(step.in, i, step.in.plane_width[i]), frames.source_rows);
                job.source_planes[i] = in[i] != nullptr ? in[i]->buffer : nullptr;
            }
            if (in[i] == nullptr) {
                return 1;
            }
        }
        for (int i = 0; i < destinations; ++i) {
            if (k + 1 == steps) {
                out[i] = frame_link(job, frames.destination[i], frames.destination_stride[i],
                                    plane_width(step.out, i, step.out.plane_width[i]), frames.last - frames.first);
                if (out[i] == nullptr) {
                    return 1;
                }
                job.destination_planes[i] = out[i]->buffer;
                out[i]->start_row = out[i]->needed_start_row = frames.first;
                out[i]->end_row = frames.last;
                out[i]->start_set = out[i]->end_set = true;
                continue;
            }
            pxc_plane_buffer_t* buffer = job.add_buffer();
            out[i] = job.add_link();
            // One line: each stage makes the line its consumer reads next, one row at a time.
            if (buffer == nullptr || out[i] == nullptr || pxc_alloc_ring(job, *buffer, step.out, i, 1) != 0) {
                return 1;
            }
            out[i]->buffer = buffer;
        }
    }
    return 0;
}

int pxc_build_job(pxc_job_t& job, const pxc_job_request& request, const pxc_job_frames& frames) {
    const route& plan = *request.plan;
    const std::size_t steps = plan.steps.size();
    // Links: every step's outputs and the first step's inputs, and one to the sink; a buffer for each but that one.
    std::size_t links = 1;
    for (const route_step& step : plan.steps) {
        links += std::min<std::uint32_t>(step.out.plane_count, pxc_stage_planes);
    }
    links += steps > 0 ? std::min<std::uint32_t>(plan.steps.front().in.plane_count, pxc_stage_planes) : 0;
    if (steps == 0 || !job.reserve(steps, links, links - 1)) {
        return 1;
    }
    const std::size_t table = steps * pxc_stage_planes * sizeof(pxc_link_t*);
    auto** inputs = static_cast<pxc_link_t**>(job.allocate(table));
    auto** outputs = static_cast<pxc_link_t**>(job.allocate(table));
    if (inputs == nullptr || outputs == nullptr || pxc_build_plane_buffers(job, plan, frames, inputs, outputs) != 0) {
        return 1;
    }
    pxc_stage_t& sink = job.sink();
    sink.kind = pxc_sink_kind;
    pxc_stage_t* last = nullptr;
    for (std::size_t k = 0; k < steps; ++k) {
        const route_step& step = plan.steps[k];
        pxc_stage_t* stage = job.add_stage();
        if (stage == nullptr) {
            return 1;
        }
        stage->kind = static_cast<std::int32_t>(step.kind);
        stage->job_index = job.run_record.job_index;
        for (int i = 0; i < pxc_stage_planes; ++i) {
            pxc_link_t* in = inputs[k * pxc_stage_planes + static_cast<std::size_t>(i)];
            pxc_link_t* out = outputs[k * pxc_stage_planes + static_cast<std::size_t>(i)];
            if (in != nullptr) {
                stage->inputs[i] = in;
                stage->source_buffers[i] = in->buffer;
                stage->source_strides[i] = in->buffer->stride;
                if (in->producer != nullptr) {
                    in->producer->consumers[in->producer->consumer_count++] = stage;
                }
            }
            if (out != nullptr) {
                out->producer = stage;
                stage->outputs[i] = out;
                stage->destination_buffers[i] = out->buffer;
                stage->destination_strides[i] = out->buffer->stride;
                stage->destination_ring_rows[i] = out->buffer->ring != 0 ? out->buffer->rows : 0;
            }
        }
        const pxc_pair_step_t pair{&step, step.after_hdr ? request.destination_colour : request.source_colour,
                                   request.destination_colour, request.settings_flags};
        if (pxc_build_pair_stage(*stage, job, pair) != 0) {
            return 1;
        }
        for (int i = 0; i < stage->output_count; ++i) {
            const auto stride =
                static_cast<std::size_t>(std::abs(static_cast<std::int64_t>(stage->destination_strides[i])));
            stage->scratch_lines[i] = static_cast<u8*>(job.allocate(std::max<std::size_t>(stride, 1)));
            if (stage->scratch_lines[i] == nullptr) {
                return 1;
            }
        }
        last = stage;
    }
    pxc_link_t* to_sink = job.add_link();
    if (to_sink == nullptr) {
        return 1;
    }
    to_sink->producer = last;
    last->consumers[last->consumer_count++] = &sink;
    sink.inputs[sink.input_count++] = to_sink;
    sink.job_index = job.run_record.job_index;
    pxc_set_band_edges(job);
    job.run_record.sink = &sink;
    job.run_record.steps = std::int64_t{frames.last} - frames.first;
    job.run_record.band_start = frames.first;
    const std::uint32_t factors[pxc_stage_planes] = {1, 0, 0, 0};  // one stage makes every destination plane's line
    pxc_build_pull_schedule(job.run_record, factors);
    return 0;
}

void pxc_job_planes(pxc_job_t& job, const pxc_job_frames& frames) {
    for (int k = 0; k < pxc_stage_planes; ++k) {
        if (job.source_planes[k] != nullptr) {
            job.source_planes[k]->line0 = const_cast<u8*>(frames.source[k]);
        }
        if (job.destination_planes[k] != nullptr) {
            job.destination_planes[k]->line0 = frames.destination[k];
        }
    }
    for (std::size_t s = 1; s < job.stage_count(); ++s) {
        pxc_stage_reset(job.stage(s));
    }
}

}  // namespace quorvane::colour
