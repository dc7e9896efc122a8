// Carries out a planned route line by line. Every step becomes a line stage that makes one output row at a time on
// demand, from the rows of the stage before it; the first stage reads rows of the source frame, and the band
// writer asks the last stages for the rows it stores. Each stage keeps its recent rows in a small ring of its own,
// indexed by absolute row, so no intermediate picture exists and rows stay in cache between stages. A row is made
// the same way whichever band asks for it, so the result does not depend on how many jobs share the work.
#pragma once

#include <memory>

#include "colour/hdr_transfer.h"
#include "colour/host_allocator.h"
#include "colour/inline_function.h"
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
    // The host's memory, for what a plan keeps (filter banks); the process heap when null.
    const pxc_callbacks_t* callbacks = nullptr;
};

// Tables that the steps build once per request and every job reads.
struct execution_buffers {
    transfer_state transfer;
    xyz_tables xyz;
    xyz_decode_tables xyz_decode;
};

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

// How a B32F source is read for the first step of the route.
float_rgb_read pxc_float_rgb_read(const pxc_route_t& plan, const pxc_settings_t& settings);

struct plane_shape {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

class line_job;

// What a stage's row function sees: its input rows on demand and the row or rows it makes.
struct stage_rows {
    line_job* job;
    int input;  // the stage before
    int slot;
    std::uint16_t* out;  // single-slot stages: the row being made
    // Stages over slots 0 to 2: their rows, holding the input rows, to be changed in place.
    std::uint16_t* rows[3];

    const std::uint16_t* in(std::uint32_t y) const;
};
// Room for the largest row function's captures: a resampling step keeps its filter bank and grid.
inline constexpr std::size_t row_fn_capacity = 256;
using row_fn = inline_function<void(const stage_rows&, std::uint32_t y), row_fn_capacity>;

struct line_stage {
    int input = -1;           // the stage whose slots this one reads; -1 for the source reader
    std::uint32_t owned = 0;  // slots (bit k for slot k) this stage makes; the others pass from its input
    bool joint = false;       // one run makes row y of every owned slot, in place over copies of the input rows
    plane_shape shape[work_slots];
    std::uint32_t span = 1;       // rows of its input that one output row reads at most
    std::uint32_t ring_rows = 0;  // rows kept of each owned slot
    std::size_t ring_offset[work_slots] = {};
    std::size_t stride = 0;  // samples between ring rows
    row_fn run[work_slots];  // per slot; a joint stage has one, in slot 0
    // The 8-bit fixed-point YUV to RGB matrix, which a four-byte writer may apply as it stores.
    bool rgb8_matrix = false;
    pxc_yuv_to_rgb_params_t rgb8{};
};

// A route's steps as line stages, built once per request.
class line_plan {
  public:
    void use(const pxc_callbacks_t* callbacks) {
        callbacks_ = callbacks;
        stages_ = host_vector<line_stage>(host_allocator<line_stage>(callbacks));
        jobs_ = host_vector<job_memory>(host_allocator<job_memory>(callbacks));
        tag_offset_ = host_vector<std::size_t>(host_allocator<std::size_t>(callbacks));
        owners_ = host_vector<int>(host_allocator<int>(callbacks));
    }
    void clear() { stages_.clear(), jobs_.clear(), owners_.clear(), built_ = false; }
    bool built() const { return built_; }

    // 0; 3 for a step this converter cannot carry out. `c` must outlive the plan (the instance's own copies);
    // the tables in `buffers` are built here.
    int build(const pxc_route_t& plan, const pxc_format_desc_t& source_desc, std::uint32_t width, std::uint32_t height,
              bool has_alpha, execution_buffers& buffers, const execution_context& c, int jobs);
    // Band `part` of `parts` of the destination, from the frames of `c`.
    void run_band(const execution_context& c, const read_extras& reading, const pxc_format_desc_t& destination_desc,
                  const write_extras& writing, int part);

    // The slot rows of stage `stage` that a line job keeps.
    const line_stage& stage(int index) const { return stages_[static_cast<std::size_t>(index)]; }
    int owner(int stage, int slot) const;

  private:
    friend class line_job;

    struct job_memory {
        explicit job_memory(const pxc_callbacks_t* callbacks)
            : samples(host_allocator<std::uint16_t>(callbacks)),
              tags(host_allocator<std::int64_t>(callbacks)),
              aside(host_allocator<std::uint16_t>(callbacks)) {}
        host_vector<std::uint16_t> samples;
        host_vector<std::int64_t> tags;    // per stage, slot and ring row: the row held
        host_vector<std::uint16_t> aside;  // rows the writer copies aside
    };

    const pxc_callbacks_t* callbacks_ = nullptr;
    host_vector<line_stage> stages_;  // stage 0 reads the source
    host_vector<job_memory> jobs_;
    host_vector<std::size_t> tag_offset_;
    host_vector<int> owners_;  // per stage and slot: the stage that makes the rows it shows
    pxc_format_desc_t source_desc_{};
    std::uint32_t present_ = 0;  // slots of the source
    int last_ = 0;
    bool built_ = false;
    bool same_samples_[work_slots] = {};  // slot k of the last stage is the source's plane k as it stands
    bool direct_[work_slots] = {};        // slot k is read where it lies in the source frame
    std::size_t aside_stride_ = 0;
};

}  // namespace quorvane::colour
