// The stage graph of a conversion job. A job converts one band of the destination frame. Each of its stages makes
// one line per run: it reads input lines that its producers left in small rings or that lie in the source frame,
// and writes one line into the rings of its consumers or into the destination frame. The graph runs by demand: the
// job's sink pulls one line at a time from the last stage of each destination plane, and a stage short of input
// lines pulls its producers first, as far back as the source frame. Row cadences move a stage's line pointers
// after each run; a reset before every frame rewinds every counter, line and link level to what job building
// prepared, so an unchanged request runs the same way for every frame.
//
// Each line is converted in two parts: the main part runs the stage's SIMD kernel over the longest run of pixels
// that is a multiple of its granularity, the remainder part runs the portable kernel over what is left.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <variant>

#include "colour/kernels/kernel_table.h"
#include "colour/support/host_allocator.h"

namespace quorvane::colour {

using u8 = std::uint8_t;

struct pxc_stage_t;
struct pxc_link_t;

inline constexpr int pxc_stage_slots = 8;
inline constexpr int pxc_stage_planes = 4;
inline constexpr std::int32_t pxc_sink_kind = 17;

// One plane that a step writes (a ring owned by the job) or a plane of the source or destination frame.
struct pxc_plane_buffer_t {
    u8* line0 = nullptr;         // a ring: 64 bytes into its block; a destination plane: the band's first line
    void* allocation = nullptr;  // the ring's block; null for a frame plane
    std::uint32_t width = 0;     // pixels per line
    std::uint32_t rows = 0;      // lines in the ring, or in the plane (the band's, for a destination)
    std::int32_t stride = 0;     // negative for a bottom-up frame plane
    std::size_t size = 0;        // bytes of the ring's block
    std::uint32_t ring = 0;      // 1 for a ring of the job
};

// The lines that flow between a producer and a consumer. Rows are absolute rows of the plane; the start and end
// rows are unset until the band edges give them.
struct pxc_link_t {
    pxc_plane_buffer_t* buffer = nullptr;  // null for the sink's links
    std::int64_t available = 0;            // negative while leading lines are still to be discarded
    std::int64_t initial_available = 0;
    std::int32_t needed = 0;
    pxc_stage_t* producer = nullptr;  // null when the buffer is a plane of the source frame
    std::int64_t start_row = 0;
    std::int64_t needed_start_row = 0;
    std::int64_t end_row = 0;
    bool start_set = false;
    bool end_set = false;
    // For a ring: the most of its lines that were made and still to be read at one time, as the counting run of
    // ring growth finds them.
    std::int64_t most_live = 0;
};

struct pxc_schedule_entry_t {
    std::int32_t lines_consumed = 0;  // input lines released after a run at this entry
    std::int32_t next = 0;
};

// The main or the remainder part of a stage.
struct pxc_stage_part_t {
    u8* source_lines[pxc_stage_slots] = {};
    u8* destination_lines[pxc_stage_slots] = {};
    u8* saved_destination_lines[pxc_stage_slots] = {};
    std::uint32_t count = 0;  // pixels (bytes for the plain copy) per line; 0: the part does nothing
    const void* block = nullptr;
    std::uint32_t block_size = 0;
    std::int32_t window_steps = 1;
    u8* source_bases[pxc_stage_slots] = {};
    u8* destination_bases[pxc_stage_slots] = {};
    std::int64_t source_rows[pxc_stage_slots] = {};
    std::int64_t destination_rows[pxc_stage_slots] = {};  // negative: the line is discarded
};

// The main or the remainder kernel of a stage, in the call form of the cell it comes from; stages whose kernels
// live in their parameter blocks leave both empty.
using pxc_stage_kernel =
    std::variant<std::monostate, pxc_pair_1_1_fn, pxc_pair_3_1_fn, pxc_pair_1_3_fn, pxc_pair_3_3_fn, pxc_byte_copy_fn,
                 range_row_fn, range_bytes_fn, range_widening_fn, range_narrowing_fn, pxc_aux_lines_fn>;

using pxc_cadence_fn = void (*)(pxc_stage_t&, pxc_stage_part_t&);
using pxc_stage_run_fn = void (*)(pxc_stage_t&);
// `n` runs at once, as `n` calls of the stage's run function would make them.
using pxc_stage_runs_fn = void (*)(pxc_stage_t&, std::int32_t n);
// The input rows [input_first, input_end) that output rows [first, end) of a stage read, for a stage whose window
// follows a filter of its own rather than its schedule.
using pxc_input_rows_fn = void (*)(const pxc_stage_t&, std::int64_t first, std::int64_t end, std::int64_t& input_first,
                                   std::int64_t& input_end);

struct pxc_stage_t {
    pxc_stage_kernel main_kernel;
    pxc_stage_kernel remainder_kernel;
    std::int32_t job_index = 0;
    std::int32_t plane = 0;
    pxc_stage_part_t main;
    pxc_stage_part_t remainder;
    std::int32_t exhausted = 0;
    std::int32_t extend_last_line = 0;
    std::int32_t lines_needed = 0;
    std::int32_t source_count = 0;
    std::int32_t line_step = 1;
    std::int32_t destination_advance = 1;
    std::int32_t destination_count = 0;
    std::int32_t window_size = 1;
    std::int64_t source_ring_rows[pxc_stage_slots] = {};
    std::int32_t source_strides[pxc_stage_slots] = {};
    std::int64_t destination_ring_rows[pxc_stage_planes] = {};  // 0 for a frame plane, which never wraps
    std::int32_t destination_strides[pxc_stage_planes] = {};
    std::int64_t current_destination_row = 0;
    pxc_plane_buffer_t* source_buffers[pxc_stage_slots] = {};
    pxc_plane_buffer_t* destination_buffers[pxc_stage_planes] = {};
    std::int64_t remainder_source_offsets[pxc_stage_slots] = {};
    std::int64_t remainder_destination_offsets[pxc_stage_planes] = {};
    std::int64_t window_offsets[pxc_stage_slots] = {};
    std::int64_t start_rows[pxc_stage_slots] = {};
    std::int64_t first_destination_rows[pxc_stage_slots] = {};
    std::int32_t kind = 0;
    pxc_link_t* inputs[pxc_stage_planes] = {};
    pxc_link_t* outputs[pxc_stage_planes] = {};
    std::int32_t input_count = 0;
    std::int32_t output_count = 0;
    u8* scratch_lines[pxc_stage_planes] = {};
    u8 diverted[pxc_stage_planes] = {};
    pxc_stage_t* consumers[pxc_stage_planes] = {};
    std::int32_t consumer_count = 0;
    pxc_cadence_fn destination_cadence = nullptr;
    pxc_cadence_fn source_cadence = nullptr;
    pxc_stage_run_fn run = nullptr;
    // Null, or the runs of a stage whose line costs less than a pull's bookkeeping for it (a plain copy): a pull from
    // frame planes that has every run's input lines and diverts no output line makes its runs through it.
    pxc_stage_runs_fn runs = nullptr;
    pxc_input_rows_fn input_rows = nullptr;  // null: the schedule and the window offsets give the input rows
    std::int32_t phase = 0;
    std::int32_t phase_count = 1;
    std::int32_t first_phase = 0;
    std::int32_t lines_per_run = 1;
    pxc_schedule_entry_t* schedule = nullptr;  // four entries per phase, a cyclic list through `next`
    std::int32_t schedule_position = 0;
    std::int64_t first_output_row = 0;
    std::int64_t end_output_row = 0;
    std::int64_t top_deficit = 0;
    std::int32_t input_lines_per_cycle = 1;
    std::int32_t output_lines_per_cycle = 1;
};

// At one sink step, the sink inputs to pull one line from.
struct pxc_pull_entry_t {
    std::int32_t count = 0;
    std::int32_t input[pxc_stage_planes] = {};
};

// The asynchronous request that a job belongs to. The driver sets the count of its jobs before it hands any to a
// pool; the job that takes the count from 1 to 0 completes the request, on whichever thread it runs.
struct pxc_job_owner_t {
    std::atomic<std::uint32_t> jobs_left{0};
    void (*complete)(void* context) = nullptr;
    void* context = nullptr;
};

struct pxc_job_run_t {
    pxc_stage_t* sink = nullptr;
    std::int64_t steps = 0;  // sink steps: the band's height in lines of a plane without vertical subsampling
    pxc_pull_entry_t pull_schedule[8];
    std::int32_t pull_schedule_length = 0;
    std::int32_t job_index = 0;
    std::int64_t band_start = 0;
    pxc_job_owner_t* owner = nullptr;  // set for the jobs of an asynchronous request only
    // Stages that write a plane of the destination frame but that the sink pulls only through the windows of their
    // other planes' consumers, which need not reach the band's last row of that plane. Each is pulled on to it
    // after the sink's steps.
    pxc_stage_t* finish[pxc_stage_planes] = {};
    std::int32_t finish_count = 0;
    // Every stage reads only planes of the source frame, through links of its own, and writes only planes of the
    // destination frame for the sink: the order of their pulls changes nothing, so the band runs each stage
    // through all of its lines in turn, its state hot, rather than one line of each at every step.
    bool independent = false;
};

// Every stage, link, plane buffer, schedule and scratch line of one job, sized from its route when it is built and
// released together. Stage 0 is the sink.
class pxc_job_t {
  public:
    explicit pxc_job_t(const pxc_callbacks_t* callbacks);
    ~pxc_job_t();
    pxc_job_t(const pxc_job_t&) = delete;
    pxc_job_t& operator=(const pxc_job_t&) = delete;

