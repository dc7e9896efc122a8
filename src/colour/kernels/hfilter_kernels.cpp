// The portable fixed-ratio horizontal filters, their line driver and the level-0 kernels of columns 22-25, 30-33.
#include "colour/kernels/hfilter_kernels.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>
#include <utility>

#include "colour/kernels/grid_filters.h"
#include "colour/kernels/line_samples.h"

namespace quorvane::colour {
namespace {

using u8 = std::uint8_t;

// The first source pixel that output `o` reads, relative to the pixel the output belongs to, and its phase. A
// shrink by 2 centres its taps between two pixels (s[2i - 1] .. s[2i + 2]), one by 4 takes its four pixels; an
// enlarge puts the first half of its phases one pixel further left than the second.
struct tap_start {
    std::ptrdiff_t first;
    int phase;
};

constexpr tap_start start_of(std::ptrdiff_t o, int factor, bool up) {
    if (up) {
        const int p = static_cast<int>(o % factor);
        return {o / factor - (p < factor / 2 ? 2 : 1), p};
    }
    return {factor * o - (factor == 2 ? 1 : 0), 0};
}

// Sums in 64 bits: the taps' limits keep them well inside 32, but a wrapped sum is never a sample.
template <typename Sample, int Factor, bool Up>
void body(u8* const* destination, const u8* const* source, std::int32_t count, const void* block) {
    const auto& p = *static_cast<const pxc_fixed_hfilter_params_t*>(block);
    const std::ptrdiff_t outputs = count <= 0 ? 0 : pxc_hfilter_outputs(count, Factor, Up);
    const u8* s = source[0];
    const std::int64_t round = p.shift > 0 ? std::int64_t{1} << ((p.shift - 1) & 31) : 0;
    for (std::ptrdiff_t o = 0; o < outputs; ++o) {
        const tap_start t = start_of(o, Factor, Up);
        const std::int16_t* c = p.coef + 4 * t.phase;
        std::int64_t sum = round;
        for (int j = 0; j < 4; ++j) {
            sum += c[j] * load_sample<Sample>(s, t.first + j);
        }
        const std::int64_t v = sum >> (p.shift & 31);
        store_sample<Sample>(destination[0], o, v < p.clip_lo ? p.clip_lo : (v >= p.clip_hi ? p.clip_hi : v));
    }
}

// Source pixels that a routine reads before and after a run.
constexpr int reach(int factor, bool up) {
    return up ? 2 : (factor == 2 ? 2 : 4);
}

// Samples beside a copied end: enough for whole steps of every routine past the last pixel it is asked for.
constexpr std::ptrdiff_t pad = 48;
constexpr std::ptrdiff_t max_end = 64;  // source pixels of a copied end: under the head's or tail's 2 x step

template <typename Sample>
struct padded_end {
    Sample samples[pad + max_end + pad];

