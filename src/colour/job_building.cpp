// Job building: plane buffers, rings, stages, the sink and the band edges.
#include "colour/job_building.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "colour/hdr_stage.h"
#include "colour/primaries_stage.h"
#include "colour/range_stage.h"
#include "colour/ring_growth.h"
#include "colour/route_execution.h"
#include "colour/xyz_stage.h"

namespace quorvane::colour {
namespace {

// The pointer to a ring line's first pixel lies this far into its allocation, and pxc_alloc_ring
// adds the margin twice to the stride, so the pixels of neighbouring lines stay at least 128 bytes
// apart.
constexpr std::int64_t ring_margin = 64;  // bytes before and after the pixels of every ring line
// Must stay a power of two, because pxc_alloc_ring rounds with a bit mask built from it. A stride
// that is a multiple of it gives the lines of one ring the same offset modulo 32.
constexpr std::int64_t ring_alignment = 32;

// Pixels of plane i of a format in a line of `width` pixels of the full grid.
std::uint32_t plane_width(const pxc_format_desc_t& format, int i, std::uint32_t width) {
    // A sampling factor of 0 counts as 1, which keeps the division below defined.
    const std::uint32_t h = std::max<std::uint32_t>(format.sampling[i].horizontal, 1);
    // Rounds up so that an odd width keeps its last chroma sample: 5 pixels at a factor of 2 give
    // (5 + 1) / 2 = 3.
    return (width + h - 1) / h;
}

// Bytes of a line of plane i: whole storage runs, then rounded up by the plane's stride alignment.
std::int64_t line_bytes(const pxc_format_desc_t& format, int i, std::uint32_t width) {
    const std::uint32_t pixels = std::max<std::uint32_t>(format.storage[i].pixels, 1);
    // The mask has to be one less than a power of two; 0 leaves the byte count as it is.
    const std::int64_t mask = format.stride_alignment_mask[i];
    // The product is formed in 64 bits, so a wide line cannot overflow it. With 2 bytes per pixel,
    // 5 pixels give 10 bytes, and a mask of 31 then raises that to 32.
    const std::int64_t bytes =
        (std::int64_t{plane_width(format, i, width)} * format.storage[i].bytes + pixels - 1) / pixels;
    return (bytes + mask) & ~mask;
}

// A plane buffer over a frame's plane and the link that carries it.
pxc_link_t* frame_link(pxc_job_t& job, const u8* line0, std::int32_t stride, std::uint32_t width, std::uint32_t rows) {
    // The buffer describes memory that belongs to the frame: it has no block of its own, and its
    // ring flag is 0. The const_cast is needed because sources and destinations share one buffer
    // type with a writable pointer.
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

// One step without a stage is enough to refuse the route. pxc_build_job relies on this kind of
// check, since it sends a step of an unlisted kind to the range builder.
bool pxc_route_runs_on_stages(const pxc_route_t& plan, const pxc_settings_t& settings) {
    if (plan.steps.empty()) {
        return false;
    }
    std::uint32_t written = 0;  // planes some step writes
    for (const route_step& step : plan.steps) {
        if (pxc_pair_frame_step(step, settings) || pxc_xyz_frame_step(step, settings) ||
            pxc_primaries_frame_step(step) || pxc_hdr_frame_step(step)) {
            // A step over the whole frame sets one bit per output plane: 3 planes give (1 << 3) -
            // 1 = 7.
            written |= (1u << step.out.plane_count) - 1;
        } else if (pxc_range_frame_step(step)) {
            // A range step handles a single plane, so three of them are needed to cover a
            // three-plane picture.
            written |= 1u << step.plane;
        } else {
            return false;
        }
    }
    // Every destination plane comes from a stage.
    const std::uint32_t destination_planes = (1u << plan.steps.back().out.plane_count) - 1;
    // Range steps on planes 0 and 1 alone give 3, which does not cover the 7 of a three-plane
    // destination, so the route is refused. pxc_build_plane_buffers would otherwise find no link
    // for plane 2 and fail.
    return (written & destination_planes) == destination_planes;
}

// Compares levels step by step and stops at the first step whose stage would run at a lower level
// than the row engine. An empty route passes.
bool pxc_route_keeps_speed_on_stages(const pxc_route_t& plan, const pxc_settings_t& settings) {
    // The row engine runs every line kernel at the widest level it has; its range kernel stands for them all.
    route_step wide_range{};
    // This step is made up for the query and is not part of the plan; it describes a remap between
    // samples of 2 bytes per pixel.
    wide_range.kind = step_kind::range_remap;
    wide_range.in.storage[0] = wide_range.out.storage[0] = {2, 1};
    const int rows = pxc_range_step_level(wide_range, settings.flags);
    for (const route_step& step : plan.steps) {
        // The row engine runs X'Y'Z' pixels portably and primaries and HDR lines through the same kernels as
        // their stages.
        if (step.kind == step_kind::primaries || step.kind == step_kind::hdr ||
            (step.kind == step_kind::format_pair &&
             (step.in.model == colour_model::xyz || step.out.model == colour_model::xyz))) {
            // These steps gain nothing from a comparison, as both ways of running them use
            // equivalent kernels.
            continue;
        }
        const int level = step.kind == step_kind::format_pair ? pxc_pair_step_level(step, settings.flags)
                                                              : pxc_range_step_level(step, settings.flags);
        if (level < rows) {
            return false;
        }
    }
    return true;
}

// Gives `buffer` a block of `rows` lines from the job. The buffer is assigned last, so a failure
// leaves it as it was.
int pxc_alloc_ring(pxc_job_t& job, pxc_plane_buffer_t& buffer, const pxc_format_desc_t& format, int plane,
                   std::uint32_t rows) {
    // Kept in pixels for the buffer record, while the stride below is worked out in bytes.
    const std::uint32_t width = plane_width(format, plane, format.plane_width[plane]);
    // Example: a line of 3840 bytes gives 3840 + 128 + 31 = 3999, and masking brings it to a
    // stride of 3968, a multiple of 32.
    const std::int64_t stride =
        (line_bytes(format, plane, format.plane_width[plane]) + 2 * ring_margin + ring_alignment - 1) &
        ~(ring_alignment - 1);
    // The buffer stores its stride in 32 bits, so a longer one is refused before the narrowing
    // cast below.
    if (stride > std::numeric_limits<std::int32_t>::max() || rows == 0) {
        return 1;
    }
    const auto size = static_cast<std::size_t>(stride) * rows;
    void* block = job.allocate(size);
    if (block == nullptr) {
        return 1;
    }
    // Keeps both the block's start and the first pixel, 64 bytes further on. The closing 1 marks
    // the buffer as a ring, which pxc_build_job reads when it fills in the ring rows.
    buffer = {static_cast<u8*>(block) + ring_margin, block, width, rows, static_cast<std::int32_t>(stride), size, 1};
    return 0;
}

// Follows each plane through the route in step order, then decides which buffers are frame memory
// and which are rings. Slots that a step does not use are not written here but are tested for null
// later, so both tables must arrive with null entries.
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
        const bool pair = step.plane < 0;  // a step over every plane: a format pair, primaries or HDR
        // Slot i of a step stands for plane first + i, so a step on plane 2 alone uses slot 0 for
        // plane 2.
        const int first = pair ? 0 : step.plane;
        const int sources = pair ? static_cast<int>(std::min<std::uint32_t>(step.in.plane_count, pxc_stage_planes)) : 1;
        const int destinations =
            pair ? static_cast<int>(std::min<std::uint32_t>(step.out.plane_count, pxc_stage_planes)) : 1;
        for (int i = 0; i < sources; ++i) {
            const int q = first + i;
            // No earlier step has left a link for this plane, so the step reads it from the source
            // frame.
            if (current[q] == nullptr) {
                current[q] = frame_link(job, frames.source[q], frames.source_stride[q],
                                        plane_width(step.in, q, step.in.plane_width[q]), frames.source_rows);
                if (current[q] == nullptr) {
                    return 1;
                }
                // Remembered so that pxc_job_planes can point the same buffer at another frame.
                job.source_planes[q] = current[q]->buffer;
            }
            in[i] = current[q];
        }
        // Planes from before a whole-frame step must not survive it. Going from three planes to
        // two, plane 2 would otherwise still carry a link to the old data.
        if (pair) {
            std::fill(std::begin(current), std::end(current), nullptr);
        }
        // The output buffers start with a width but no memory, because whether one is a
        // destination plane or a ring is known only after the last step.
        for (int i = 0; i < destinations; ++i) {
            const int q = first + i;
            pxc_plane_buffer_t* buffer = job.add_buffer();
            out[i] = job.add_link();
            if (buffer == nullptr || out[i] == nullptr) {
                return 1;
            }
            *buffer = {nullptr, nullptr, plane_width(step.out, q, step.out.plane_width[q]), 0, 0, 0, 0};
            out[i]->buffer = buffer;
            // A later step on this plane now reads this output, and after the last step the entry
            // names the plane's final link.
            current[q] = out[i];
        }
    }
    // The last link of each destination plane is that plane of the destination frame; the others get rings of
    // one line: each stage makes the line its consumer reads next, one row at a time.
    const pxc_format_desc_t& destination = plan.steps.back().out;
    for (int q = 0; q < static_cast<int>(destination.plane_count) && q < pxc_stage_planes; ++q) {
        pxc_link_t* last = current[q];
        // No step wrote this destination plane, so the job cannot be built.
        if (last == nullptr) {
            return 1;
        }
        *last->buffer = {frames.destination[q],
                         nullptr,
                         last->buffer->width,
                         frames.last - frames.first,
                         frames.destination_stride[q],
                         0,
                         0};
        job.destination_planes[q] = last->buffer;
        // The final link's rows are fixed to the band from `first` up to but not including `last`,
        // and marked as set.
        last->start_row = last->needed_start_row = frames.first;
        last->end_row = frames.last;
        last->start_set = last->end_set = true;
    }
    // Has to follow the loop above, because an output counts as intermediate when its buffer is
    // missing from job.destination_planes. The allocation stands last in the condition, so frame
    // planes do not reach it.
    for (std::size_t k = 0; k < steps; ++k) {
        const route_step& step = plan.steps[k];
        const int first = step.plane < 0 ? 0 : step.plane;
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
    // Walks upwards through the producers. A link without a producer is a source plane and ends
    // that branch; the recursion terminates because a step takes its inputs from earlier steps or
    // the source frame.
    for (int i = 0; i < stage.input_count; ++i) {
        const pxc_stage_t* p = stage.inputs[i]->producer;
        if (p != nullptr && (p == upstream || feeds(upstream, *p))) {
            return true;
        }
    }
    return false;
}

// The stages the sink pulls: the last stage of each destination plane, each once, but none that another of them
// already pulls. Every plane has the full height, so a pull makes one line of every plane downstream of it.
int connect_sink(pxc_job_t& job, const pxc_route_t& plan, const pxc_link_t* const* outputs) {
    // Needs the producers and inputs that pxc_build_job's stage loop has filled in.
    pxc_stage_t& sink = job.sink();
    const pxc_format_desc_t& destination = plan.steps.back().out;
    pxc_stage_t* last[pxc_stage_planes] = {};
    const int planes = static_cast<int>(std::min<std::uint32_t>(destination.plane_count, pxc_stage_planes));
    for (std::size_t k = 0; k < plan.steps.size(); ++k) {
        for (int i = 0; i < pxc_stage_planes; ++i) {
            const pxc_link_t* out = outputs[k * pxc_stage_planes + static_cast<std::size_t>(i)];
            for (int q = 0; q < planes; ++q) {
                if (out != nullptr && out->buffer == job.destination_planes[q]) {
                    // Matching by buffer finds the stage that writes plane q of the destination,
                    // wherever in the route it stands.
                    last[q] = out->producer;
                }
            }
        }
    }
    std::uint32_t factors[pxc_stage_planes] = {};
    for (int q = 0; q < planes; ++q) {
        // A plane without a stage counts as pulled, which also protects the dereference of last[q]
        // below.
        bool pulled = last[q] == nullptr;
        for (int r = 0; r < planes && !pulled; ++r) {
            // Example: a format pair writes three planes and a range step then remaps plane 0. The
            // pair feeds the range stage, so the sink pulls the range stage alone. If the pair is
            // the last stage of all three planes, r < q keeps it for plane 0 and drops it for
            // planes 1 and 2.
            pulled = r != q && last[r] != nullptr && (feeds(last[q], *last[r]) || (r < q && last[r] == last[q]));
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
        // Written before input_count grows, so that factor and input share an index.
        factors[sink.input_count] = 1;
        sink.inputs[sink.input_count++] = to_sink;
    }
    pxc_build_pull_schedule(job.run_record, factors);
    return 0;
}

}  // namespace

// Builds in dependency order: storage, links and buffers, stages, sink, band edges, then the run
// record. It returns 1 at the first failure, leaving a partly built job that must not be run.
int pxc_build_job(pxc_job_t& job, const pxc_job_request& request, const pxc_job_frames& frames) {
    const pxc_route_t& plan = *request.plan;
    const std::size_t steps = plan.steps.size();
    // Links: every step's outputs, the source planes and the sink's; a buffer for each but the sink's.
    std::size_t links = pxc_stage_planes * 2;
    for (const route_step& step : plan.steps) {
        // Must count outputs by the same rule as pxc_build_plane_buffers, which takes its links
        // and buffers from this reservation.
        links += step.plane < 0 ? std::min<std::uint32_t>(step.out.plane_count, pxc_stage_planes) : 1;
    }
    // Refusing an empty plan here also keeps plan.steps.back() valid in connect_sink.
    if (steps == 0 || !job.reserve(steps, links, links)) {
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
    // Plan order matters: when a stage looks at its input links, the earlier stages have already
    // entered themselves as producers.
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
                // Source planes have no producer, so no stage is told about this consumer.
                if (in->producer != nullptr) {
                    in->producer->consumers[in->producer->consumer_count++] = stage;
                }
            }
            if (out != nullptr) {
                out->producer = stage;
                stage->outputs[i] = out;
                stage->destination_buffers[i] = out->buffer;
                stage->destination_strides[i] = out->buffer->stride;
                // A row count of 0 tells the stage that this output goes straight into the
                // destination frame.
                stage->destination_ring_rows[i] = out->buffer->ring != 0 ? out->buffer->rows : 0;
            }
        }
        int built = 0;
        // Once the HDR step has run, the samples follow the destination's description, so later
        // steps take that as their source. The primaries and HDR branches dereference the
        // descriptions, which must not be null there.
        const pxc_colour_desc_t* step_source = step.after_hdr ? request.destination_colour : request.source_colour;
        const pxc_pair_step_t pair{&step, step_source, request.destination_colour, request.settings_flags};
        if (step.kind == step_kind::format_pair &&
            (step.in.model == colour_model::xyz || step.out.model == colour_model::xyz)) {
            // The X'Y'Z' stage works with buffers and settings from the request, so a request
            // without either fails.
            built = request.buffers == nullptr || request.settings == nullptr
                        ? 1
                        : pxc_build_xyz_stage(*stage, job, pair,
                                              {&request.buffers->xyz, &request.buffers->xyz_decode, request.settings});
        } else if (step.kind == step_kind::format_pair) {
            built = pxc_build_pair_stage(*stage, job, pair);
        } else if (step.kind == step_kind::primaries) {
            built = pxc_build_primaries_stage(*stage, job, step, *step_source, *request.destination_colour,
                                              request.settings_flags);
        } else if (step.kind == step_kind::hdr) {
            // The HDR stage uses the instance's transfer state, hence the need for
            // request.buffers. It takes the original source description, as it performs the change
            // itself.
            built = request.buffers == nullptr
                        ? 1
                        : pxc_build_hdr_stage(*stage, job, step, request.buffers->transfer, *request.source_colour,
                                              *request.destination_colour, request.settings_flags);
        } else {
            built = pxc_build_range_stage(*stage, job, step, request.settings_flags);
        }
        // A single-plane step passes its plane number as a one-entry list, and a whole-frame step
        // passes null. The rings are grown only if the stage was built.
        const int plane[1] = {step.plane};
        if (built != 0 || pxc_grow_input_rings(job, *stage, step.in, step.plane < 0 ? nullptr : plane) != 0) {
            return 1;
        }
        for (int i = 0; i < stage->output_count; ++i) {
            // A destination stride may be negative, so its magnitude gives the line size: -3840
            // asks for 3840 bytes. Widening first keeps the most negative 32-bit value from
            // overflowing in abs, and a stride of 0 still requests one byte.
            const auto stride =
                static_cast<std::size_t>(std::abs(static_cast<std::int64_t>(stage->destination_strides[i])));
            stage->scratch_lines[i] = static_cast<u8*>(job.allocate(std::max<std::size_t>(stride, 1)));
            if (stage->scratch_lines[i] == nullptr) {
                return 1;
            }
        }
    }
    // Entered before connect_sink, which passes this record to the schedule builder.
    job.run_record.sink = &sink;
    if (connect_sink(job, plan, outputs) != 0) {
        return 1;
    }
    pxc_set_band_edges(job);
    if (pxc_grow_shared_rings(job, sink, 0) != 0) {
        return 1;
    }
    // One step per destination line: a band from 270 to 540 takes 270 steps.
    job.run_record.steps = std::int64_t{frames.last} - frames.first;
    job.run_record.band_start = frames.first;
    return 0;
}

// Reuses a built job for other frames. The stages point to these buffer objects, so changing line0
// is enough to redirect them; strides, sizes and band stay as built, and the new frames have to
// match them. Rings keep their memory.
void pxc_job_planes(pxc_job_t& job, const pxc_job_frames& frames) {
    for (int k = 0; k < pxc_stage_planes; ++k) {
        // A plane that the route does not read from or write to a frame has no buffer here.
        if (job.source_planes[k] != nullptr) {
            job.source_planes[k]->line0 = const_cast<u8*>(frames.source[k]);
        }
        if (job.destination_planes[k] != nullptr) {
            job.destination_planes[k]->line0 = frames.destination[k];
        }
    }
    // The reset begins at index 1 and leaves stage 0 untouched.
    for (std::size_t s = 1; s < job.stage_count(); ++s) {
        pxc_stage_reset(job.stage(s));
    }
}

}  // namespace quorvane::colour
