// The colour converter's kernels on 16-bit lanes, written once over the vector width: the 8-bit filters (on 16-bit
// rows and on the bytes of 8-bit planes) and the range remap between any two sample widths.
// `V` is a lane-operations struct of the including file (SSE2: 8 lanes, AVX2: 16), and everything here has internal
// linkage, so each instruction set gets its own copy and none can stand in for another.
//
// V provides: `reg`, `lanes`, load/store of samples and bytes, set16, zero, add16, sub16, mullo16, mulhi16 (signed),
// mulhi_u16, sll16, srl16 and sra16 by a count, sra32 and srl32 by a count, set32, add32, clamp_u32 (unsigned
// lo .. hi, lo winning), pack_low32, packs32 (signed saturation, in-lane), min16/max16
// (signed), min_u16/max_u16, adds_u16, subs_u16, cmpeq16, and_/or_/andnot, packus16, the in-lane unpacks of words,
// all_zero, and store_unpacked, which stores the low and high unpacks of one pair of vectors as the bytes of their
// lanes in sample order; load_widened and store_narrowed move `lanes` bytes as samples of 0 .. 255.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

#include "colour/kernels/grid_filters.h"
#include "colour/kernels/line_kernels.h"
#include "colour/kernels/vfilter_kernels.h"
#include "colour/kernels/x86/block_runs.h"

