// The resampling stages.
#include "colour/stages/builders.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>

#include "colour/kernels/grid_filters.h"
#include "colour/kernels/hfilter_kernels.h"
#include "colour/kernels/scale_hfilter_kernels.h"
#include "colour/kernels/vfilter_kernels.h"
#include "colour/plan/work_image.h"
#include "colour/stages/picture.h"

namespace quorvane::colour {
namespace {

constexpr std::size_t line_slack = 64;  // bytes after a 16-bit scratch line, for vector kernels

bool vertical_kind(step_kind kind) {
    return kind == step_kind::upsample_v || kind == step_kind::downsample_v || kind == step_kind::scale_v;
}

bool horizontal_kind(step_kind kind) {
    return kind == step_kind::upsample_h || kind == step_kind::downsample_h || kind == step_kind::scale_h;
}

// A plane of its own, stored one sample to one or two bytes.
bool own_plane(const pxc_format_desc_t& f, int k) {
    return k >= 0 && k < static_cast<int>(f.plane_count) && k < pxc_stage_planes && f.interleaved == 0 &&
           f.planes[0] != plane_code::packed && f.storage[k].pixels == 1 &&
           (f.storage[k].bytes == 1 || f.storage[k].bytes == 2);
}

// Whether a stage's output lines are a ring of the job rather than the destination frame, which alone is streamed
// to.
bool writes_ring(const pxc_plane_buffer_t* destination) {
    return destination == nullptr || destination->ring != 0;
}

bool aligned16(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p) % alignof(std::uint16_t) == 0;
}

// A line of samples as 16-bit samples: in place when they are aligned 16-bit samples, else in `scratch`.
const std::uint16_t* load_line(const u8* line, bool wide, std::uint32_t count,
                               const pxc_line_remap<std::uint16_t, u8>& widen, std::uint16_t* scratch) {
    if (wide && aligned16(line)) {
        return reinterpret_cast<const std::uint16_t*>(line);
    }
    if (wide) {
        std::memcpy(scratch, line, std::size_t{count} * 2);
    } else {
        widen(scratch, line, count);
    }
    return scratch;
}

// Where a 16-bit output line is made: in place, or in `scratch` to be stored after.
std::uint16_t* output_line(u8* line, bool wide, std::uint16_t* scratch) {
    return wide && aligned16(line) ? reinterpret_cast<std::uint16_t*>(line) : scratch;
}

void store_line(u8* line, bool wide, std::uint32_t count, const pxc_line_remap<u8, std::uint16_t>& narrow,
                const std::uint16_t* made) {
    if (reinterpret_cast<const u8*>(made) == line) {
        return;
    }
    if (wide) {
        std::memcpy(line, made, std::size_t{count} * 2);
    } else {
        narrow(line, made, count);  // the filter clamped every sample to the plane's limits
    }
}

// A fixed-ratio horizontal filter through its cell's kernel, which takes the whole source line.
struct cell_filter {
    pxc_aux_lines_fn kernel;
    const void* block;
    std::uint32_t outputs;  // what the kernel writes: the line's source pixels times or over the factor
    bool direct;            // the outputs fit the destination line, so the kernel writes there
};

// Any other horizontal filter through the scaling cell, whose kernel takes the outputs the line has; on 8-bit lines
// straight through the 8-bit cell where its kernel at the chosen level takes the grid, else on 16-bit lines.
struct poly_filter {
    pxc_aux_lines_fn kernel;
    const void* block;
    std::uint32_t outputs;  // the line's outputs before those a shrink repeats
    bool bytes;
};

struct horizontal_block {
    cell_filter cell;
    poly_filter poly;
    std::uint32_t width;  // outputs of a line
    int lower, upper;
    pxc_widening widening;
    std::uint16_t* in;
    std::uint16_t* out;
    std::uint32_t in_width;
    bool wide_in, wide_out;
};

// One line through the cell's kernel; a shrink whose destination is wider than its outputs repeats the last one.
void cell_line(const horizontal_block& b, u8* destination, const u8* source) {
    const std::size_t bytes = b.wide_out ? 2 : 1;
    u8* const out[1] = {b.cell.direct ? destination : reinterpret_cast<u8*>(b.out)};
    const u8* const in[1] = {source};
    b.cell.kernel(out, in, static_cast<std::int32_t>(b.in_width), b.cell.block);
    const std::uint32_t made = std::min(b.cell.outputs, b.width);
    if (!b.cell.direct) {
        std::memcpy(destination, b.out, made * bytes);
    }
    for (std::uint32_t x = made; x < b.width; ++x) {
        std::memcpy(destination + x * bytes, destination + (x - 1) * bytes, bytes);
    }
}

// The scaling cell's outputs, then the repeats of a shrink that the line's width does not divide (a line without
// outputs takes its first sample, within the limits).
template <typename Sample>
void poly_line(const horizontal_block& b, Sample* destination, const Sample* source) {
    u8* const out[1] = {reinterpret_cast<u8*>(destination)};
    const u8* const in[1] = {reinterpret_cast<const u8*>(source)};
    const std::uint32_t made = std::min(b.poly.outputs, b.width);
    b.poly.kernel(out, in, static_cast<std::int32_t>(made), b.poly.block);
    for (std::uint32_t x = made; x < b.width; ++x) {
        destination[x] = x > 0 ? destination[x - 1] : static_cast<Sample>(std::clamp<int>(source[0], b.lower, b.upper));
    }
}

void horizontal_run(pxc_stage_t& stage) {
    const auto& b = *static_cast<const horizontal_block*>(stage.main.block);
    pxc_stage_part_t& p = stage.main;
    if (b.cell.kernel != nullptr) {
        cell_line(b, p.destination_lines[0], p.source_lines[0]);
    } else if (b.poly.bytes) {
        poly_line<u8>(b, p.destination_lines[0], p.source_lines[0]);
    } else {
        const std::uint16_t* in = load_line(p.source_lines[0], b.wide_in, b.in_width, b.widening.widen, b.in);
        std::uint16_t* out = output_line(p.destination_lines[0], b.wide_out, b.out);
        poly_line<std::uint16_t>(b, out, in);
        store_line(p.destination_lines[0], b.wide_out, b.width, b.widening.narrow, out);
    }
    pxc_cadence_dst_single(stage, p);
    pxc_cadence_src_single(stage, p);
}

constexpr int widened_lines = 8;

// The 8-bit source rows a vertical stage has widened, each kept in line (row % widened_lines) until another row
// takes it: successive output rows share most of their window, and each source row is widened once. The rows
// are those of the frame being converted, so the cache empties whenever the stage starts over at an earlier row.
struct widened_rows {
    std::uint16_t* lines[widened_lines];
    std::int64_t rows[widened_lines];
    std::int64_t last_output = -1;

