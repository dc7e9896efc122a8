// Three-plane stages on 16-bit rows.
#include "colour/stages/builders.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "colour/plan/work_image.h"

namespace quorvane::colour {
namespace {

// Runs one line function over three full-size planes at once, always presenting the samples as
// 16-bit values. pxc_triple_frame_step tells whether a step's formats fit, and
// pxc_build_triple_stage copies the function's parameters and sets aside three rows in the job's
// memory. For each line, triple_run passes the planes' own lines straight through when they hold
// aligned 16-bit samples; otherwise it widens into the rows, works in place there and narrows
// back. The line function must therefore accept outputs that are the same memory as its inputs.
struct triple_block {
    pxc_triple_line_fn line;
    const void* params;
    std::uint16_t* rows[3];
};

// Two-byte samples are copied bytewise, which works from an odd address where a 16-bit load would
// not be allowed.
template <typename Sample>
void widen(std::uint16_t* row, const u8* source, std::uint32_t count) {
    if constexpr (sizeof(Sample) == 2) {
        std::memcpy(row, source, std::size_t{count} * 2);
    } else {
        for (std::uint32_t x = 0; x < count; ++x) {
            row[x] = source[x];
        }
    }
}

// Eight-bit output keeps just the low byte, so 0x0105 would be stored as 0x05. The line function
// has to hold its results within 0 to 255 itself.
template <typename Sample>
void narrow(u8* destination, const std::uint16_t* row, std::uint32_t count) {
    if constexpr (sizeof(Sample) == 2) {
        std::memcpy(destination, row, std::size_t{count} * 2);
    } else {
        for (std::uint32_t x = 0; x < count; ++x) {
            destination[x] = static_cast<u8>(row[x]);
        }
    }
}

bool sample_aligned(const u8* line) {
    return reinterpret_cast<std::uintptr_t>(line) % alignof(std::uint16_t) == 0;
}

template <typename Sample>
void triple_run(pxc_stage_t& stage) {
    pxc_run_parts<pxc_cadence_dst_multi, pxc_cadence_src_multi>(
        stage, [](const pxc_stage_kernel&, pxc_stage_part_t& p) {
            const auto& b = *static_cast<const triple_block*>(p.block);
            if constexpr (sizeof(Sample) == 2) {
                bool aligned = true;
                for (int k = 0; k < 3; ++k) {
                    // One misaligned line among the six sends all three planes through the rows,
                    // as the line function takes them together.
                    aligned = aligned && sample_aligned(p.source_lines[k]) && sample_aligned(p.destination_lines[k]);
                }
                if (aligned) {
                    std::uint16_t* const out[3] = {reinterpret_cast<std::uint16_t*>(p.destination_lines[0]),
                                                   reinterpret_cast<std::uint16_t*>(p.destination_lines[1]),
                                                   reinterpret_cast<std::uint16_t*>(p.destination_lines[2])};
                    const std::uint16_t* const in[3] = {reinterpret_cast<const std::uint16_t*>(p.source_lines[0]),
                                                        reinterpret_cast<const std::uint16_t*>(p.source_lines[1]),
                                                        reinterpret_cast<const std::uint16_t*>(p.source_lines[2])};
                    b.line(b.params, out, in, p.count);
                    // Leaves the lambda for this part only; alignment is tested again for the next
                    // one, since an odd stride can change it from line to line.
                    return;
                }
            }
            std::uint16_t* const rows[3] = {b.rows[0], b.rows[1], b.rows[2]};
            const std::uint16_t* const in[3] = {b.rows[0], b.rows[1], b.rows[2]};
            for (int k = 0; k < 3; ++k) {
                widen<Sample>(rows[k], p.source_lines[k], p.count);
            }
            // All three rows are filled before this call because each output may depend on every
            // input plane, as in a matrix.
            b.line(b.params, rows, in, p.count);
            for (int k = 0; k < 3; ++k) {
                narrow<Sample>(p.destination_lines[k], rows[k], p.count);
            }
        });
}

// Subsampled planes fail in either direction, since one sample count serves all three planes.
bool own_plane(const pxc_format_desc_t& f, int k, std::uint32_t bytes) {
    return f.storage[k].pixels == 1 && f.storage[k].bytes == bytes && f.sampling[k].vertical == 1 &&
           f.sampling[k].horizontal == 1;
}

}  // namespace

bool pxc_triple_frame_step(const route_step& step) {
    const pxc_format_desc_t& in = step.in;
    const pxc_format_desc_t& out = step.out;
    if (in.plane_count != 3 || out.plane_count != 3 || in.interleaved != 0 || out.interleaved != 0 ||
        in.planes[0] == plane_code::packed || out.planes[0] == plane_code::packed) {
        return false;
    }
    // The first input plane sets the sample size that all six planes must share, because the run
    // function is instantiated for a single sample type.
    const std::uint32_t bytes = in.storage[0].bytes;
    if (bytes != 1 && bytes != 2) {
        return false;
    }
    for (int k = 0; k < 3; ++k) {
        if (!own_plane(in, k, bytes) || !own_plane(out, k, bytes)) {
            return false;
        }
    }
    return true;
}

// The parameters are copied bytewise, so the caller may pass a local object, but it must be
// trivially copyable and any pointers inside it must outlive the job's use.
int pxc_build_triple_stage(pxc_stage_t& stage, pxc_job_t& job, const route_step& step, pxc_triple_line_fn line,
                           const void* params, std::uint32_t params_size) {
    // Choosing by the input alone is enough once pxc_triple_frame_step has accepted the step.
    const pxc_stage_run_fn run = step.in.storage[0].bytes == 2 ? triple_run<std::uint16_t> : triple_run<u8>;
    if (pxc_stage_init(stage, job, run, pxc_cadence_dst_multi, pxc_cadence_src_multi, 1, 1, 3, 3, 1, 1, 1) != 0) {
        return 1;
    }
    const std::uint32_t count = slot_width(step.out, 0, step.out.plane_width[0]);
    auto* block = static_cast<triple_block*>(job.allocate(sizeof(triple_block)));
    void* kept = job.allocate(params_size);
    if (block == nullptr || kept == nullptr) {
        return 1;
    }
    std::memcpy(kept, params, params_size);
    *block = {line, kept, {}};
    // The rows are needed for 16-bit planes too, in case a line turns out misaligned at run time.
    // Each has 64 bytes beyond its samples: 1920 samples take 3904 bytes.
    for (auto*& row : block->rows) {
        row = static_cast<std::uint16_t*>(job.allocate(std::size_t{count} * sizeof(std::uint16_t) + 64));
        if (row == nullptr) {
            return 1;
        }
    }
    // The stage receives the block only after every allocation has succeeded.
    stage.main.block = block;
    stage.main.block_size = sizeof(triple_block);
    stage.main.count = count;
    return 0;
}

}  // namespace quorvane::colour