namespace quorvane::colour {
namespace {  // NOLINT(google-build-namespaces): internal linkage is the point

template <typename V>
bool all_below(typename V::reg seen, std::uint32_t largest) {
    return V::all_zero(V::subs_u16(seen, V::set16(static_cast<short>(largest))));
}

// One vector of samples from `p`: 16-bit samples as they are, bytes widened as they are loaded; and back, bytes
// narrowed as they are stored (which keeps samples of 0 .. 255 whole).
template <typename V>
typename V::reg load_samples(const std::uint16_t* p) {
    return V::load(p);
}
template <typename V>
typename V::reg load_samples(const std::uint8_t* p) {
    return V::load_widened(p);
}
template <typename V>
void store_samples(std::uint16_t* p, typename V::reg v) {
    V::store(p, v);
}
template <typename V>
void store_samples(std::uint8_t* p, typename V::reg v) {
    V::store_narrowed(p, v);
}

// Without a shift the remap never leaves 16 bits except by overflow: the sum is at least output_min, so a
// product with high bits, or a saturated sum, can only clamp to output_max, and the clamp is a minimum.
// Returns the samples done; the caller finishes the line.
template <typename V, typename Out, typename In>
int range_unshifted(Out* destination, const In* source, int count, const pxc_range_params_t& p) {
    using reg = typename V::reg;
    const reg input_min = V::set16(static_cast<short>(p.input_min));
    const reg scale = V::set16(static_cast<short>(p.scale));
    const reg output_max = V::set16(static_cast<short>(p.output_max));
    int x = 0;
    if (p.scale != 0) {
        // Inputs from `top` on all give output_max, and below it the sum stays under output_max and so inside 16
        // bits: limiting the input to `top` first, the lanes at `top` are set to output_max and the others need one
        // minimum (a sum is never below output_min).
        const std::uint32_t base = std::uint32_t{p.rounding} + p.output_min;
        const std::uint32_t top = pxc_range_saturating_input(p);
        const reg limit = V::set16(static_cast<short>(top));
        const reg offset = V::set16(static_cast<short>(base));
        for (; x + V::lanes <= count; x += V::lanes) {
            const reg above = V::min_u16(V::subs_u16(load_samples<V>(source + x), input_min), limit);
            const reg sum = V::add16(V::mullo16(above, scale), offset);
            store_samples<V>(destination + x, V::min_u16(V::or_(sum, V::cmpeq16(above, limit)), output_max));
        }
        return x;
    }
    const reg offset = V::set16(static_cast<short>(p.rounding));
    const reg output_min = V::set16(static_cast<short>(p.output_min));
    const reg ones = V::set16(-1);
    for (; x + V::lanes <= count; x += V::lanes) {
        const reg above = V::subs_u16(load_samples<V>(source + x), input_min);
        const reg fits = V::cmpeq16(V::mulhi_u16(above, scale), V::zero());
        const reg sum = V::adds_u16(V::adds_u16(V::mullo16(above, scale), offset), output_min);
        // Lanes whose product passed 16 bits saturate as well.
        store_samples<V>(destination + x, V::min_u16(V::or_(sum, V::andnot(fits, ones)), output_max));
    }
    return x;
}

// With a shift the remap runs on the full 32-bit products, in unsigned arithmetic that wraps like the portable
// kernel's. Returns the samples done.
template <typename V, typename Out, typename In>
int range_shifted(Out* destination, const In* source, int count, const pxc_range_params_t& p) {
    using reg = typename V::reg;
    const reg input_min = V::set16(static_cast<short>(p.input_min));
    const reg scale = V::set16(static_cast<short>(p.scale));
    const reg rounding = V::set32(p.rounding);
    const __m128i shift = _mm_cvtsi32_si128(p.shift);
    const reg output_min = V::set32(p.output_min);
    const reg output_max = V::set32(p.output_max);
    const auto remap = [&](reg product) {
        const reg v = V::add32(V::srl32(V::add32(product, rounding), shift), output_min);
        return V::clamp_u32(v, output_min, output_max);
    };
    int x = 0;
    for (; x + V::lanes <= count; x += V::lanes) {
        const reg above = V::subs_u16(load_samples<V>(source + x), input_min);
        const reg low = V::mullo16(above, scale);
        const reg high = V::mulhi_u16(above, scale);
        store_samples<V>(destination + x,
                         V::pack_low32(remap(V::unpacklo16(low, high)), remap(V::unpackhi16(low, high))));
    }
    return x;
}

// A range kernel between two sample widths: whole vectors of samples, then the portable remap for the rest.
template <typename V, typename Out, typename In>
void range_kernel(Out* destination, const In* source, int count, const pxc_range_params_t& p) {
    const int x = p.shift == 0 ? range_unshifted<V>(destination, source, count, p)
                               : range_shifted<V>(destination, source, count, p);
    if (x < count) {
        pxc_aux_range_pack_c(destination + x, source + x, count - x, p);
    }
}

template <typename V>
range_kernel_set range_kernels() {
    using u8 = std::uint8_t;
    using u16 = std::uint16_t;
    return {range_kernel<V, u8, u8>, range_kernel<V, u16, u8>, range_kernel<V, u8, u16>, range_kernel<V, u16, u16>};
}

// The filters' fast form for narrow samples (8-bit pictures: 6-bit taps on samples up to 255): when no sum of
// taps times samples up to `largest` can leave 16 signed bits, the sums run on 16-bit lanes and give exactly the
// 32-bit results, since an arithmetic shift of the exact sum is the same in either width.
template <typename V>
struct narrow_filter {
    using reg = typename V::reg;
    static constexpr int most_taps = 8;
    bool usable = false;
    reg taps[most_taps];
    reg round;
    __m128i shift;
    reg lower, upper;

