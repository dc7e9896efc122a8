// The format-pair stage and the pair job.
#include "colour/stages/pair.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "colour/kernels/float_yuv_kernels.h"
#include "colour/kernels/kernel_table.h"
#include "colour/kernels/line_kernels.h"
#include "colour/maths/xyz_pixels.h"
#include "colour/plan/kernel_cells.h"
#include "colour/stages/picture.h"

namespace quorvane::colour {

pxc_step_limits pxc_step_limits_of(const route_step& step) {
    pxc_step_limits l{};
    const pxc_format_desc_t& side = step.out.defers_to_other_side != 0 ? step.in : step.out;
    l.bits = side.bits[0];
    for (int k = 0; k < 4; ++k) {
        l.limit_min[k] = side.lower[k];
        l.limit_max[k] = side.upper[k];
        l.source_min[k] = step.in.lower[k];
        l.source_max[k] = step.in.upper[k];
    }
    return l;
}

bool pxc_step_float_matrix(const route_step& step, const pxc_settings_t& settings) {
    return (settings.flags & pxc_flag_float_matrix) != 0 ||
           pxc_cell_kind(step.in.format, step.out.format) == cell_kind::float_only;
}

namespace {

using i32 = std::int32_t;

// The kernel type of a stage between formats of these plane counts.
template <int Destinations, int Sources>
using pair_kernel = typename pxc_kernel_of<pxc_pair_form(Destinations, Sources)>::type;

// One kernel call on a part's current lines, in the call form of the plane counts.
template <int Destinations, int Sources>
void call_pair_kernel(const pxc_stage_kernel& kernel, pxc_stage_part_t& p) {
    u8* const* d = p.destination_lines;
    const u8* const s[3] = {p.source_lines[0], p.source_lines[1], p.source_lines[2]};
    const auto n = static_cast<i32>(p.count);
    const auto k = std::get<pair_kernel<Destinations, Sources>>(kernel);
    if constexpr (Destinations == 1 && Sources == 1) {
        k(d[0], s[0], n, p.block);
    } else if constexpr (Destinations == 3 && Sources == 1) {
        k(d[0], d[1], d[2], s[0], n, p.block);
    } else if constexpr (Destinations == 1) {
        k(d[0], s[0], s[1], s[2], n, p.block);
    } else {
        k(d[0], d[1], d[2], s[0], s[1], s[2], n, p.block);
    }
}

template <int Destinations, int Sources>
void pair_run(pxc_stage_t& stage) {
    constexpr pxc_cadence_fn destination = Destinations == 1 ? pxc_cadence_dst_single : pxc_cadence_dst_multi;
    constexpr pxc_cadence_fn source = Sources == 1 ? pxc_cadence_src_single : pxc_cadence_src_multi;
    pxc_run_parts<destination, source>(stage, call_pair_kernel<Destinations, Sources>);
}

// Whether no plane of a format is subsampled vertically.
bool every_row(const pxc_format_desc_t& f) {
    return std::all_of(std::begin(f.sampling), std::end(f.sampling),
                       [](const sampling_factors& s) { return s.vertical <= 1; });
}

// Bytes per pixel of the full-width grid in plane i of a format; 0 for a plane it lacks.
float bytes_per_pixel(const pxc_format_desc_t& f, int i) {
    if (i >= static_cast<int>(f.plane_count) || f.storage[i].pixels == 0 || f.sampling[i].horizontal == 0) {
        return 0.0f;
    }
    return static_cast<float>(f.storage[i].bytes) / static_cast<float>(f.storage[i].pixels) /
           static_cast<float>(f.sampling[i].horizontal);
}

// Kernel selection bits of the settings: the levels they exclude.
std::uint32_t level_select_flags(std::uint32_t settings_flags) {
    std::uint32_t select = 0;
    select |= (settings_flags & pxc_flag_no_level1) != 0 ? pxc_select_no_level1 : 0u;
    select |= (settings_flags & pxc_flag_no_level2) != 0 ? pxc_select_no_level2 : 0u;
    select |= (settings_flags & pxc_flag_no_level3) != 0 ? pxc_select_no_level3 : 0u;
    return select;
}

// A copy of the step's matrix block in the job's memory; null when the pair takes none.
const void* build_block(pxc_job_t& job, const pxc_pair_step_t& pair, std::uint32_t& size, bool& failed) {
    const route_step& step = *pair.step;
    const pxc_step_limits limits = pxc_step_limits_of(step);
    const auto keep = [&](const auto& block) -> const void* {
        size = sizeof block;
        void* p = job.keep(block);
        failed = p == nullptr;
        return p;
    };
    if (step.in.model == colour_model::yuv && step.out.model == colour_model::rgb) {
        return keep(pxc_yuv_to_rgb_params(*pair.source_colour, *pair.destination_colour, limits));
    }
    if (step.in.model == colour_model::rgb && step.out.model == colour_model::yuv) {
        return keep(pxc_rgb_to_yuv_params(*pair.source_colour, *pair.destination_colour, limits));
    }
    if (step.in.format == pxc_format_id::Y32F || step.out.format == pxc_format_id::Y32F) {
        // Y32F's floats span the code range of the integer side, which the limits take as Y32F defers to it.
        return keep(pxc_yuv_to_yuv_params(limits.bits, limits.limit_min, limits.limit_max));
    }
    return nullptr;
}

// Calls `use` with the cell of the step's two formats, typed by the call form of their plane counts.
template <typename Use>
auto with_pair_cell(const route_step& step, Use use) {
    const pxc_kernel_table_t& table = pxc_kernel_table();
    const pxc_format_id s = step.in.format, d = step.out.format;
    switch (pxc_pair_form(static_cast<int>(step.out.plane_count), static_cast<int>(step.in.plane_count))) {
        case pxc_cell_form::pair_1_1:
            return use(table.cell<pxc_pair_1_1_fn>(s, d));
        case pxc_cell_form::pair_3_1:
            return use(table.cell<pxc_pair_3_1_fn>(s, d));
        case pxc_cell_form::pair_1_3:
            return use(table.cell<pxc_pair_1_3_fn>(s, d));
        default:
            return use(table.cell<pxc_pair_3_3_fn>(s, d));
    }
}

// The request for the cell of the step's two formats, without the stage's lines.
pxc_kernel_request_t pair_request(const route_step& step, std::uint32_t settings_flags) {
    pxc_kernel_request_t request{};
    for (int i = 0; i < 3; ++i) {
        request.dst_bytes_per_pixel[i] = bytes_per_pixel(step.out, i);
        request.src_bytes_per_pixel[i] = bytes_per_pixel(step.in, i);
    }
    // The kernels count samples of the first plane, which the Y211 layouts hold at half the width.
    const std::uint32_t across = std::max<std::uint32_t>(step.in.sampling[0].horizontal, 1);
    request.width = step.out.plane_width[0] / across;
    request.count_scale = static_cast<std::int32_t>(across);
    request.flags = level_select_flags(settings_flags);
    if (const cell_kind kind = pxc_cell_kind(step.in.format, step.out.format); kind != cell_kind::repack) {
        pxc_settings_t settings{};
        settings.flags = settings_flags;
        request.flags |= pxc_step_float_matrix(step, settings) ? pxc_select_group_b : pxc_select_group_a;
    }
    return request;
}

// Which vector form of the step's block its cell's SIMD kernels read: the YUV to RGB kernels take the fixed-point
// form in group A (the deep ones, W409 to W416 into RGB, its wide layout) and the floating-point one in group B, the
// kernels from RGB into YUV at any depth both forms, those out of X'Y'Z' into RGB the decoder's, those out of X'Y'Z'
// into YUV the decoder's followed by the group's RGB to YUV form, those into X'Y'Z' the encoder's, and those between
// integer YUV and Y32F the float repack's.
enum class vector_form { none, yuv_to_rgb, deep_yuv_to_rgb, rgb_to_yuv, xyz_to_rgb, xyz_to_yuv, into_xyz, float_yuv };

vector_form vector_form_of(const route_step& step) {
    using id = pxc_format_id;
    const id s = step.in.format;
    constexpr id deep[] = {id::W409, id::W410, id::W411, id::W412, id::W413, id::W414, id::W415, id::W416};
    if ((s == id::YV24 || s == id::AYUV || s == id::VUYA) && step.out.model == colour_model::rgb &&
        step.out.bits[0] == 8) {
        return vector_form::yuv_to_rgb;
    }
    if (step.in.model == colour_model::xyz && step.out.model != colour_model::xyz) {
        return step.out.model == colour_model::rgb ? vector_form::xyz_to_rgb : vector_form::xyz_to_yuv;
    }
    if (step.in.model != colour_model::xyz && step.out.model == colour_model::xyz) {
        return vector_form::into_xyz;
    }
    if (step.out.model == colour_model::rgb && std::find(std::begin(deep), std::end(deep), s) != std::end(deep)) {
        return vector_form::deep_yuv_to_rgb;
    }
    if (step.in.model == colour_model::yuv && step.out.model == colour_model::yuv &&
        (s == id::Y32F || step.out.format == id::Y32F)) {
        return vector_form::float_yuv;
    }
    return step.in.model == colour_model::rgb && step.out.model == colour_model::yuv ? vector_form::rgb_to_yuv
                                                                                     : vector_form::none;
}

// Whether the cell's SIMD kernels give the portable kernel's bytes on the step's scalar block. The floating-point
// YUV to RGB kernels do on every block, and so do those out of X'Y'Z' into RGB. The Y32F repacks do into floats,
// and into codes round by their vector block's offsets, which is meant (pxc_yuv_to_yuv_vec_t).
bool vector_exact(vector_form form, const void* block, std::uint32_t bits, bool floating) {
    if (form == vector_form::xyz_to_rgb || form == vector_form::float_yuv) {
        return true;
    }
    if (form == vector_form::yuv_to_rgb || form == vector_form::deep_yuv_to_rgb) {
        const auto& matrix = *static_cast<const pxc_yuv_to_rgb_params_t*>(block);
        return floating ||
               (form == vector_form::yuv_to_rgb ? pxc_int_matrix_exact(matrix) : pxc_int_matrix_wide_exact(matrix));
    }
    if (form == vector_form::xyz_to_yuv) {
        return pxc_xyz_yuv_vec_exact(*static_cast<const xyz_decoder*>(block));
    }
    if (form == vector_form::into_xyz) {
        return pxc_xyz_vector_exact(*static_cast<const xyz_encoder*>(block));
    }
    return pxc_rgb_to_yuv_vec_exact(*static_cast<const pxc_rgb_to_yuv_params_t*>(block), bits, floating);
}

// The vector form of an into-X'Y'Z' stage's encoder as the main block; RGB of 8-bit codes the floating-point way
// takes a table of the 256 codes' light beside it. 0, or 1 out of memory.
int into_xyz_vector(pxc_stage_t& stage, pxc_job_t& job, const route_step& step) {
    const auto& e = *static_cast<const xyz_encoder*>(stage.main.block);
    const bool y32f = step.in.format == pxc_format_id::Y32F;
    float* code_light = nullptr;
    if (e.from_rgb && !e.fixed && step.in.bits[0] <= 8 && step.in.format != pxc_format_id::B32F) {
        code_light = static_cast<float*>(job.allocate(sizeof(float) * pxc_xyz_codes_8bit));
        if (code_light == nullptr) {
            return 1;
        }
        pxc_xyz_code_light(e, code_light);
    }
    pxc_xyz_vector_t v;
    const std::uint32_t size = pxc_xyz_vector(e, y32f, code_light, v);
    void* memory = job.allocate(size);
    if (memory == nullptr) {
        return 1;
    }
    std::memcpy(memory, &v, size);
    stage.main.block = memory;
    stage.main.block_size = size;
    return 0;
}

// The main and remainder kernels for the stage's lines, from the cell of the step's two formats. 0, or 1 out of
// memory.
int choose_pair_kernels(pxc_stage_t& stage, pxc_job_t& job, const pxc_pair_step_t& pair) {
    pxc_kernel_request_t request = pair_request(*pair.step, pair.settings_flags);
    for (int i = 0; i < 3; ++i) {
        if (const pxc_plane_buffer_t* b = stage.destination_buffers[i]; b != nullptr) {
            request.dst_lines[i] = b->line0;
            request.dst_strides[i] = b->stride;
        }
        if (const pxc_plane_buffer_t* b = stage.source_buffers[i]; b != nullptr) {
            request.src_lines[i] = b->line0;
            request.src_strides[i] = b->stride;
        }
    }
    bool internal = true;  // every destination is a ring of the job, which is never streamed to
    for (int i = 0; i < stage.output_count; ++i) {
        internal = internal && stage.destination_buffers[i] != nullptr && stage.destination_buffers[i]->ring != 0;
    }
    const vector_form form = stage.main.block != nullptr ? vector_form_of(*pair.step) : vector_form::none;
    const bool floating = (request.flags & pxc_select_group_b) != 0;
    const std::uint32_t bits = pair.step->out.bits[0];
    if (form != vector_form::none && !vector_exact(form, stage.main.block, bits, floating)) {
        request.flags |= pxc_select_no_level1 | pxc_select_no_level2 | pxc_select_no_level3;
    }
    return with_pair_cell(*pair.step, [&](const auto& cell) {
        const auto chosen = pxc_select_kernels(cell, request, internal);
        const auto keep_vector = [&](const auto& vector) {
            stage.main.block = job.keep(vector);
            stage.main.block_size = sizeof vector;
            return stage.main.block != nullptr;
        };
        const bool group_a = chosen.group == pxc_kernel_group::A;
        const bool matrix = chosen.simd && chosen.group != pxc_kernel_group::C;
        if ((form == vector_form::yuv_to_rgb || form == vector_form::deep_yuv_to_rgb) && matrix) {
            const auto& scalar = *static_cast<const pxc_yuv_to_rgb_params_t*>(stage.main.block);
            const bool kept = !group_a                          ? keep_vector(pxc_flt_matrix_params(scalar, bits))
                              : form == vector_form::yuv_to_rgb ? keep_vector(pxc_int_matrix_params(scalar))
                                                                : keep_vector(pxc_int_matrix_wide_params(scalar));
            if (!kept) {
                return 1;
            }
        }
        if (form == vector_form::rgb_to_yuv && matrix) {
            const auto& scalar = *static_cast<const pxc_rgb_to_yuv_params_t*>(stage.main.block);
            pxc_rgb_to_yuv_vec_flt_t floating_form;
            pxc_rgb_to_yuv_vec_int_t fixed_form;
            pxc_rgb_to_yuv_vec(scalar, group_a ? nullptr : &floating_form, group_a ? &fixed_form : nullptr, bits);
            if (!(group_a ? keep_vector(fixed_form) : keep_vector(floating_form))) {
                return 1;
            }
        }
        if (form == vector_form::xyz_to_rgb && chosen.simd &&
            !keep_vector(pxc_xyz_rgb_simd_params(*static_cast<const xyz_decoder*>(stage.main.block)))) {
            return 1;
        }
        if (form == vector_form::xyz_to_yuv && chosen.simd) {
            const auto& decoder = *static_cast<const xyz_decoder*>(stage.main.block);
            pxc_xyz_yuv_flt_simd_params_t floating_form{};
            pxc_xyz_yuv_int_simd_params_t fixed_form{};
            pxc_xyz_yuv_params_vectorise(decoder, group_a ? nullptr : &floating_form, group_a ? &fixed_form : nullptr);
            if (!(group_a ? keep_vector(fixed_form) : keep_vector(floating_form))) {
                return 1;
            }
        }
        if (form == vector_form::into_xyz && matrix && into_xyz_vector(stage, job, *pair.step) != 0) {
            return 1;
        }
        if (form == vector_form::float_yuv && chosen.simd &&
            !keep_vector(pxc_yuv_to_yuv_vec(*static_cast<const pxc_yuv_to_yuv_params_t*>(stage.main.block),
                                            pxc_step_limits_of(*pair.step).bits))) {
            return 1;
        }
        stage.main_kernel = chosen.main;
        stage.remainder_kernel = chosen.remainder;
        stage.main.count = chosen.main_count;
        stage.remainder.count = chosen.remainder_count;
        for (int i = 0; i < 3; ++i) {
            stage.remainder_destination_offsets[i] = chosen.dst_offsets[i];
            stage.remainder_source_offsets[i] = chosen.src_offsets[i];
        }
        return 0;
    });
}

// The RGB formats of four bytes a pixel.
bool four_byte_rgb(pxc_format_id format) {
    using id = pxc_format_id;
    return format == id::BGRA || format == id::ARGB || format == id::RGBA || format == id::BGR4;
}

}  // namespace

bool pxc_full_height(const pxc_format_desc_t& f) {
    return every_row(f) && f.sampling[0].horizontal == 1;
}

void pxc_pair_run_d1s1(pxc_stage_t& stage) {
    pair_run<1, 1>(stage);
}
void pxc_pair_run_d3s1(pxc_stage_t& stage) {
    pair_run<3, 1>(stage);
}
void pxc_pair_run_d1s3(pxc_stage_t& stage) {
    pair_run<1, 3>(stage);
}
void pxc_pair_run_d3s3(pxc_stage_t& stage) {
    pair_run<3, 3>(stage);
}

bool pxc_pair_frame_step(const route_step& step, const pxc_settings_t& settings) {
    // The v210 writer pads each line with zeros to its 128-byte boundary, which the cell's kernel leaves alone.
    return step.out.format != pxc_format_id::v210 && pxc_pair_cell_step(step, settings);
}

bool pxc_pair_cell_step(const route_step& step, const pxc_settings_t& settings) {
    const pxc_format_desc_t& in = step.in;
    const pxc_format_desc_t& out = step.out;
    const auto one_or_three = [](std::uint32_t planes) { return planes == 1 || planes == 3; };
    if (step.kind != step_kind::format_pair || !one_or_three(in.plane_count) || !one_or_three(out.plane_count) ||
        in.model == colour_model::xyz || out.model == colour_model::xyz || !every_row(in) || !every_row(out) ||
        in.sampling[0].horizontal != out.sampling[0].horizontal) {
        return false;
    }
    const cell_kind kind = pxc_cell_kind(in.format, out.format);
    if (kind == cell_kind::none || kind == cell_kind::memory_copy) {
        return false;
    }
    const bool floating = pxc_step_float_matrix(step, settings);
    const pxc_kernel_group group = kind == cell_kind::repack ? pxc_kernel_group::C
                                   : floating                ? pxc_kernel_group::B
                                                             : pxc_kernel_group::A;
    return pxc_pair_cell_has(step, group);
}

bool pxc_pair_cell_has(const route_step& step, pxc_kernel_group group) {
    return with_pair_cell(step, [&](const auto& cell) { return cell.kernel(0, group) != nullptr; });
}

bool pxc_vector_rgb4_step(const route_step& step, std::uint32_t settings_flags) {
    pxc_settings_t settings{};
    settings.flags = settings_flags;
    if (step.kind != step_kind::format_pair || step.in.format != pxc_format_id::YV24 ||
        !four_byte_rgb(step.out.format) || pxc_step_float_matrix(step, settings)) {
        return false;
    }
    const auto& cell = pxc_kernel_table().cell<pxc_pair_1_3_fn>(pxc_format_id::YV24, step.out.format);
    return pxc_has_vector_level(cell, pxc_kernel_group::A, disabled_levels(settings_flags));
}

int pxc_build_pair_stage(pxc_stage_t& stage, pxc_job_t& job, const pxc_pair_step_t& pair) {
    bool failed = false;
    std::uint32_t size = 0;
    const void* block = build_block(job, pair, size, failed);
    if (failed) {
        return 1;
    }
    return pxc_build_pair_stage_with_block(stage, job, pair, block, size);
}

int pxc_build_pair_stage_with_block(pxc_stage_t& stage, pxc_job_t& job, const pxc_pair_step_t& pair, const void* block,
                                    std::uint32_t size) {
    const route_step& step = *pair.step;
    const int destinations = static_cast<int>(step.out.plane_count);
    const int sources = static_cast<int>(step.in.plane_count);
    pxc_stage_run_fn run = pxc_pair_run_d3s3;
    if (sources == 1 && destinations == 1) {
        run = pxc_pair_run_d1s1;
    } else if (sources == 1 && destinations > 1) {
        run = pxc_pair_run_d3s1;
    } else if (sources > 1 && destinations == 1) {
        run = pxc_pair_run_d1s3;
    }
    if (pxc_stage_init(stage, job, run, destinations <= 1 ? pxc_cadence_dst_single : pxc_cadence_dst_multi,
                       sources <= 1 ? pxc_cadence_src_single : pxc_cadence_src_multi, 1, 1, destinations, sources, 1, 1,
                       1) != 0) {
        return 1;
    }
    stage.main.block = stage.remainder.block = block;
    stage.main.block_size = stage.remainder.block_size = size;
    return choose_pair_kernels(stage, job, pair);
}

}  // namespace quorvane::colour
