// PQ, HLG and SDR curves and the transfer state.
#include "colour/maths/hdr_transfer.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "colour/kernels/x86/transfer_lut_x86.h"
#include "runtime/cpu_features.h"

namespace quorvane::colour {
namespace {

// The PQ constants of SMPTE ST 2084. c1 + c2 equals 1 + c3, which makes a luminance of 1 encode to
// exactly 1.
constexpr double m1 = 0.1593017578125, m2 = 78.84375, c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875;
// Reciprocals of m2 and m1; change them only together, or the two PQ directions stop being
// inverses.
constexpr double inverse_m2 = 0.012683313515655966, inverse_m1 = 6.277394636015326;
// The HLG constants make the square-root and logarithmic parts meet at 0.5 for a scene value of
// 1/12, and map 1 to 1.
constexpr double hlg_a = 0.17883277, hlg_b = 0.28466892, hlg_c = 0.55991073;
constexpr float code_scale = 65535.0f;
constexpr std::uint32_t code_count = 65536;
constexpr std::uint32_t lut_entries = transfer_lut_last + 1;

// NaN and negative bases become 0 so that no power yields NaN.
double safe_base(double v) {
    return std::isnan(v) || v < 0.0 ? 0.0 : v;
}

std::uint16_t to_code(float v) {
    const float scaled = std::roundf(code_scale * v);
    // NaN needs its own test, since clamp would let it through to an integer cast that is
    // undefined for it. Everything else saturates; 0.5 becomes 32767.5 and rounds to 32768.
    return static_cast<std::uint16_t>(std::isnan(scaled) ? 0.0f : std::clamp(scaled, 0.0f, code_scale));
}

}  // namespace

// Returns true only when the limits differ from the stored ones, which setup uses to decide on
// rebuilding. An unchanged range keeps its span and gamma as they are.
bool pxc_hlg_system_gamma(pxc_luminance_range_t& range, float minimum, float maximum) {
    if (range.minimum == minimum && range.maximum == maximum) {
        return false;
    }
    range.minimum = minimum;
    range.maximum = maximum;
    range.span = maximum - minimum;
    // The gamma follows the peak alone: 1000 gives 1.2, 10000 gives 1.62 and 100 gives 0.78. It
    // drops below 1 under a peak of about 334, where the OOTF gain grows without bound towards
    // black.
    range.gamma = static_cast<float>(1.2 + 0.42 * static_cast<double>(std::log10(maximum / 1000.0f)));
    return true;
}

// Takes luminance as a fraction of 10000 cd/m2 and limits it to 1. Zero encodes to a tiny positive
// value, about 7e-7, not to 0.
double pq_inverse_eotf(double y) {
    const double p = std::pow(safe_base(std::min(y, 1.0)), m1);
    return std::pow((c1 + c2 * p) / (1.0 + c3 * p), m2);
}

float pxc_pq_eotf(const pxc_luminance_range_t& range, double signal) {
    const double v = std::pow(safe_base(signal), inverse_m2);
    // At or below c1 the numerator further down would be zero or negative, so the signal is black
    // and maps to the range's minimum.
    if (v <= c1) {
        return range.minimum;
    }
    const double y = std::pow(safe_base((v - c1) / (c2 - c3 * v)), inverse_m1);
    // Rescales from 10000 cd/m2 to the span and clips at its top. With a span of 1000, a signal
    // for 5000 cd/m2 gives 0.5 * 10, is limited to 1 and comes out at the range's maximum.
    const double f = std::min(1.0, y * static_cast<double>(10000.0f / range.span));
    return static_cast<float>(range.span * f + range.minimum);
}

double hlg_oetf(double e) {
    e = safe_base(e);
    return e <= 0.08333333333333333 ? std::sqrt(3.0 * e) : hlg_a * std::log(12.0 * e - hlg_b) + hlg_c;
}

double hlg_inverse_oetf(double e) {
    e = safe_base(e);
    return e <= 0.5 ? e * e / 3.0 : (std::exp((e - hlg_c) / hlg_a) + hlg_b) / 12.0;
}

// Yields the normalised scene value of one component, not just a gain, ready for hlg_oetf. Both
// component and luma are display luminances that still include the range's minimum.
float pxc_hlg_ootf_gain(const pxc_luminance_range_t& range, double component, double luma) {
    const double base = (luma - range.minimum) / range.span;
    // Written as a negation so that NaN is caught too. For a gamma above 1 the exponent is
    // negative, and a base of 0 would otherwise give infinity.
    if (!(base > 0.0)) {
        return 0.0f;
    }
    const double exponent = (1.0 - static_cast<double>(range.gamma)) / static_cast<double>(range.gamma);
    const double v = (component - range.minimum) / range.span * std::pow(base, exponent);
    // Saturated colours can pass 1. With a gamma of 1.2, full blue at a luma weight of 0.0593
    // gives 0.0593^(-1/6), about 1.6, and is cut to 1.
    return static_cast<float>(std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0));
}

