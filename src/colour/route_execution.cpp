// The arithmetic of every route step as a row function, and the line stages that run them.
#include "colour/route_execution.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "colour/colour_validation.h"
#include "colour/hdr_stage.h"
#include "colour/kernel_cells.h"
#include "colour/kernels/aux_kernels.h"
#include "colour/line_kernels.h"
#include "colour/matrix_params.h"
#include "colour/pair_stage.h"
#include "colour/pixel_io.h"
#include "colour/primaries_stage.h"
#include "colour/range_remap.h"
#include "colour/resample_lines.h"
#include "colour/xyz_pixels.h"
#include "colour/xyz_stage.h"

namespace quorvane::colour {
namespace {

std::int64_t clamp_index(std::int64_t i, std::int64_t last) {
    return i < 0 ? 0 : (i > last ? last : i);
}

pxc_resample_context resample_context(const execution_context& c) {
    return {c.source, c.destination, c.settings, c.weight, c.callbacks};
}

// Vertical fixed-ratio filter, deinterlacing or Lanczos scale, field by field when the source is interlaced and
// not deinterlaced here; rows beyond a plane or a field repeat its first or last row.
row_fn filter_vertical(const route_step& step, plane_shape in, plane_shape& out, const execution_context& c,
                       bool deinterlace, std::uint32_t& span) {
    // Plans the filter once and returns a row function that gathers the input rows of output row y
    // and weights them. `out` receives the new slot shape, and `span` tells line_plan::build how
    // many input rows the ring before this stage must hold together.
    const int k = step.plane;
    pxc_vertical_filter_t f{};
    filter_bank bank = pxc_plan_vertical_filter(step, resample_context(c), in.width, in.height, deinterlace, f, span);
    out = {in.width, slot_height(step.out, k, step.out.plane_height[k])};
    const vertical_row_fn kernel = colour_kernels().vertical_filter.best(disabled_levels(c.settings->flags));
    // The row function keeps the bank; a moved bank keeps its storage.
    return [=, bank = std::move(bank)](const stage_rows& io, std::uint32_t y) {
        // The window holds at most 8 rows, so f.taps must not exceed 8. All gathered pointers are
        // read by one kernel call and therefore have to stay valid together.
        std::uint32_t rows[8];
        const int phase = pxc_vertical_window(f, bank.first.data(), y, rows);
        const std::uint16_t* lines[8];
        for (int j = 0; j < f.taps; ++j) {
            lines[j] = io.in(rows[j]);
        }
        // The coefficients lie phase after phase, f.taps to each: with 4 taps, phase 2 starts at
        // coefficient 8.
        kernel(io.out, lines, f.taps, static_cast<int>(f.width), bank.coefficients.data() + phase * f.taps, f.shift,
               f.lower, f.upper);
    };
}

// Horizontal fixed-ratio filter or Lanczos scale.
row_fn filter_horizontal(const route_step& step, plane_shape in, plane_shape& out, const execution_context& c) {
    // The planned filter decides the output width, while the height stays that of the input. Each
    // output row reads just the input row of the same number, so the stage needs no window of
    // rows.
    pxc_horizontal_filter_t f{};
    filter_bank bank = pxc_plan_horizontal_filter(step, resample_context(c), in.width, f);
    out = {f.width, in.height};
    const horizontal_row_fn kernel = colour_kernels().horizontal_filter.best(disabled_levels(c.settings->flags));
    return [=, bank = std::move(bank)](const stage_rows& io, std::uint32_t y) {
        pxc_horizontal_filter_line(f, bank.coefficients.data(), pxc_horizontal_offsets(f, bank.first.data()), kernel,
                                   io.out, io.in(y));
    };
}

row_fn remap_range(const route_step& step, const execution_context& c, std::uint32_t width) {
    const int k = step.plane;
    const pxc_range_step_params_t params{step.in.lower[k],  step.in.upper[k],  step.in.bits[k],
                                         step.out.lower[k], step.out.upper[k], step.out.bits[k]};
    // Both variants map the step's input range and depth to its output range and depth for this
    // one plane; exact_shift selects which set of parameters the kernel works with.
    const pxc_range_params_t p = step.exact_shift ? pxc_range_params_exact_shift(params) : pxc_range_params(params);
    const range_row_fn kernel = colour_kernels().range.best(disabled_levels(c.settings->flags));
    return [=](const stage_rows& io, std::uint32_t y) { kernel(io.out, io.in(y), static_cast<int>(width), p); };
}

// Picks the colour description that the samples entering a step follow. Once the transfer
// conversion has run they follow the destination's, so a matrix after it must not be built from
// the source's.
const pxc_colour_desc_t& source_colour(const route_step& step, const execution_context& c) {
    return step.after_hdr ? c.destination->colour : c.source->colour;
}

bool float_matrix(const route_step& step, const execution_context& c) {
    return pxc_step_float_matrix(step, *c.settings);
}

// Work slots 0, 1, 2 hold Y, V, U or R, G, B.
row_fn yuv_to_rgb(const route_step& step, const execution_context& c, std::uint32_t width, line_stage& stage) {
    // The table of kernels is indexed by the depth of the YUV side, here the input; rgb_to_yuv
    // below takes the output depth for the same reason.
    const pxc_yuv_to_rgb_params_t p =
        pxc_yuv_to_rgb_params(source_colour(step, c), c.destination->colour, pxc_step_limits_of(step));
    const bool wide = step.in.bits[0] > 8;
    const bool use_float = float_matrix(step, c);
    // Leaves the parameters with the stage, so that line_job::matrix_rows can hand them out
    // together with the unconverted rows. This holds for the integer matrix on 8-bit input alone,
    // since the flag is false for deeper input or float arithmetic.
    stage.rgb8_matrix = !wide && !use_float;
    stage.rgb8 = p;
    const yuv_to_rgb_run_fn kernel =
        colour_kernels().yuv_to_rgb[wide][use_float].best(disabled_levels(c.settings->flags));
    return [=](const stage_rows& io, std::uint32_t) { kernel(p, io.rows[0], io.rows[1], io.rows[2], width); };
}

row_fn rgb_to_yuv(const route_step& step, const execution_context& c, std::uint32_t width) {
    // Builds the parameters once for the whole plan; the returned function holds them by value and
    // converts the three work rows in place, so it can only run in a joint stage, where produce
    // fills io.rows.
    const pxc_rgb_to_yuv_params_t p =
        pxc_rgb_to_yuv_params(source_colour(step, c), c.destination->colour, pxc_step_limits_of(step));
    const bool wide = step.out.bits[0] > 8;
    const bool use_float = float_matrix(step, c);
    const rgb_to_yuv_run_fn kernel =
        colour_kernels().rgb_to_yuv[wide][use_float].best(disabled_levels(c.settings->flags));
    return [=](const stage_rows& io, std::uint32_t) { kernel(p, io.rows[0], io.rows[1], io.rows[2], width); };
}

// A row function that maps every pixel of work slots 0 to 2 in place.
template <typename Pixel>
row_fn in_place(std::uint32_t width, Pixel pixel) {
    // The three samples are passed by value and the results collected in `out` before any is
    // stored, so the pixel function may write its outputs in any order without disturbing its
    // inputs.
    return [=](const stage_rows& io, std::uint32_t) {
        std::uint16_t* s0 = io.rows[0];
        std::uint16_t* s1 = io.rows[1];
        std::uint16_t* s2 = io.rows[2];
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint16_t out[3];
            pixel(s0[x], s1[x], s2[x], out);
            s0[x] = out[0], s1[x] = out[1], s2[x] = out[2];
        }
    };
}

// YUV or R'G'B' to X'Y'Z' through full-range R'G'B' and linear light.
row_fn yuv_to_xyz(const route_step& step, const execution_context& c, xyz_tables& tables, std::uint32_t width) {
    const std::uint32_t bits = step.out.bits[0];
    const float reference = pxc_xyz_reference_white(*c.settings);
    // The tables must be filled before the encoder is made from them. They live in the execution
    // buffers and not in this function, as the row function runs long after it returns.
    tables.build(bits, reference, c.settings->srgb_companding != 0);
    const xyz_encoder e =
        make_xyz_encoder(source_colour(step, c), c.destination->colour, pxc_step_limits_of(step), bits,
                         step.in.model == colour_model::rgb, float_matrix(step, c), c.float_rgb_indices, tables);
    return in_place(width, [e](std::uint16_t s0, std::uint16_t s1, std::uint16_t s2, std::uint16_t(&out)[3]) {
        xyz_encode(e, s0, s1, s2, out);
    });
}

// X'Y'Z' to R'G'B' (or on to YUV through full-range R'G'B'): decode to linear light, the fixed D65 matrix, encode.
row_fn xyz_to_rgb_or_yuv(const route_step& step, const execution_context& c, xyz_decode_tables& tables,
                         std::uint32_t width) {
    const xyz_decoder d = pxc_xyz_step_decoder(step, *c.settings, c.destination->colour, tables);
    return in_place(width, [d](std::uint16_t s0, std::uint16_t s1, std::uint16_t s2, std::uint16_t(&out)[3]) {
        xyz_decode(d, s0, s1, s2, out);
    });
}

// The row function of a format pair, or an empty one when the pair changes no sample (same model, or a
// floating-point destination that takes the matrix as it stores); 3 when no step can carry it out.
int convert_model(const route_step& step, const execution_context& c, execution_buffers& buffers, std::uint32_t width,
                  row_fn& run, line_stage& stage) {
    // An empty `run` with pxc_ok is a valid answer, on which build adds no stage and the slots
    // pass through as they are. X'Y'Z' to a B32F destination is the case among these models that
    // falls through to the refusal.
    const colour_model from = step.in.model, to = step.out.model;
    if (from == to) {
        return pxc_ok;
    }
    if (from == colour_model::yuv && to == colour_model::rgb) {
        if (step.out.format != pxc_format_id::B32F) {
            run = yuv_to_rgb(step, c, width, stage);
        }
        return pxc_ok;
    }
    if (from == colour_model::rgb && to == colour_model::yuv) {
        run = rgb_to_yuv(step, c, width);
        return pxc_ok;
    }
    if ((from == colour_model::yuv || from == colour_model::rgb) && to == colour_model::xyz) {
        run = yuv_to_xyz(step, c, buffers.xyz, width);
        return pxc_ok;
    }
    if (from == colour_model::xyz && step.out.format != pxc_format_id::B32F) {
        run = xyz_to_rgb_or_yuv(step, c, buffers.xyz_decode, width);
        return pxc_ok;
    }
    return pxc_refused;
}

row_fn convert_primaries(const route_step& step, const execution_context& c, std::uint32_t width) {
    // Unlike the YUV matrices, the choice of float arithmetic comes straight from the settings
    // flag, and the depth from the computed parameters.
    const pxc_matrix3_params_t p = pxc_primaries_params(step, source_colour(step, c), c.destination->colour);
    const bool use_float = (c.settings->flags & pxc_flag_float_matrix) != 0;
    const bool wide = p.bits > 8;
    const matrix3_run_fn kernel = colour_kernels().matrix3[wide][use_float].best(disabled_levels(c.settings->flags));
    return [=](const stage_rows& io, std::uint32_t) { kernel(p, io.rows[0], io.rows[1], io.rows[2], width); };
}

row_fn brightness(const route_step& step, const execution_context& c, std::uint32_t width) {
    const int k = step.plane;
    const std::uint32_t bits = step.in.bits[k];
    const std::int32_t maximum = static_cast<std::int32_t>((1u << bits) - 1);
    // The percentage is limited to -100 to 100 and scales half the maximum sample. At 8 bits the
    // half is 127, so 50 percent gives 63.5, cut to an offset of 63, and -50 percent gives -63.
    const int percent = std::clamp(c.settings->brightness, -100, 100);
    const auto offset =
        static_cast<std::int32_t>(static_cast<float>(maximum >> 1) * (static_cast<float>(percent) / 100.0f));
    const offset_row_fn kernel = colour_kernels().brightness.best(disabled_levels(c.settings->flags));
    return [=](const stage_rows& io, std::uint32_t y) { kernel(io.out, io.in(y), width, offset, maximum); };
}

row_fn sharpen(const route_step& step, const execution_context& c, plane_shape in) {
    const int k = step.plane;
    const std::int32_t maximum = static_cast<std::int32_t>((1u << step.in.bits[k]) - 1);
    const int v = c.settings->sharpness;
    // Positive settings count threefold and stop at 300, negative ones count once and stop at
    // -100. A setting of 50 becomes 150 and a gain of 48; a setting of -50 stays -50 and ends as
    // -15, because -16 + 0.5 is cut toward zero.
    const int strength = v < -100 ? -100 : (v <= 0 ? v : (v < 100 ? 3 * v : 300));
    // Rounds toward zero after adding a half, so that a negative strength rounds up.
    const auto gain = static_cast<std::int32_t>(std::trunc(static_cast<float>(strength) * 0.32f + 0.5f));
    const std::int64_t last_y = static_cast<std::int64_t>(in.height) - 1;
    const sharpen_row_fn kernel = colour_kernels().sharpen.best(disabled_levels(c.settings->flags));
    // Needs the rows above and below as well, which is why build gives this stage a span of 3. At
    // the edges the nearest row stands in: row 0 reads rows 0, 0 and 1.
    return [=](const stage_rows& io, std::uint32_t y) {
        const sharpen_rows rows{io.in(static_cast<std::uint32_t>(clamp_index(std::int64_t{y} - 1, last_y))),
                                io.in(y),
                                io.in(static_cast<std::uint32_t>(clamp_index(std::int64_t{y} + 1, last_y))),
                                in.width,
                                gain,
                                maximum};
        kernel(io.out, rows, 0, in.width);
    };
}

// The overlays on one row of slot k, drawn over a copy of the input row.
row_fn draw_overlays(const route_step& step, const execution_context& c, int k, plane_shape plane) {
    const std::uint32_t bits = step.in.bits[k];
    // Luma is recognised by the plane code and not by the slot number, so a format with another
    // plane order still gets the right overlay component.
    const bool luma = step.in.planes[k] == plane_code::y;
    const std::uint32_t h = step.in.sampling[k].horizontal, v = step.in.sampling[k].vertical;
    const pxc_overlay_line_params_t block{c.settings->overlays, bits, luma ? 1u : 0u, 0, h, v, step.osd_bits};
    const pxc_aux_row_fn kernel = pxc_aux_kernel(bits > 8 ? pxc_aux_column::overlay_16 : pxc_aux_column::overlay_8);
    return [=](const stage_rows& io, std::uint32_t row) {
        // The block is copied on each call because only the row number changes. The captured
        // original stays constant, so the row function keeps no state between rows.
        pxc_overlay_line_params_t at_row = block;
        at_row.row = row;
        const std::uint16_t* in[] = {io.in(row)};
        std::uint16_t* out[] = {io.out};
        kernel(out, in, static_cast<std::int32_t>(plane.width), &at_row);
    };
}

// YUV to non-linear RGB, the transfer conversion, and back, on 16-bit full-range planes.
row_fn convert_transfer(execution_buffers& buffers, const execution_context& c, std::uint32_t width) {
    // The parameters are worked out once and captured by value; the kernel gets the address of the
    // captured copy, which lives as long as the row function.
    const pxc_colorimetry_params_t p = pxc_hdr_params(buffers.transfer, c.source->colour, c.destination->colour);
    // The colorimetry cell's kernel in place on the rows, at the highest level the settings allow.
    const pxc_aux_row_fn kernel = pxc_colorimetry_kernel(disabled_levels(c.settings->flags));
    // The same rows serve as input and output, so the stage has to be a joint one that owns its
    // copies.
    return [=](const stage_rows& io, std::uint32_t) { kernel(io.rows, io.rows, static_cast<std::int32_t>(width), &p); };
}

// Rows y and y + 1 trade places, pair by pair; a last odd row stays.
row_fn field_swap(plane_shape plane) {
    return [=](const stage_rows& io, std::uint32_t y) {
        // Flipping the lowest bit pairs 0 with 1 and 2 with 3. In a plane of 5 rows, row 4 would
        // pair with row 5, which does not exist, so it is copied from itself.
        const std::uint32_t other = (y ^ 1u) < plane.height ? (y ^ 1u) : y;
        std::memcpy(io.out, io.in(other), std::size_t{plane.width} * sizeof(std::uint16_t));
    };
}

}  // namespace

