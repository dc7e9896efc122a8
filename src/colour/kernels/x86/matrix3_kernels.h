// The colour converter's 3 x 3 matrix (the primaries conversion) on three planes, written once over the
// instruction set's lane operations (`Isa`: sse_word_lanes.h, with sign_widen_low/high for signed 16-bit
// samples): the fixed-point forms at 8 bits and above, and single precision. Each repeats the portable arithmetic:
// 8-bit terms are pmulhw products; wider terms are the high halves of signed 32-bit products, each shifted as quotient
// and remainder by the shift so that the sums fit 32 bits; the float form keeps the portable order of operations.
// Parameter blocks whose sums might leave 32 bits, and line remainders, go to the portable kernels. The kernels read
// the source planes and write the destination ones, which may be the same; their loads are the same in every slot form,
// which differ only in the kind of their 16-byte stores. Each arithmetic is one body that takes the store kind as an
// argument: 27 products a step bind it, not one predictable branch among its stores.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "colour/kernels/line_kernels.h"
#include "colour/kernels/x86/slot_forms.h"
#include "colour/kernels/x86/widened_runs.h"

namespace quorvane::colour {
namespace {  // NOLINT(google-build-namespaces): each instruction-set file has its own copy

// The entries of the slot forms: aligned, streaming and unaligned stores, in slots 1 to 3 and again in 4 to 6.
template <auto Body>
struct matrix3_forms {
    template <store_kind S>
    static void run(const pxc_matrix3_params_t& p, std::uint16_t* const (&out)[3], const std::uint16_t* const (&in)[3],
                    std::uint32_t count) {
        Body(p, out, in, count, S);
    }
    static void fill(matrix3_run_fn (&slots)[6]) {
        using enum store_kind;
        const matrix3_run_fn a = run<aligned>, t = run<streaming>, u = run<unaligned>;
        const matrix3_run_fn all[6] = {a, t, u, a, t, u};
        std::copy(std::begin(all), std::end(all), std::begin(slots));
    }
};

template <typename Isa>
struct matrix3_kernels {
    static constexpr int lanes = 8;
    static constexpr matrix3_run_fn portable[2][2] = {{pxc_matrix3_c<false, false>, pxc_matrix3_c<false, true>},
                                                      {pxc_matrix3_c<true, false>, pxc_matrix3_c<true, true>}};

    static constexpr std::int64_t int32_top = 0x7FFFFFFF;

    static bool limits_fit(const pxc_matrix3_params_t& p) {
        for (int k = 0; k < 3; ++k) {
            if (p.minimum[k] > int32_top || p.maximum[k] > int32_top || p.offset[k] > (1u << 28)) {
                return false;
            }
        }
        return true;
    }

    static int positive_shift(std::uint32_t shift) {
        return static_cast<int>(static_cast<std::int32_t>(shift) > 0 ? shift : 0);
    }

    // 8-bit terms are 16-bit; with rounding terms and offsets below 2^28 the sums fit 32 bits.
    static bool fixed8_fits(const pxc_matrix3_params_t& p) {
        for (int e = 0; e < 9; ++e) {
            if (p.pre_shift[e] > 31 || positive_shift(p.shift[e]) > 31 || std::abs(p.rounding[e]) > (1 << 28)) {
                return false;
            }
        }
        return limits_fit(p);
    }

    struct component_limits {
        __m128i offset, minimum, maximum;
    };

    static component_limits limits_of(const pxc_matrix3_params_t& p, int k) {
        return {_mm_set1_epi32(static_cast<int>(p.offset[k])), _mm_set1_epi32(static_cast<int>(p.minimum[k])),
                _mm_set1_epi32(static_cast<int>(p.maximum[k]))};
    }