float bt709_oetf(float x) {
    constexpr float offset = 1.099f - 1.0f;
    // Negative input stays on the linear part, so pow never sees a negative base.
    return x < 0.0181f ? 4.5f * x : 1.099f * std::pow(x, 0.45f) - offset;
}

// Maps one PQ code to a BT.709 code by compressing in the PQ domain: normalise to the source
// range, bend highlights, lift black, undo the normalisation, then linearise and encode. It works
// per channel without luma, which lets setup tabulate it by code.
std::uint16_t sdr_tone(const pxc_luminance_range_t& source, std::uint16_t code) {
    pxc_luminance_range_t working = pxc_default_luminance_range;
    // The working range covers the whole PQ scale, so the final pxc_pq_eotf does not clip at the
    // source's peak. Its minimum, 0.0001, is the offset the lambda p subtracts.
    pxc_hlg_system_gamma(working, 0.0001f, 10000.0f);
    const auto p = [](double l) { return static_cast<float>(pq_inverse_eotf((l - 0.0001) / 10000.0)); };
    const float p_min = p(source.minimum), p_max = p(source.maximum);
    const float r = p_max - p_min;
    const float min_lum = (p(pxc_sdr_display_range.minimum) - p_min) / r;
    const float max_lum = (p(pxc_sdr_display_range.maximum) - p_min) / r;
    // The knee start in normalised PQ. A max_lum of 0.6 puts it at 0.4; a max_lum of 1 or more
    // puts it at 1 or above, which turns the compression off.
    const float ks = 1.5f * max_lum - 0.5f;
    const float e1 = (static_cast<float>(code) / code_scale - p_min) / r;
    float e2 = e1;
    // A source whose peak is at or below the SDR peak has no knee to compress.
    if (ks < 1.0f && e1 >= ks) {
        // A Hermite spline from ks to max_lum. At t = 0 it equals ks with slope 1, joining the
        // untouched part smoothly; at t = 1 it equals max_lum with slope 0, so the source's peak
        // lands on the display's.
        const float t = (e1 - ks) / (1.0f - ks);
        e2 = (t * t * t - 2 * t * t + t) * (1.0f - ks) + (2 * t * t * t - 3 * t * t + 1) * ks +
             (3 * t * t - 2 * t * t * t) * max_lum;
    }
    // Lifts black to min_lum at e2 = 0, and the fourth power fades the lift to nothing at e2 = 1.
    const float e3 = e2 + min_lum * std::pow(1.0f - e2, 4.0f);
    const float e4 = e3 * r + p_min;
    const float lin = pxc_pq_eotf(working, e4);
    const float x = std::min(1.0f, lin / pxc_sdr_display_range.maximum);
    return to_code(bt709_oetf(std::max(x, 0.0f)));
}

// HLG to PQ: the scene value of each code, the gain Y^(gamma - 1) of the OOTF, and the PQ code of the display
// luminance above the range's minimum for each value index.
void transfer_state::build_hlg_to_pq_tables() {
    // Luminance represented by one value index.
    const float step = range_.span / transfer_lut_top;
    code_table_.resize(code_count + 1);
    for (std::uint32_t i = 0; i < code_count; ++i) {
        code_table_[i] = static_cast<float>(hlg_inverse_oetf(static_cast<double>(static_cast<float>(i) / code_scale))) *
                         transfer_lut_top;
    }
    const auto exponent = static_cast<double>(range_.gamma - 1.0f);
    gain_table_.resize(lut_entries + 1);
    for (std::uint32_t j = 0; j < lut_entries; ++j) {
        // Exponent gamma - 1 applied to scene luma, the same gain the scalar loop computes
        // directly.
        const double gain = std::pow(static_cast<double>(static_cast<float>(j) / transfer_lut_top), exponent);
        // A system gamma below 1 makes the gain of black unbounded; black stays black.
        gain_table_[j] = std::isfinite(gain) ? static_cast<float>(gain) : 0.0f;
    }
    out_table_.resize(lut_entries + 1);
    for (std::uint32_t j = 0; j < lut_entries; ++j) {
        // Index 0 stands for a little light, not none, so that the darkest PQ code is not the curve's foot.
        const double d = j == 0 ? 0.153 : static_cast<double>(j);
        const double x = d * static_cast<double>(step) - static_cast<double>(range_.minimum);
        out_table_[j] =
            x < 0.0 ? 0 : static_cast<std::uint16_t>(static_cast<float>(pq_inverse_eotf(x / 10000.0)) * code_scale);
    }
}