// Chooses how floating-point RGB samples become integers on reading. Only the first step of the
// route matters, as it is the one that takes the samples as read; a route that is empty or starts
// with anything but a format pair truncates.
float_rgb_read pxc_float_rgb_read(const pxc_route_t& plan, const pxc_settings_t& settings) {
    if (plan.steps.empty() || plan.steps.front().kind != step_kind::format_pair) {
        return float_rgb_read::truncate;
    }
    const route_step& first = plan.steps.front();
    if (first.out.model == colour_model::xyz) {
        // With the float matrix the X'Y'Z' path takes 16-bit indices; otherwise it takes rounded
        // samples, like the path to YUV.
        return pxc_step_float_matrix(first, settings) ? float_rgb_read::index16 : float_rgb_read::round;
    }
    return first.out.model == colour_model::yuv ? float_rgb_read::round : float_rgb_read::truncate;
}

namespace {

// Stage s's entry for slot k in the tables kept per stage and slot.
std::size_t slot_index(int s, int k) {
    // Lays the tables out stage after stage with work_slots entries each. The owner and tag offset
    // tables both use this order, so a change here must be matched where build fills them.
    return static_cast<std::size_t>(s) * work_slots + static_cast<std::size_t>(k);
}

}  // namespace

// The rows of one job: every stage's rings, filled on demand.
class line_job final : public line_source {
  public:
    line_job(line_plan& plan, line_plan::job_memory& memory, const execution_context& c, const read_extras& reading)
        : plan_(plan), memory_(memory), c_(c), reading_(reading) {
        // The memory belongs to the plan and outlives this object, so tags of an earlier run could
        // name rows of another frame. Row numbers are unsigned, so -1 matches none of them and
        // each row is made afresh.
        std::fill(memory_.tags.begin(), memory_.tags.end(), std::int64_t{-1});
        const line_stage& last = plan_.stages_[static_cast<std::size_t>(plan_.last_)];
        for (int k = 0; k < work_slots; ++k) {
            width[k] = last.shape[k].width;
            height[k] = last.shape[k].height;
        }
    }