    [[QVR_ONE_BODY]] static void fixed8(const pxc_matrix3_params_t& p, std::uint16_t* const (&out)[3],
                                        const std::uint16_t* const (&in)[3], std::uint32_t count, store_kind store) {
        if (!fixed8_fits(p)) {
            portable[0][0](p, out, in, count);
            return;
        }
        __m128i pre_shift[9], coefficient[9], rounding[9], shift[9], input_offset[3];
        for (int e = 0; e < 9; ++e) {
            pre_shift[e] = _mm_cvtsi32_si128(static_cast<int>(p.pre_shift[e]));
            coefficient[e] = _mm_set1_epi16(static_cast<short>(p.fixed[e]));
            rounding[e] = _mm_set1_epi32(p.rounding[e]);
            shift[e] = _mm_cvtsi32_si128(positive_shift(p.shift[e]));
        }
        component_limits limits[3];
        for (int k = 0; k < 3; ++k) {
            input_offset[k] = _mm_set1_epi16(static_cast<short>(p.offset[k] & 0xFFFF));
            limits[k] = limits_of(p, k);
        }
        const line_planes line(out, in);
        std::uint32_t x = 0;
        for (; x + lanes <= count; x += lanes) {
            __m128i difference[3];
            for (int j = 0; j < 3; ++j) {
                difference[j] = _mm_sub_epi16(load16<false>(reinterpret_cast<const std::uint8_t*>(line.in[j] + x)),
                                              input_offset[j]);
            }
            __m128i result[3];
            for (int k = 0; k < 3; ++k) {
                __m128i low = limits[k].offset, high = limits[k].offset;
                for (int j = 0; j < 3; ++j) {
                    const int e = 3 * k + j;
                    const __m128i t = _mm_mulhi_epi16(_mm_sll_epi16(difference[j], pre_shift[e]), coefficient[e]);
                    const __m128i t_low = Isa::sign_widen_low(t), t_high = Isa::sign_widen_high(t);
                    low = _mm_add_epi32(low, _mm_sra_epi32(_mm_add_epi32(t_low, rounding[e]), shift[e]));
                    high = _mm_add_epi32(high, _mm_sra_epi32(_mm_add_epi32(t_high, rounding[e]), shift[e]));
                }
                result[k] = Isa::pack_low_halves(Isa::clamp_signed(low, limits[k].minimum, limits[k].maximum),
                                                 Isa::clamp_signed(high, limits[k].minimum, limits[k].maximum));
            }
            store_rows(line.out, x, result, store);
        }
        finish_line(p, portable[0][0], line.out, line.in, x, count);
    }

    // Above 8 bits a term is (h + r) >> s with a 32-bit h; it is taken as (h >> s) + (r >> s) + (((h & m) + (r & m))
    // >> s), m = 2^s - 1, whose last sum stays below 2^32. Shifts of 1 to 31 bound each part, and the bounds of the
    // three terms and the offset must keep every sum within 32 bits.
    static bool fixed16_fits(const pxc_matrix3_params_t& p) {
        for (int k = 0; k < 3; ++k) {
            std::int64_t bound = p.offset[k];
            for (int j = 0; j < 3; ++j) {
                const int e = 3 * k + j;
                const auto s = static_cast<std::int32_t>(p.shift[e]);
                if (p.pre_shift[e] > 31 || s < 1 || s > 31) {
                    return false;
                }
                bound += (std::int64_t{1} << (31 - s)) + std::abs(static_cast<std::int64_t>(p.rounding[e]) >> s) + 1;
            }
            if (bound > int32_top) {
                return false;
            }
        }
        return limits_fit(p);
    }

    [[QVR_ONE_BODY]] static void fixed16(const pxc_matrix3_params_t& p, std::uint16_t* const (&out)[3],
                                         const std::uint16_t* const (&in)[3], std::uint32_t count, store_kind store) {
        if (!fixed16_fits(p)) {
            portable[1][0](p, out, in, count);
            return;
        }
        __m128i pre_shift[9], coefficient[9], shift[9], mask[9], rounding_quotient[9], rounding_remainder[9];
        for (int e = 0; e < 9; ++e) {
            const int s = static_cast<int>(p.shift[e]);
            pre_shift[e] = _mm_cvtsi32_si128(static_cast<int>(p.pre_shift[e]));
            coefficient[e] = _mm_set1_epi32(p.fixed[e]);
            shift[e] = _mm_cvtsi32_si128(s);
            mask[e] = _mm_set1_epi32(static_cast<int>((1u << s) - 1));
            rounding_quotient[e] = _mm_set1_epi32(p.rounding[e] >> s);
            rounding_remainder[e] =
                _mm_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(p.rounding[e]) & ((1u << s) - 1)));
        }
        component_limits limits[3];
        __m128i input_offset[3];
        for (int k = 0; k < 3; ++k) {
            input_offset[k] = _mm_set1_epi32(static_cast<int>(p.offset[k]));
            limits[k] = limits_of(p, k);
        }
        const auto four = [&](const __m128i(&samples)[3], __m128i(&results)[3]) {
            __m128i difference[3];
            for (int j = 0; j < 3; ++j) {
                difference[j] = _mm_sub_epi32(samples[j], input_offset[j]);
            }
            for (int k = 0; k < 3; ++k) {
                __m128i v = limits[k].offset;
                for (int j = 0; j < 3; ++j) {
                    const int e = 3 * k + j;
                    const __m128i h = Isa::signed_high(_mm_sll_epi32(difference[j], pre_shift[e]), coefficient[e]);
                    const __m128i parts =
                        _mm_srl_epi32(_mm_add_epi32(_mm_and_si128(h, mask[e]), rounding_remainder[e]), shift[e]);
                    v = _mm_add_epi32(
                        v, _mm_add_epi32(_mm_add_epi32(_mm_sra_epi32(h, shift[e]), rounding_quotient[e]), parts));
                }
                results[k] = Isa::clamp_signed(v, limits[k].minimum, limits[k].maximum);
            }
        };
        run_widened<Isa>(p, portable[1][0], out, in, count, store, four);
    }

