// The portable fixed-ratio horizontal filters, their line driver and the level-0 kernels of columns 22-25, 30-33.
#include "colour/kernels/hfilter_kernels.h"

#include "colour/kernels/line_kernels.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>
#include <utility>

namespace quorvane::colour {
namespace {

using u8 = std::uint8_t;

template <typename Sample>
std::int64_t load(const u8* line, std::ptrdiff_t i) {
    Sample v;
    std::memcpy(&v, line + i * static_cast<std::ptrdiff_t>(sizeof(Sample)), sizeof(Sample));
    return v;
}

template <typename Sample>
void store(u8* line, std::ptrdiff_t i, std::int64_t v) {
    const auto s = static_cast<Sample>(v);
    std::memcpy(line + i * static_cast<std::ptrdiff_t>(sizeof(Sample)), &s, sizeof(Sample));
}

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
            sum += c[j] * load<Sample>(s, t.first + j);
        }
        const std::int64_t v = sum >> (p.shift & 31);
        store<Sample>(destination[0], o, v < p.clip_lo ? p.clip_lo : (v >= p.clip_hi ? p.clip_hi : v));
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
    const auto first = static_cast<Sample>(load<Sample>(s, 0));
    const auto last = static_cast<Sample>(load<Sample>(s, n - 1));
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
template <std::size_t K, int Level>
bool grid_outputs(u8* destination, const u8* source, std::uint32_t begin, std::uint32_t end,
                  const pxc_fixed_hfilter_params_t& p) {
    constexpr column_filter f = filters[K];
    static constexpr std::int32_t offsets[2][4] = {{f.factor == 2 ? -1 : 0}, {-2, f.factor == 2 ? -1 : -2, -1, -1}};
    const horizontal_grid grid{p.coef,
                               offsets[f.up ? 1 : 0],
                               4,
                               f.up ? f.factor : 1,
                               f.up ? 1 : f.factor,
                               static_cast<int>(p.shift),
                               p.clip_lo,
                               p.clip_hi};
    const colour_kernel_table& kernels = colour_kernels();
    if constexpr (f.wide) {
        if (reinterpret_cast<std::uintptr_t>(destination) % 2 != 0 ||
            reinterpret_cast<std::uintptr_t>(source) % 2 != 0) {
            return false;
        }
        kernels.horizontal_filter.level[Level](reinterpret_cast<std::uint16_t*>(destination),
                                               reinterpret_cast<const std::uint16_t*>(source), begin, end, grid);
        return true;
    } else {
        return kernels.horizontal_filter_bytes.level[Level](destination, source, begin, end, grid);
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
    const auto last = static_cast<Sample>(load<Sample>(s, n - 1));
    padded_end<Sample> copy;
    std::fill(std::begin(copy.samples), std::begin(copy.samples) + pad, static_cast<Sample>(load<Sample>(s, 0)));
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

namespace {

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
            sum += c[t] * load<Sample>(base, first + static_cast<std::ptrdiff_t>(t));
        }
        const std::int64_t v = sum >> (p.shift & 63);
        store<Sample>(destination[0], o, v < p.clip_lo ? p.clip_lo : (v >= p.clip_hi ? p.clip_hi : v));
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
            copy[front + i] = static_cast<Sample>(load<Sample>(line, std::clamp<std::int64_t>(low + i, 0, last)));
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
            sum += p.coef_table[8 * phase + t] * load<Sample>(line, std::clamp<std::int64_t>(o + t, 0, last));
        }
        const std::int64_t v = sum >> (p.shift & 63);
        store<Sample>(destination, x, v < p.clip_lo ? p.clip_lo : (v >= p.clip_hi ? p.clip_hi : v));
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
    const std::int64_t done = end;
    if (head > 0) {
        padded_outputs<Sample>(d, s, 0, head, p);
    }
    if (done > head && !middle(d, s, static_cast<std::uint32_t>(head), static_cast<std::uint32_t>(done))) {
        pxc_poly_hfilter_params_t from = p;
        from.phase = static_cast<std::uint32_t>(head % p.period);
        u8* const out[1] = {d + head * std::int64_t{sizeof(Sample)}};
        const u8* const in[1] = {s + head / p.period * p.src_step * std::int64_t{sizeof(Sample)}};
        poly_body<Sample>(out, in, static_cast<std::int32_t>(done - head), &from);
    }
    if (done < n) {
        padded_outputs<Sample>(d, s, done, n, p);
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
    const colour_kernel_table& grid = colour_kernels();
    if constexpr (sizeof(Sample) == 2) {
        if ((reinterpret_cast<std::uintptr_t>(destination[0]) | reinterpret_cast<std::uintptr_t>(source[0])) % 2 != 0) {
            poly_kernel<Sample>(destination, source, count, v.portable);
            return;
        }
    }
    polyphase_run<Sample>(destination, source, count, *v.portable, vector_margin,
                          [&](u8* d, const u8* s, std::uint32_t begin, std::uint32_t end) {
                              if constexpr (sizeof(Sample) == 2) {
                                  grid.horizontal_filter.level[Level](reinterpret_cast<std::uint16_t*>(d),
                                                                      reinterpret_cast<const std::uint16_t*>(s), begin,
                                                                      end, v.grid);
                                  return true;
                              } else {
                                  return grid.horizontal_filter_bytes.level[Level](d, s, begin, end, v.grid);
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
void register_poly_levels(pxc_kernel_table_t& table, const colour_kernel_table& grid) {
    if (grid.horizontal_filter_bytes.level[Level] != nullptr) {
        register_poly_level<std::uint8_t, Level>(table);
    }
    if (grid.horizontal_filter.level[Level] != nullptr) {
        register_poly_level<std::uint16_t, Level>(table);
    }
}

}  // namespace

bool pxc_poly_hfilter_takes(const horizontal_grid& g) {
    if (g.taps < 1 || g.taps > 8 || g.phases < 1 || g.stride < 0 || g.shift < 0 || g.shift > 62) {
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

bool pxc_poly_hfilter_bytes_take(horizontal_bytes_row_fn routine, const horizontal_grid& grid) {
    // The routines decide from the grid alone (8-bit samples never pass their bounds): no outputs, no reads.
    std::uint8_t none[1] = {};
    return routine(none, none, 0, 0, grid);
}

void pxc_register_hfilter_kernels(pxc_kernel_table_t& table) {
    for (std::size_t k = 0; k < std::size(filters); ++k) {
        pxc_register_kernel(table, filters[k].column, 0, pxc_kernel_group::C, kernels[k]);
    }
    pxc_register_kernel(table, pxc_aux_column::scale_horizontal_8, 0, pxc_kernel_group::C,
                        pxc_aux_lines_fn{poly_kernel<std::uint8_t>});
    pxc_register_kernel(table, pxc_aux_column::scale_horizontal_16, 0, pxc_kernel_group::C,
                        pxc_aux_lines_fn{poly_kernel<std::uint16_t>});
    const colour_kernel_table& grid = colour_kernels();
    register_poly_levels<1>(table, grid);
    register_poly_levels<2>(table, grid);
    register_poly_levels<3>(table, grid);
    constexpr auto all = std::make_index_sequence<std::size(filters)>{};
    if (grid.horizontal_filter.level[2] != nullptr && grid.horizontal_filter_bytes.level[2] != nullptr) {
        register_grid_level<2>(table, all);
    }
    if (grid.horizontal_filter.level[3] != nullptr && grid.horizontal_filter_bytes.level[3] != nullptr) {
        register_grid_level<3>(table, all);
    }
}

}  // namespace quorvane::colour