    // Asks for the slot as it stands after the last stage. The pointer leads into a ring and holds
    // the row only until another row with the same ring index is made.
    const std::uint16_t* row(int slot, std::uint32_t y) override { return stage_row(plan_.last_, slot, y); }

    // Gives the bytes of the frame itself when no stage touches the slot and the caller's sample
    // size equals the stored one. A null result means the row has to be fetched through the
    // stages.
    const std::uint8_t* frame_row(int slot, std::uint32_t y, std::uint32_t bytes) override {
        if (!plan_.same_samples_[slot] || plan_.source_desc_.storage[slot].bytes != bytes) {
            return nullptr;
        }
        // Widening y first keeps the byte offset of a large frame from overflowing 32 bits.
        return c_.source->plane[slot] + static_cast<std::int64_t>(y) * c_.source->stride[slot];
    }

    // Returns pointers that are valid together, which separate calls of row() do not promise.
    void rows(const int* slots, int count, std::uint32_t y, const std::uint16_t** out) override {
        fetch(plan_.last_, slots, count, y, out);
    }

    // Makes a row straight in the caller's memory and so saves the copy out of a ring. A false
    // result leaves the destination untouched.
    bool row_into(int slot, std::uint32_t y, std::uint8_t* destination) override {
        const int s = plan_.owner(plan_.last_, slot);
        const line_stage& st = plan_.stages_[static_cast<std::size_t>(s)];
        // The reader has no row function, and a joint stage writes all three slots through
        // io.rows, so neither can aim at one destination. The samples are written as native 16-bit
        // words, hence the byte order and alignment tests.
        if (s == 0 || st.joint || std::endian::native != std::endian::little ||
            reinterpret_cast<std::uintptr_t>(destination) % alignof(std::uint16_t) != 0) {
            return false;
        }
        stage_rows io{this, st.input, slot, reinterpret_cast<std::uint16_t*>(destination), {}};
        // No tag is set, as the row never enters the ring; a later request for it through row()
        // makes it again.
        st.run[slot](io, y);
        return true;
    }