    narrow_filter(const std::int16_t* coefficients, int n, int bits, std::uint32_t largest, int low, int high) {
        if (low > high || low < -32768 || high > 32767 || !pxc_narrow_taps_fit(coefficients, n, bits, largest)) {
            return;
        }
        usable = true;
        for (int j = 0; j < n; ++j) {
            taps[j] = V::set16(coefficients[j]);
        }
        round = V::set16(static_cast<short>(1 << (bits - 1)));
        shift = _mm_cvtsi32_si128(bits);
        lower = V::set16(static_cast<short>(low));
        upper = V::set16(static_cast<short>(high));
    }
};

// One vector of shifted sums, output i reading sample(j) lane i for tap j, before the limits.
template <typename V, int Taps, typename Sample>
typename V::reg narrow_sums(const narrow_filter<V>& f, Sample sample) {
    typename V::reg sum = f.round;
    for (int j = 0; j < Taps; ++j) {
        sum = V::add16(sum, V::mullo16(sample(j), f.taps[j]));
    }
    return V::sra16(sum, f.shift);
}

template <typename V>
typename V::reg narrow_limits(const narrow_filter<V>& f, typename V::reg v) {
    return V::min16(V::max16(v, f.lower), f.upper);
}

// One vector of outputs, output i reading sample(j) lane i for tap j; `seen` collects the largest sample read.
template <typename V, int Taps, typename Sample>
typename V::reg narrow_outputs(const narrow_filter<V>& f, Sample sample, typename V::reg& seen) {
    return narrow_limits(f, narrow_sums<V, Taps>(f, [&](int j) {
                             const typename V::reg v = sample(j);
                             seen = V::max_u16(seen, v);
                             return v;
                         }));
}

// The vertical filter on narrow samples; false, with nothing of value written, when a sample was too large.
template <typename V, int Taps>
bool narrow_vertical(std::uint16_t* destination, const std::uint16_t* const* rows, int count, const narrow_filter<V>& f,
                     std::uint32_t largest) {
    typename V::reg seen = V::zero();
    for (int x = 0; x + V::lanes <= count; x += V::lanes) {
        V::store(destination + x, narrow_outputs<V, Taps>(
                                      f, [&](int j) { return V::load(rows[j] + x); }, seen));
    }
    return all_below<V>(seen, largest);
}

// 8-bit pictures: samples up to 255 are assumed and checked afterwards.
constexpr std::uint32_t narrow_largest = 255;

// The vertical filter's narrow form for 4 and 8 taps over whole vectors; the samples done, 0 when the form does
// not apply. The caller finishes the line.
template <typename V>
int narrow_vertical_row(std::uint16_t* destination, const std::uint16_t* const* rows, int taps, int count,
                        const std::int16_t* coefficients, int shift, int lower, int upper) {
    if (count < V::lanes || (taps != 4 && taps != 8)) {
        return 0;
    }
    const narrow_filter<V> f(coefficients, taps, shift, narrow_largest, lower, upper);
    const bool done = f.usable && (taps == 4 ? narrow_vertical<V, 4>(destination, rows, count, f, narrow_largest)
                                             : narrow_vertical<V, 8>(destination, rows, count, f, narrow_largest));
    return done ? count / V::lanes * V::lanes : 0;
}

// Limits that keep every output of a filter within a byte.
inline bool byte_limits(int lower, int upper) {
    return lower >= 0 && upper <= 255 && lower <= upper;
}

// The doubling grid on narrow samples, two vectors of outputs at a time from one vector of source positions. With
// the odd outputs' window one sample after the even ones' (Step 1) the two share all loads but one. Byte lines get
// each pair of outputs as the two bytes of a 16-bit lane, which needs outputs within 0 .. 255. A byte is never
// above the narrow form's largest sample, so byte lines keep no running maximum and always succeed; 16-bit rows
// are checked once the line is done.
template <typename V, int Taps, int Step, typename Sample>
bool narrow_doubling(Sample* destination, const Sample* source, std::uint32_t begin, std::uint32_t end,
                     const horizontal_grid& g, const narrow_filter<V> (&f)[2], covered_outputs& covered) {
    using reg = typename V::reg;
    constexpr bool checked = sizeof(Sample) > 1;
    reg seen = V::zero();
    const auto note = [&](reg v) {
        if constexpr (checked) {
            seen = V::max_u16(seen, v);
        }
        return v;
    };
    const Sample* even_base = source + g.offsets[0];
    const Sample* odd_base = source + g.offsets[1];
    const reg lower = V::packus16(f[0].lower, f[0].lower), upper = V::packus16(f[0].upper, f[0].upper);
    covered = run_blocks(begin, end, 2 * V::lanes, 2, [&](std::uint32_t x) {
        reg e, o;
        if constexpr (Step == 1) {
            reg v[Taps + 1];
            for (int j = 0; j <= Taps; ++j) {
                v[j] = note(load_samples<V>(even_base + x / 2 + j));
            }
            e = narrow_sums<V, Taps>(f[0], [&](int j) { return v[j]; });
            o = narrow_sums<V, Taps>(f[1], [&](int j) { return v[j + 1]; });
        } else {
            e = narrow_sums<V, Taps>(f[0], [&](int j) { return note(load_samples<V>(even_base + x / 2 + j)); });
            o = narrow_sums<V, Taps>(f[1], [&](int j) { return note(load_samples<V>(odd_base + x / 2 + j)); });
        }
        if constexpr (sizeof(Sample) == 1) {
            // Both phases pack to bytes with unsigned saturation and the limits, within a byte, clamp the bytes:
            // the even outputs' bytes sit in the low half of each 16 bytes, the odd ones' in the high half.
            const reg packed = V::min_u8(V::max_u8(V::packus16(e, o), lower), upper);
            V::store_bytes(destination + x, V::interleave_halves8(packed));
        } else {
            e = narrow_limits<V>(f[0], e);
            o = narrow_limits<V>(f[1], o);
            V::store_unpacked(reinterpret_cast<std::uint8_t*>(destination + x), V::unpacklo16(e, o),
                              V::unpackhi16(e, o));
        }
    });
    return !checked || all_below<V>(seen, narrow_largest);
}

// The doubling grid with 4 or 8 taps on narrow samples: true when it wrote outputs `covered`; the caller computes
// the rest of begin .. end.
template <typename V, typename Sample>
bool narrow_doubling_row(Sample* destination, const Sample* source, std::uint32_t begin, std::uint32_t end,
                         const horizontal_grid& g, covered_outputs& covered) {
    if (g.phases != 2 || g.stride != 1 || (g.taps != 4 && g.taps != 8)) {
        return false;
    }
    if (sizeof(Sample) == 1 && !byte_limits(g.lower, g.upper)) {
        return false;
    }
    const narrow_filter<V> f[2] = {{g.coefficients, g.taps, g.shift, narrow_largest, g.lower, g.upper},
                                   {g.coefficients + g.taps, g.taps, g.shift, narrow_largest, g.lower, g.upper}};
    if (!f[0].usable || !f[1].usable) {
        return false;
    }
    const bool sliding = g.offsets[1] == g.offsets[0] + 1;
    if (g.taps == 4) {
        return sliding ? narrow_doubling<V, 4, 1>(destination, source, begin, end, g, f, covered)
                       : narrow_doubling<V, 4, 0>(destination, source, begin, end, g, f, covered);
    }
    return sliding ? narrow_doubling<V, 8, 1>(destination, source, begin, end, g, f, covered)
                   : narrow_doubling<V, 8, 0>(destination, source, begin, end, g, f, covered);
}

// The filters straight on 8-bit lines: the narrow form on samples widened as they are loaded, each output packed
// back into a byte. Limits within 0 .. 255 make the packing keep every output, as the 16-bit kernels' low byte would.
// Grids and banks the narrow form does not take are left to the caller's 16-bit lines.
template <typename V>
struct byte_filter_kernels {
    using reg = typename V::reg;
    static inline horizontal_bytes_row_fn portable_horizontal = nullptr;
    static inline horizontal_bytes_row_fn below_horizontal = nullptr;  // a vector level below, or null