// PQ to HLG: the display luminance of each code, the inverse OOTF's gain ((Y - min) / span)^((1 - gamma) / gamma)
// divided by the gain of the smallest luma weight, which keeps value * gain on the 20-bit scale, and the HLG code
// of each scene value index.
void transfer_state::build_pq_to_hlg_tables() {
    const float step = range_.span / transfer_lut_top;
    // The smallest weight marks the worst case: a saturated primary of that channel has the lowest
    // luma for its value and so, with a gamma above 1, the highest gain.
    const float smallest = std::min({weights_[0], weights_[1], weights_[2]});
    const float kq = std::floor(smallest * transfer_lut_top) / transfer_lut_top;
    const double exponent = (1.0 - static_cast<double>(range_.gamma)) / static_cast<double>(range_.gamma);
    const double norm = kq > 0.0f ? std::pow(static_cast<double>(kq), exponent) : 0.0;
    code_table_.resize(code_count + 1);
    for (std::uint32_t i = 0; i < code_count; ++i) {
        // Expressed in index units, so that a weighted sum of three entries can be used as a luma
        // index.
        code_table_[i] = pxc_pq_eotf(range_, static_cast<double>(i) / 65535.0) / step;
    }
    gain_table_.resize(lut_entries + 1);
    // Luma 0 is set by hand because a negative exponent would make it infinite; the loop therefore
    // starts at 1.
    gain_table_[0] = 0.0f;
    for (std::uint32_t j = 1; j < lut_entries; ++j) {
        // For a gamma of 1.2 and a smallest weight of 0.0593, norm is about 1.6. A full primary of
        // that weight then gets a gain near 1 instead of 1.6.
        gain_table_[j] = static_cast<float>(std::pow(static_cast<double>(j) / transfer_lut_top, exponent) / norm);
    }
    out_table_.resize(lut_entries + 1);
    for (std::uint32_t j = 0; j < lut_entries; ++j) {
        // Multiplying by norm restores the factor taken out of the gain table. The two tables
        // match only when built with the same norm.
        const auto e = static_cast<float>(hlg_oetf(static_cast<double>(j) * norm / transfer_lut_top));
        out_table_[j] = static_cast<std::uint16_t>(code_scale * std::min(e, 1.0f));
    }
}

// Rebuilds only if range, weights or mode changed, since each table needs at least 65536 curve
// evaluations. It rewrites tables that apply reads, so the two must not run at the same time on
// one object.
void transfer_state::setup(float minimum, float maximum, const float (&weights)[3], transfer_mode mode) {
    // A range that is empty or inverted gives no usable curve; take the unrestricted one.
    if (!(maximum > minimum) || !std::isfinite(minimum) || !std::isfinite(maximum)) {
        minimum = 0.0001f;
        maximum = 10000.0f;
    }
    // Updates range_ as well as comparing it, so it must run before any table is built.
    const bool changed = pxc_hlg_system_gamma(range_, minimum, maximum);
    const bool same_weights = std::equal(std::begin(weights), std::end(weights), std::begin(weights_));
    if (!changed && same_weights && mode == mode_) {
        return;
    }
    std::copy(std::begin(weights), std::end(weights), weights_);
    // A table that cannot grow throws; the state then has no mode, and the next request builds again.
    mode_ = transfer_mode::none;
    switch (mode) {
        case transfer_mode::pq_to_sdr:
            tone_table_.resize(code_count);
            for (std::uint32_t code = 0; code < code_count; ++code) {
                tone_table_[code] = sdr_tone(range_, static_cast<std::uint16_t>(code));
            }
            break;
        case transfer_mode::hlg_to_pq:
            // Both HLG directions fill the same three tables with different contents, so switching
            // between them always needs a rebuild.
            build_hlg_to_pq_tables();
            break;
        case transfer_mode::pq_to_hlg:
            build_pq_to_hlg_tables();
            break;
        case transfer_mode::none:
            break;
    }
    // Set last, so that the mode names a table only once that table is complete.
    mode_ = mode;
}