    void start(std::int64_t output) {
        if (output <= last_output) {
            std::fill(std::begin(rows), std::end(rows), -1);
        }
        last_output = output;
    }
};

struct vertical_block {
    pxc_vertical_filter_t filter;
    const int* first;
    pxc_window_table windows;
    const u8* blocks;  // the cell's block of each phase, block_size bytes apart
    std::size_t block_size;
    pxc_kernel_selection<pxc_aux_lines_fn> kernels;
    bool bytes;  // 8-bit lines straight through the 8-bit cell; else 16-bit lines through the 16-bit one
    pxc_widening widening;
    std::uint16_t* in[8];
    std::uint16_t* out;
    widened_rows* cache;  // null for 16-bit sources, which the kernel reads where they lie
    std::uint32_t out_rows;
    bool wide_in, wide_out;
};

// The rows of output row y's window, and its phase.
const std::uint32_t* window_rows(const vertical_block& b, std::int64_t y, std::uint32_t (&found)[8], int& phase) {
    return b.windows.window(b.filter, b.first, y, found, phase);
}

// The lowest and highest input rows of output row y's window.
struct row_span {
    std::int64_t low, high;
};
row_span window_span(const vertical_block& b, std::uint32_t y) {
    std::uint32_t found[8];
    int phase = 0;
    const std::uint32_t* rows = window_rows(b, y, found, phase);
    const auto [low, high] = std::minmax_element(rows, rows + b.filter.taps);
    return {*low, *high};
}

// The input rows that the band's output rows [first, end) read: the producer of a ring starts at the lowest and
// stops after the highest.
void vertical_input_rows(const pxc_stage_t& stage, std::int64_t first, std::int64_t end, std::int64_t& input_first,
                         std::int64_t& input_end) {
    const auto& b = *static_cast<const vertical_block*>(stage.main.block);
    const std::int64_t last = std::min<std::int64_t>(end, b.out_rows);
    input_first = 0, input_end = 0;
    for (std::int64_t y = std::max<std::int64_t>(first, 0); y < last; ++y) {
        const row_span span = window_span(b, static_cast<std::uint32_t>(y));
        input_first = y == std::max<std::int64_t>(first, 0) ? span.low : std::min(input_first, span.low);
        input_end = std::max(input_end, span.high + 1);
    }
}

// The lines an input ring must hold: the producer makes rows in order, up to the highest row any window so far has
// read, and each window reads rows down to its lowest.
std::uint32_t window_ring_rows(const vertical_block& b) {
    std::int64_t made = 0, rows = 1;
    for (std::uint32_t y = 0; y < b.out_rows; ++y) {
        const row_span span = window_span(b, y);
        made = std::max(made, span.high + 1);
        rows = std::max(rows, made - span.low);
    }
    return static_cast<std::uint32_t>(rows);
}

// Row `row` of the stage's input: where it lies in the source frame's plane, or in the ring that the producer fills
// in order from the link's first needed row, after pulling the producer up to that row.
const u8* input_row(pxc_stage_t& stage, std::uint32_t row) {
    const pxc_plane_buffer_t& plane = *stage.source_buffers[0];
    if (plane.ring == 0) {
        return plane.line0 + static_cast<std::int64_t>(row) * plane.stride;
    }
    pxc_link_t& in = *stage.inputs[0];
    while (in.needed_start_row + in.available <= row && pxc_stage_pull(*in.producer, 1) == 0) {
    }
    // Rows below the band's first never reach here; the slot stays inside the ring all the same.
    const std::int64_t rows = plane.rows;
    const std::int64_t slot = ((static_cast<std::int64_t>(row) - in.needed_start_row) % rows + rows) % rows;
    return plane.line0 + slot * plane.stride;
}

// Source row `row` as 16-bit samples for tap j, from the cache when it holds the row and no earlier tap of the
// window claimed its line.
const std::uint16_t* window_line(const vertical_block& b, const u8* line, std::uint32_t row, int j,
                                 std::uint32_t& claimed) {
    widened_rows* cache = b.cache;
    if (cache == nullptr) {
        return load_line(line, b.wide_in, b.filter.width, b.widening.widen, b.in[j]);
    }
    const std::uint32_t slot = row % widened_lines;
    if (cache->rows[slot] == row) {
        claimed |= 1u << slot;
        return cache->lines[slot];
    }
    if ((claimed >> slot & 1u) != 0) {
        return load_line(line, false, b.filter.width, b.widening.widen, b.in[j]);
    }
    claimed |= 1u << slot;
    cache->rows[slot] = row;
    return load_line(line, false, b.filter.width, b.widening.widen, cache->lines[slot]);
}

// One output line through the chosen kernels: the bulk of the line, then the pixels left over.
void filter_line(const vertical_block& b, u8* destination, const u8* const* lines, const void* block) {
    const pxc_kernel_selection<pxc_aux_lines_fn>& k = b.kernels;
    u8* const out[1] = {destination};
    if (k.main_count != 0) {
        k.main(out, lines, static_cast<std::int32_t>(k.main_count), block);
    }
    if (k.remainder_count != 0) {
        const u8* rest[8];
        for (int j = 0; j < b.filter.taps; ++j) {
            rest[j] = lines[j] + k.src_offsets[0];
        }
        u8* const rest_out[1] = {destination + k.dst_offsets[0]};
        k.remainder(rest_out, rest, static_cast<std::int32_t>(k.remainder_count), block);
    }
}

// Output row `current_destination_row` from the input rows that its window names.
void vertical_run(pxc_stage_t& stage) {
    const auto& b = *static_cast<const vertical_block*>(stage.main.block);
    const pxc_vertical_filter_t& f = b.filter;
    std::uint32_t found[8];
    int phase = 0;
    const std::uint32_t* rows = window_rows(b, stage.current_destination_row, found, phase);
    if (b.cache != nullptr) {
        b.cache->start(stage.current_destination_row);
    }
    const u8* lines[8];
    std::uint32_t claimed = 0;
    const std::uint32_t highest = *std::max_element(rows, rows + f.taps);
    input_row(stage, highest);  // a ring's producer first makes every row of the window
    pxc_stage_part_t& p = stage.main;
    const void* block = b.blocks + static_cast<std::size_t>(phase) * b.block_size;
    if (b.bytes) {
        for (int j = 0; j < f.taps; ++j) {
            lines[j] = input_row(stage, rows[j]);
        }
        filter_line(b, p.destination_lines[0], lines, block);
        pxc_cadence_dst_single(stage, p);
        return;
    }
    for (int j = 0; j < f.taps; ++j) {
        lines[j] = reinterpret_cast<const u8*>(window_line(b, input_row(stage, rows[j]), rows[j], j, claimed));
    }
    std::uint16_t* out = output_line(p.destination_lines[0], b.wide_out, b.out);
    filter_line(b, reinterpret_cast<u8*>(out), lines, block);
    store_line(p.destination_lines[0], b.wide_out, f.width, b.widening.narrow, out);
    pxc_cadence_dst_single(stage, p);
}

// A copy of `count` values in the job's memory.
template <typename T>
const T* job_copy(pxc_job_t& job, const T* values, std::size_t count) {
    void* memory = job.allocate(std::max<std::size_t>(count, 1) * sizeof(T));
    if (memory != nullptr && count != 0) {
        std::memcpy(memory, values, count * sizeof(T));
    }
    return static_cast<const T*>(memory);
}

std::uint16_t* scratch_line(pxc_job_t& job, std::uint32_t samples) {
    return static_cast<std::uint16_t*>(job.allocate(std::size_t{samples} * 2 + line_slack));
}

// The cell of a horizontal halving, quartering, doubling or quadrupling filter of four taps, with its kernel at the
// best level that the settings allow and that gives the portable results for this bank; false for any other
// filter, which keeps the grid kernels. The blocks come from the job, so `memory` is false when it has none left.
bool choose_cell_filter(pxc_job_t& job, const pxc_horizontal_filter_t& f, const std::int16_t* coefficients,
                        std::uint32_t in_width, bool wide, level_mask disabled, const pxc_plane_buffer_t* destination,
                        cell_filter& cell, bool& memory) {
    const horizontal_grid& g = f.grid;
    const bool up = g.phases > 1;
    const int factor = up ? g.phases : g.stride;
    if (coefficients == nullptr || f.rational || g.taps != 4 || (factor != 2 && factor != 4) || (up && g.stride != 1)) {
        return false;
    }
    cell.outputs = static_cast<std::uint32_t>(pxc_hfilter_outputs(in_width, factor, up));
    // An enlarge makes every output of the line; one that made fewer would leave outputs to compute. A shrink of a
    // line narrower than its factor makes none, so there is no last output to repeat.
    if ((up && cell.outputs < f.width) || cell.outputs == 0) {
        return false;
    }
    cell.direct = up ? cell.outputs == f.width : cell.outputs <= f.width;
    auto* portable = static_cast<pxc_fixed_hfilter_params_t*>(
        job.keep(pxc_fixed_hfilter_params(coefficients, factor, up, g.shift, g.lower, g.upper)));
    auto* vector = static_cast<pxc_hfilter_params_t*>(job.allocate(sizeof(pxc_hfilter_params_t)));
    memory = portable != nullptr && vector != nullptr;
    if (!memory) {
        return false;
    }
    const bool vector_exact = pxc_hfilter_params_fill(*vector, *portable, up, wide);
    pxc_kernel_request_t request{};
    request.dst_bytes_per_pixel[0] = request.src_bytes_per_pixel[0] = wide ? 2.0f : 1.0f;
    if (cell.direct && destination != nullptr) {
        request.dst_lines[0] = destination->line0;
        request.dst_strides[0] = destination->stride;
    }
    request.width = in_width;
    request.count_scale = 1;
    // The SSE2 routines need banks whose sums their lanes hold; the grid kernels of levels 2 and 3 check their own.
    request.flags = vector_exact ? disabled : disabled | pxc_select_no_level1;
    const pxc_aux_column column = pxc_hfilter_column(factor, up, wide);
    const auto& filters = pxc_kernel_table().aux<pxc_aux_lines_fn>(column);
    const bool internal = !cell.direct || writes_ring(destination);
    auto chosen = pxc_select_kernels(filters, request, internal);
    // A grid filter that declines the bank would run the portable routine on the whole line, several times slower
    // than the SSE2 routines.
    if (chosen.simd && !pxc_hfilter_grid_takes(column, chosen.level, *portable)) {
        request.flags |= pxc_select_no_level2 | pxc_select_no_level3;
        chosen = pxc_select_kernels(filters, request, internal);
    }
    cell.kernel = chosen.main;
    cell.block = chosen.simd ? static_cast<const void*>(vector) : portable;
    return cell.kernel != nullptr;
}

// The window cycle of a scaling grid with `rows` rows, built in the job's memory; null when it has none left.
const window_cycle* window_cycle_of(pxc_job_t& job, const horizontal_grid& grid, std::uint32_t rows) {
    auto* taps = static_cast<std::int16_t*>(job.allocate(std::size_t{rows} * 8 * sizeof(std::int16_t)));
    auto* start = static_cast<std::int32_t*>(job.allocate(std::size_t{rows} * sizeof(std::int32_t)));
    auto* offset = static_cast<std::int32_t*>(job.allocate(std::size_t{rows} * sizeof(std::int32_t)));
    if (taps == nullptr || start == nullptr || offset == nullptr) {
        return nullptr;
    }
    return static_cast<const window_cycle*>(job.keep(pxc_poly_hfilter_cycle(grid, taps, start, offset)));
}

// The scaling cell of any other horizontal filter, with its kernel at the best level that the settings allow; 8-bit
// lines in and out take the 8-bit cell where that level's kernel takes the grid, all others the 16-bit cell on
// 16-bit lines. The blocks and the driver's scratch come from the job; false when it has no memory left or the
// grid is none the cell takes.
bool choose_poly_filter(pxc_job_t& job, const pxc_horizontal_filter_t& f, const std::int16_t* coefficients,
                        const std::int32_t* offsets, std::uint32_t in_width, bool bytes, bool wide_out,
                        level_mask disabled, const pxc_plane_buffer_t* destination, poly_filter& poly) {
    horizontal_grid grid = f.grid;
    grid.coefficients = coefficients;
    grid.offsets = offsets;
    if (coefficients == nullptr || offsets == nullptr || !pxc_poly_hfilter_takes(grid)) {
        return false;
    }
    poly.outputs = f.produced;
    pxc_kernel_request_t request{};
    request.width = std::max<std::uint32_t>(f.produced, 1);
    request.count_scale = 1;
    request.flags = disabled;
    pxc_kernel_selection<pxc_aux_lines_fn> chosen;
    const auto choose = [&](bool wide) {
        request.dst_bytes_per_pixel[0] = request.src_bytes_per_pixel[0] = wide ? 2.0f : 1.0f;
        // The kernel writes the destination's lines where both hold samples of one width (output_line), else the
        // job's scratch line.
        chosen = pxc_select_kernels(pxc_kernel_table().aux<pxc_aux_lines_fn>(pxc_poly_hfilter_column(wide)), request,
                                    writes_ring(destination) || wide != wide_out);
    };
    choose(!bytes);
    // The vector routines walk the grid's window cycle, which the portable kernel has no use for.
    if (const std::uint32_t cycle_rows = pxc_poly_hfilter_cycle_rows(grid); chosen.simd && cycle_rows != 0) {
        grid.cycle = window_cycle_of(job, grid, cycle_rows);
        if (grid.cycle == nullptr) {
            return false;
        }
    }
    poly.bytes = bytes;
    if (bytes) {
        // A vector level that declines the grid leaves the 8-bit lines to the 16-bit kernels of that level.
        const horizontal_bytes_row_fn routine = pxc_grid_filters().bytes.level[chosen.level];
        poly.bytes = !chosen.simd || (routine != nullptr && pxc_poly_hfilter_bytes_take(routine, grid));
    }
    if (bytes && !poly.bytes) {
        choose(true);
    }
    const std::size_t samples = pxc_poly_hfilter_scratch_samples(grid, in_width);
    auto* rows = static_cast<std::int16_t*>(job.allocate(std::size_t{8} * static_cast<std::size_t>(grid.phases) * 2));
    auto* scratch = static_cast<u8*>(job.allocate(samples * (poly.bytes ? 1 : 2)));
    auto* portable = rows != nullptr && scratch != nullptr
                         ? static_cast<pxc_poly_hfilter_params_t*>(
                               job.keep(pxc_poly_hfilter_params(grid, in_width, rows, scratch, samples)))
                         : nullptr;
    if (portable == nullptr || chosen.main == nullptr) {
        return false;
    }
    poly.kernel = chosen.main;
    poly.block = portable;
    if (chosen.simd) {
        poly.block = job.keep(pxc_poly_hfilter_simd_params_t{grid, portable});
    }
    return poly.block != nullptr;
}

// The cell of a vertical filter and its kernels for lines of `width` pixels, with one block per phase from the
// job: 8-bit lines in and out go through the 8-bit cell where its kernel at the chosen level takes every phase,
// all others through the 16-bit cell on 16-bit lines. False when the job has no memory left.
bool choose_vertical_kernels(pxc_job_t& job, const filter_bank& bank, vertical_block& b, std::uint32_t width,
                             const pxc_plane_buffer_t* destination, level_mask disabled) {
    const pxc_vertical_filter_t& f = b.filter;
    const std::size_t phases = bank.coefficients.size() / static_cast<std::size_t>(f.taps);
    const auto exact_bytes = [&] {
        for (std::size_t q = 0; q < phases; ++q) {
            if (!pxc_vfilter_bytes_exact(bank.coefficients.data() + q * f.taps, f.taps, f.shift, f.lower, f.upper)) {
                return false;
            }
        }
        return true;
    };
    pxc_kernel_request_t request{};
    request.width = width;
    request.count_scale = 1;
    request.flags = disabled;
    const auto choose = [&](bool wide) {
        const pxc_aux_column column = pxc_vfilter_column(f.ratio, f.up, f.rational ? 0 : f.taps, wide);
        request.dst_bytes_per_pixel[0] = request.src_bytes_per_pixel[0] = wide ? 2.0f : 1.0f;
        // The kernel writes the destination's lines themselves on 8-bit lines, and on 16-bit ones where both sides
        // hold 16-bit samples and the lines lie on 16 bytes (output_line); otherwise the job's scratch line, which
        // is aligned and read again at once.
        const bool direct = destination != nullptr && (!wide || b.wide_out);
        request.dst_lines[0] = direct ? destination->line0 : nullptr;
        request.dst_strides[0] = direct ? destination->stride : 0;
        const bool internal = !direct || destination->ring != 0;
        b.kernels = pxc_select_kernels(pxc_kernel_table().aux<pxc_aux_lines_fn>(column), request, internal);
        return column;
    };
    pxc_aux_column column{};
    b.bytes = !b.wide_in && !b.wide_out;
    if (b.bytes) {
        column = choose(false);
        // A vector level that cannot take the bank leaves the 8-bit lines to the 16-bit kernels of that level.
        b.bytes = !b.kernels.simd || exact_bytes();
    }
    if (!b.bytes) {
        column = choose(true);
    }
    alignas(8) std::uint8_t one[std::max(sizeof(pxc_fixed_vfilter_params_t), sizeof(pxc_poly_vfilter_params_t))];
    b.block_size =
        pxc_vfilter_params(column, bank.coefficients.data(), f.taps, f.ratio, f.shift, f.lower, f.upper, one);
    auto* blocks = static_cast<u8*>(job.allocate(std::max<std::size_t>(phases, 1) * b.block_size));
    if (blocks == nullptr) {
        return false;
    }
    for (std::size_t q = 0; q < phases; ++q) {
        pxc_vfilter_params(column, bank.coefficients.data() + q * f.taps, f.taps, f.ratio, f.shift, f.lower, f.upper,
                           blocks + q * b.block_size);
    }
    b.blocks = blocks;
    return b.kernels.main != nullptr && b.kernels.remainder != nullptr;
}

}  // namespace