    const pxc_yuv_to_rgb_params_t* matrix_rows(std::uint32_t y, const std::uint16_t* (&yuv)[3]) override {
        const line_stage& last = plan_.stages_[static_cast<std::size_t>(plan_.last_)];
        if (!last.rgb8_matrix) {
            return nullptr;
        }
        // The rows come from the input of the last stage, so the matrix has not been applied to
        // them and its own stage does not run for this row.
        constexpr int slots[3] = {0, 1, 2};
        fetch(last.input, slots, 3, y, yuv);
        return &last.rgb8;
    }

    // Central lookup of the pull chain. It goes to the stage that last wrote the slot, returns the
    // row if its tag matches and otherwise has it produced, which in turn asks earlier stages for
    // their rows.
    const std::uint16_t* stage_row(int stage, int slot, std::uint32_t y) {
        const int s = plan_.owner(stage, slot);
        if (s == 0) {
            if (const std::uint16_t* direct = frame_samples(slot, y); direct != nullptr) {
                return direct;
            }
        }
        const line_stage& st = plan_.stages_[static_cast<std::size_t>(s)];
        // Row y lives at y modulo the ring length: in a ring of 5, rows 2, 7 and 12 share index 2,
        // and the tag tells which of them is there now.
        const std::size_t index = y % st.ring_rows;
        std::uint16_t* p = memory_.samples.data() + st.ring_offset[slot] + index * st.stride;
        if (memory_.tags[plan_.tag_offset_[slot_index(s, slot)] + index] != y) {
            produce(s, slot, y);
        }
        return p;
    }