    template <int Taps>
    static int vertical_blocks(std::uint8_t* destination, const std::uint8_t* const* rows, int count,
                               const narrow_filter<V>& f) {
        int x = 0;
        reg unused = V::zero();
        const auto outputs = [&](int at) {
            return narrow_outputs<V, Taps>(
                f, [&](int j) { return V::load_widened(rows[j] + at); }, unused);
        };
        // Where the lanes have it, two vectors of outputs make one whole vector of bytes, stored in one go.
        if constexpr (requires(std::uint8_t * p, reg v) { V::store_narrowed2(p, v, v); }) {
            for (; x + 2 * V::lanes <= count; x += 2 * V::lanes) {
                V::store_narrowed2(destination + x, outputs(x), outputs(x + V::lanes));
            }
        }
        for (; x + V::lanes <= count; x += V::lanes) {
            V::store_narrowed(destination + x, outputs(x));
        }
        return x;
    }

    static bool vertical(std::uint8_t* destination, const std::uint8_t* const* rows, int taps, int count,
                         const std::int16_t* coefficients, int shift, int lower, int upper) {
        if (!byte_limits(lower, upper) || (taps != 3 && taps != 4 && taps != 8)) {
            return false;
        }
        const narrow_filter<V> f(coefficients, taps, shift, narrow_largest, lower, upper);
        if (!f.usable) {
            return false;
        }
        int x = 0;
        switch (taps) {
            case 3:
                x = vertical_blocks<3>(destination, rows, count, f);
                break;
            case 4:
                x = vertical_blocks<4>(destination, rows, count, f);
                break;
            default:
                x = vertical_blocks<8>(destination, rows, count, f);
                break;
        }
        if (x < count) {
            const std::uint8_t* rest[narrow_filter<V>::most_taps];
            for (int j = 0; j < taps; ++j) {
                rest[j] = rows[j] + x;
            }
            pxc_vertical_bytes_row_c(destination + x, rest, taps, count - x, coefficients, shift, lower, upper);
        }
        return true;
    }