    // Room for `stages` stages after the sink, `links` links and `buffers` plane buffers; releases what the job
    // held. false when the host's memory is exhausted.
    bool reserve(std::size_t stages, std::size_t links, std::size_t buffers);
    // The next free record, or null when the job has no room left (a route larger than it was sized for).
    pxc_stage_t* add_stage();
    pxc_link_t* add_link();
    pxc_plane_buffer_t* add_buffer();
    // A zero-filled block of the host's memory, 32-byte aligned, owned by the job; null when none is left.
    void* allocate(std::size_t bytes);
    // A copy of a stage's block in the job's memory; null when none is left.
    template <typename Block>
    void* keep(const Block& block) {
        void* memory = allocate(sizeof block);
        if (memory != nullptr) {
            std::memcpy(memory, &block, sizeof block);
        }
        return memory;
    }

    pxc_stage_t& sink() { return stages_[0]; }
    std::size_t stage_count() const { return stage_used_; }  // the sink included
    pxc_stage_t& stage(std::size_t i) { return stages_[i]; }
    pxc_job_run_t run_record;
    // The plane buffers that stand for the frames' planes, pointed at the frames of each conversion.
    pxc_plane_buffer_t* source_planes[pxc_stage_planes] = {};
    pxc_plane_buffer_t* destination_planes[pxc_stage_planes] = {};

