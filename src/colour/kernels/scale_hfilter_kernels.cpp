// The portable scaling filters, their driver and the kernels of columns 38 and 39 at every level.
#include "colour/kernels/scale_hfilter_kernels.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "colour/kernels/grid_filters.h"
#include "colour/kernels/line_samples.h"

namespace quorvane::colour {
namespace {

using u8 = std::uint8_t;

// The reach the vector levels' routines are given: a window of eight taps.
constexpr int vector_margin = 8;

// Where output x's window starts on the line.
std::int64_t poly_origin(const pxc_poly_hfilter_params_t& p, std::int64_t x) {
    return x / p.period * p.src_step + p.offset_table[x % p.period];
}

template <typename Sample>
void poly_body(u8* const* destination, const u8* const* source, std::int32_t count, const void* block) {
    const auto& p = *static_cast<const pxc_poly_hfilter_params_t*>(block);
    const u8* base = source[0];
    std::uint32_t phase = p.phase;
    for (std::int32_t o = 0; o < count; ++o) {
        const std::int16_t* c = p.coef_table + std::ptrdiff_t{8} * phase;
        const std::ptrdiff_t first = p.offset_table[phase];
        std::int64_t sum = p.rounding;
        for (std::uint32_t t = 0; t < p.taps; ++t) {
            sum += c[t] * load_sample<Sample>(base, first + static_cast<std::ptrdiff_t>(t));
        }
        const std::int64_t v = sum >> (p.shift & 63);
        store_sample<Sample>(destination[0], o, v < p.clip_lo ? p.clip_lo : (v >= p.clip_hi ? p.clip_hi : v));
        if (++phase == p.period) {
            phase = 0;
            base += std::ptrdiff_t{p.src_step} * std::ptrdiff_t{sizeof(Sample)};
        }
    }
}

// Outputs a .. b - 1 from a copy of the pixels their windows read, each pixel outside the line replaced by the
// nearer end pixel. The copy's extent comes from the windows themselves, so no output reads past it whatever the
// grid's offsets; a copy that would not fit the scratch computes the outputs on the line with clamped reads.
template <typename Sample>
void padded_outputs(u8* destination, const u8* line, std::int64_t a, std::int64_t b,
                    const pxc_poly_hfilter_params_t& p) {
    std::int64_t low = poly_origin(p, a), high = low;
    for (std::int64_t x = a; x < b; ++x) {
        const std::int64_t o = poly_origin(p, x);
        low = std::min(low, o);
        high = std::max(high, o + p.taps);
    }
    const std::int64_t base = a / p.period * p.src_step;  // the first output's period starts here on the line
    const std::int64_t front = std::max<std::int64_t>(0, low - base);
    const std::int64_t last = std::int64_t{p.span} - 1;
    auto* copy = reinterpret_cast<Sample*>(p.scratch);
    if (front + (high - low) <= std::int64_t{p.scratch_samples}) {
        for (std::int64_t i = 0; i < high - low; ++i) {
            copy[front + i] =
                static_cast<Sample>(load_sample<Sample>(line, std::clamp<std::int64_t>(low + i, 0, last)));
        }
        pxc_poly_hfilter_params_t from = p;
        from.phase = static_cast<std::uint32_t>(a % p.period);
        u8* const out[1] = {destination + a * std::int64_t{sizeof(Sample)}};
        const u8* const in[1] = {reinterpret_cast<const u8*>(copy + front + (base - low))};
        poly_body<Sample>(out, in, static_cast<std::int32_t>(b - a), &from);
        return;
    }
    for (std::int64_t x = a; x < b; ++x) {
        const std::uint32_t phase = static_cast<std::uint32_t>(x % p.period);
        const std::int64_t o = poly_origin(p, x);
        std::int64_t sum = p.rounding;
        for (std::uint32_t t = 0; t < p.taps; ++t) {
            sum += p.coef_table[8 * phase + t] * load_sample<Sample>(line, std::clamp<std::int64_t>(o + t, 0, last));
        }
        const std::int64_t v = sum >> (p.shift & 63);
        store_sample<Sample>(destination, x, v < p.clip_lo ? p.clip_lo : (v >= p.clip_hi ? p.clip_hi : v));
    }
}

// The driver. The head is the outputs whose windows start left of the line and the middle ends before the first
// output whose window passes its end, both read from the windows (origins never fall, so each end is a short walk
// from its side). The middle takes any count: the grid routines finish their own runs, so the tail holds only
// the outputs that read past the line.
template <typename Sample, typename Middle>
void polyphase_run(u8* const* destination, const u8* const* source, std::int32_t count,
                   const pxc_poly_hfilter_params_t& p, int margin, Middle&& middle) {
    if (count <= 0 || p.span == 0) {
        return;
    }
    const std::int64_t n = count;
    u8* d = destination[0];
    const u8* s = source[0];
    if (std::int64_t{p.span} < margin) {
        padded_outputs<Sample>(d, s, 0, n, p);
        return;
    }
    std::int64_t head = 0, end = n;
    while (head < n && poly_origin(p, head) < 0) {
        ++head;
    }
    while (end > head && poly_origin(p, end - 1) + p.taps > p.span) {
        --end;
    }
    if (head > 0) {
        padded_outputs<Sample>(d, s, 0, head, p);
    }
    if (end > head && !middle(d, s, static_cast<std::uint32_t>(head), static_cast<std::uint32_t>(end))) {
        pxc_poly_hfilter_params_t from = p;
        from.phase = static_cast<std::uint32_t>(head % p.period);
        u8* const out[1] = {d + head * std::int64_t{sizeof(Sample)}};
        const u8* const in[1] = {s + head / p.period * p.src_step * std::int64_t{sizeof(Sample)}};
        poly_body<Sample>(out, in, static_cast<std::int32_t>(end - head), &from);
    }
    if (end < n) {
        padded_outputs<Sample>(d, s, end, n, p);
    }
}

template <typename Sample>
void poly_kernel(u8* const* destination, const u8* const* source, std::int32_t count, const void* block) {
    const auto& p = *static_cast<const pxc_poly_hfilter_params_t*>(block);
    polyphase_run<Sample>(
        destination, source, count, p, static_cast<int>(p.taps),
        [&](u8* d, const u8* s, std::uint32_t begin, std::uint32_t end) {
            pxc_poly_hfilter_params_t from = p;
            from.phase = begin % p.period;
            u8* const out[1] = {d + std::int64_t{begin} * std::int64_t{sizeof(Sample)}};
            const u8* const in[1] = {s + std::int64_t{begin} / p.period * p.src_step * std::int64_t{sizeof(Sample)}};
            poly_body<Sample>(out, in, static_cast<std::int32_t>(end - begin), &from);
            return true;
        });
}

// The vector levels: the converter's grid filters of that level over the middle, which they take on the line
// itself. A 16-bit line at an odd address goes through the portable kernel.
template <typename Sample, int Level>
void poly_grid_kernel(u8* const* destination, const u8* const* source, std::int32_t count, const void* block) {
    const auto& v = *static_cast<const pxc_poly_hfilter_simd_params_t*>(block);
    const pxc_grid_filter_table& grid = pxc_grid_filters();
    if constexpr (sizeof(Sample) == 2) {
        if ((reinterpret_cast<std::uintptr_t>(destination[0]) | reinterpret_cast<std::uintptr_t>(source[0])) % 2 != 0) {
            poly_kernel<Sample>(destination, source, count, v.portable);
            return;
        }
    }
    polyphase_run<Sample>(destination, source, count, *v.portable, vector_margin,
                          [&](u8* d, const u8* s, std::uint32_t begin, std::uint32_t end) {
                              if constexpr (sizeof(Sample) == 2) {
                                  grid.wide.level[Level](reinterpret_cast<std::uint16_t*>(d),
                                                         reinterpret_cast<const std::uint16_t*>(s), begin, end, v.grid);
                                  return true;
                              } else {
                                  return grid.bytes.level[Level](d, s, begin, end, v.grid);
                              }
                          });
}

template <typename Sample, int Level>
void register_poly_level(pxc_kernel_table_t& table) {
    const pxc_aux_lines_fn k = poly_grid_kernel<Sample, Level>;
    pxc_register_simd_kernel(table, pxc_poly_hfilter_column(sizeof(Sample) == 2), Level, pxc_kernel_group::C,
                             {k, k, k, k, k, k});
}

template <int Level>
void register_poly_levels(pxc_kernel_table_t& table, const pxc_grid_filter_table& grid) {
    if (grid.bytes.level[Level] != nullptr) {
        register_poly_level<std::uint8_t, Level>(table);
    }
    if (grid.wide.level[Level] != nullptr) {
        register_poly_level<std::uint16_t, Level>(table);
    }
}

}  // namespace

bool pxc_poly_hfilter_takes(const horizontal_grid& g) {
    if (g.taps < 1 || g.taps > 8 || g.phases < 1 || g.stride < 0 || g.shift < 0 || g.shift > 32) {
        return false;
    }
    for (int p = 0; p + 1 < g.phases; ++p) {
        if (g.offsets[p + 1] < g.offsets[p]) {
            return false;
        }
    }
    return std::int64_t{g.offsets[g.phases - 1]} <= std::int64_t{g.stride} + g.offsets[0];
}

std::size_t pxc_poly_hfilter_scratch_samples(const horizontal_grid& g, std::uint32_t span) {
    // A copy spans its outputs' windows; the front puts the first period's base inside the copy.
    std::int64_t reach = 0;
    for (int p = 0; p < g.phases; ++p) {
        reach = std::max<std::int64_t>(reach, std::abs(std::int64_t{g.offsets[p]}));
    }
    return static_cast<std::size_t>(span + 2 * (reach + g.stride + g.taps) + 64);
}

pxc_poly_hfilter_params_t pxc_poly_hfilter_params(const horizontal_grid& g, std::uint32_t span, std::int16_t* rows,
                                                  std::uint8_t* scratch, std::size_t scratch_samples) {
    std::fill_n(rows, std::size_t{8} * static_cast<std::size_t>(g.phases), std::int16_t{0});
    for (int p = 0; p < g.phases; ++p) {
        std::copy_n(g.coefficients + static_cast<std::ptrdiff_t>(p) * g.taps, g.taps, rows + 8 * p);
    }
    pxc_poly_hfilter_params_t b{};
    b.coef_table = rows;
    b.offset_table = g.offsets;
    b.shift = static_cast<std::uint32_t>(g.shift);
    b.rounding = g.shift > 0 ? 1u << (g.shift - 1) : 0u;
    b.src_step = static_cast<std::uint32_t>(g.stride);
    b.period = static_cast<std::uint32_t>(g.phases);
    b.taps = static_cast<std::uint32_t>(g.taps);
    b.clip_lo = g.lower;
    b.clip_hi = g.upper;
    b.scratch = scratch;
    b.scratch_samples = static_cast<std::uint32_t>(std::min<std::size_t>(scratch_samples, UINT32_MAX));
    b.span = span;
    return b;
}

std::uint32_t pxc_poly_hfilter_cycle_rows(const horizontal_grid& g) {
    // Past this many rows (odd grids of more than 2048 phases) the table outgrows what it saves.
    constexpr std::uint32_t most_rows = 16384;
    if (g.taps != 8 || g.phases < 1) {
        return 0;
    }
    const auto rows = static_cast<std::uint32_t>(std::lcm(8, g.phases));
    return rows <= most_rows ? rows : 0;
}

window_cycle pxc_poly_hfilter_cycle(const horizontal_grid& g, std::int16_t* taps, std::int32_t* start,
                                    std::int32_t* offset) {
    window_cycle c{taps, start, offset, 0, 0, 0, 0, g.shift >= 0 && g.shift <= 31};
    const std::uint32_t rows = pxc_poly_hfilter_cycle_rows(g);
    // Origins never fall, and rise by the stride every period, so the first output whose window lies on the line
    // comes within the periods the stride takes to pass the lowest offset; a grid of stride 0 never gets there.
    std::int64_t lowest = 0;
    for (int p = 0; p < g.phases; ++p) {
        lowest = std::min<std::int64_t>(lowest, g.offsets[p]);
    }
    if (rows == 0 || (lowest < 0 && g.stride <= 0)) {
        return c;
    }
    const std::int64_t last_try = std::int64_t{g.phases} * (-lowest / std::max(g.stride, 1) + 2);
    std::int64_t first = 0;
    while (first < last_try && g.origin(first) < 0) {
        ++first;
    }
    if (first == last_try) {
        return c;
    }
    c.length = rows;
    c.first = static_cast<std::uint32_t>(first);
    c.base = first / g.phases * g.stride;
    c.advance = std::int64_t{rows / static_cast<std::uint32_t>(g.phases)} * g.stride;
    const std::int64_t rounding = g.shift > 0 && g.shift <= 31 ? std::int64_t{1} << (g.shift - 1) : 0;
    for (std::uint32_t i = 0; i < rows; ++i) {
        const std::int64_t x = first + i;
        const std::int16_t* phase = g.coefficients + x % g.phases * 8;
        std::copy_n(phase, 8, taps + std::size_t{8} * i);
        offset[i] = static_cast<std::int32_t>(g.origin(x) - c.base);
        std::int64_t sum = 0, magnitude = 0;
        for (int t = 0; t < 8; ++t) {
            sum += phase[t];
            magnitude += std::abs(phase[t]);
        }
        const bool fits = rounding + 65535 * magnitude <= 0x7FFFFFFF;
        c.sums_fit = c.sums_fit && fits;
        start[i] = fits ? static_cast<std::int32_t>(rounding + 32768 * sum) : 0;
    }
    return c;
}

bool pxc_poly_hfilter_bytes_take(horizontal_bytes_row_fn routine, const horizontal_grid& grid) {
    // The routines decide from the grid alone (8-bit samples never pass their bounds): no outputs, no reads.
    std::uint8_t none[1] = {};
    return routine(none, none, 0, 0, grid);
}

void pxc_register_scale_hfilter_kernels(pxc_kernel_table_t& table) {
    pxc_register_kernel(table, pxc_aux_column::scale_horizontal_8, 0, pxc_kernel_group::C,
                        pxc_aux_lines_fn{poly_kernel<std::uint8_t>});
    pxc_register_kernel(table, pxc_aux_column::scale_horizontal_16, 0, pxc_kernel_group::C,
                        pxc_aux_lines_fn{poly_kernel<std::uint16_t>});
    const pxc_grid_filter_table& grid = pxc_grid_filters();
    register_poly_levels<1>(table, grid);
    register_poly_levels<2>(table, grid);
    register_poly_levels<3>(table, grid);
}

}  // namespace quorvane::colour