    // The halving grid: output i's window starts at sample 2i + offset, so the low and high bytes of the 16-bit
    // words loaded at the window's even taps are its even and odd taps.
    template <int Taps>
    static covered_outputs halving(std::uint8_t* destination, const std::uint8_t* source, std::uint32_t begin,
                                   std::uint32_t end, const horizontal_grid& g, const narrow_filter<V>& f) {
        const reg low_bytes = V::set16(0x00FF);
        const __m128i byte = _mm_cvtsi32_si128(8);
        reg unused = V::zero();
        return run_blocks(begin, end, V::lanes, 1, [&](std::uint32_t x) {
            const std::uint8_t* s = source + g.origin(x);
            const auto tap = [&](int j) {
                const reg words = V::load_bytes(s + (j & ~1));
                return (j & 1) != 0 ? V::srl16(words, byte) : V::and_(words, low_bytes);
            };
            V::store_narrowed(destination + x, narrow_outputs<V, Taps>(f, tap, unused));
        });
    }

    static bool halving_row(std::uint8_t* destination, const std::uint8_t* source, std::uint32_t begin,
                            std::uint32_t end, const horizontal_grid& g, covered_outputs& covered) {
        if (g.phases != 1 || g.stride != 2 || (g.taps != 4 && g.taps != 8) || !byte_limits(g.lower, g.upper)) {
            return false;
        }
        const narrow_filter<V> f(g.coefficients, g.taps, g.shift, narrow_largest, g.lower, g.upper);
        if (!f.usable) {
            return false;
        }
        covered = g.taps == 4 ? halving<4>(destination, source, begin, end, g, f)
                              : halving<8>(destination, source, begin, end, g, f);
        return true;
    }

    // The doubling and halving grids, whose bytes never exceed the narrow form's largest sample; other grids go
    // below.
    static bool horizontal(std::uint8_t* destination, const std::uint8_t* source, std::uint32_t begin,
                           std::uint32_t end, const horizontal_grid& g) {
        covered_outputs covered{};
        if (!narrow_doubling_row<V>(destination, source, begin, end, g, covered) &&
            !halving_row(destination, source, begin, end, g, covered)) {
            return below_horizontal != nullptr && below_horizontal(destination, source, begin, end, g);
        }
        portable_horizontal(destination, source, begin, covered.first, g);
        portable_horizontal(destination, source, covered.last, end, g);
        return true;
    }

    static void register_level(pxc_grid_filter_table& table, int level) {
        portable_horizontal = table.bytes.level[0];
        // Grids this level does not take go to the vector level below it; the portable kernel is no faster than
        // the caller's 16-bit lines.
        below_horizontal = table.bytes.best_level(0) > 0 ? table.bytes.best(0) : nullptr;
        table.bytes.level[level] = horizontal;
    }
};

}  // namespace
}  // namespace quorvane::colour