  private:
    // Row y of several slots of a stage, all valid together. A later row may have been made over an earlier one
    // in a ring too short for the gap between the slots; then each row is made again and copied aside at once.
    void fetch(int stage, const int* slots, int count, std::uint32_t y, const std::uint16_t** out) {
        for (int i = 0; i < count; ++i) {
            out[i] = stage_row(stage, slots[i], y);
        }
        // The check needs a second pass, since only after the last slot is fetched is it known
        // whether an earlier pointer was overwritten.
        for (int i = 0; i < count; ++i) {
            if (!holds(stage, slots[i], y, out[i])) {
                for (int j = 0; j < count; ++j) {
                    std::uint16_t* copy = memory_.aside.data() + static_cast<std::size_t>(j) * plan_.aside_stride_;
                    const std::size_t samples = plan_.stages_[static_cast<std::size_t>(stage)].shape[slots[j]].width;
                    // Each row is copied before the next one is asked for, so it no longer matters
                    // if making slot j + 1 reuses the ring place of slot j.
                    std::memcpy(copy, stage_row(stage, slots[j], y), samples * sizeof(std::uint16_t));
                    out[j] = copy;
                }
                return;
            }
        }
    }

    // A 16-bit source plane of its own is read where it lies.
    const std::uint16_t* frame_samples(int slot, std::uint32_t y) const {
        if (!plan_.direct_[slot]) {
            return nullptr;
        }
        const std::uint8_t* p = c_.source->plane[slot] + static_cast<std::int64_t>(y) * c_.source->stride[slot];
        // Alignment is tested for each row, because an odd plane address or stride can make some
        // rows unusable. Those go through the ring like any row that is not direct.
        if (reinterpret_cast<std::uintptr_t>(p) % alignof(std::uint16_t) != 0) {
            return nullptr;
        }
        return reinterpret_cast<const std::uint16_t*>(p);
    }

