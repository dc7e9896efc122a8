// The brightness stage: an offset added to every sample of the luma plane, clamped to the plane's codes.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "colour/line_kernels.h"
#include "colour/picture_stages.h"

namespace quorvane::colour {
namespace {

struct brightness_block {
    offset_row_fn kernel;   // the widest kernel the settings allow
    pxc_widening widening;  // of 8-bit lines
    std::uint16_t* wide;    // a line of the job's own
    std::int32_t offset;
    std::int32_t maximum;
};

// Misaligned 16-bit samples: a frame plane may start on an odd address.
void offset_misaligned(u8* destination, const u8* source, std::uint32_t count, const brightness_block& b) {
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint16_t v;
        std::memcpy(&v, source + std::size_t{i} * 2, 2);
        const auto out = static_cast<std::uint16_t>(std::clamp<std::int32_t>(v + b.offset, 0, b.maximum));
        std::memcpy(destination + std::size_t{i} * 2, &out, 2);
    }
}

template <bool Wide>
void brightness_run(pxc_stage_t& stage) {
    pxc_run_parts<pxc_cadence_dst_single, pxc_cadence_src_single>(
        stage, [](const pxc_stage_kernel&, pxc_stage_part_t& p) {
            const auto& b = *static_cast<const brightness_block*>(p.block);
            u8* d = p.destination_lines[0];
            const u8* s = p.source_lines[0];
            if constexpr (!Wide) {
                b.widening.widen(b.wide, s, p.count);
                b.kernel(b.wide, b.wide, p.count, b.offset, b.maximum);
                b.widening.narrow(d, b.wide, p.count);
            } else if (((reinterpret_cast<std::uintptr_t>(d) | reinterpret_cast<std::uintptr_t>(s)) &
                        (alignof(std::uint16_t) - 1)) == 0) {
                b.kernel(reinterpret_cast<std::uint16_t*>(d), reinterpret_cast<const std::uint16_t*>(s), p.count,
                         b.offset, b.maximum);
            } else {
                offset_misaligned(d, s, p.count, b);
            }
        });
}

}  // namespace

int pxc_build_brightness_stage(pxc_stage_t& stage, pxc_job_t& job, const route_step& step,
                               const pxc_settings_t& settings) {
    const bool wide = pxc_picture_step_wide(step);
    const pxc_stage_run_fn run = wide ? brightness_run<true> : brightness_run<false>;
    if (pxc_stage_init(stage, job, run, pxc_cadence_dst_single, pxc_cadence_src_single, 1, 1, 1, 1, 1, 1, 1) != 0) {
        return 1;
    }
    auto* block = static_cast<brightness_block*>(job.allocate(sizeof(brightness_block)));
    if (block == nullptr) {
        return 1;
    }
    const std::uint32_t bits = step.in.bits[step.plane];
    const auto maximum = static_cast<std::int32_t>((1u << bits) - 1);
    const int percent = std::clamp(settings.brightness, -100, 100);
    // In single precision: at 8 bits, 100 gives 127 and -50 gives -63.
    block->offset =
        static_cast<std::int32_t>(static_cast<float>(maximum >> 1) * (static_cast<float>(percent) / 100.0f));
    block->maximum = maximum;
    const level_mask disabled = disabled_levels(settings.flags);
    block->kernel = colour_kernels().brightness.best(disabled);
    block->widening = pxc_widening_kernels(disabled);
    const std::uint32_t samples = pxc_picture_step_samples(step);
    if (!wide) {
        std::size_t stride = 0;
        block->wide = pxc_wide_lines(job, samples, 1, stride);
        if (block->wide == nullptr) {
            return 1;
        }
    }
    stage.main.block = block;
    stage.main.block_size = sizeof(brightness_block);
    stage.main.count = samples;
    return 0;
}

}  // namespace quorvane::colour
