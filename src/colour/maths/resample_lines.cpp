// Chroma resampling and size scaling: the plans and the line arithmetic.
#include "colour/maths/resample_lines.h"

#include <algorithm>
#include <type_traits>

#include "colour/plan/work_image.h"

namespace quorvane::colour {
namespace {

std::int64_t clamp_index(std::int64_t i, std::int64_t last) {
    return i < 0 ? 0 : (i > last ? last : i);
}

std::uint16_t clamp_sample(std::int64_t v, std::int64_t lower, std::int64_t upper) {
    return static_cast<std::uint16_t>(v < lower ? lower : (v > upper ? upper : v));
}

// Which input sample the first tap of output `o` reads and with which phase, for the fixed-ratio filters.
struct tap_origin {
    std::int64_t first;
    int phase;
};

tap_origin fixed_ratio_origin(std::int64_t o, int ratio, bool up, int taps) {
    if (up && ratio > 1) {
        const std::int64_t i = o / ratio;
        const int p = static_cast<int>(o % ratio);
        const int reference = taps == 3 ? 1 : (p < ratio / 2 ? 2 : 1);
        return {i - reference, p};
    }
    if (up) {  // equal factors: three taps around the sample
        return {o - 1, 0};
    }
    return {ratio == 4 ? 4 * o : ratio * o - 1, 0};
}

struct fixed_ratio_plan {
    filter_bank bank;
    int ratio;
    bool up;
};

fixed_ratio_plan plan_fixed_ratio(const route_step& step, const pxc_resample_context& c, bool vertical,
                                  bool deinterlace) {
    const int k = step.plane;
    const int in = vertical ? step.in.sampling[k].vertical : step.in.sampling[k].horizontal;
    const int out = vertical ? step.out.sampling[k].vertical : step.out.sampling[k].horizontal;
    float ratio = static_cast<float>(in) / static_cast<float>(out);
    pxc_filter_fn weight = c.weight;
    float extra_shift = 0.0f;
    const std::uint32_t method = deinterlace ? c.settings->deinterlacing : 0;
    if (method == 1) {
        weight = pxc_filter_gauss_wide;
    } else if (method == 2 || method == 3) {
        // One field is interpolated to the full height: twice the ratio, from every other line.
        ratio *= 2.0f;
        extra_shift = method == 2 ? 0.5f : 1.0f;
    }
    const int p = ratio > 1.0f ? static_cast<int>(ratio) : static_cast<int>(1.0f / ratio);
    const bool up = ratio >= 1.0f;
    int taps = vertical && p == 1 ? 3 : 4;
    const int element = vertical ? 0 : 1;
    const bool chroma = is_chroma_code(step.in.planes[k]);
    float source_shift = chroma ? c.source->chroma_phase_shift[element] : c.source->luma_phase_shift[element];
    float destination_shift =
        chroma ? c.destination->chroma_phase_shift[element] : c.destination->luma_phase_shift[element];
    if ((c.settings->flags & pxc_flag_keep_phase_shifts) == 0) {
        pxc_filter_default_shifts(source_shift, destination_shift, up, p, taps);
    }
    source_shift += extra_shift;
    if (!vertical && p == 1) {
        taps = 4;
    }
    return {
        pxc_filter_bank_build(p, taps, source_shift, destination_shift, up, weight, step.in.bits[k] > 8, c.callbacks),
        p, up};
}

// The Lanczos bank of a scale from `in_size` to `out_size` samples, field by field when `fields` is 2.
filter_bank plan_rational(const route_step& step, const pxc_resample_context& c, int in_size, int out_size, int fields,
                          int& d, int& s) {
    const int in_field = (in_size + fields - 1) / fields;
    const int out_field = std::max(1, (out_size + fields - 1) / fields);
    const int g = pxc_gcd(out_field, in_field);
    d = out_field / g, s = in_field / g;
    return pxc_filter_bank_rational(d, s, 8, step.in.bits[step.plane] > 8 ? 16 : 8, c.callbacks);
}

}  // namespace

int pxc_vertical_window(const pxc_vertical_filter_t& f, const int* first_inputs, std::uint32_t y, std::uint32_t* rows) {
    // Divisions of non-negative numbers in 32 bits: a stage asks for every output row, and 64-bit divisions were
    // a good part of a 4:2:0 chroma plane's upsampling.
    const int fields = f.field_wise ? 2 : 1;
    const std::uint32_t field = f.field_wise ? y & 1 : 0;
    const std::uint32_t o = f.field_wise ? y >> 1 : y;
    const std::int64_t field_rows = f.field_wise ? (std::int64_t{f.in_height} - field + 1) >> 1 : f.in_height;
    const std::int64_t plane_last = static_cast<std::int64_t>(f.in_height) - 1;
    // The window of output o: rows first .. first + taps - 1 of the field.
    std::int64_t first = 0;
    int phase = 0;
    if (f.rational) {
        const auto d = static_cast<std::uint32_t>(f.d);
        phase = static_cast<int>(o % d);
        first = first_inputs[phase] + std::int64_t{f.s} * (o / d);
    } else if (f.up && f.ratio > 1) {
        // (o + ratio / 2) / ratio from the one division that gives the phase.
        const auto ratio = static_cast<std::uint32_t>(f.ratio);
        const std::uint32_t whole = o / ratio, rest = o - whole * ratio;
        const std::int64_t current = whole + (rest + ratio / 2 >= ratio ? 1 : 0);
        phase = static_cast<int>(rest);
        first = f.deinterlace ? current - 1 : current - 2;
    } else {
        const tap_origin origin = fixed_ratio_origin(o, f.ratio, f.up, f.taps);
        first = origin.first;
        phase = origin.phase;
    }
    for (int j = 0; j < f.taps; ++j) {
        // The interpolated field's rows are clamped within that field. A field without rows (the second field of
        // a one-row source) has nothing to clamp to, so the result is clamped to the plane as well.
        const std::int64_t field_last = (field_rows - 1 - f.line_offset) / 2;
        const std::int64_t row =
            f.doubled ? 2 * clamp_index(first + j, field_last) + f.line_offset : clamp_index(first + j, field_rows - 1);
        rows[j] = static_cast<std::uint32_t>(clamp_index(row * fields + field, plane_last));
    }
    return phase;
}

filter_bank pxc_plan_vertical_filter(const route_step& step, const pxc_resample_context& c, std::uint32_t width,
                                     std::uint32_t in_height, bool deinterlace, pxc_vertical_filter_t& f,
                                     std::uint32_t& span) {
    const int k = step.plane;
    f = {};
    f.width = width;
    f.in_height = in_height;
    f.lower = static_cast<int>(step.out.lower[k]);
    f.upper = static_cast<int>(step.out.upper[k]);
    const bool interlaced = c.source->progressive == 0 && c.settings->deinterlacing == 0;
    if (step.kind == step_kind::scale_v) {
        f.field_wise = interlaced;
        const int fields = f.field_wise ? 2 : 1;
        filter_bank bank =
            plan_rational(step, c, static_cast<int>(in_height),
                          static_cast<int>(slot_height(step.out, k, step.out.plane_height[k])), fields, f.d, f.s);
        f.rational = true;
        f.taps = 8;
        f.shift = bank.shift;
        span = static_cast<std::uint32_t>(7 * fields + 1);
        return bank;
    }
    fixed_ratio_plan plan = plan_fixed_ratio(step, c, true, deinterlace);
    f.field_wise = !deinterlace && interlaced;
    f.doubled = deinterlace && (c.settings->deinterlacing == 2 || c.settings->deinterlacing == 3);
    f.line_offset = deinterlace && c.settings->deinterlacing == 3 ? 1 : 0;
    f.deinterlace = deinterlace;
    f.ratio = plan.ratio;
    f.up = plan.up;
    f.taps = plan.bank.taps;
    f.shift = plan.bank.shift;
    span = static_cast<std::uint32_t>((f.taps - 1) * (f.field_wise ? 2 : 1) * (f.doubled ? 2 : 1) + 1);
    return std::move(plan.bank);
}

filter_bank pxc_plan_horizontal_filter(const route_step& step, const pxc_resample_context& c, std::uint32_t in_width,
                                       pxc_horizontal_filter_t& f) {
    const int k = step.plane;
    f = {};
    f.width = slot_width(step.out, k, step.out.plane_width[k]);
    f.last = static_cast<std::int64_t>(in_width) - 1;
    const int lower = static_cast<int>(step.out.lower[k]), upper = static_cast<int>(step.out.upper[k]);
    filter_bank bank;
    if (step.kind == step_kind::scale_h) {
        int d = 1, s = 1;
        bank = plan_rational(step, c, static_cast<int>(in_width), static_cast<int>(f.width), 1, d, s);
        f.rational = true;
        f.grid = {
            bank.coefficients.data(), pxc_horizontal_offsets(f, bank.first.data()), 8, d, s, bank.shift, lower, upper};
        f.produced = f.width;
    } else {
        fixed_ratio_plan plan = plan_fixed_ratio(step, c, false, false);
        const int n = plan.bank.taps;
        const bool multi = plan.up && plan.ratio > 1;
        const int phases = multi ? plan.ratio : 1;
        for (int p = 0; p < phases; ++p) {
            f.fixed_offsets[p] = static_cast<std::int32_t>(fixed_ratio_origin(p, plan.ratio, plan.up, n).first);
        }
        f.grid = {plan.bank.coefficients.data(),          f.fixed_offsets, n,     phases,
                  multi ? 1 : (plan.up ? 1 : plan.ratio), plan.bank.shift, lower, upper};
        // Downsampling writes floor(n / ratio) outputs on the grid that starts at sample 0.
        f.produced = plan.up ? f.width : std::min<std::uint32_t>(f.width, in_width / plan.ratio);
        bank = std::move(plan.bank);
    }
    // Origins rise with x, so the outputs whose taps all lie inside the line form one run.
    const int n = f.grid.taps;
    f.begin = 0;
    while (f.begin < f.produced && f.grid.origin(f.begin) < 0) {
        ++f.begin;
    }
    f.end = f.begin;
    while (f.end < f.produced && f.grid.origin(f.end) >= 0 && f.grid.origin(f.end) + n - 1 <= f.last) {
        ++f.end;
    }
    return bank;
}

namespace {

// One output line through `kernel`; false, with nothing written, when the kernel declines the grid.
template <typename Sample, typename Kernel>
bool filter_line(const pxc_horizontal_filter_t& f, const std::int16_t* coefficients, const std::int32_t* offsets,
                 Kernel kernel, Sample* destination, const Sample* source) {
    horizontal_grid grid = f.grid;
    grid.coefficients = coefficients;
    grid.offsets = offsets;
    const int n = grid.taps;
    if constexpr (std::is_same_v<Sample, std::uint8_t>) {
        if (!kernel(destination, source, f.begin, f.end, grid)) {
            return false;
        }
    } else {
        kernel(destination, source, f.begin, f.end, grid);
    }
    // The few outputs at either end repeat the edge samples.
    // In 32 bits: a 64-bit division per output cost more than the rest of the line's edges.
    const auto phases = static_cast<std::uint32_t>(grid.phases);
    const auto edge = [&](std::uint32_t x) {
        const std::uint32_t phase = x % phases;
        const std::int64_t first = static_cast<std::int64_t>(x / phases) * grid.stride + offsets[phase];
        const std::int16_t* taps = coefficients + static_cast<std::ptrdiff_t>(phase) * n;
        std::int64_t sum = grid.shift > 0 ? (std::int64_t{1} << (grid.shift - 1)) : 0;
        for (int j = 0; j < n; ++j) {
            sum += static_cast<std::int64_t>(taps[j]) * source[clamp_index(first + j, f.last)];
        }
        destination[x] = static_cast<Sample>(clamp_sample(sum >> grid.shift, grid.lower, grid.upper));
    };
    for (std::uint32_t x = 0; x < f.begin; ++x) {
        edge(x);
    }
    for (std::uint32_t x = f.end; x < f.produced; ++x) {
        edge(x);
    }
    // A count the factor does not divide leaves the last output to repeat its neighbour.
    for (std::uint32_t x = f.produced; x < f.width; ++x) {
        destination[x] =
            x > 0 ? destination[x - 1] : static_cast<Sample>(clamp_sample(source[0], grid.lower, grid.upper));
    }
    return true;
}

}  // namespace

void pxc_horizontal_filter_line(const pxc_horizontal_filter_t& f, const std::int16_t* coefficients,
                                const std::int32_t* offsets, horizontal_row_fn kernel, std::uint16_t* destination,
                                const std::uint16_t* source) {
    filter_line(f, coefficients, offsets, kernel, destination, source);
}

bool pxc_horizontal_filter_line(const pxc_horizontal_filter_t& f, const std::int16_t* coefficients,
                                const std::int32_t* offsets, horizontal_bytes_row_fn kernel, std::uint8_t* destination,
                                const std::uint8_t* source) {
    return filter_line(f, coefficients, offsets, kernel, destination, source);
}

}  // namespace quorvane::colour
