// The stage framework: job memory, stage initialisation, the row cadences, the demand-driven pull, the rewind
// before a frame, the band edges and the job run; and the plain copy job built on them.
#include "colour/stages/graph.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "colour/kernels/line_kernels.h"

namespace quorvane::colour {

// The three record arrays and the block list all draw on the host allocator made from the same
// callbacks, and release() hands blocks back through those callbacks, so they must outlive the
// job.
pxc_job_t::pxc_job_t(const pxc_callbacks_t* callbacks)
    : callbacks_(callbacks),
      stages_(host_allocator<pxc_stage_t>(callbacks)),
      links_(host_allocator<pxc_link_t>(callbacks)),
      buffers_(host_allocator<pxc_plane_buffer_t>(callbacks)),
      blocks_(host_allocator<void*>(callbacks)) {}

pxc_job_t::~pxc_job_t() {
    release();
}

// Ends the life of every record and block at once. The run record goes with them because its sink
// and finish entries point at stages. A released job can be filled again through reserve().
void pxc_job_t::release() {
    // The list holds the pointers as the allocator returned them, not the aligned ones allocate()
    // gave out. Their sizes are not kept, hence the 0.
    for (void* block : blocks_) {
        host_allocator<u8>(callbacks_).deallocate(static_cast<u8*>(block), 0);
    }
    blocks_.clear();
    stages_.clear(), links_.clear(), buffers_.clear();
    stage_used_ = link_used_ = buffer_used_ = 0;
    run_record = {};
    std::fill(std::begin(source_planes), std::end(source_planes), nullptr);
    std::fill(std::begin(destination_planes), std::end(destination_planes), nullptr);
}

// Sizes the record arrays for a whole job up front and drops whatever the job held before, so
// pointers from an earlier build are dead after this call. On a failed allocation the job is left
// empty and false comes back.
bool pxc_job_t::reserve(std::size_t stages, std::size_t links, std::size_t buffers) {
    release();
    try {
        // The records are never moved once handed out: links and stages point at each other.
        stages_.resize(stages + 1);
        links_.resize(links);
        buffers_.resize(buffers);
        // Room for four blocks a stage and one a buffer lets allocate() append without growing the
        // list in the usual case; past that it may still grow.
        blocks_.reserve(4 * (stages + 1) + buffers);
    } catch (const std::bad_alloc&) {
        release();
        return false;
    }
    // Record 0 is the extra stage asked for above and is kept for the sink. add_stage() starts at
    // 1, and so do the loops over the working stages.
    stage_used_ = 1;
    return true;
}

// Hands out the next unused record, or null once the reserved number is spent. It does not grow
// the array, since that would move stages that links already point at.
pxc_stage_t* pxc_job_t::add_stage() {
    return stage_used_ < stages_.size() ? &stages_[stage_used_++] : nullptr;
}

pxc_link_t* pxc_job_t::add_link() {
    return link_used_ < links_.size() ? &links_[link_used_++] : nullptr;
}

pxc_plane_buffer_t* pxc_job_t::add_buffer() {
    return buffer_used_ < buffers_.size() ? &buffers_[buffer_used_++] : nullptr;
}

// Gives zeroed memory on a 32-byte boundary that belongs to the job until release(); callers do
// not free it. Null means the size was too large or memory ran out. Builders rely on the zeroes,
// for instance in schedule entries they do not fill.
void* pxc_job_t::allocate(std::size_t bytes) {
    constexpr std::size_t alignment = 32;
    // Without this test the sum with the alignment below could wrap round to a tiny allocation.
    if (bytes > static_cast<std::size_t>(-1) - alignment) {
        return nullptr;
    }
    u8* block = nullptr;
    try {
        // The list slot is made before the block, so a failure to grow the list cannot strand a
        // block that nobody would free.
        blocks_.push_back(nullptr);
        block = host_allocator<u8>(callbacks_).allocate(bytes + alignment);
    } catch (const std::bad_alloc&) {
        // A null last slot means the block allocation failed, and the slot is taken back. If the
        // append itself failed, the last entry is an earlier block and must stay.
        if (!blocks_.empty() && blocks_.back() == nullptr) {
            blocks_.pop_back();
        }
        return nullptr;
    }
    blocks_.back() = block;
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    // An address that leaves 20 modulo 32 is moved up by 12. One already on the boundary would
    // give 32, which the outer modulo turns into 0. The shift is at most 31, inside the 32 spare
    // bytes.
    u8* aligned = block + ((alignment - address % alignment) % alignment);
    std::memset(aligned, 0, bytes);
    return aligned;
}

// Sets the counts, cadences and schedule that pulls work from. It does not touch the part counts,
// kernels, buffers or strides, which the builder sets itself. Returns 1 only when the schedule
// cannot be allocated.
int pxc_stage_init(pxc_stage_t& stage, pxc_job_t& job, pxc_stage_run_fn run, pxc_cadence_fn destination_cadence,
                   pxc_cadence_fn source_cadence, std::int32_t destination_advance, std::int32_t lines_needed,
                   std::int32_t destination_count, std::int32_t source_count, std::int32_t phase_count,
                   std::int32_t first_consumption, std::int32_t lines_per_run) {
    const std::size_t entries = std::size_t{4} * static_cast<std::size_t>(std::max(phase_count, 1));
    auto* schedule = static_cast<pxc_schedule_entry_t*>(job.allocate(entries * sizeof(pxc_schedule_entry_t)));
    if (schedule == nullptr) {
        return 1;
    }
    stage.schedule = schedule;
    stage.destination_advance = destination_advance;
    stage.destination_cadence = destination_cadence;
    stage.source_cadence = source_cadence;
    stage.lines_per_run = lines_per_run;
    stage.input_lines_per_cycle = stage.output_lines_per_cycle = 1;
    stage.run = run;
    stage.line_step = 1;
    stage.window_size = lines_needed;
    stage.lines_needed = lines_needed;
    stage.destination_count = stage.output_count = destination_count;
    stage.source_count = stage.input_count = source_count;
    stage.phase_count = std::max(phase_count, 1);
    // Only inputs already linked get their line need, so a builder must attach its input links
    // before this call. The need equals the window size: a run wants the whole window present,
    // even if it consumes fewer lines.
    for (int i = 0; i < source_count && i < pxc_stage_planes; ++i) {
        if (stage.inputs[i] != nullptr) {
            stage.inputs[i]->needed = lines_needed;
            stage.inputs[i]->initial_available = 0;
        }
    }
    stage.main.window_steps = stage.remainder.window_steps = 1;
    // A consumption of 1 gives the entry {1, 0}: take one line, then come back to entry 0. With 0
    // the entries stay zero and the builder writes its own cycle, as the field swap stage does
    // with {0, 1} and {2, 0}.
    if (first_consumption != 0) {
        schedule[0] = {first_consumption, 0};
    }
    return 0;
}

int pxc_stage_init_single(pxc_stage_t& stage, pxc_job_t& job, pxc_stage_run_fn run, void* block, std::size_t block_size,
                          std::uint32_t width) {
    // The null test on the block lets a caller pass the result of allocate() straight in and check
    // for failure once.
    if (block == nullptr ||
        pxc_stage_init(stage, job, run, pxc_cadence_dst_single, pxc_cadence_src_single, 1, 1, 1, 1, 1, 1, 1) != 0) {
        return 1;
    }
    stage.main.block = block;
    stage.main.block_size = block_size;
    stage.main.count = width;
    // With no remainder, the main part covers the full width with one kernel.
    stage.remainder.count = 0;
    return 0;
}

namespace {

// Advances destination i of a part by one line, wrapping at the end of a ring.
void step_destination(pxc_stage_t& s, pxc_stage_part_t& p, int i) {
    // The row count moves even while a line is diverted to scratch; pull_runs then puts the line
    // pointer back. That is how a count that starts at -2 reaches row 0 with the pointer still on
    // the first real line.
    p.destination_rows[i] += 1;
    // A ring size of 0 means a plane that does not wrap, where the pointer just moves on by the
    // stride.
    if (s.destination_ring_rows[i] > 0 && p.destination_rows[i] >= s.destination_ring_rows[i]) {
        p.destination_lines[i] = p.destination_bases[i];
        p.destination_rows[i] = 0;
    } else {
        p.destination_lines[i] += s.destination_strides[i];
    }
}

void step_source(pxc_stage_t& s, pxc_stage_part_t& p, int i) {
    // Frame planes carry their row count as the ring size too, so the step after the last row goes
    // back to the base rather than past the end of the plane.
    p.source_rows[i] += 1;
    if (p.source_rows[i] < s.source_ring_rows[i]) {
        p.source_lines[i] += s.source_strides[i];
    } else {
        p.source_lines[i] = p.source_bases[i];
        p.source_rows[i] = 0;
    }
}

}  // namespace

void pxc_cadence_dst_single(pxc_stage_t& stage, pxc_stage_part_t& part) {
    step_destination(stage, part, 0);
    stage.current_destination_row += 1;
}

void pxc_cadence_dst_multi(pxc_stage_t& stage, pxc_stage_part_t& part) {
    for (int i = 0; i < stage.destination_count && i < pxc_stage_planes; ++i) {
        step_destination(stage, part, i);
    }
    // The row moves by the stage's advance, not by the number of destinations: several planes
    // written in one run still count as one step down the picture.
    stage.current_destination_row += stage.destination_advance;
}

void pxc_cadence_src_single(pxc_stage_t& stage, pxc_stage_part_t& part) {
    step_source(stage, part, 0);
}

void pxc_cadence_src_multi(pxc_stage_t& stage, pxc_stage_part_t& part) {
    for (int i = 0; i < stage.source_count && i < pxc_stage_slots; ++i) {
        step_source(stage, part, i);
    }
}

// Slides the window over input 0: each slot takes over the next slot's line and only the last one
// is computed. With a window of one line there is nothing to shift and the single slot steps.
void pxc_cadence_window(pxc_stage_t& stage, pxc_stage_part_t& part) {
    const int last = std::clamp(stage.window_size, 1, pxc_stage_slots) - 1;
    const std::int64_t ring = stage.source_ring_rows[0];
    for (int step = 0; step < part.window_steps; ++step) {
        for (int m = 0; m < last; ++m) {
            part.source_lines[m] = part.source_lines[m + 1];
            part.source_rows[m] = part.source_rows[m + 1];
        }
        const std::int64_t c = part.source_rows[last] + stage.line_step;
        // In a ring of 8 rows with a line step of 2, a last slot at row 7 would go to 9 and wraps
        // to row 1. The pointer is then rebuilt from the base, since adding the stride would leave
        // the ring.
        if (ring > 0 && c >= ring) {
            part.source_rows[last] = c % ring;
            part.source_lines[last] = part.source_bases[0] + part.source_rows[last] * stage.source_strides[0];
        } else {
            part.source_rows[last] = c;
            part.source_lines[last] += static_cast<std::int64_t>(stage.source_strides[0]) * stage.line_step;
        }
    }
}

namespace {

// Makes the producers of the stage's inputs supply the lines each input lacks; 1 when some input could not be
// supplied.
[[gnu::noinline]] int pull_inputs(pxc_stage_t& stage) {
    // Goes on to the other inputs after one has failed, and reports the failure at the end.
    int r = 0;
    for (int i = 0; i < stage.input_count; ++i) {
        pxc_link_t& in = *stage.inputs[i];
        // The level may be negative when the first lines of a producer are to be skipped. With a
        // need of 1 and a level of -2 the producer is asked for 3 runs, and the first two lines
        // pass unused.
        const std::int64_t shortfall = in.needed - in.available;
        if (shortfall > 0) {
            r |= in.producer != nullptr ? pxc_stage_pull(*in.producer, static_cast<std::int32_t>(shortfall)) : 1;
        }
    }
    return r;
}

// The window's missing lines repeat the last line that was supplied, `shortfall` lines of input 0 short.
void extend_window(pxc_stage_t& stage, std::int64_t shortfall) {
    const std::int64_t step = std::max(stage.line_step, 1);
    // Lines short are turned into window slots, rounding up: with a line step of 2, a shortfall of
    // 3 lines leaves 2 slots empty. In a window of 4 slots, k is then 1 and slots 2 and 3 repeat
    // slot 1.
    const std::int64_t m = shortfall > 0 ? (shortfall + step - 1) / step : 0;
    const std::int64_t size = std::min(stage.window_size, pxc_stage_slots);
    const auto k = static_cast<int>(std::max<std::int64_t>(size - m - 1, 0));
    // Both parts have their own pointers into the same lines, so both are patched. The patched
    // slots may already have stepped past the end of the plane; they are overwritten here before
    // the run reads them. Slot 0 is kept even when the shortfall exceeds the window.
    for (pxc_stage_part_t* p : {&stage.main, &stage.remainder}) {
        for (int j = k + 1; j < size; ++j) {
            p->source_lines[j] = p->source_lines[k];
            p->source_rows[j] = p->source_rows[k];
        }
    }
}

// The runs of a pull. When every input is a plane of the source frame (`FrameInputs`), no run can change what the
// links hold but this pull, so their levels stay in locals and reach the links when the pull ends; otherwise the
// producers' pulls, and run functions that pull their own rows, read and move them. The output levels are read only
// by consumers, which run after the pull, so they are added once at its end either way.
template <bool FrameInputs>
[[gnu::noinline]] int pull_runs(pxc_stage_t& stage, std::int32_t n) {
    // The counts are capped at the size of the local arrays. Needs and output row counts are read
    // once, as they stay fixed for the length of a pull in both forms.
    const int inputs = std::min(stage.input_count, pxc_stage_planes);
    const int outputs = std::min(stage.output_count, pxc_stage_planes);
    std::int64_t level[pxc_stage_planes] = {}, needed[pxc_stage_planes] = {}, rows[pxc_stage_planes] = {};
    for (int i = 0; i < inputs; ++i) {
        level[i] = stage.inputs[i]->available;
        needed[i] = stage.inputs[i]->needed;
    }
    for (int i = 0; i < outputs; ++i) {
        rows[i] = stage.outputs[i]->buffer->rows;
    }
    std::int32_t made = 0;
    int result = 0;
    if constexpr (FrameInputs) {
        // All n runs at once, when each one would find its lines and write where it lies: one input line a run, in a
        // schedule of one entry, every input holding the last run's lines and every output row inside its plane.
        const pxc_schedule_entry_t& entry = stage.schedule[stage.schedule_position];
        bool at_once =
            stage.runs != nullptr && n > 1 && entry.lines_consumed == 1 && entry.next == stage.schedule_position;
        // The last of the n runs still needs its whole window after n - 1 lines are gone. With a
        // level of 10 and a need of 3, 8 runs pass (10 - 7 = 3) and 9 do not.
        for (int i = 0; i < inputs && at_once; ++i) {
            at_once = level[i] - (n - 1) >= needed[i];
        }
        // No row may need the scratch line, because the batch form has no diversion: rows c to c +
        // n - 1 must all lie inside the plane.
        for (int i = 0; i < outputs && at_once; ++i) {
            const std::int64_t c = stage.main.destination_rows[i];
            at_once = c >= 0 && c + n <= rows[i];
        }
        if (at_once) {
            // The batch function must leave the pointers and row counts as n single runs would.
            // The schedule position needs no change, since the entry leads back to itself.
            stage.runs(stage, n);
            stage.exhausted = 0;
            for (int i = 0; i < inputs; ++i) {
                stage.inputs[i]->available = level[i] - n;
            }
            for (int i = 0; i < outputs; ++i) {
                stage.outputs[i]->available += std::int64_t{n} * stage.lines_per_run;
            }
            return 0;
        }
    }
    for (; made < n; ++made) {
        bool short_of_lines = false;
        for (int i = 0; i < inputs; ++i) {
            short_of_lines |= needed[i] > (FrameInputs ? level[i] : stage.inputs[i]->available);
        }
        // No producer can supply a frame plane's missing lines.
        const int r = !short_of_lines ? 0 : FrameInputs ? 1 : pull_inputs(stage);
        // Left set for the run that follows, so a run function can tell that its window was
        // padded.
        stage.exhausted = r;
        if (r != 0) {
            // Without permission to repeat the last line the pull ends here, before the run, and
            // reports failure. Runs already made are still counted below.
            if (stage.extend_last_line == 0) {
                result = 1;
                break;
            }
            // The window lies over input 0, so only that input's shortfall counts. If another
            // input ran short instead, the amount is zero or less and no slot is changed. The
            // level keeps falling below the need in later runs, which makes the padding grow.
            extend_window(stage, needed[0] - (FrameInputs ? level[0] : stage.inputs[0]->available));
        }
        // Lines before a destination's first needed row, or past the end of a frame plane, go to scratch.
        bool diverted = false;
        for (int i = 0; i < outputs; ++i) {
            const std::int64_t c = stage.main.destination_rows[i];
            // The pointers are saved because the run's cadence will step whatever it finds there.
            // Restoring them afterwards keeps the real line in place while the row count moves on.
            if (c < 0 || c >= rows[i]) {
                stage.main.saved_destination_lines[i] = stage.main.destination_lines[i];
                stage.remainder.saved_destination_lines[i] = stage.remainder.destination_lines[i];
                stage.main.destination_lines[i] = stage.remainder.destination_lines[i] = stage.scratch_lines[i];
                stage.diverted[i] = 1;
                diverted = true;
            }
        }
        stage.run(stage);
        if (diverted) {
            for (int i = 0; i < outputs; ++i) {
                if (stage.diverted[i] != 0) {
                    stage.main.destination_lines[i] = stage.main.saved_destination_lines[i];
                    stage.remainder.destination_lines[i] = stage.remainder.saved_destination_lines[i];
                    stage.diverted[i] = 0;
                }
            }
        }
        // The entry is read after the run, so run functions see the position of their own run. In
        // the field swap cycle the first run of a pair takes nothing from the level and the second
        // takes 2.
        const pxc_schedule_entry_t& entry = stage.schedule[stage.schedule_position];
        for (int i = 0; i < inputs; ++i) {
            if constexpr (FrameInputs) {
                level[i] -= entry.lines_consumed;
            } else {
                stage.inputs[i]->available -= entry.lines_consumed;
            }
        }
        stage.schedule_position = entry.next;
    }
    if constexpr (FrameInputs) {
        for (int i = 0; i < inputs; ++i) {
            stage.inputs[i]->available = level[i];
        }
    }
    // Counts the runs really made, not the number asked for, and includes lines that went to
    // scratch. Consumers allow for those discarded lines through their own starting level.
    for (int i = 0; i < outputs; ++i) {
        stage.outputs[i]->available += std::int64_t{made} * stage.lines_per_run;
    }
    return result;
}

}  // namespace

// Makes n runs of the stage, first pulling from its producers as needed; returns 1 if it had to
// stop early. An input link without a producer is a plane of the source frame. A stage without
// inputs also takes the frame form.
int pxc_stage_pull(pxc_stage_t& stage, std::int32_t n) {
    bool frame_inputs = true;
    for (int i = 0; i < stage.input_count; ++i) {
        frame_inputs = frame_inputs && stage.inputs[i]->producer == nullptr;
    }
    return frame_inputs ? pull_runs<true>(stage, n) : pull_runs<false>(stage, n);
}

// Puts a stage back at the first line of its band. Pointers are worked out anew from the buffers'
// first lines and the start rows, so it must come after pxc_set_band_edges and after any change of
// plane addresses.
void pxc_stage_reset(pxc_stage_t& stage) {
    stage.phase = stage.first_phase;
    stage.schedule_position = 0;
    // The schedule is walked one entry a phase. A stage of two phases whose band starts at row 3
    // begins in phase 1, and so at the entry that entry 0 leads to.
    for (std::int32_t i = 0; i < stage.first_phase; ++i) {
        stage.schedule_position = stage.schedule[stage.schedule_position].next;
    }
    pxc_stage_part_t& main = stage.main;
    pxc_stage_part_t& rest = stage.remainder;
    // The slot loop below takes a null base to mean "not placed yet". Bases left from the previous
    // frame would make it skip the window slots and keep reading the old frame.
    std::fill(std::begin(main.source_bases), std::end(main.source_bases), nullptr);
    std::fill(std::begin(rest.source_bases), std::end(rest.source_bases), nullptr);
    stage.current_destination_row = stage.first_output_row;
    const int window = std::clamp(stage.window_size, 1, pxc_stage_slots);
    std::int64_t relative[pxc_stage_slots] = {};
    for (int m = 0; m < window; ++m) {
        relative[m] = stage.start_rows[m] - stage.start_rows[0];
    }
    for (int i = 0; i < stage.input_count; ++i) {
        pxc_link_t& in = *stage.inputs[i];
        if (in.buffer == nullptr) {
            continue;
        }
        in.available = in.initial_available;
        // A plane of 100 rows read from row 40 has 60 lines to give, plus any lines that are
        // repeated above the top, which the starting level already holds.
        if (in.buffer->ring == 0) {  // the lines from the start row to the end of the plane
            in.available = in.initial_available - in.start_row + stage.source_ring_rows[i];
        }
    }
    for (int i = 0; i < stage.output_count; ++i) {
        // A ring's level is left alone: its link is also the consumer's input, and the consumer's
        // reset sets it, perhaps to a negative value.
        if (stage.outputs[i]->buffer != nullptr && stage.outputs[i]->buffer->ring == 0) {
            stage.outputs[i]->available = 0;
        }
    }
    const bool one_ring_input =
        stage.input_count == 1 && stage.inputs[0]->buffer != nullptr && stage.inputs[0]->buffer->ring != 0;
    const std::int64_t* rows = stage.start_rows;
    for (int j = 0; j < pxc_stage_planes; ++j) {
        // Here a picks the row where a slot's base lies and b the row of its first line. Frame
        // inputs use the shifted window offsets for both. A single ring input counts from the
        // ring's own first row instead, as its buffer does not hold the whole plane.
        const std::int64_t* a = stage.window_offsets;
        const std::int64_t* b = stage.start_rows;
        if (j < stage.input_count) {
            b = stage.window_offsets;
            if (one_ring_input) {
                a = relative, b = stage.start_rows;
            }
        }
        if (const pxc_plane_buffer_t* buffer = stage.source_buffers[j]; buffer != nullptr) {
            main.source_bases[j] = buffer->line0 + a[j] * stage.source_strides[j];
            main.source_lines[j] = buffer->line0 + b[j] * stage.source_strides[j];
        } else if (main.source_bases[j] == nullptr && stage.source_buffers[0] != nullptr) {
            // Slot j belongs to the window over input 0.
            const pxc_plane_buffer_t* buffer0 = stage.source_buffers[0];
            if (buffer0->ring != 0) {
                a = relative;
            } else {
                b = a;
            }
            // The remaining window slots are filled in one pass. Later rounds of the outer loop
            // then find their base set and leave them alone.
            for (int m = j; m < window; ++m) {
                main.source_bases[m] = buffer0->line0 + a[m] * stage.source_strides[0];
                main.source_lines[m] = buffer0->line0 + b[m] * stage.source_strides[0];
            }
        }
        if (stage.destination_buffers[j] != nullptr) {
            main.destination_bases[j] = stage.destination_buffers[j]->line0;
        }
        // The remainder part covers the right end of the same lines, so its pointers are the main
        // ones moved by a byte offset. Slots without a main line stay null.
        const auto offset_slot = [&](int m, int offset_index) {
            const std::int64_t src = stage.remainder_source_offsets[offset_index];
            rest.source_bases[m] = main.source_bases[m] != nullptr ? main.source_bases[m] + src : nullptr;
            rest.source_lines[m] = main.source_lines[m] != nullptr ? main.source_lines[m] + src : nullptr;
            if (m < pxc_stage_planes && main.destination_bases[m] != nullptr) {
                rest.destination_bases[m] =
                    main.destination_bases[m] + stage.remainder_destination_offsets[offset_index];
            }
        };
        // The index must match where the kernel choice stored its offsets. A window, or a stage
        // with one input and one output, uses the entry of its plane, as choose_copy_kernels does.
        // Other stages use one entry a slot, as choose_pack_kernels does.
        const int plane = std::clamp(stage.plane, 0, pxc_stage_planes - 1);
        if (window > 1) {
            for (int m = j; m < window; ++m) {
                offset_slot(m, plane);
            }
        } else if (stage.input_count == 1 && stage.output_count == 1) {
            if (j == 0) {
                offset_slot(0, plane);
            }
        } else {
            offset_slot(j, j);
        }
        // One set of starting rows serves all slots, namely the choice the last round ended with.
        if (j == pxc_stage_planes - 1) {
            rows = b;
        }
    }
    // Both parts lie on the same rows and differ only in their place along the line. Destination
    // counts may start below zero, which sends that many first lines to scratch.
    for (int m = 0; m < pxc_stage_slots; ++m) {
        main.destination_lines[m] = main.destination_bases[m];
        rest.destination_lines[m] = rest.destination_bases[m];
        main.source_rows[m] = rest.source_rows[m] = rows[m];
        main.destination_rows[m] = rest.destination_rows[m] = stage.first_destination_rows[m];
    }
    stage.exhausted = 0;
}

// Decides whether the stages can run one after another instead of in step. The sink and the pull
// schedule must already be set, otherwise the answer is false.
void pxc_mark_independent_stages(pxc_job_t& job) {
    pxc_job_run_t& run = job.run_record;
    bool independent = run.sink != nullptr && run.pull_schedule_length > 0 && run.finish_count == 0;
    for (std::size_t s = 1; s < job.stage_count() && independent; ++s) {
        const pxc_stage_t& stage = job.stage(s);
        for (int i = 0; i < stage.input_count; ++i) {
            independent = independent && stage.inputs[i]->producer == nullptr;
            // Two stages on one input link would draw on the same level, and the first to run
            // would use up the lines of the second. Such a job has to go step by step.
            for (std::size_t t = 1; t < s; ++t) {
                const pxc_stage_t& other = job.stage(t);
                independent = independent && std::find(other.inputs, other.inputs + other.input_count,
                                                       stage.inputs[i]) == other.inputs + other.input_count;
            }
        }
        for (int i = 0; i < stage.output_count; ++i) {
            // A ring holds only some of a plane's rows, so its writer cannot run far ahead of its
            // readers.
            independent = independent && stage.outputs[i]->buffer->ring == 0;
        }
        for (int c = 0; c < stage.consumer_count; ++c) {
            independent = independent && stage.consumers[c] == &job.sink();
        }
    }
    run.independent = independent;
}

void pxc_run_band(pxc_job_run_t& run) {
    if (run.independent) {
        // Each input gets its whole band in one pull, which lets pull_runs use a batch function.
        // For 5 steps over a schedule of two entries, {0, 1, 2} and {0}, entry 0 occurs 3 times
        // and entry 1 twice: input 0 is pulled for 5 lines, inputs 1 and 2 for 3.
        const std::int64_t length = run.pull_schedule_length;
        for (std::int32_t i = 0; i < run.sink->input_count; ++i) {
            // As many lines as the sink's cycle pulls from this input over the band's steps.
            std::int64_t lines = 0;
            for (std::int32_t e = 0; e < run.pull_schedule_length; ++e) {
                const pxc_pull_entry_t& entry = run.pull_schedule[e];
                const std::int64_t times = run.steps / length + (e < run.steps % length ? 1 : 0);
                lines += times * std::count(entry.input, entry.input + entry.count, i);
            }
            pxc_stage_pull(*run.sink->inputs[i]->producer, static_cast<std::int32_t>(lines));
        }
        return;
    }
    if (run.sink != nullptr && run.pull_schedule_length > 0) {
        // Stages that depend on each other advance together, one line for each input the entry
        // names, and the schedule starts over after its last entry.
        std::int32_t e = 0;
        for (std::int64_t step = 0; step < run.steps; ++step) {
            const pxc_pull_entry_t& entry = run.pull_schedule[e];
            for (std::int32_t i = 0; i < entry.count; ++i) {
                pxc_stage_pull(*run.sink->inputs[entry.input[i]]->producer, 1);
            }
            e = e + 1 < run.pull_schedule_length ? e + 1 : 0;
        }
    }
    // The sink's steps may leave a listed stage short of its end row. It is pulled one run at a
    // time until the row is reached or a pull fails; ring outputs and outputs without an end row
    // are passed over.
    for (std::int32_t f = 0; f < run.finish_count; ++f) {
        pxc_stage_t& stage = *run.finish[f];
        for (int i = 0; i < stage.output_count; ++i) {
            const pxc_link_t& out = *stage.outputs[i];
            // A frame plane's lines count from the stage's first row, the ones it discarded included.
            while (out.buffer->ring == 0 && out.end_set && out.start_row + out.available < out.end_row &&
                   pxc_stage_pull(stage, 1) == 0) {
            }
        }
    }
}

// Several jobs may share one owner, and the job that takes the count from 1 to 0 completes the
// request, so that happens once. The acquire and release ordering lets that last job see what the
// others wrote. A run without an owner completes nothing.
int pxc_job_run(pxc_job_run_t& run) {
    pxc_run_band(run);
    // Kernels that write the destination frame stream their stores past the cache; whoever reads the frame next,
    // on this thread or after the request completes on another, must see them.
    _mm_sfence();
    // Nothing of the job may be touched once the request is complete: its instance may already convert the next.
    if (pxc_job_owner_t* owner = run.owner;
        owner != nullptr && owner->jobs_left.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        owner->complete(owner->context);
    }
    return 0;
}

namespace {

// The first and end output rows the stage's consumers need, and the input rows that makes; recursively.
void propagate_needed_rows(pxc_stage_t& stage) {
    // Works from the outputs back to the frame. A stage with several consumers is reached once
    // from each, and a later visit sees more of its outputs set and so works out the wider range
    // again.
    bool any_start = false, any_end = false;
    std::int64_t first = 0, end = 0;
    // Several consumers may need different rows; the stage makes the union of them.
    for (int i = 0; i < stage.output_count; ++i) {
        const pxc_link_t& out = *stage.outputs[i];
        if (out.start_set) {
            first = any_start ? std::min(first, out.start_row) : out.start_row;
            any_start = true;
        }
        if (out.end_set) {
            end = any_end ? std::max(end, out.end_row) : out.end_row;
            any_end = true;
        }
    }
    // Lines consumed in all runs up to the end, and before run `first`.
    std::int64_t consumed = 0, consumed_before = 0;
    std::int32_t position = 0;
    // The schedule is replayed from row 0, one run a row. With the field swap cycle, rows 2 to 5
    // (first 2, end 6) give 2 lines consumed before and 6 in all. Its offsets 0 and 1 make the
    // input range 2 to 7.
    for (std::int64_t run = 0; run < end; ++run) {
        if (run == first) {
            consumed_before = consumed;
        }
        consumed += stage.schedule[position].lines_consumed;
        position = stage.schedule[position].next;
    }
    // For an empty range the loop does not meet the first row, so both counts are set equal here.
    if (first >= end) {
        consumed_before = consumed;
    }
    const int window = std::clamp(stage.window_size, 1, pxc_stage_slots);
    std::int64_t input_first = consumed_before + stage.window_offsets[0];
    std::int64_t input_last = consumed + stage.window_offsets[window - 1];
    if (stage.input_rows != nullptr) {
        stage.input_rows(stage, first, end, input_first, input_last);
    }
    // A window that starts one line above row 0 gives -1: the deficit becomes 1 and reading starts
    // at row 0. pxc_set_band_edges later turns the deficit into repeated first lines.
    if (input_first < 0) {
        stage.top_deficit = -input_first;
        input_first = 0;
    }
    stage.first_output_row = first;
    stage.end_output_row = end;
    stage.first_phase = static_cast<std::int32_t>(first % std::max(stage.phase_count, 1));
    for (int i = 0; i < stage.input_count; ++i) {
        pxc_link_t& in = *stage.inputs[i];
        // The needed start keeps what this stage asks for, while the start row may later be moved
        // to where the producer really begins. The gap between them is the number of lines to
        // skip.
        in.start_row = in.needed_start_row = input_first;
        in.end_row = input_last;
        in.start_set = in.end_set = true;
        if (in.producer != nullptr) {
            propagate_needed_rows(*in.producer);
        }
    }
}

// A stage's outputs start where it starts making lines; its consumers then start where their inputs allow.
void propagate_start_rows(pxc_stage_t& stage) {
    // A producer with several consumers starts at the earliest row among them, so a consumer that
    // needs less may see its input start too early. Only the start row is moved; the needed one
    // stays for comparison.
    for (int i = 0; i < stage.output_count; ++i) {
        stage.outputs[i]->start_row = stage.first_output_row;
        stage.outputs[i]->start_set = true;
    }
    for (int c = 0; c < stage.consumer_count; ++c) {
        propagate_start_rows(*stage.consumers[c]);
    }
}

}  // namespace

// Turns the output rows of a band into starting rows, levels and offsets for each stage. The
// output links must have their start and end rows set first, and each sink input its producer.
// Window offsets are shifted in place, so it is meant to run once for a built job.
void pxc_set_band_edges(pxc_job_t& job) {
    pxc_stage_t& sink = job.sink();
    for (int i = 0; i < sink.input_count; ++i) {
        propagate_needed_rows(*sink.inputs[i]->producer);
    }
    // The forward pass starts at stages that read the frame and must follow the backward pass,
    // which settles each stage's first output row.
    for (std::size_t s = 1; s < job.stage_count(); ++s) {
        pxc_stage_t& stage = job.stage(s);
        bool reads_frame = false;
        for (int i = 0; i < stage.input_count; ++i) {
            reads_frame |= stage.inputs[i]->producer == nullptr;
        }
        if (reads_frame) {
            propagate_start_rows(stage);
        }
    }
    for (std::size_t s = 1; s < job.stage_count(); ++s) {
        pxc_stage_t& stage = job.stage(s);
        const int window = std::clamp(stage.window_size, 1, pxc_stage_slots);
        if (window > 1 && stage.top_deficit != 0) {
            // Lines above the top of the frame repeat the first line: no window line reads above the offset of
            // row 0. For a band at row 0 that is offset 0; a band starting lower keeps the lines below row 0.
            const std::int64_t top = stage.window_offsets[0] + stage.top_deficit;
            // With offsets -1, 0, 1 and a deficit of 1 the limit is 0, and the window becomes 0,
            // 0, 1: the first line stands in for the one above it.
            for (int j = 0; j < window; ++j) {
                stage.window_offsets[j] = std::max(stage.window_offsets[j], top);
            }
        }
        for (int i = 0; i < stage.input_count; ++i) {
            pxc_link_t& in = *stage.inputs[i];
            in.initial_available = 0;
            stage.source_ring_rows[i] = in.buffer != nullptr ? in.buffer->rows : 0;
            if (in.producer != nullptr) {
                // If this stage needs row 10 and its producer starts at 8, the level starts at -2,
                // so the producer makes two lines more before the first run.
                if (const std::int64_t d = in.needed_start_row - in.start_row; d > 0) {
                    in.initial_available = -d;  // the first d lines the producer makes are skipped
                }
            } else if (window == 1) {
                // Without a window, slot i belongs to input i and moves by that input's own start
                // row.
                stage.window_offsets[i] += in.start_row;
            } else {
                // The start row already includes a negative first offset, which is taken out again
                // so that it does not count twice. Offsets -1, 0, 1 with a start row of 19 shift
                // by 20 and become 19, 20, 21.
                const std::int64_t shift = in.start_row - std::min<std::int64_t>(stage.window_offsets[0], 0);
                for (int m = 0; m < window; ++m) {
                    stage.window_offsets[m] += shift;
                }
            }
            // Repeated lines at the top count as present, because the window asks for its full
            // size while some slots share a line. A plane of 5 rows with a deficit of 1 thus
            // starts at 6.
            in.initial_available += stage.top_deficit;
        }
        for (int i = 0; i < stage.output_count; ++i) {
            const pxc_link_t& out = *stage.outputs[i];
            // Lines made before the first one wanted here get negative row numbers, which
            // pull_runs sends to scratch.
            if (const std::int64_t d = out.needed_start_row - out.start_row; d > 0) {
                stage.first_destination_rows[i] = -d;
            }
        }
        // Ring inputs keep relative offsets that may be negative. They are raised until the first
        // slot stands at row 0, so -1, 0, 1 becomes 0, 1, 2.
        const std::int64_t first = stage.window_offsets[0];
        for (int m = 0; m < pxc_stage_slots; ++m) {
            stage.start_rows[m] = first < 0 && m < window ? stage.window_offsets[m] - first : stage.window_offsets[m];
        }
    }
}

// Builds the repeating order in which the sink takes lines. Factors 1, 2, 2 give two steps: the
// first pulls planes 0, 1 and 2, the second plane 0 alone, so plane 0 gets two lines for one of
// each other plane. A factor of 0 leaves a plane out.
void pxc_build_pull_schedule(pxc_job_run_t& run, const std::uint32_t (&vertical_factors)[pxc_stage_planes]) {
    run.pull_schedule_length = 0;
    std::uint32_t largest = 1;
    for (std::uint32_t f : vertical_factors) {
        largest = std::max(largest, f);
    }
    const pxc_stage_t* sink = run.sink;
    for (std::uint32_t v = largest; v >= 1 && run.pull_schedule_length < 8; --v) {
        pxc_pull_entry_t entry;
        for (int p = 0; p < pxc_stage_planes; ++p) {
            const std::uint32_t f = vertical_factors[p];
            if (f != 0 && v % f == 0 && sink != nullptr && p < sink->input_count) {
                entry.input[entry.count++] = p;
            }
        }
        // A step that pulls nothing is stored as well, since it keeps the spacing: a single plane
        // of factor 2 gives a line on every second step.
        run.pull_schedule[run.pull_schedule_length++] = entry;
    }
}

namespace {

// The plain copy stage: a line's bytes as they stand.
void run_copy(pxc_stage_t& stage) {
    pxc_run_parts<pxc_cadence_dst_single, pxc_cadence_src_single>(
        stage, [](const pxc_stage_kernel& kernel, pxc_stage_part_t& p) {
            std::get<pxc_byte_copy_fn>(kernel)(p.destination_lines[0], p.source_lines[0], p.count);
        });
}

// The runs of a plain copy stage at once, in stretches that end where a line steps past the end of its ring (which
// the cadences wrap to the ring's base): within a stretch the lines lie a stride apart, so the loop holds no more
// than the kernel's call and two additions.
void runs_copy(pxc_stage_t& stage, std::int32_t n) {
    // The main part walks all n lines before the remainder does, so each part keeps its own place
    // in the rings.
    const std::int64_t destination_ring = stage.destination_ring_rows[0], source_ring = stage.source_ring_rows[0];
    const std::int64_t destination_stride = stage.destination_strides[0], source_stride = stage.source_strides[0];
    for (pxc_stage_part_t* p : {&stage.main, &stage.remainder}) {
        if (p->count == 0) {
            continue;
        }
        const auto kernel = std::get<pxc_byte_copy_fn>(p == &stage.main ? stage.main_kernel : stage.remainder_kernel);
        pxc_stage_part_t& part = *p;
        const std::size_t count = part.count;
        for (std::int64_t left = n; left > 0;) {
            // Starting at row 6 of a source ring of 8 rows, 5 runs are split into 2 up to the end
            // of the ring and 3 from its base.
            std::int64_t runs = std::min(left, source_ring - part.source_rows[0]);
            if (destination_ring > 0) {
                runs = std::min(runs, destination_ring - part.destination_rows[0]);
            }
            // A row count at or past the ring size would give zero or less and the loop would not
            // end. One line is then copied and the step below wraps it.
            runs = std::max<std::int64_t>(runs, 1);
            u8* destination = part.destination_lines[0];
            const u8* source = part.source_lines[0];
            for (std::int64_t k = 0; k < runs; ++k) {
                kernel(destination, source, count);
                destination += destination_stride;
                source += source_stride;
            }
            part.destination_rows[0] += runs;
            // From here on the state is brought to where the single-line cadences would leave it,
            // so batch and single runs can follow each other.
            if (destination_ring > 0 && part.destination_rows[0] >= destination_ring) {
                part.destination_lines[0] = part.destination_bases[0];
                part.destination_rows[0] = 0;
            } else {
                part.destination_lines[0] += runs * destination_stride;
            }
            part.source_rows[0] += runs;
            if (part.source_rows[0] < source_ring) {
                part.source_lines[0] += runs * source_stride;
            } else {
                part.source_lines[0] = part.source_bases[0];
                part.source_rows[0] = 0;
            }
            left -= runs;
        }
        stage.current_destination_row += n;
    }
}

// The pack stage: two planes' bytes interleaved into one line.
void run_pack(pxc_stage_t& stage) {
    // The source cadence steps both planes; with the single one the second plane would stay on its
    // first line.
    pxc_run_parts<pxc_cadence_dst_single, pxc_cadence_src_multi>(
        stage, [](const pxc_stage_kernel& kernel, pxc_stage_part_t& p) {
            std::get<pxc_pair_1_3_fn>(kernel)(p.destination_lines[0], p.source_lines[0], p.source_lines[1], nullptr,
                                              static_cast<std::int32_t>(p.count), nullptr);
        });
}

// The kernels of a pack stage, from the cell that interleaves 8-bit chroma planes.
void choose_pack_kernels(pxc_stage_t& stage, const pxc_frame_plane& plane, std::uint32_t select_flags) {
    pxc_kernel_request_t request{};
    request.dst_lines[0] = plane.destination;
    request.dst_strides[0] = plane.destination_stride;
    // One byte comes from each of the two planes, so a pixel takes two bytes in the output: a
    // count of 960 reads 960 bytes from each source and writes 1920.
    request.dst_bytes_per_pixel[0] = 2.0f;
    for (int i = 0; i < 2; ++i) {
        request.src_lines[i] = plane.source[i];
        request.src_strides[i] = plane.source_stride[i];
        request.src_bytes_per_pixel[i] = 1.0f;
    }
    request.width = plane.count;
    request.flags = select_flags;
    request.count_scale = 1;
    const auto chosen = pxc_select_kernels(
        pxc_kernel_table().cell<pxc_pair_1_3_fn>(pxc_format_id::YV12, pxc_format_id::NV12), request, false);
    stage.main_kernel = chosen.main;
    stage.remainder_kernel = chosen.remainder;
    stage.main.count = chosen.main_count;
    stage.remainder.count = chosen.remainder_count;
    // With two inputs, pxc_stage_reset looks up offsets by slot, so the source offsets go to
    // entries 0 and 1 whatever the stage's plane.
    stage.remainder_destination_offsets[0] = chosen.dst_offsets[0];
    stage.remainder_source_offsets[0] = chosen.src_offsets[0];
    stage.remainder_source_offsets[1] = chosen.src_offsets[1];
}

// The kernels of a copy stage, from the table's plain copy cell.
void choose_copy_kernels(pxc_stage_t& stage, const pxc_frame_plane& plane, std::uint32_t select_flags) {
    pxc_kernel_request_t request{};
    request.dst_lines[0] = plane.destination;
    request.dst_strides[0] = plane.destination_stride;
    request.src_lines[0] = plane.source[0];
    request.src_strides[0] = plane.source_stride[0];
    request.dst_bytes_per_pixel[0] = request.src_bytes_per_pixel[0] = 1.0f;
    request.width = plane.count;
    request.flags = select_flags;
    request.count_scale = 1;
    const auto chosen = pxc_select_kernels(pxc_kernel_table().aux<pxc_byte_copy_fn>(pxc_aux_column::copy), request,
                                           false, pxc_count_unit::bytes);
    stage.main_kernel = chosen.main;
    stage.remainder_kernel = chosen.remainder;
    stage.main.count = chosen.main_count;
    stage.remainder.count = chosen.remainder_count;
    // With one input and one output, pxc_stage_reset looks up offsets by the stage's plane. The
    // plane must therefore be set before the kernels are chosen.
    stage.remainder_destination_offsets[stage.plane] = chosen.dst_offsets[0];
    stage.remainder_source_offsets[stage.plane] = chosen.src_offsets[0];
}

}  // namespace

// Builds one independent stage a plane, a copy for one source or an interleave for two. The job
// cannot run yet: pxc_frame_job_planes has to place the line pointers first. After a return of 1
// the job is only partly built.
int pxc_build_frame_job(pxc_job_t& job, const pxc_frame_plane* planes, int plane_count, std::uint32_t select_flags) {
    const auto n = static_cast<std::size_t>(std::clamp(plane_count, 0, pxc_stage_planes));
    // A plane takes at most four links (two inputs, the output and the one to the sink) and three
    // buffers (two sources and the destination).
    if (!job.reserve(n, 4 * n, 3 * n)) {
        return 1;
    }
    pxc_stage_t& sink = job.sink();
    sink.kind = pxc_sink_kind;
    std::uint32_t factors[pxc_stage_planes] = {};
    for (std::size_t k = 0; k < n; ++k) {
        const pxc_frame_plane& plane = planes[k];
        const int sources = std::clamp(plane.sources, 1, 2);
        const bool copy = sources == 1;
        pxc_stage_t* stage = job.add_stage();
        pxc_plane_buffer_t* destination = job.add_buffer();
        pxc_link_t* out = job.add_link();
        pxc_link_t* to_sink = job.add_link();
        if (stage == nullptr || destination == nullptr || out == nullptr || to_sink == nullptr) {
            return 1;
        }
        stage->kind = copy ? 14 : 0;
        stage->plane = static_cast<std::int32_t>(k);
        for (int i = 0; i < sources; ++i) {
            pxc_plane_buffer_t* source = job.add_buffer();
            pxc_link_t* in = job.add_link();
            if (source == nullptr || in == nullptr) {
                return 1;
            }
            *source = {const_cast<u8*>(plane.source[i]),
                       nullptr,
                       plane.count,
                       plane.source_rows,
                       plane.source_stride[i],
                       0,
                       0};
            // The link gets no producer, which is what marks the input as a plane of the source
            // frame.
            in->buffer = source;
            stage->inputs[i] = in;
            stage->source_buffers[i] = source;
            stage->source_strides[i] = plane.source_stride[i];
        }
        const std::uint32_t destination_bytes = plane.count * static_cast<std::uint32_t>(sources);
        *destination = {
            plane.destination, nullptr, destination_bytes, plane.last - plane.first, plane.destination_stride, 0, 0};
        // Source and destination count rows differently. The source buffer starts at row 0 of the
        // plane, while the destination buffer holds only the band and starts at its first row. For
        // a band of rows 540 to 1079, source reading starts 540 strides in and writing at the
        // destination pointer itself.
        out->buffer = destination;
        out->producer = stage;
        out->start_row = out->needed_start_row = plane.first;
        out->end_row = plane.last;
        out->start_set = out->end_set = true;
        stage->outputs[0] = out;
        // Comes after the input links are attached, since the call writes the line need into them.
        if (pxc_stage_init(*stage, job, copy ? run_copy : run_pack, pxc_cadence_dst_single,
                           copy ? pxc_cadence_src_single : pxc_cadence_src_multi, 1, 1, 1, sources, 1, 1, 1) != 0) {
            return 1;
        }
        if (copy) {
            choose_copy_kernels(*stage, plane, select_flags);
            stage->runs = runs_copy;
        } else {
            choose_pack_kernels(*stage, plane, select_flags);
        }
        stage->destination_buffers[0] = destination;
        stage->destination_strides[0] = plane.destination_stride;
        // The stride may be negative for a picture stored bottom up, hence the absolute value.
        const std::size_t scratch = std::max<std::size_t>(
            destination_bytes, static_cast<std::size_t>(std::abs(static_cast<std::int64_t>(plane.destination_stride))));
        stage->scratch_lines[0] = static_cast<u8*>(job.allocate(scratch));
        if (stage->scratch_lines[0] == nullptr) {
            return 1;
        }
        // This second link carries no buffer; it only tells the sink which stage to pull. The
        // output link above holds the rows and the level.
        to_sink->producer = stage;
        stage->consumers[stage->consumer_count++] = &sink;
        sink.inputs[sink.input_count++] = to_sink;
        factors[k] = plane.vertical_factor;
    }
    for (std::size_t s = 0; s < job.stage_count(); ++s) {
        job.stage(s).job_index = job.run_record.job_index;
    }
    pxc_set_band_edges(job);
    // The order matters: the pull schedule reads the sink, and the check for independent stages
    // reads the sink and the length of that schedule.
    job.run_record.sink = &sink;
    // Steps are counted by plane 0: 540 rows at factor 1 make 540 steps, in which a plane of
    // factor 2 is pulled for 270 lines.
    job.run_record.steps = n > 0 ? std::int64_t{planes[0].last - planes[0].first} * planes[0].vertical_factor : 0;
    job.run_record.band_start = n > 0 ? std::int64_t{planes[0].first} * planes[0].vertical_factor : 0;
    pxc_build_pull_schedule(job.run_record, factors);
    pxc_mark_independent_stages(job);
    return 0;
}

// Points a built job at the planes of the next frame and rewinds it, so one build can serve many
// frames. Only addresses are taken over: strides, widths, band rows and kernels stay as built, so
// the new planes must have the same layout.
void pxc_frame_job_planes(pxc_job_t& job, const pxc_frame_plane* planes, int plane_count) {
    for (int k = 0; k < plane_count && static_cast<std::size_t>(k) + 1 < job.stage_count(); ++k) {
        pxc_stage_t& stage = job.stage(static_cast<std::size_t>(k) + 1);
        for (int i = 0; i < stage.input_count; ++i) {
            stage.source_buffers[i]->line0 = const_cast<u8*>(planes[k].source[i]);
        }
        stage.destination_buffers[0]->line0 = planes[k].destination;
        // The reset must follow the new addresses, as it copies them into the line pointers the
        // runs use.
        pxc_stage_reset(stage);
    }
}

}  // namespace quorvane::colour