  private:
    void release();

    const pxc_callbacks_t* callbacks_;
    host_vector<pxc_stage_t> stages_;
    host_vector<pxc_link_t> links_;
    host_vector<pxc_plane_buffer_t> buffers_;
    host_vector<void*> blocks_;
    std::size_t stage_used_ = 0, link_used_ = 0, buffer_used_ = 0;
};

// Fills what every stage builder shares: cadences, counts and the input schedule (four entries per phase; entry 0
// releases `first_consumption` lines when that is not 0). The stage's links are already in place. 0, or 1 when the
// schedule cannot be allocated.
int pxc_stage_init(pxc_stage_t& stage, pxc_job_t& job, pxc_stage_run_fn run, pxc_cadence_fn destination_cadence,
                   pxc_cadence_fn source_cadence, std::int32_t destination_advance, std::int32_t lines_needed,
                   std::int32_t destination_count, std::int32_t source_count, std::int32_t phase_count,
                   std::int32_t first_consumption, std::int32_t lines_per_run);

// The stage of a whole route that makes one destination line of `width` pixels from one source line a run, with its
// kept `block` (null when keeping it failed) as the main part's block and no remainder part. 0, or 1 out of memory.
int pxc_stage_init_single(pxc_stage_t& stage, pxc_job_t& job, pxc_stage_run_fn run, void* block, std::size_t block_size,
                          std::uint32_t width);

// The row cadences a run function calls after each part's kernel.
void pxc_cadence_dst_single(pxc_stage_t& stage, pxc_stage_part_t& part);
void pxc_cadence_dst_multi(pxc_stage_t& stage, pxc_stage_part_t& part);
void pxc_cadence_src_single(pxc_stage_t& stage, pxc_stage_part_t& part);
void pxc_cadence_src_multi(pxc_stage_t& stage, pxc_stage_part_t& part);
void pxc_cadence_window(pxc_stage_t& stage, pxc_stage_part_t& part);

// Runs the main part and then the remainder part through `call(kernel, part)`, each followed by its destination
// and source cadences. The cadences are the ones the builder installed, named here so that they inline.
template <pxc_cadence_fn Destination, pxc_cadence_fn Source, typename Call>
void pxc_run_parts(pxc_stage_t& stage, Call call) {
    if (stage.main.count != 0) {
        call(stage.main_kernel, stage.main);
        Destination(stage, stage.main);
        Source(stage, stage.main);
    }
    if (stage.remainder.count != 0) {
        call(stage.remainder_kernel, stage.remainder);
        Destination(stage, stage.remainder);
        Source(stage, stage.remainder);
    }
}

// Makes n runs of the stage, pulling its producers first. 0, or 1 when an input ran dry and the stage does not
// repeat its last line (the run that needed the lines is not made).
int pxc_stage_pull(pxc_stage_t& stage, std::int32_t n);

// Rewinds the stage to the state job building prepared; called for every stage before a frame.
void pxc_stage_reset(pxc_stage_t& stage);

// Makes the job's band: at each sink step pulls one line from the sink inputs of that step, then pulls each
// finishing stage until its frame planes hold the band's last row.
void pxc_run_band(pxc_job_run_t& run);

// Converts the job's band; then, for a job of an asynchronous request, counts the job as done and completes the
// request when it was the last. Returns 0.
int pxc_job_run(pxc_job_run_t& run);

// Sets the run record's `independent` from the built job's stages and links.
void pxc_mark_independent_stages(pxc_job_t& job);

// The band edges of a built job: the rows every stage makes and every link carries, the start offsets of the
// windows, and the lines discarded at either end.
void pxc_set_band_edges(pxc_job_t& job);

// The sink's pull cycle for a destination whose planes have these vertical factors (0 for an absent plane): for
// v = V down to 1, the planes whose factor divides v. A 4:2:0 destination gives {0, 1, 2}, {0}.
void pxc_build_pull_schedule(pxc_job_run_t& run, const std::uint32_t (&vertical_factors)[pxc_stage_planes]);

// Conversions that need no intermediate line: one stage per destination plane, reading one or two source frame
// planes of the same rows and writing the destination plane. A plain copy stage copies `count` bytes of one source
// plane; a pack stage interleaves `count` bytes of each of two source planes (the first byte from the first) into
// one line, as NV12 stores chroma. The band covers rows [first, last) of the plane.
struct pxc_frame_plane {
    int sources = 1;  // 1: plain copy; 2: pack
    const u8* source[2] = {};
    std::int32_t source_stride[2] = {};
    std::uint32_t source_rows = 0;
    u8* destination = nullptr;  // line `first` of the destination plane
    std::int32_t destination_stride = 0;
    std::uint32_t first = 0, last = 0;
    std::uint32_t vertical_factor = 1;
    std::uint32_t count = 0;
};
// 0, or 1 out of memory. `select_flags` are the kernel levels the settings exclude (pxc_select_no_level*).
int pxc_build_frame_job(pxc_job_t& job, const pxc_frame_plane* planes, int plane_count, std::uint32_t select_flags);
// Points the job's frame planes at the frames of the next conversion and rewinds its stages.
void pxc_frame_job_planes(pxc_job_t& job, const pxc_frame_plane* planes, int plane_count);

}  // namespace quorvane::colour