bool pxc_resample_frame_step(const route_step& step) {
    const int k = step.plane;
    if (!own_plane(step.in, k) || !own_plane(step.out, k)) {
        return false;
    }
    if (horizontal_kind(step.kind)) {
        return step.in.sampling[k].vertical == step.out.sampling[k].vertical;
    }
    return vertical_kind(step.kind);
}

const std::uint32_t* pxc_window_table::window(const pxc_vertical_filter_t& f, const int* first, std::int64_t y,
                                              std::uint32_t (&found)[8], int& phase) const {
    if (y >= 0 && y < rows) {
        const std::uint32_t* w = entries + static_cast<std::size_t>(y) * (static_cast<std::size_t>(f.taps) + 1);
        phase = static_cast<int>(w[0]);
        return w + 1;
    }
    phase = pxc_vertical_window(f, first, static_cast<std::uint32_t>(y), found);
    return found;
}

bool pxc_make_window_table(pxc_job_t& job, const pxc_vertical_filter_t& f, const int* first, std::uint32_t rows,
                           pxc_window_table& table) {
    const auto row_size = static_cast<std::size_t>(f.taps) + 1;
    auto* entries = static_cast<std::uint32_t*>(job.allocate(std::max<std::size_t>(rows, 1) * row_size * 4));
    for (std::uint32_t y = 0; entries != nullptr && y < rows; ++y) {
        std::uint32_t* w = entries + y * row_size;
        w[0] = static_cast<std::uint32_t>(pxc_vertical_window(f, first, y, w + 1));
    }
    table = {entries, entries != nullptr ? rows : 0};
    return entries != nullptr;
}

