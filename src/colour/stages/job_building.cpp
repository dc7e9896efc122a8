// Job building: plane buffers, rings, stages, the sink and the band edges.
#include "colour/stages/job_building.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "colour/plan/work_image.h"
#include "colour/stages/builders.h"
#include "colour/stages/picture.h"
#include "colour/stages/ring_growth.h"

namespace quorvane::colour {
namespace {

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

// The rows of plane i of a format that the band's full-height rows [first, last) cover. Bands start on multiples of
// 8 rows, so a plane with half the rows starts its band on a whole line of its own.
struct plane_band {
    std::uint32_t first, last;
};
plane_band band_of_plane(const pxc_format_desc_t& format, int i, const pxc_job_frames& frames) {
    const std::uint32_t v = std::max<std::uint32_t>(format.sampling[i].vertical, 1);
    return {frames.first / v, (frames.last + v - 1) / v};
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

pxc_stage_refusal pxc_route_stage_refusal(const pxc_route_t& plan, const pxc_settings_t& settings) {
    if (plan.steps.empty()) {
        return {stage_refusal_reason::no_steps, 0};
    }
    std::uint32_t written = 0;  // planes some step writes
    for (std::size_t i = 0; i < plan.steps.size(); ++i) {
        const route_step& step = plan.steps[i];
        if (pxc_pair_frame_step(step, settings) || pxc_xyz_frame_step(step, settings) ||
            pxc_primaries_frame_step(step) || pxc_hdr_frame_step(step) || pxc_v210_frame_step(step, settings) ||
            pxc_two_plane_frame_step(step) || pxc_two_plane_chroma_step(step)) {
            written |= (1u << step.out.plane_count) - 1;
        } else if (pxc_range_frame_step(step) || pxc_resample_frame_step(step) || pxc_deinterlace_frame_step(step)) {
            written |= 1u << step.plane;
        } else if (pxc_picture_frame_step(step)) {
            written |= step.plane < 0 ? (1u << step.out.plane_count) - 1 : 1u << step.plane;
        } else {
            return {stage_refusal_reason::no_stage_builder, i};
        }
    }
    // Every destination plane comes from a stage, or is a plane of the source that can be copied.
    const pxc_format_desc_t& destination = plan.steps.back().out;
    for (int q = 0; q < static_cast<int>(destination.plane_count) && q < pxc_stage_planes; ++q) {
        if (((written >> q) & 1u) == 0 && !pxc_copyable_plane_at_its_rate(destination, q)) {
            return {stage_refusal_reason::plane_neither_written_nor_copied, static_cast<std::size_t>(q)};
        }
    }
    return {};
}

bool pxc_route_runs_on_stages(const pxc_route_t& plan, const pxc_settings_t& settings) {
    return pxc_route_stage_refusal(plan, settings).reason == stage_refusal_reason::none;
}

int pxc_alloc_ring(pxc_job_t& job, pxc_plane_buffer_t& buffer, const pxc_format_desc_t& format, int plane,
                   std::uint32_t rows) {
    const std::uint32_t width = plane_width(format, plane, format.plane_width[plane]);
    const std::int64_t stride =
        (line_bytes(format, plane, format.plane_width[plane]) + 2 * pxc_ring_margin + ring_alignment - 1) &
        ~(ring_alignment - 1);
    if (stride > std::numeric_limits<std::int32_t>::max() || rows == 0) {
        return 1;
    }
    const auto size = static_cast<std::size_t>(stride) * rows;
    void* block = job.allocate(size);
    if (block == nullptr) {
        return 1;
    }
    buffer = {static_cast<u8*>(block) + pxc_ring_margin, block, width, rows,
              static_cast<std::int32_t>(stride),         size,  1};
    return 0;
}

int pxc_build_plane_buffers(pxc_job_t& job, const pxc_route_t& plan, const pxc_job_frames& frames, pxc_link_t** inputs,
                            pxc_link_t** outputs) {
    const std::size_t steps = plan.steps.size();
    if (steps == 0) {
        return 0;
    }
    // Per plane, the link that the next step reading the plane takes.
    pxc_link_t* current[pxc_stage_planes] = {};
    for (std::size_t k = 0; k < steps; ++k) {
        const route_step& step = plan.steps[k];
        pxc_link_t** in = inputs + k * pxc_stage_planes;
        pxc_link_t** out = outputs + k * pxc_stage_planes;
        if (pxc_chroma_shift_joined(plan, k)) {
            continue;  // the join reads this plane of the source and shifts it itself
        }
        const bool pair = step.kind == step_kind::format_pair || step.plane < 0;  // every plane
        const int first = pair ? 0 : step.plane;
        const int sources = pair ? static_cast<int>(std::min<std::uint32_t>(step.in.plane_count, pxc_stage_planes)) : 1;
        const int destinations =
            pair ? static_cast<int>(std::min<std::uint32_t>(step.out.plane_count, pxc_stage_planes)) : 1;
        // A two-plane step keeps a luma plane that an earlier step made as it is: that step writes it straight
        // into the link this one would have copied it to, one pass fewer over the largest plane.
        pxc_link_t* luma_through = nullptr;
        if (current[0] != nullptr && current[0]->buffer != job.source_planes[0] &&
            (pxc_two_plane_frame_step(step) || pxc_two_plane_chroma_step(step))) {
            luma_through = current[0];
        }
        for (int i = luma_through != nullptr ? 1 : 0; i < sources; ++i) {
            const int q = first + i;
            if (current[q] == nullptr) {
                current[q] = frame_link(job, frames.source[q], frames.source_stride[q],
                                        plane_width(step.in, q, step.in.plane_width[q]),
                                        slot_height(step.in, q, frames.source_rows));
                if (current[q] == nullptr) {
                    return 1;
                }
                job.source_planes[q] = current[q]->buffer;
            }
            in[i] = current[q];
        }
        if (pair) {
            std::fill(std::begin(current), std::end(current), nullptr);
        }
        current[0] = luma_through != nullptr ? luma_through : current[0];
        for (int i = luma_through != nullptr ? 1 : 0; i < destinations; ++i) {
            const int q = first + i;
            pxc_plane_buffer_t* buffer = job.add_buffer();
            out[i] = job.add_link();
            if (buffer == nullptr || out[i] == nullptr) {
                return 1;
            }
            *buffer = {nullptr, nullptr, plane_width(step.out, q, step.out.plane_width[q]), 0, 0, 0, 0};
            out[i]->buffer = buffer;
            current[q] = out[i];
        }
    }
    // The last link of each destination plane is that plane of the destination frame; the others get rings of
    // one line: each stage makes the line its consumer reads next, one row at a time.
    const pxc_format_desc_t& destination = plan.steps.back().out;
    for (int q = 0; q < static_cast<int>(destination.plane_count) && q < pxc_stage_planes; ++q) {
        pxc_link_t* last = current[q];
        if (last == nullptr) {
            continue;  // a plane no step writes: job building copies it
        }
        const plane_band band = band_of_plane(destination, q, frames);
        *last->buffer = {frames.destination[q],
                         nullptr,
                         last->buffer->width,
                         band.last - band.first,
                         frames.destination_stride[q],
                         0,
                         0};
        job.destination_planes[q] = last->buffer;
        last->start_row = last->needed_start_row = band.first;
        last->end_row = band.last;
        last->start_set = last->end_set = true;
    }
    for (std::size_t k = 0; k < steps; ++k) {
        const route_step& step = plan.steps[k];
        const int first = step.kind == step_kind::format_pair || step.plane < 0 ? 0 : step.plane;
        for (int i = 0; i < pxc_stage_planes; ++i) {
            pxc_link_t* out = outputs[k * pxc_stage_planes + static_cast<std::size_t>(i)];
            const pxc_plane_buffer_t* const* frame_planes = job.destination_planes;
            if (out != nullptr &&
                std::find(frame_planes, frame_planes + pxc_stage_planes, out->buffer) ==
                    frame_planes + pxc_stage_planes &&
                pxc_alloc_ring(job, *out->buffer, step.out, first + i, 1) != 0) {
                return 1;
            }
        }
    }
    return 0;
}

namespace {

// Whether `upstream` feeds `stage`, directly or through other stages.
bool feeds(const pxc_stage_t* upstream, const pxc_stage_t& stage) {
    for (int i = 0; i < stage.input_count; ++i) {
        const pxc_stage_t* p = stage.inputs[i]->producer;
        if (p != nullptr && (p == upstream || feeds(upstream, *p))) {
            return true;
        }
    }
    return false;
}

// The stages the sink pulls: the last stage of each destination plane, each once, but none that another of them
// already pulls. A pull makes one line of every plane downstream of it; the sink pulls the last stage of a plane
// with fewer rows than luma once in as many of its steps. A stage pulled through another's windows finishes the
// band's rows of its own frame planes after the sink's steps.
int connect_sink(pxc_job_t& job, const pxc_route_t& plan) {
    pxc_stage_t& sink = job.sink();
    const pxc_format_desc_t& destination = plan.steps.back().out;
    pxc_stage_t* last[pxc_stage_planes] = {};
    const int planes = static_cast<int>(std::min<std::uint32_t>(destination.plane_count, pxc_stage_planes));
    for (std::size_t k = 1; k < job.stage_count(); ++k) {
        for (const pxc_link_t* out : job.stage(k).outputs) {
            for (int q = 0; q < planes; ++q) {
                if (out != nullptr && out->buffer == job.destination_planes[q]) {
                    last[q] = out->producer;
                }
            }
        }
    }
    std::uint32_t factors[pxc_stage_planes] = {};
    for (int q = 0; q < planes; ++q) {
        if (last[q] == nullptr) {
            continue;
        }
        bool pulled = false, through_windows = false;
        for (int r = 0; r < planes && !pulled; ++r) {
            through_windows = r != q && last[r] != nullptr && feeds(last[q], *last[r]);
            pulled = through_windows || (r < q && last[r] == last[q]);
        }
        pxc_job_run_t& run = job.run_record;
        if (through_windows &&
            std::find(run.finish, run.finish + run.finish_count, last[q]) == run.finish + run.finish_count) {
            run.finish[run.finish_count++] = last[q];
        }
        if (pulled) {
            continue;
        }
        pxc_link_t* to_sink = job.add_link();
        if (to_sink == nullptr) {
            return 1;
        }
        to_sink->producer = last[q];
        last[q]->consumers[last[q]->consumer_count++] = &sink;
        factors[sink.input_count] = std::max<std::uint32_t>(destination.sampling[q].vertical, 1);
        sink.inputs[sink.input_count++] = to_sink;
    }
    pxc_build_pull_schedule(job.run_record, factors);
    return 0;
}

// Connects a stage to its input and output links.
void attach(pxc_stage_t& stage, int i, pxc_link_t* in, pxc_link_t* out) {
    if (in != nullptr) {
        stage.inputs[i] = in;
        stage.source_buffers[i] = in->buffer;
        stage.source_strides[i] = in->buffer->stride;
        if (in->producer != nullptr) {
            in->producer->consumers[in->producer->consumer_count++] = &stage;
        }
    }
    if (out != nullptr) {
        out->producer = &stage;
        stage.outputs[i] = out;
        stage.destination_buffers[i] = out->buffer;
        stage.destination_strides[i] = out->buffer->stride;
        stage.destination_ring_rows[i] = out->buffer->ring != 0 ? out->buffer->rows : 0;
    }
}

// A line of each output's stride where the lines a consumer does not need are written.
int allocate_scratch_lines(pxc_job_t& job, pxc_stage_t& stage) {
    for (int i = 0; i < stage.output_count; ++i) {
        const auto stride = static_cast<std::size_t>(std::abs(static_cast<std::int64_t>(stage.destination_strides[i])));
        stage.scratch_lines[i] = static_cast<u8*>(job.allocate(std::max<std::size_t>(stride, 1)));
        if (stage.scratch_lines[i] == nullptr) {
            return 1;
        }
    }
    return 0;
}

// A copy stage for every destination plane that no step writes, from the same plane of the source frame.
int copy_unwritten_planes(pxc_job_t& job, const pxc_format_desc_t& format, const pxc_job_frames& frames) {
    for (int q = 0; q < static_cast<int>(format.plane_count) && q < pxc_stage_planes; ++q) {
        if (job.destination_planes[q] != nullptr) {
            continue;
        }
        const std::uint32_t width = plane_width(format, q, format.plane_width[q]);
        const plane_band band = band_of_plane(format, q, frames);
        pxc_stage_t* stage = job.add_stage();
        pxc_link_t* in = frame_link(job, frames.source[q], frames.source_stride[q], width,
                                    slot_height(format, q, frames.source_rows));
        pxc_link_t* out =
            frame_link(job, frames.destination[q], frames.destination_stride[q], width, band.last - band.first);
        if (stage == nullptr || in == nullptr || out == nullptr) {
            return 1;
        }
        job.source_planes[q] = in->buffer;
        job.destination_planes[q] = out->buffer;
        out->start_row = out->needed_start_row = band.first;
        out->end_row = band.last;
        out->start_set = out->end_set = true;
        stage->kind = static_cast<std::int32_t>(step_kind::copy);
        stage->job_index = job.run_record.job_index;
        stage->plane = q;
        attach(*stage, 0, in, out);
        if (pxc_build_copy_stage(*stage, job, width * format.storage[q].bytes) != 0 ||
            allocate_scratch_lines(job, *stage) != 0) {
            return 1;
        }
    }
    return 0;
}

// A two-plane step as a copy stage for luma and a stage for the chroma planes, each pulled at its plane's rate; no
// copy stage where an earlier step writes the luma plane itself (`in[0]` null). `in` and `out` are the step's links
// by plane.
int build_two_rate_stages(pxc_job_t& job, const route_step& step, pxc_link_t* const* in, pxc_link_t* const* out,
                          const pxc_joined_shift& shift) {
    if (in[0] != nullptr) {
        pxc_stage_t* luma = job.add_stage();
        if (luma == nullptr) {
            return 1;
        }
        luma->kind = static_cast<std::int32_t>(step_kind::copy);
        luma->job_index = job.run_record.job_index;
        attach(*luma, 0, in[0], out[0]);
        const int luma_plane[1] = {0};
        const std::uint32_t luma_bytes = plane_width(step.in, 0, step.in.plane_width[0]) * step.in.storage[0].bytes;
        if (pxc_build_copy_stage(*luma, job, luma_bytes) != 0 ||
            pxc_grow_input_rings(job, *luma, step.in, luma_plane) != 0 || allocate_scratch_lines(job, *luma) != 0) {
            return 1;
        }
    }
    pxc_stage_t* chroma = job.add_stage();
    if (chroma == nullptr) {
        return 1;
    }
    chroma->kind = static_cast<std::int32_t>(step.kind);
    chroma->job_index = job.run_record.job_index;
    for (int i = 1; i < pxc_stage_planes; ++i) {
        attach(*chroma, i - 1, in[i], out[i]);
    }
    const int chroma_planes[pxc_stage_planes - 1] = {1, 2, 3};
    return pxc_build_two_plane_chroma_stage(*chroma, job, step, shift) != 0 ||
                   pxc_grow_input_rings(job, *chroma, step.in, chroma_planes) != 0 ||
                   allocate_scratch_lines(job, *chroma) != 0
               ? 1
               : 0;
}

// Whether the planes of an overlay step run at more than one vertical rate (4:2:0 chroma), so that each plane
// needs a stage of its own.
bool overlay_at_several_rates(const route_step& step) {
    return step.kind == step_kind::overlay && step.plane < 0 &&
           std::any_of(step.in.sampling, step.in.sampling + step.in.plane_count,
                       [&](const sampling_factors& f) { return f.vertical != step.in.sampling[0].vertical; });
}

// An overlay stage for each plane, pulled at the plane's rate. `in` and `out` are the step's links by plane.
int build_overlay_stage_per_plane(pxc_job_t& job, const route_step& step, const pxc_settings_t& settings,
                                  pxc_link_t* const* in, pxc_link_t* const* out) {
    for (int k = 0; k < static_cast<int>(step.in.plane_count); ++k) {
        pxc_stage_t* stage = job.add_stage();
        if (stage == nullptr) {
            return 1;
        }
        stage->kind = static_cast<std::int32_t>(step.kind);
        stage->job_index = job.run_record.job_index;
        attach(*stage, 0, in[k], out[k]);
        const int plane[1] = {k};
        if (pxc_build_overlay_stage(*stage, job, step, settings, k, 1) != 0 ||
            pxc_grow_input_rings(job, *stage, step.in, plane) != 0 || allocate_scratch_lines(job, *stage) != 0) {
            return 1;
        }
        stage->plane = k;
    }
    return 0;
}

using single_stage_builder = int (*)(pxc_stage_t&, pxc_job_t&, const pxc_single_stage_request&);

// A route of 4:2:0 planes into one destination plane as the one stage `build` makes. 0; 1 out of memory; -1 when
// the stage does not serve the route after all, with the job's records released.
int build_single_stage_job(pxc_job_t& job, const pxc_job_request& request, const pxc_job_frames& frames,
                           single_stage_builder build) {
    const pxc_route_t& plan = *request.plan;
    const pxc_format_desc_t& source = plan.steps.front().in;
    const pxc_format_desc_t& destination = plan.steps.back().out;
    // Links: three source planes, the destination plane and the sink's; a buffer for each but the sink's.
    if (!job.reserve(1, 5, 4)) {
        return 1;
    }
    // YV12's three planes, or NV12's luma and plane of pairs.
    const int source_planes = source.plane_count == 2 ? 2 : 3;
    pxc_link_t* planes[3] = {};
    for (int q = 0; q < source_planes; ++q) {
        planes[q] =
            frame_link(job, frames.source[q], frames.source_stride[q], plane_width(source, q, source.plane_width[q]),
                       slot_height(source, q, frames.source_rows));
        if (planes[q] == nullptr) {
            return 1;
        }
        job.source_planes[q] = planes[q]->buffer;
    }
    const plane_band band = band_of_plane(destination, 0, frames);
    pxc_link_t* out = frame_link(job, frames.destination[0], frames.destination_stride[0],
                                 plane_width(destination, 0, destination.plane_width[0]), band.last - band.first);
    pxc_stage_t* stage = job.add_stage();
    if (out == nullptr || stage == nullptr) {
        return 1;
    }
    job.destination_planes[0] = out->buffer;
    out->start_row = out->needed_start_row = band.first;
    out->end_row = band.last;
    out->start_set = out->end_set = true;
    stage->kind = static_cast<std::int32_t>(step_kind::format_pair);
    stage->job_index = job.run_record.job_index;
    attach(*stage, 0, planes[0], out);
    const pxc_single_stage_request single{&plan,
                                          request.resampling,
                                          request.source_colour,
                                          request.destination_colour,
                                          planes[1]->buffer,
                                          planes[2] != nullptr ? planes[2]->buffer : nullptr,
                                          request.settings_flags};
    if (const int built = build(*stage, job, single); built != 0) {
        return built;
    }
    pxc_stage_t& sink = job.sink();
    sink.kind = pxc_sink_kind;
    sink.job_index = job.run_record.job_index;
    job.run_record.sink = &sink;
    if (allocate_scratch_lines(job, *stage) != 0 || connect_sink(job, plan) != 0) {
        return 1;
    }
    pxc_set_band_edges(job);
    job.run_record.steps = std::int64_t{frames.last} - frames.first;
    job.run_record.band_start = frames.first;
    pxc_mark_independent_stages(job);
    return 0;
}

}  // namespace

int pxc_build_job(pxc_job_t& job, const pxc_job_request& request, const pxc_job_frames& frames) {
    const pxc_route_t& plan = *request.plan;
    if (request.resampling != nullptr) {
        single_stage_builder build = nullptr;
        if (pxc_vertical_pack422_route(plan, request.settings_flags)) {
            build = pxc_build_vertical_pack422_stage;
        } else if (pxc_rgb_from_420_route(plan, request.settings_flags)) {
            build = pxc_build_rgb_from_420_stage;
        }
        if (const int built = build != nullptr ? build_single_stage_job(job, request, frames, build) : -1; built >= 0) {
            return built;
        }
    }
    const std::size_t steps = plan.steps.size();
    // Links: every step's outputs, the source planes and the sink's, and two per plane copied; a buffer for each
    // but the sink's.
    std::size_t links = pxc_stage_planes * 4;
    std::size_t stages = steps + pxc_stage_planes;
    for (const route_step& step : plan.steps) {
        links += step.kind == step_kind::format_pair || step.plane < 0
                     ? std::min<std::uint32_t>(step.out.plane_count, pxc_stage_planes)
                     : 1;
        stages += pxc_two_plane_chroma_step(step) ? 1 : 0;
        stages += overlay_at_several_rates(step) ? step.in.plane_count - 1 : 0;
    }
    if (steps == 0 || !job.reserve(stages, links, links)) {
        return 1;
    }
    // Per step and plane slot, the step's input and output links.
    const std::size_t table = steps * pxc_stage_planes;
    auto** inputs = static_cast<pxc_link_t**>(job.allocate(table * sizeof(void*)));
    auto** outputs = static_cast<pxc_link_t**>(job.allocate(table * sizeof(void*)));
    if (inputs == nullptr || outputs == nullptr || pxc_build_plane_buffers(job, plan, frames, inputs, outputs) != 0) {
        return 1;
    }
    pxc_stage_t& sink = job.sink();
    sink.kind = pxc_sink_kind;
    sink.job_index = job.run_record.job_index;
    for (std::size_t k = 0; k < steps; ++k) {
        const route_step& step = plan.steps[k];
        const pxc_link_t* const* step_inputs = inputs + k * pxc_stage_planes;
        if (pxc_chroma_shift_joined(plan, k)) {
            continue;
        }
        const pxc_joined_shift shift = pxc_joined_chroma_shift(plan, k);
        if (pxc_two_plane_chroma_step(step) || (pxc_two_plane_frame_step(step) && step_inputs[0] == nullptr)) {
            if (build_two_rate_stages(job, step, inputs + k * pxc_stage_planes, outputs + k * pxc_stage_planes,
                                      shift) != 0) {
                return 1;
            }
            continue;
        }
        if (overlay_at_several_rates(step)) {
            const pxc_settings_t unset{};
            if (build_overlay_stage_per_plane(job, step, request.settings != nullptr ? *request.settings : unset,
                                              inputs + k * pxc_stage_planes, outputs + k * pxc_stage_planes) != 0) {
                return 1;
            }
            continue;
        }
        pxc_stage_t* stage = job.add_stage();
        if (stage == nullptr) {
            return 1;
        }
        stage->kind = static_cast<std::int32_t>(step.kind);
        stage->job_index = job.run_record.job_index;
        for (int i = 0; i < pxc_stage_planes; ++i) {
            attach(*stage, i, inputs[k * pxc_stage_planes + static_cast<std::size_t>(i)],
                   outputs[k * pxc_stage_planes + static_cast<std::size_t>(i)]);
        }
        int built = 0;
        const pxc_colour_desc_t* step_source = step.after_hdr ? request.destination_colour : request.source_colour;
        const pxc_pair_step_t pair{&step, step_source, request.destination_colour, request.settings_flags};
        if (pxc_two_plane_frame_step(step)) {
            built = pxc_build_two_plane_stage(*stage, job, step, shift);
        } else if (step.kind == step_kind::format_pair &&
                   (step.in.model == colour_model::xyz || step.out.model == colour_model::xyz)) {
            built = request.buffers == nullptr || request.settings == nullptr
                        ? 1
                        : pxc_build_xyz_stage(*stage, job, pair,
                                              {&request.buffers->xyz, &request.buffers->xyz_decode, request.settings});
        } else if (step.kind == step_kind::format_pair) {
            built = pxc_build_pair_stage(*stage, job, pair);
            if (step.out.format == pxc_format_id::v210) {
                pxc_pad_v210_lines(*stage);
            }
        } else if (step.kind == step_kind::primaries) {
            built = pxc_build_primaries_stage(*stage, job, step, *step_source, *request.destination_colour,
                                              request.settings_flags);
        } else if (step.kind == step_kind::hdr) {
            built = request.buffers == nullptr
                        ? 1
                        : pxc_build_hdr_stage(*stage, job, step, request.buffers->transfer, *request.source_colour,
                                              *request.destination_colour, request.settings_flags);
        } else if (pxc_range_frame_step(step)) {
            built = pxc_build_range_stage(*stage, job, step, request.settings_flags);
        } else if (pxc_picture_frame_step(step)) {
            const pxc_settings_t unset{};
            built = pxc_build_picture_stage(*stage, job, step, request.settings != nullptr ? *request.settings : unset);
        } else if (request.resampling == nullptr) {
            built = 1;
        } else if (step.kind == step_kind::deinterlace) {
            built = pxc_build_deinterlace_stage(*stage, job, step, *request.resampling);
        } else {
            built = pxc_build_resample_stage(*stage, job, step, *request.resampling);
        }
        const int plane[1] = {step.plane};
        if (built != 0 || pxc_grow_input_rings(job, *stage, step.in, step.plane < 0 ? nullptr : plane) != 0) {
            return 1;
        }
        if (allocate_scratch_lines(job, *stage) != 0) {
            return 1;
        }
    }
    if (copy_unwritten_planes(job, plan.steps.back().out, frames) != 0) {
        return 1;
    }
    // The producers of rings that grew write as many lines before they wrap.
    for (std::size_t s = 1; s < job.stage_count(); ++s) {
        pxc_stage_t& stage = job.stage(s);
        for (int i = 0; i < pxc_stage_planes; ++i) {
            if (stage.outputs[i] != nullptr && stage.outputs[i]->buffer->ring != 0) {
                stage.destination_ring_rows[i] = stage.outputs[i]->buffer->rows;
            }
        }
    }
    job.run_record.sink = &sink;
    if (connect_sink(job, plan) != 0) {
        return 1;
    }
    pxc_set_band_edges(job);
    job.run_record.steps = std::int64_t{frames.last} - frames.first;
    job.run_record.band_start = frames.first;
    if (pxc_grow_shared_rings(job, sink, 0) != 0 || pxc_grow_rings_to_live_lines(job) != 0) {
        return 1;
    }
    pxc_mark_independent_stages(job);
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