    // Samples first - before .. last of the line from position `pad` - before on, then copies of the last one.
    const u8* copy(const u8* line, std::ptrdiff_t first, std::ptrdiff_t before, std::ptrdiff_t n, Sample edge) {
        std::memcpy(&samples[pad - before], line + (first - before) * std::ptrdiff_t{sizeof(Sample)},
                    static_cast<std::size_t>(before + n) * sizeof(Sample));
        std::fill(std::begin(samples) + pad + n, std::end(samples), edge);
        return reinterpret_cast<const u8*>(&samples[pad]);
    }
};

}  // namespace

template <typename Sample>
void pxc_aux_hfilter_run(u8* const* destination, const u8* const* source, std::int32_t count, const void* block,
                         const pxc_hfilter_driver_t& d, const void* portable_block) {
    if (count <= 0) {
        return;
    }
    constexpr auto bytes = static_cast<std::ptrdiff_t>(sizeof(Sample));
    const std::ptrdiff_t n = count;
    const u8* s = source[0];
    const auto first = static_cast<Sample>(load_sample<Sample>(s, 0));
    const auto last = static_cast<Sample>(load_sample<Sample>(s, n - 1));
    const auto out_at = [&](std::ptrdiff_t pixels) {
        return destination[0] + pxc_hfilter_outputs(pixels, d.factor, d.up) * bytes;
    };
    // The head and the tail take a whole number of steps that covers the routine's reach.
    const std::ptrdiff_t end = d.step >= d.margin ? d.step : (d.margin + d.step - 1) / d.step * d.step;
    padded_end<Sample> copy;
    std::fill(std::begin(copy.samples), std::begin(copy.samples) + pad, first);
    if (n <= 2 * end) {
        u8* const out[1] = {destination[0]};
        const u8* const in[1] = {copy.copy(s, 0, 0, n, last)};
        d.portable(out, in, count, portable_block);
        return;
    }
    {
        u8* const out[1] = {destination[0]};
        const u8* const in[1] = {copy.copy(s, 0, 0, end + d.margin, last)};
        d.line(out, in, static_cast<std::int32_t>(end), block);
    }
    // The middle runs whole steps on the line itself, so its reads stay inside the line; the tail, between one and
    // two steps' worth after it, goes through a copy and a line of outputs of its own, since its last step may
    // produce outputs beyond the line's.
    const std::ptrdiff_t middle = (n - 2 * end) / d.step * d.step;
    if (middle > 0) {
        u8* const out[1] = {out_at(end)};
        const u8* const in[1] = {s + end * bytes};
        d.line(out, in, static_cast<std::int32_t>(middle), block);
    }
    const std::ptrdiff_t tail = end + middle;
    Sample made[4 * max_end];
    u8* const out[1] = {reinterpret_cast<u8*>(made)};
    const u8* const in[1] = {copy.copy(s, tail, d.margin, n - tail, last)};
    d.line(out, in, static_cast<std::int32_t>(n - tail), block);
    const std::ptrdiff_t outputs = pxc_hfilter_outputs(n, d.factor, d.up) - pxc_hfilter_outputs(tail, d.factor, d.up);
    std::memcpy(out_at(tail), made, static_cast<std::size_t>(outputs * bytes));
}

template void pxc_aux_hfilter_run<std::uint8_t>(u8* const*, const u8* const*, std::int32_t, const void*,
                                                const pxc_hfilter_driver_t&, const void*);
template void pxc_aux_hfilter_run<std::uint16_t>(u8* const*, const u8* const*, std::int32_t, const void*,
                                                 const pxc_hfilter_driver_t&, const void*);

namespace {

struct column_filter {
    pxc_aux_column column;
    int factor;
    bool up;
    bool wide;
};

constexpr column_filter filters[] = {
    {pxc_aux_column::horizontal_down2_8, 2, false, false}, {pxc_aux_column::horizontal_down2_16, 2, false, true},
    {pxc_aux_column::horizontal_down4_8, 4, false, false}, {pxc_aux_column::horizontal_down4_16, 4, false, true},
    {pxc_aux_column::horizontal_up2_8, 2, true, false},    {pxc_aux_column::horizontal_up2_16, 2, true, true},
    {pxc_aux_column::horizontal_up4_8, 4, true, false},    {pxc_aux_column::horizontal_up4_16, 4, true, true},
};

template <std::size_t K>
constexpr pxc_hfilter_routine_fn body_of() {
    constexpr column_filter f = filters[K];
    if constexpr (f.wide) {
        return body<std::uint16_t, f.factor, f.up>;
    } else {
        return body<std::uint8_t, f.factor, f.up>;
    }
}

template <std::size_t K>
void portable_kernel(u8* const* destination, const u8* const* source, std::int32_t count, const void* block) {
    constexpr column_filter f = filters[K];
    // A shrink's step is its factor, so that the middle starts on an output; an enlarge steps pixel by pixel.
    const pxc_hfilter_driver_t driver{f.factor,     f.up,        reach(f.factor, f.up), f.up ? 1 : f.factor,
                                      body_of<K>(), body_of<K>()};
    if constexpr (f.wide) {
        pxc_aux_hfilter_run<std::uint16_t>(destination, source, count, block, driver, block);
    } else {
        pxc_aux_hfilter_run<std::uint8_t>(destination, source, count, block, driver, block);
    }
}

// Levels 2 and 3 run the converter's SSE4.1 and AVX2 filters of regular grids on the line itself over the outputs
// whose taps lie inside it, and the few outputs at either end through the portable routine on padded copies; their
// blocks take whole steps of 32 or 64 outputs, so they need no driver of steps. A bank those filters decline, or a
// 16-bit line at an odd address, goes through the portable kernel.
// The regular grid of a column's bank: the first tap of each phase as `start_of` places it.
horizontal_grid grid_of(const column_filter& f, const pxc_fixed_hfilter_params_t& p) {
    static constexpr std::int32_t down2[1] = {-1}, down4[1] = {0}, up2[2] = {-2, -1}, up4[4] = {-2, -2, -1, -1};
    const std::int32_t* offsets = f.up ? (f.factor == 2 ? up2 : up4) : (f.factor == 2 ? down2 : down4);
    return {p.coef,    offsets,  4, f.up ? f.factor : 1, f.up ? 1 : f.factor, static_cast<int>(p.shift),
            p.clip_lo, p.clip_hi};
}

template <std::size_t K, int Level>
bool grid_outputs(u8* destination, const u8* source, std::uint32_t begin, std::uint32_t end,
                  const pxc_fixed_hfilter_params_t& p) {
    constexpr column_filter f = filters[K];
    const horizontal_grid grid = grid_of(f, p);
    const pxc_grid_filter_table& kernels = pxc_grid_filters();
    if constexpr (f.wide) {
        if (reinterpret_cast<std::uintptr_t>(destination) % 2 != 0 ||
            reinterpret_cast<std::uintptr_t>(source) % 2 != 0) {
            return false;
        }
        kernels.wide.level[Level](reinterpret_cast<std::uint16_t*>(destination),
                                  reinterpret_cast<const std::uint16_t*>(source), begin, end, grid);
        return true;
    } else {
        return kernels.bytes.level[Level](destination, source, begin, end, grid);
    }
}

template <std::size_t K>
void portable_kernel(u8* const* destination, const u8* const* source, std::int32_t count, const void* block);

template <std::size_t K, int Level>
void grid_kernel(u8* const* destination, const u8* const* source, std::int32_t count, const void* block) {
    constexpr column_filter f = filters[K];
    using Sample = std::conditional_t<f.wide, std::uint16_t, std::uint8_t>;
    constexpr auto bytes = static_cast<std::ptrdiff_t>(sizeof(Sample));
    const pxc_fixed_hfilter_params_t& p = *static_cast<const pxc_hfilter_params_t*>(block)->portable;
    const std::ptrdiff_t n = count;
    const std::ptrdiff_t outputs = n <= 0 ? 0 : pxc_hfilter_outputs(n, f.factor, f.up);
    std::ptrdiff_t begin = 0, end = outputs;
    while (begin < outputs && start_of(begin, f.factor, f.up).first < 0) {
        ++begin;
    }
    while (end > begin && start_of(end - 1, f.factor, f.up).first + 3 > n - 1) {
        --end;
    }
    if (n <= max_end / 2 || end - begin < 64 ||
        !grid_outputs<K, Level>(destination[0], source[0], static_cast<std::uint32_t>(begin),
                                static_cast<std::uint32_t>(end), p)) {
        portable_kernel<K>(destination, source, count, &p);
        return;
    }
    const u8* s = source[0];
    const auto last = static_cast<Sample>(load_sample<Sample>(s, n - 1));
    padded_end<Sample> copy;
    std::fill(std::begin(copy.samples), std::begin(copy.samples) + pad, static_cast<Sample>(load_sample<Sample>(s, 0)));
    const int margin = reach(f.factor, f.up);
    // The pixels whose outputs start at or before `begin`, and those from where `end` belongs on.
    const std::ptrdiff_t head = f.up ? (begin + f.factor - 1) / f.factor : begin * f.factor;
    const std::ptrdiff_t tail = f.up ? end / f.factor : end * f.factor;
    if (head > 0) {
        const u8* const in[1] = {copy.copy(s, 0, 0, head + margin, last)};
        body_of<K>()(destination, in, static_cast<std::int32_t>(head), &p);
    }
    u8* const out[1] = {destination[0] + pxc_hfilter_outputs(tail, f.factor, f.up) * bytes};
    const u8* const in[1] = {copy.copy(s, tail, margin, n - tail, last)};
    body_of<K>()(out, in, static_cast<std::int32_t>(n - tail), &p);
}

template <int Level, std::size_t K>
void register_grid_kernel(pxc_kernel_table_t& table) {
    const pxc_aux_lines_fn k = grid_kernel<K, Level>;
    pxc_register_simd_kernel(table, filters[K].column, Level, pxc_kernel_group::C, {k, k, k, k, k, k});
}

template <int Level, std::size_t... K>
void register_grid_level(pxc_kernel_table_t& table, std::index_sequence<K...>) {
    (register_grid_kernel<Level, K>(table), ...);
}

template <std::size_t... K>
constexpr auto table_of(std::index_sequence<K...>, bool kernels) {
    return std::array<pxc_aux_lines_fn, sizeof...(K)>{(kernels ? portable_kernel<K> : body_of<K>())...};
}

constexpr auto bodies = table_of(std::make_index_sequence<std::size(filters)>{}, false);
constexpr auto kernels = table_of(std::make_index_sequence<std::size(filters)>{}, true);

std::size_t index_of(pxc_aux_column column) {
    for (std::size_t k = 0; k < std::size(filters); ++k) {
        if (filters[k].column == column) {
            return k;
        }
    }
    return 0;
}

}  // namespace

pxc_hfilter_routine_fn pxc_hfilter_body(pxc_aux_column column) {
    return bodies[index_of(column)];
}

bool pxc_hfilter_grid_takes(pxc_aux_column column, int level, const pxc_fixed_hfilter_params_t& p) {
    const column_filter& f = filters[index_of(column)];
    const horizontal_bytes_row_fn routine = pxc_grid_filters().bytes.level[level];
    if (f.wide || level < 2 || routine == nullptr) {
        return true;
    }
    // The byte filters decide from the grid alone: no outputs, no reads.
    std::uint8_t none[1] = {};
    return routine(none, none, 0, 0, grid_of(f, p));
}

int pxc_hfilter_margin(pxc_aux_column column) {
    const column_filter& f = filters[index_of(column)];
    return reach(f.factor, f.up);
}

pxc_fixed_hfilter_params_t pxc_fixed_hfilter_params(const std::int16_t* coefficients, int factor, bool up, int shift,
                                                    int clip_lo, int clip_hi) {
    pxc_fixed_hfilter_params_t p{};
    std::copy_n(coefficients, 4 * (up ? factor : 1), p.coef);
    p.rounding = static_cast<std::int16_t>(shift > 0 ? 1 << (shift - 1) : 0);
    p.shift = static_cast<std::uint32_t>(shift);
    p.factor = static_cast<std::uint32_t>(factor);
    p.taps = 4;
    p.clip_lo = clip_lo;
    p.clip_hi = clip_hi;
    return p;
}

bool pxc_hfilter_params_fill(pxc_hfilter_params_t& v, const pxc_fixed_hfilter_params_t& p, bool up, bool wide) {
    v = {};
    const auto factor = static_cast<int>(p.factor);
    const auto phase_of_lane = [&](int lane) { return up ? lane % factor : 0; };
    for (int j = 0; j < 4; ++j) {
        for (int t = 0; t < 8; ++t) {
            v.coef[j][t] = p.coef[4 * phase_of_lane(t) + j];
        }
    }
    for (int k = 0; k < 2; ++k) {
        for (int q = 0; q < 4; ++q) {
            v.coef[4 + k][2 * q] = p.coef[4 * phase_of_lane(q) + 2 * k];
            v.coef[4 + k][2 * q + 1] = p.coef[4 * phase_of_lane(q) + 2 * k + 1];
        }
    }
    std::fill(std::begin(v.round), std::end(v.round), static_cast<std::uint16_t>(p.rounding));
    v.shift[0] = p.shift;
    for (int i = 0; i < 16; ++i) {
        v.clip_max_inv[i] = static_cast<u8>(wide ? ((65535 - p.clip_hi) >> (8 * (i & 1))) : 255 - p.clip_hi);
        v.clip_min[i] = static_cast<u8>(wide ? (p.clip_lo >> (8 * (i & 1))) : p.clip_lo);
    }
    v.portable = &p;
    // What the routines' arithmetic holds: 8-bit sums in signed 16-bit lanes, 16-bit taps whose sum cancels the
    // samples' bias of 32768.
    if (p.shift > (wide ? 16u : 15u)) {
        return false;
    }
    const std::int64_t maximum = wide ? 65535 : 255;
    for (int phase = 0; phase < (up ? factor : 1); ++phase) {
        std::int64_t positive = 0, negative = 0;
        for (int j = 0; j < 4; ++j) {
            const std::int16_t c = p.coef[4 * phase + j];
            (c > 0 ? positive : negative) += c;
            if (wide && (c < -16384 || c > 16383)) {
                return false;
            }
        }
        const std::int64_t high = maximum * positive + p.rounding, low = maximum * negative + p.rounding;
        if (wide ? positive + negative != (std::int64_t{1} << p.shift) : (high > 32767 || low < -32768)) {
            return false;
        }
    }
    return true;
}

void pxc_register_hfilter_kernels(pxc_kernel_table_t& table) {
    for (std::size_t k = 0; k < std::size(filters); ++k) {
        pxc_register_kernel(table, filters[k].column, 0, pxc_kernel_group::C, kernels[k]);
    }
    const pxc_grid_filter_table& grid = pxc_grid_filters();
    constexpr auto all = std::make_index_sequence<std::size(filters)>{};
    if (grid.wide.level[2] != nullptr && grid.bytes.level[2] != nullptr) {
        register_grid_level<2>(table, all);
    }
    if (grid.wide.level[3] != nullptr && grid.bytes.level[3] != nullptr) {
        register_grid_level<3>(table, all);
    }
}

}  // namespace quorvane::colour