bool pxc_same_vertical_filter(const pxc_vertical_filter_t& a, const pxc_vertical_filter_t& b) {
    return a.taps == b.taps && a.shift == b.shift && a.lower == b.lower && a.upper == b.upper && a.width == b.width &&
           a.in_height == b.in_height && a.rational == b.rational && a.d == b.d && a.s == b.s && a.ratio == b.ratio &&
           a.up == b.up && a.deinterlace == b.deinterlace && a.field_wise == b.field_wise && a.doubled == b.doubled &&
           a.line_offset == b.line_offset;
}

int pxc_build_resample_stage(pxc_stage_t& stage, pxc_job_t& job, const route_step& step,
                             const pxc_resample_context& context) {
    const int k = step.plane;
    const level_mask disabled = disabled_levels(context.settings->flags);
    const std::uint32_t in_width = slot_width(step.in, k, step.in.plane_width[k]);
    const bool wide_in = step.in.storage[k].bytes == 2, wide_out = step.out.storage[k].bytes == 2;
    const bool deinterlace = step.kind == step_kind::deinterlace || step.deinterlace_here;
    const bool vertical = step.kind == step_kind::deinterlace || vertical_kind(step.kind);
    void* memory = nullptr;
    try {
        if (vertical) {
            vertical_block b{};
            std::uint32_t span = 1;
            const filter_bank bank = pxc_plan_vertical_filter(
                step, context, in_width, slot_height(step.in, k, step.in.plane_height[k]), deinterlace, b.filter, span);
            b.first = job_copy(job, bank.first.data(), bank.first.size());
            b.widening = pxc_widening_kernels(disabled, stage.source_buffers[0], stage.destination_buffers[0],
                                              b.filter.width, b.filter.width);
            b.wide_in = wide_in, b.wide_out = wide_out;
            b.out_rows = step.kind == step_kind::deinterlace ? b.filter.in_height
                                                             : slot_height(step.out, k, step.out.plane_height[k]);
            bool have = b.first != nullptr && b.filter.taps > 0 && b.filter.taps <= 8 &&
                        choose_vertical_kernels(job, bank, b, b.filter.width, stage.destination_buffers[0], disabled);
            have = have && pxc_make_window_table(job, b.filter, b.first, b.out_rows, b.windows);
            for (int j = 0; j < b.filter.taps && have; ++j) {
                b.in[j] = scratch_line(job, in_width);
                have = b.in[j] != nullptr;
            }
            b.out = have ? scratch_line(job, in_width) : nullptr;
            if (!wide_in && b.out != nullptr) {
                b.cache = static_cast<widened_rows*>(job.allocate(sizeof(widened_rows)));
                have = b.cache != nullptr;
                for (int j = 0; j < widened_lines && have; ++j) {
                    b.cache->lines[j] = scratch_line(job, in_width);
                    b.cache->rows[j] = -1;
                    b.cache->last_output = -1;
                    have = b.cache->lines[j] != nullptr;
                }
                b.out = have ? b.out : nullptr;
            }
            memory = b.out != nullptr ? job.allocate(sizeof b) : nullptr;
            if (memory != nullptr) {
                std::memcpy(memory, &b, sizeof b);
            }
            stage.main.count = b.filter.width;
        } else {
            horizontal_block b{};
            pxc_horizontal_filter_t filter;
            const filter_bank bank = pxc_plan_horizontal_filter(step, context, in_width, filter);
            const std::int16_t* coefficients = job_copy(job, bank.coefficients.data(), bank.coefficients.size());
            const std::int32_t* offsets =
                filter.rational ? job_copy(job, pxc_horizontal_offsets(filter, bank.first.data()), bank.first.size())
                                : job_copy(job, filter.fixed_offsets, std::size(filter.fixed_offsets));
            b.width = filter.width;
            b.lower = filter.grid.lower, b.upper = filter.grid.upper;
            b.widening = pxc_widening_kernels(disabled, stage.source_buffers[0], stage.destination_buffers[0], in_width,
                                              b.width);
            b.wide_in = wide_in, b.wide_out = wide_out;
            b.in_width = in_width;
            b.in = scratch_line(job, in_width);
            bool have = coefficients != nullptr && offsets != nullptr && b.in != nullptr;
            if (have && wide_in == wide_out &&
                choose_cell_filter(job, filter, coefficients, in_width, wide_out, disabled,
                                   stage.destination_buffers[0], b.cell, have)) {
                b.out = scratch_line(job, std::max(filter.width, b.cell.outputs));
            } else {
                b.cell = {};
                have = have && choose_poly_filter(job, filter, coefficients, offsets, in_width, !wide_in && !wide_out,
                                                  wide_out, disabled, stage.destination_buffers[0], b.poly);
                b.out = have ? scratch_line(job, filter.width) : nullptr;
            }
            memory = b.in != nullptr && b.out != nullptr ? job.keep(b) : nullptr;
            stage.main.count = b.width;
        }
    } catch (const std::bad_alloc&) {
        return 1;
    }
    if (memory == nullptr) {
        return 1;
    }
    if (pxc_stage_init(stage, job, vertical ? vertical_run : horizontal_run, pxc_cadence_dst_single,
                       pxc_cadence_src_single, 1, 1, 1, 1, 1, vertical ? 0 : 1, 1) != 0) {
        return 1;
    }
    stage.plane = k;
    stage.main.block = memory;
    stage.main.block_size = vertical ? sizeof(vertical_block) : sizeof(horizontal_block);
    if (pxc_link_t* in = stage.inputs[0]; vertical && in != nullptr && in->buffer->ring != 0) {
        // The window pulls its rows itself; the ring holds what it reads at once.
        stage.input_rows = vertical_input_rows;
        stage.lines_needed = static_cast<std::int32_t>(std::min<std::uint32_t>(
            window_ring_rows(*static_cast<const vertical_block*>(memory)), std::numeric_limits<std::int32_t>::max()));
        in->needed = 0;
    }
    return 0;
}

}  // namespace quorvane::colour