    // Tells whether p still shows row y. A pointer into the frame is not affected by ring reuse; a
    // ring pointer counts only while its tag is still y.
    bool holds(int stage, int slot, std::uint32_t y, const std::uint16_t* p) {
        const int s = plan_.owner(stage, slot);
        if (s == 0 && p == frame_samples(slot, y)) {
            return true;
        }
        const line_stage& st = plan_.stages_[static_cast<std::size_t>(s)];
        const std::size_t index = y % st.ring_rows;
        return memory_.tags[plan_.tag_offset_[slot_index(s, slot)] + index] == y &&
               p == memory_.samples.data() + st.ring_offset[slot] + index * st.stride;
    }

    // Claims ring row y of a stage's slot for writing.
    std::uint16_t* ring_row(int s, int slot, std::uint32_t y) {
        const line_stage& st = plan_.stages_[static_cast<std::size_t>(s)];
        const std::size_t index = y % st.ring_rows;
        // The tag is set before any sample is written, so the caller must fill the row at once.
        // Inputs are read from rings of earlier stages and cannot collide with this claim.
        memory_.tags[plan_.tag_offset_[slot_index(s, slot)] + index] = y;
        return memory_.samples.data() + st.ring_offset[slot] + index * st.stride;
    }

    void produce(int s, int slot, std::uint32_t y) {
        const line_stage& st = plan_.stages_[static_cast<std::size_t>(s)];
        if (s == 0) {
            // One line of the frame may carry samples for several slots. All those it fills are
            // claimed and stored in one go, so a later request for a neighbouring slot finds its
            // row ready.
            const std::uint32_t filled = read_line_slots(plan_.source_desc_, slot, plan_.present_);
            line_set lines;
            for (int k = 0; k < work_slots; ++k) {
                if ((filled >> k) & 1u) {
                    lines.row[k] = ring_row(0, k, y);
                    lines.width[k] = st.shape[k].width;
                }
            }
            read_frame_line(*c_.source, plan_.source_desc_, slot, y, lines, reading_);
            return;
        }
        stage_rows io{this, st.input, slot, nullptr, {}};
        if (st.joint) {
            // Each input row is copied as soon as it is made, so no later row can take its place first.
            for (int k = 0; k < 3; ++k) {
                std::uint16_t* out = ring_row(s, k, y);
                std::memcpy(out, stage_row(st.input, k, y), std::size_t{st.shape[k].width} * sizeof(std::uint16_t));
                io.rows[k] = out;
            }
            // A joint stage keeps its single function in run[0], whichever of the three slots was
            // asked for, and all three are then valid for row y.
            st.run[0](io, y);
            return;
        }
        // For a stage that works slot by slot, the function draws its input through
        // stage_rows::in, which may set off production further back.
        io.out = ring_row(s, slot, y);
        st.run[slot](io, y);
    }

    line_plan& plan_;
    line_plan::job_memory& memory_;
    const execution_context& c_;
    const read_extras& reading_;
};

// Rows are pulled on demand, from the stage's input and for the same slot. This is the link
// through which one stage's function drives the stages before it.
const std::uint16_t* stage_rows::in(std::uint32_t y) const {
    return job->stage_row(input, slot, y);
}

// Gives the latest stage, up to and including `stage`, that writes the slot; 0 means that it still
// comes from the reader. Valid only once build has filled the entry.
int line_plan::owner(int stage, int slot) const {
    return owners_[slot_index(stage, slot)];
}

