// Which single-plane steps run as stages of their own samples, and the plain copy stage.
#include "colour/stages/picture.h"

#include <cstring>

#include "colour/kernels/kernel_table.h"
#include "colour/plan/work_image.h"

namespace quorvane::colour {
namespace {

// Decides which single-plane steps can run directly on a plane's own 8- or 16-bit samples, and
// builds their stages and the plain line copy. The pxc_picture_frame_step test comes first;
// pxc_build_picture_stage then records the plane and hands over to the builder for the step's
// kind. The helpers between them pick kernels, either for the plane's own sample width or for
// widening 8-bit lines to 16 bits and storing them back. In both cases a line is split into a bulk
// of whole vector steps and a portable rest.
void copy_run(pxc_stage_t& stage) {
    pxc_run_parts<pxc_cadence_dst_single, pxc_cadence_src_single>(
        stage, [](const pxc_stage_kernel&, pxc_stage_part_t& p) {
            std::memcpy(p.destination_lines[0], p.source_lines[0], p.count);
        });
}

// The range block that keeps every sample up to `top` and stores larger ones as `top`.
constexpr pxc_range_params_t identity_remap(std::uint16_t top) {
    // Fields not set below stay zero through the value initialisation, so the block adds no other
    // adjustment.
    pxc_range_params_t p{};
    p.output_max = top;
    p.scale = 1;
    return p;
}
// Widening can't reach its top, as an 8-bit sample is at most 255. Narrowing can: a 16-bit 300 is
// stored as 255 instead of wrapping to 44.
constexpr pxc_range_params_t widening_block = identity_remap(0xFFFF), narrowing_block = identity_remap(0xFF);

// The range cell's kernels for lines of `width` samples between two plane buffers (null: the job's own lines).
template <typename Out, typename In>
pxc_line_remap<Out, In> select_remap(pxc_aux_column column, level_mask disabled, const pxc_plane_buffer_t* source,
                                     const pxc_plane_buffer_t* destination, std::uint32_t width) {
    pxc_kernel_request_t request{};
    // The job's own lines are aligned to every level's unit.
    if (source != nullptr) {
        request.src_lines[0] = source->line0;
        request.src_strides[0] = source->stride;
    }
    if (destination != nullptr) {
        request.dst_lines[0] = destination->line0;
        request.dst_strides[0] = destination->stride;
    }
    request.src_bytes_per_pixel[0] = sizeof(In);
    request.dst_bytes_per_pixel[0] = sizeof(Out);
    request.width = width;
    request.count_scale = 1;
    request.flags = disabled;  // bit k - 1 disables level k, as the selection reads it
    const auto& cell = pxc_kernel_table().aux<range_kernel_fn<Out, In>>(column);
    // Lines of the job's own and ring buffers both count as internal; only a destination plane
    // that isn't a ring leaves this false.
    const bool internal = destination == nullptr || destination->ring != 0;
    const auto chosen = pxc_select_kernels(cell, request, internal);
    // The portable kernel has step 1. The clamp to at least 1 keeps the modulo in pxc_line_remap
    // defined.
    const std::int32_t step = chosen.simd ? cell.group(chosen.level, chosen.group).granularity : 1;
    return {chosen.main, chosen.remainder, static_cast<std::uint32_t>(step > 0 ? step : 1)};
}

}  // namespace

// Adds the full-height condition, so 4:2:0 chroma fails here though it passes the test at its own
// rate.
bool pxc_copyable_plane(const pxc_format_desc_t& format, int k) {
    return pxc_copyable_plane_at_its_rate(format, k) && format.sampling[k].vertical == 1;
}

// The index is checked before storage[k] is read, so a negative or too large k gives false.
bool pxc_copyable_plane_at_its_rate(const pxc_format_desc_t& format, int k) {
    if (k < 0 || k >= static_cast<int>(format.plane_count) || format.interleaved != 0 ||
        format.planes[0] == plane_code::packed) {
        return false;
    }
    const plane_storage storage = format.storage[k];
    return storage.pixels == 1 && (storage.bytes == 1 || storage.bytes == 2);
}

bool pxc_picture_frame_step(const route_step& step) {
    switch (step.kind) {
        case step_kind::overlay:
            return pxc_overlay_frame_step(step);
        case step_kind::brightness:
        case step_kind::sharpness:
            // Both sides need the same sample size, because pxc_choose_plane_kernels describes
            // source and destination with one width taken from the output.
            return pxc_copyable_plane(step.in, step.plane) && pxc_copyable_plane(step.out, step.plane) &&
                   step.in.storage[step.plane].bytes == step.out.storage[step.plane].bytes;
        case step_kind::field_swap:
            // Whole lines of a plane trade places, whatever its layout; 4:2:0 chroma swaps its half-height rows at
            // its own rate.
            return step.plane >= 0 && step.plane < static_cast<int>(step.in.plane_count) &&
                   step.in.format == step.out.format;
        default:
            return false;
    }
}

// Splits the line at the last whole step: 100 samples with step 32 run 96 through main and 4
// through remainder, starting at sample 96. With step 1 all go through main, and a count of zero
// calls neither kernel.
template <typename Out, typename In>
void pxc_line_remap<Out, In>::operator()(Out* destination, const In* source, std::uint32_t count) const {
    const pxc_range_params_t& block = sizeof(Out) == 2 ? widening_block : narrowing_block;
    const std::uint32_t bulk = count - count % step;
    if (bulk != 0) {
        main(destination, source, static_cast<int>(bulk), block);
    }
    if (bulk != count) {
        remainder(destination + bulk, source + bulk, static_cast<int>(count - bulk), block);
    }
}
// The operator is defined in this file only, so other files can link just the pairs instantiated
// here; a new pair needs its own line.
template struct pxc_line_remap<std::uint16_t, std::uint8_t>;
template struct pxc_line_remap<std::uint8_t, std::uint16_t>;

pxc_widening pxc_widening_kernels(level_mask disabled, const pxc_plane_buffer_t* source,
                                  const pxc_plane_buffer_t* destination, std::uint32_t in_width,
                                  std::uint32_t out_width) {
    // The 16-bit side of each direction is the job's own lines, hence the null. Widening therefore
    // always selects as internal, while narrowing depends on whether the destination is a ring.
    return {select_remap<std::uint16_t, std::uint8_t>(pxc_aux_column::range_8to16, disabled, source, nullptr, in_width),
            select_remap<std::uint8_t, std::uint16_t>(pxc_aux_column::range_16to8, disabled, nullptr, destination,
                                                      out_width)};
}

std::uint16_t* pxc_wide_lines(pxc_job_t& job, std::uint32_t samples, std::size_t count, std::size_t& stride) {
    // Rounds to the next multiple of 32 above `samples`, never to `samples` itself: 96 and 100
    // both give 128. The stride is set even when the allocation fails, so callers must test the
    // returned pointer.
    stride = (std::size_t{samples} + 32) & ~std::size_t{31};
    return static_cast<std::uint16_t*>(job.allocate(count * stride * sizeof(std::uint16_t)));
}

// Reads stage.plane and the stage's plane buffers, so both must be set before the call. The
// request describes the single plane in slot 0, whatever its index in the format.
void pxc_choose_plane_kernels(pxc_stage_t& stage, const route_step& step, pxc_aux_column narrow, pxc_aux_column wide,
                              std::uint32_t settings_flags, const pxc_stage_blocks& blocks) {
    const bool words = pxc_picture_step_wide(step);
    pxc_kernel_request_t request{};
    if (const pxc_plane_buffer_t* b = stage.destination_buffers[0]; b != nullptr) {
        request.dst_lines[0] = b->line0;
        request.dst_strides[0] = b->stride;
    }
    if (const pxc_plane_buffer_t* b = stage.source_buffers[0]; b != nullptr) {
        request.src_lines[0] = b->line0;
        request.src_strides[0] = b->stride;
    }
    request.dst_bytes_per_pixel[0] = request.src_bytes_per_pixel[0] = words ? 2.0f : 1.0f;
    request.width = pxc_picture_step_samples(step);
    request.count_scale = 1;
    request.flags = disabled_levels(settings_flags);  // bit k - 1 disables level k, as the selection reads it
    // A null buffer doesn't count as internal here, unlike in select_remap, where null stands for
    // the job's own lines.
    const bool internal = stage.destination_buffers[0] != nullptr && stage.destination_buffers[0]->ring != 0;
    const auto chosen =
        pxc_select_kernels(pxc_kernel_table().aux<pxc_aux_lines_fn>(words ? wide : narrow), request, internal);
    stage.main_kernel = chosen.main;
    stage.remainder_kernel = chosen.remainder;
    stage.main.count = chosen.main_count;
    stage.remainder.count = chosen.remainder_count;
    // The block has to match the kernel that reads it. Without a SIMD level the main kernel is the
    // portable one and takes the scalar block, as the remainder always does.
    stage.main.block = chosen.simd ? blocks.vector : blocks.scalar;
    stage.main.block_size = chosen.simd ? blocks.vector_size : blocks.scalar_size;
    stage.remainder.block = blocks.scalar;
    stage.remainder.block_size = blocks.scalar_size;
    // The remainder's offsets are filed under the plane's index, though the selection returns them
    // in slot 0.
    stage.remainder_destination_offsets[stage.plane] = chosen.dst_offsets[0];
    stage.remainder_source_offsets[stage.plane] = chosen.src_offsets[0];
}

std::uint32_t pxc_picture_step_samples(const route_step& step) {
    return slot_width(step.out, step.plane, step.out.plane_width[step.plane]);
}

// Looks at the output alone; for brightness and sharpness pxc_picture_frame_step has already
// required the input to match.
bool pxc_picture_step_wide(const route_step& step) {
    return step.out.storage[step.plane].bytes == 2;
}

int pxc_build_picture_stage(pxc_stage_t& stage, pxc_job_t& job, const route_step& step,
                            const pxc_settings_t& settings) {
    // Set before any builder runs, since pxc_choose_plane_kernels indexes the remainder offsets by
    // it.
    stage.plane = step.plane;
    switch (step.kind) {
        case step_kind::brightness:
            return pxc_build_brightness_stage(stage, job, step, settings);
        case step_kind::sharpness:
            return pxc_build_sharpen_stage(stage, job, step, settings);
        case step_kind::field_swap:
            return pxc_build_field_swap_stage(stage, job, step);
        case step_kind::overlay:
            // Overlays take the range of all input planes in one stage rather than step.plane.
            return pxc_build_overlay_stage(stage, job, step, settings, 0, static_cast<int>(step.in.plane_count));
        // An unsupported kind returns the same 1 as running out of memory, so callers should ask
        // pxc_picture_frame_step first.
        default:
            return 1;
    }
}

// The count is in bytes, not samples: a line of 1920 16-bit samples needs 3840. No kernel or block
// is set, because copy_run uses neither.
int pxc_build_copy_stage(pxc_stage_t& stage, pxc_job_t& job, std::uint32_t bytes) {
    if (pxc_stage_init(stage, job, copy_run, pxc_cadence_dst_single, pxc_cadence_src_single, 1, 1, 1, 1, 1, 1, 1) !=
        0) {
        return 1;
    }
    stage.main.count = bytes;
    return 0;
}

}  // namespace quorvane::colour