transfer_lut_line_fn transfer_lut_line(int level) {
    // Detection runs once, on the first call, and initialisation of a local static is thread-safe.
    // Levels the processor lacks stay null, as does level 0, which stands for the scalar code.
    static const std::array<transfer_lut_line_fn, transfer_levels> lines = [] {
        cpu_info_s cpu;
        cpu_info_init(&cpu);
        cpu_detect(&cpu, 0xFFFFFFFFu);
        std::array<transfer_lut_line_fn, transfer_levels> found{};
        if (cpu_has(&cpu, CPU_FLAG_SSE2) != 0) {
            found[1] = transfer_lut_line_sse2;
        }
        if (cpu_has(&cpu, CPU_FLAG_SSE41) != 0) {
            found[2] = transfer_lut_line_sse41;
        }
        // The AVX2 line is built with fused multiply-add, which the compiler may use for the luma's sum.
        if (cpu_has(&cpu, CPU_FLAG_AVX2 | CPU_FLAG_FMA) == (CPU_FLAG_AVX2 | CPU_FLAG_FMA)) {
            found[3] = transfer_lut_line_avx2;
        }
        return found;
    }();
    return level > 0 && level < static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(level)] : nullptr;
}

void transfer_state::apply(int level, std::uint16_t* const (&rgb)[3], std::uint32_t count) const {
    if (mode_ == transfer_mode::pq_to_hlg || mode_ == transfer_mode::hlg_to_pq) {
        // Tries the requested level, then each lower one: without AVX2 and FMA, level 3 falls to 2
        // and then 1. If none is present, or the level is 0 or less, the scalar overload does the
        // work.
        for (int k = std::min(level, transfer_levels - 1); k > 0; --k) {
            if (const transfer_lut_line_fn line = transfer_lut_line(k); line != nullptr) {
                line(lut(), rgb, count);
                return;
            }
        }
    }
    apply(rgb[0], rgb[1], rgb[2], count);
}

void transfer_state::apply(std::uint16_t* r, std::uint16_t* g, std::uint16_t* b, std::uint32_t count) const {
    const float kr = weights_[0], kg = weights_[1], kb = weights_[2];
    switch (mode_) {
        case transfer_mode::pq_to_sdr:
            for (std::uint32_t i = 0; i < count; ++i) {
                r[i] = tone_table_[r[i]], g[i] = tone_table_[g[i]], b[i] = tone_table_[b[i]];
            }
            return;
        case transfer_mode::hlg_to_pq:
            for (std::uint32_t i = 0; i < count; ++i) {
                std::uint16_t* c[3] = {&r[i], &g[i], &b[i]};
                float e[3];
                for (int k = 0; k < 3; ++k) {
                    // All three components are decoded before any is written back, because the
                    // luma needs every original value and the planes are converted in place.
                    e[k] = static_cast<float>(hlg_inverse_oetf(static_cast<double>(*c[k] / code_scale)));
                }
                const float y = kg * e[1] + kr * e[0] + kb * e[2];
                // Black stays black, also where a system gamma below 1 would make the gain unbounded.
                const double gain =
                    y > 0.0f ? std::pow(static_cast<double>(y), static_cast<double>(range_.gamma - 1.0f)) : 0.0;
                for (int k = 0; k < 3; ++k) {
                    // Grey at signal 0.75 with a gamma of 1.2 has a scene value of about 0.265 and
                    // a gain of 0.767, giving 0.203. With a span of 1000 that is 203 cd/m2 above
                    // the minimum.
                    const float c_prime = static_cast<float>(std::min(1.0, e[k] * gain));
                    const float l = c_prime * range_.span + range_.minimum;
                    *c[k] = to_code(static_cast<float>(pq_inverse_eotf((l - range_.minimum) / 10000.0)));
                }
            }
            return;
        case transfer_mode::pq_to_hlg:
            for (std::uint32_t i = 0; i < count; ++i) {
                std::uint16_t* c[3] = {&r[i], &g[i], &b[i]};
                float l[3];
                for (int k = 0; k < 3; ++k) {
                    l[k] = pxc_pq_eotf(range_, static_cast<double>(*c[k]) / 65535.0);
                }
                // Luma is taken from display luminances here, whereas the opposite direction takes
                // it from scene values; hence the exponent (1 - gamma) / gamma in
                // pxc_hlg_ootf_gain instead of gamma - 1.
                const float y = kr * l[0] + kg * l[1] + kb * l[2];
                for (int k = 0; k < 3; ++k) {
                    *c[k] = to_code(static_cast<float>(hlg_oetf(pxc_hlg_ootf_gain(range_, l[k], y))));
                }
            }
            return;
        // Without a mode the samples are left as they were, which is also the outcome after a
        // setup that threw.
        case transfer_mode::none:
            return;
    }
}

}  // namespace quorvane::colour