    // Limits in order and below 2^30 keep the clamp and the truncation to an integer those of the portable kernel.
    static bool float_fits(const pxc_matrix3_params_t& p) {
        for (int k = 0; k < 3; ++k) {
            if (p.minimum[k] > p.maximum[k] || p.maximum[k] > (1u << 30) || p.offset[k] > (1u << 30)) {
                return false;
            }
        }
        return true;
    }

    template <bool Wide>
    [[QVR_ONE_BODY]] static void real(const pxc_matrix3_params_t& p, std::uint16_t* const (&out)[3],
                                      const std::uint16_t* const (&in)[3], std::uint32_t count, store_kind store) {
        if (!float_fits(p)) {
            portable[Wide][1](p, out, in, count);
            return;
        }
        __m128 matrix[9];
        for (int e = 0; e < 9; ++e) {
            matrix[e] = _mm_set1_ps(p.matrix[e]);
        }
        __m128i input_offset[3];
        __m128 output_offset[3], lo[3], hi[3];
        for (int k = 0; k < 3; ++k) {
            input_offset[k] = _mm_set1_epi32(static_cast<int>(p.offset[k]));
            output_offset[k] = _mm_set1_ps(static_cast<float>(p.offset[k]));
            lo[k] = _mm_set1_ps(static_cast<float>(p.minimum[k]));
            hi[k] = _mm_set1_ps(static_cast<float>(p.maximum[k]));
        }
        const __m128 half = _mm_set1_ps(0.5f);
        const auto four = [&](const __m128i(&samples)[3], __m128i(&results)[3]) {
            __m128 difference[3];
            for (int j = 0; j < 3; ++j) {
                difference[j] = _mm_cvtepi32_ps(_mm_sub_epi32(samples[j], input_offset[j]));
            }
            for (int k = 0; k < 3; ++k) {
                __m128 t = _mm_mul_ps(difference[0], matrix[3 * k]);
                t = _mm_add_ps(t, _mm_mul_ps(difference[1], matrix[3 * k + 1]));
                t = _mm_add_ps(t, _mm_mul_ps(difference[2], matrix[3 * k + 2]));
                t = _mm_add_ps(_mm_add_ps(t, half), output_offset[k]);
                // isnan(t) ? lo : (t < lo ? lo : (hi < t ? hi : t)), with lo <= hi: minps gives t where t is NaN
                // and maxps then gives lo, as each gives its second operand when either is NaN.
                results[k] = _mm_cvttps_epi32(_mm_max_ps(_mm_min_ps(hi[k], t), lo[k]));
            }
        };
        run_widened<Isa>(p, portable[Wide][1], out, in, count, store, four);
    }

    static pxc_matrix3_kernel_set set() {
        using enum store_kind;
        using fixed8_forms = matrix3_forms<fixed8>;
        using real8_forms = matrix3_forms<&matrix3_kernels::template real<false>>;
        using fixed16_forms = matrix3_forms<fixed16>;
        using real16_forms = matrix3_forms<&matrix3_kernels::template real<true>>;
        pxc_matrix3_kernel_set s{{{fixed8_forms::template run<unaligned>, real8_forms::template run<unaligned>},
                                  {fixed16_forms::template run<unaligned>, real16_forms::template run<unaligned>}}};
        fixed8_forms::fill(s.forms[0][0]);
        real8_forms::fill(s.forms[0][1]);
        fixed16_forms::fill(s.forms[1][0]);
        real16_forms::fill(s.forms[1][1]);
        return s;
    }
};

}  // namespace
}  // namespace quorvane::colour