// Turns a route into a chain of stages: stage 0 reads the frame, and each step that changes
// samples adds one stage. It then sizes the rings and allocates memory for each job. Must succeed
// before run_band is called.
int line_plan::build(const pxc_route_t& plan, const pxc_format_desc_t& source_desc, std::uint32_t width,
                     std::uint32_t height, bool has_alpha, execution_buffers& buffers, const execution_context& c,
                     int jobs) {
    clear();
    source_desc_ = source_desc;
    line_stage reader;
    for (int k = 0; k < 3; ++k) {
        reader.shape[k] = {slot_width(source_desc, k, width), slot_height(source_desc, k, height)};
    }
    if (has_alpha) {
        reader.shape[alpha_slot] = {width, height};
    }
    // A slot with no width or height is not owned by the reader and so gets no sample storage
    // there.
    for (int k = 0; k < work_slots; ++k) {
        if (reader.shape[k].width != 0 && reader.shape[k].height != 0) {
            reader.owned |= 1u << k;
        }
    }
    present_ = reader.owned;
    stages_.push_back(reader);
    const auto add = [&](line_stage st) {
        st.input = static_cast<int>(stages_.size()) - 1;
        stages_.push_back(std::move(st));
    };
    for (const route_step& step : plan.steps) {
        // This reference points into stages_, and add() may move the stages, so nothing may read
        // it once the new stage is in.
        const line_stage& before = stages_.back();
        line_stage st;
        std::copy(std::begin(before.shape), std::end(before.shape), std::begin(st.shape));
        const int k = step.plane;
        if (k >= work_slots) {
            return pxc_refused;
        }
        // A step with a negative plane number works on several slots, and the shape of slot 0 then
        // stands for all. Being a copy, it stays usable after add().
        const plane_shape in = k >= 0 ? before.shape[k] : before.shape[0];
        const auto single = [&](row_fn run, plane_shape out, std::uint32_t span = 1) {
            st.owned = 1u << k;
            st.shape[k] = out;
            st.span = span;
            st.run[k] = std::move(run);
            add(std::move(st));
        };
        const auto joint = [&](row_fn run) {
            // Matrices work on equally sampled slots only.
            if (before.shape[1].width != in.width || before.shape[2].width != in.width ||
                before.shape[1].height != in.height || before.shape[2].height != in.height) {
                return pxc_refused;
            }
            st.owned = 0b111;
            st.joint = true;
            st.run[0] = std::move(run);
            add(std::move(st));
            return pxc_ok;
        };
        plane_shape out = in;
        std::uint32_t span = 1;
        switch (step.kind) {
            case step_kind::format_pair: {
                row_fn run;
                // `st` goes in as well because the YUV to RGB case records its matrix there,
                // before joint() moves the stage into the list.
                if (const int r = convert_model(step, c, buffers, in.width, run, st); r != pxc_ok) {
                    return r;
                }
                if (run && joint(std::move(run)) != pxc_ok) {
                    return pxc_refused;
                }
                break;
            }
            case step_kind::primaries:
                if (step.in.model == colour_model::xyz || joint(convert_primaries(step, c, in.width)) != pxc_ok) {
                    return pxc_refused;
                }
                break;
            case step_kind::hdr:
                if (step.in.model != colour_model::yuv || joint(convert_transfer(buffers, c, in.width)) != pxc_ok) {
                    return pxc_refused;
                }
                break;
            case step_kind::brightness:
                single(brightness(step, c, in.width), in);
                break;
            case step_kind::sharpness:
                single(sharpen(step, c, in), in, 3);
                break;
            case step_kind::overlay:
                // Each slot gets a function of its own instead of a joint one, so a row of one
                // slot can be drawn without the others. The alpha slot keeps its earlier owner.
                for (int slot = 0; slot < 3 && slot < static_cast<int>(step.in.plane_count); ++slot) {
                    st.owned |= 1u << slot;
                    st.run[slot] = draw_overlays(step, c, slot, before.shape[slot]);
                }
                add(std::move(st));
                break;
            case step_kind::upsample_v:
            case step_kind::downsample_v:
            case step_kind::deinterlace: {
                // The filter sets both the new plane shape and the span, which the stage needs for
                // its rings and for the steps that follow.
                row_fn run = filter_vertical(step, in, out, c,
                                             step.kind == step_kind::deinterlace || step.deinterlace_here, span);
                single(std::move(run), out, span);
                break;
            }
            case step_kind::scale_v: {
                row_fn run = filter_vertical(step, in, out, c, false, span);
                single(std::move(run), out, span);
                break;
            }
            case step_kind::upsample_h:
            case step_kind::downsample_h:
            case step_kind::scale_h:
                single(filter_horizontal(step, in, out, c), out);
                break;
            case step_kind::depth_increase:
            case step_kind::range_remap:
                single(remap_range(step, c, in.width), in);
                break;
            case step_kind::field_swap:
                // Row y reads row y + 1 or y - 1, so a span of 3 covers either direction.
                single(field_swap(in), in, 3);
                break;
            case step_kind::copy:
                break;
        }
    }
    last_ = static_cast<int>(stages_.size()) - 1;
    owners_.assign(stages_.size() * work_slots, 0);
    // Stages are taken in ascending order because a slot a stage does not write inherits the entry
    // of its input, which must be filled already. If stage 3 is a matrix and stage 4 changes slot
    // 0 only, slot 1 of stage 4 belongs to stage 3.
    for (std::size_t s = 1; s < stages_.size(); ++s) {
        for (int k = 0; k < work_slots; ++k) {
            owners_[s * work_slots + static_cast<std::size_t>(k)] =
                ((stages_[s].owned >> k) & 1u) != 0 ? static_cast<int>(s) : owner(stages_[s].input, k);
        }
    }
    // Each ring keeps the widest window its reader takes and a few rows of lead, so that rows made ahead for one
    // slot are still there when another slot's reader comes to them.
    host_vector<std::uint32_t> needed(stages_.size(), 1, host_allocator<std::uint32_t>(callbacks_));
    for (std::size_t s = 1; s < stages_.size(); ++s) {
        const line_stage& st = stages_[s];
        for (int k = 0; k < work_slots; ++k) {
            if ((st.owned >> k) & 1u) {
                // The span is charged to the stage whose ring is really read, which may lie
                // several stages back when those between do not write the slot.
                const auto o = static_cast<std::size_t>(owner(st.input, k));
                needed[o] = std::max(needed[o], st.span);
            }
        }
    }
    std::size_t samples = 0, tags = 0, widest = 0;
    tag_offset_.assign(stages_.size() * work_slots, 0);
    for (std::size_t s = 0; s < stages_.size(); ++s) {
        line_stage& st = stages_[s];
        // A filter that reads 6 rows at once gives the ring before it 10 rows; a stage read row by
        // row gets 5.
        st.ring_rows = needed[s] + 4;
        for (int k = 0; k < work_slots; ++k) {
            // One stride serves all slots of a stage: the widest, rounded up to a multiple of 32
            // samples, so a width of 1000 gives 1024.
            st.stride = std::max<std::size_t>(st.stride, (std::size_t{st.shape[k].width} + 31) & ~std::size_t{31});
            widest = std::max<std::size_t>(widest, st.shape[k].width);
        }
        for (int k = 0; k < work_slots; ++k) {
            tag_offset_[s * work_slots + static_cast<std::size_t>(k)] = tags;
            // Tags are laid out for every slot, but samples only for the slots the stage owns, as
            // owner() leads lookups past the others.
            tags += st.ring_rows;
            if ((st.owned >> k) & 1u) {
                st.ring_offset[k] = samples;
                samples += st.ring_rows * st.stride;
            }
        }
    }
    const line_stage& last = stages_.back();
    for (int k = 0; k < work_slots; ++k) {
        // Samples the source plane holds as they are: 8-bit samples narrow back to the same bytes.
        same_samples_[k] = owner(last_, k) == 0 && k < static_cast<int>(source_desc.plane_count) &&
                           source_desc.planes[0] != plane_code::packed && source_desc.interleaved == 0 &&
                           last.shape[k].width != 0;
        // A plane can be read in place only if it already holds native 16-bit samples of a single
        // slot. With interleaved chroma that is still true of slot 0.
        direct_[k] = std::endian::native == std::endian::little && k < static_cast<int>(source_desc.plane_count) &&
                     source_desc.planes[0] != plane_code::packed && (source_desc.interleaved == 0 || k == 0) &&
                     source_desc.storage[k].bytes == 2 && ((present_ >> k) & 1u) != 0;
    }
    aside_stride_ = (widest + 31) & ~std::size_t{31};
    jobs_.reserve(static_cast<std::size_t>(jobs));
    for (int j = 0; j < jobs; ++j) {
        // Each job has its own rings, tags and aside rows, because the bands ask for different
        // rows and would overwrite each other's.
        job_memory& m = jobs_.emplace_back(callbacks_);
        m.samples.resize(samples + 32);
        m.tags.resize(tags);
        m.aside.resize(aside_stride_ * work_slots);
    }
    // Set last, so a refused step returns before the plan is marked as built.
    built_ = true;
    return pxc_ok;
}

// Runs one band of the frame. `part` selects the job's memory and must be below the job count
// given to build. The writer pulls finished rows from the line_job, which starts with empty rings
// and makes just the rows asked for.
void line_plan::run_band(const execution_context& c, const read_extras& reading,
                         const pxc_format_desc_t& destination_desc, const write_extras& writing, int part) {
    line_job job(*this, jobs_[static_cast<std::size_t>(part)], c, reading);
    write_frame_band(job, destination_desc, *c.destination, writing, part, c.jobs);
}

}  // namespace quorvane::colour
