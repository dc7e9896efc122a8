// Weight functions and coefficient banks of the resampling stages.
#include "colour/maths/resample_filters.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "colour/maths/colour_maths.h"

namespace quorvane::colour {
namespace {

// Builds the integer taps that resample a plane, either for a whole-number ratio or for a block of
// inputs mapped to a block of outputs. A weight function is sampled at each tap's distance from
// the output position, and the weights of a phase are divided by their sum. The largest magnitude
// then decides how far they can be scaled up, and all phases of a bank share the smallest such
// shift. Rounding comes last, followed by a correction that makes each phase's taps add up to
// exactly 1 << shift, so that flat areas keep their level.
constexpr double pi = 3.141592653589793;

// Undefined at 0, so the Lanczos functions return 1 for that distance before calling it.
double sinc(double x) {
    return std::sin(x) / x;
}

// Normalised single-precision weights of one phase and the shift its largest magnitude allows.
struct phase_weights {
    float weights[10];
    int shift;
};

// Picks the weight of largest magnitude but keeps its sign, because the limits are asymmetric (63
// and -64, for example). On a tie the positive weight decides. Reads w[0], so n must be at least
// 1.
int deciding_shift(const float* w, int n, std::int64_t hi, std::int64_t lo) {
    float largest = w[0], smallest = w[0];
    for (int j = 1; j < n; ++j) {
        largest = std::max(largest, w[j]);
        smallest = std::min(smallest, w[j]);
    }
    const float deciding = std::fabs(smallest) > std::fabs(largest) ? smallest : largest;
    return pxc_fixed_point_shift(deciding, hi, lo);
}

// Samples `weight` at x0, x0 + dx and so on, by absolute distance since the filters expect x >= 0.
// Dividing by the centre weight first makes the near-zero test on the sum relative to the filter's
// peak; dividing by the sum then brings the total to 1.
phase_weights phase_build(int n, double x0, double dx, pxc_filter_fn weight, bool wide) {
    phase_weights out{};
    const float f0 = static_cast<float>(weight(0.0));
    double x = x0;
    for (int j = 0; j < n; ++j) {
        out.weights[j] = static_cast<float>(weight(std::fabs(x)));
        x += dx;
    }
    float sum = 0.0f;
    for (int j = 0; j < n; ++j) {
        out.weights[j] /= f0;
        sum += out.weights[j];
    }
    if (!std::isfinite(sum) || std::fabs(sum) < 1e-6f) {
        // Far-off phase shifts can put every tap outside the filter's support; the phase then takes the nearest
        // sample rather than dividing by nothing.
        int nearest = 0;
        for (int j = 1; j < n; ++j) {
            nearest = std::fabs(x0 + j * dx) < std::fabs(x0 + nearest * dx) ? j : nearest;
        }
        std::fill(out.weights, out.weights + n, 0.0f);
        out.weights[nearest] = 1.0f;
        sum = 1.0f;
    }
    for (int j = 0; j < n; ++j) {
        out.weights[j] /= sum;
    }
    // Weights too large for even a shift of 0 keep shift 0: the taps are then inexact, never a negative shift.
    out.shift =
        std::max(0, wide ? deciding_shift(out.weights, n, 16383, -16384) : deciding_shift(out.weights, n, 63, -64));
    return out;
}

// Rounds a weight to a tap, half away from zero, in single precision.
std::int16_t quantise(float w, int shift) {
    const float scale = static_cast<float>(std::int64_t{1} << shift);
    // The cast below truncates toward zero, so the half must take the weight's sign: at shift 6,
    // 0.2 gives 12.8 + 0.5 and becomes 13, and -0.2 becomes -13.
    const float t = w >= 0.0f ? w * scale + 0.5f : w * scale - 0.5f;
    return static_cast<std::int16_t>(static_cast<int>(t));
}

// Rounding each tap alone can miss the total: three weights of 1/3 at shift 6 become 21 each, 63
// instead of 64, and the correction supplies the missing unit.
void quantise_phase(const float* w, int n, int shift, std::int16_t* taps) {
    int sum = 0;
    for (int j = 0; j < n; ++j) {
        taps[j] = quantise(w[j], shift);
        sum += taps[j];
    }
    pxc_filter_fix_sum(taps, sum, 1 << shift, n);
}

// An empty bank whose tables will come from `callbacks`.
filter_bank bank_in(const pxc_callbacks_t* callbacks) {
    filter_bank bank;
    bank.coefficients = host_vector<std::int16_t>(host_allocator<std::int16_t>(callbacks));
    bank.first = host_vector<int>(host_allocator<int>(callbacks));
    return bank;
}

}  // namespace

// Passes through 1 at distance 0 and 0 at 1 and 2, so a sample lying exactly on an output position
// is reproduced. Like the other filters, it expects x >= 0.
double pxc_filter_catmull_rom(double x) {
    if (x < 1.0) {
        return 1.5 * x * x * x - 2.5 * x * x + 1.0;
    }
    if (x < 2.0) {
        return -0.5 * x * x * x + 2.5 * x * x - 4.0 * x + 2.0;
    }
    return 0.0;
}

double pxc_filter_lanczos2(double x) {
    if (x == 0.0) {
        return 1.0;
    }
    if (x >= 2.0) {
        return 0.0;
    }
    return sinc(pi * x / 2.0) * sinc(pi * x);
}

// Unlike Catmull-Rom it is about 0.889 at 0 and 0.056 at 1, so neighbours contribute even at an
// exact sample position and the result is smoother. Both pieces meet at that 0.056.
double pxc_filter_mitchell(double x) {
    if (x < 1.0) {
        return 1.1666666666666667 * x * x * x - 2.0 * x * x + 0.8888888888888888;
    }
    if (x < 2.0) {
        return -0.3888888888888889 * x * x * x + 2.0 * x * x - 3.3333333333333335 * x + 1.7777777777777777;
    }
    return 0.0;
}

double pxc_filter_quadratic(double x) {
    if (x < 1.0) {
        return 0.5 - 0.25 * x * x;
    }
    if (x < 2.0) {
        return 0.25 * x * x - x + 1.0;
    }
    return 0.0;
}

// Neither Gaussian has a cut-off; the tap count alone ends it. At distance 2 this one is down to
// 2^-8, the wide one only to 2^-2.25, about 0.21.
double pxc_filter_gauss_narrow(double x) {
    return std::pow(2.0, -2.0 * x * x);
}
double pxc_filter_gauss_wide(double x) {
    return std::pow(2.0, -0.5625 * x * x);
}

double pxc_filter_lanczos3(double x) {
    if (x == 0.0) {
        return 1.0;
    }
    if (x >= 3.0) {
        return 0.0;
    }
    return sinc(pi * x / 3.0) * sinc(pi * x);
}

// Never returns null: 0 and unknown types fall back to Catmull-Rom. Lanczos3 has no type number
// here.
pxc_filter_fn pxc_filter_for_type(std::uint32_t type) {
    switch (type) {
        case 1:
            return pxc_filter_lanczos2;
        case 2:
            return pxc_filter_mitchell;
        case 3:
            return pxc_filter_quadratic;
        case 4:
            return pxc_filter_gauss_narrow;
        case 5:
            return pxc_filter_gauss_wide;
        default:
            return pxc_filter_catmull_rom;
    }
}

// Spreads the difference between `sum` and `target` over the taps, working from the outer nonzero
// taps inward. With taps 21, 21, 21 and target 64, the excess of -1 first lowers tap 0 to 20, then
// the outer pair rises by one, giving 21, 21, 22. `sum` must be the true total of the taps, and n
// may be at most 16, the size of `available`.
void pxc_filter_fix_sum(std::int16_t* taps, int sum, int target, int n) {
    int excess = sum - target;
    bool available[16];
    std::fill(std::begin(available), std::end(available), true);
    int previous_first = 0, previous_last = n - 1;
    while (excess != 0) {
        // Pairs change the total by 2, so an odd excess is made even first by taking one from the
        // largest tap, even when the total is too low. This happens at most once, on the first
        // pass.
        if (excess % 2 != 0) {
            int best = 0;
            for (int j = 1; j < n; ++j) {
                if (available[j] && taps[j] > taps[best]) {
                    best = j;
                }
            }
            taps[best] = static_cast<std::int16_t>(taps[best] - 1);
            excess -= 1;
            continue;
        }
        int first = -1, last = -1;
        for (int j = 0; j < n; ++j) {
            if (available[j] && taps[j] != 0) {
                if (first < 0) {
                    first = j;
                }
                last = j;
            }
        }
        // Once every nonzero tap has been used, the last pair keeps absorbing the rest; with all
        // taps zero from the start, that is the two end taps.
        if (first < 0) {
            first = previous_first;
            last = previous_last;
        } else {
            // When one nonzero tap is left, first equals last and it takes both steps, which still
            // matches the change of 2 in the excess.
            available[first] = available[last] = false;
            previous_first = first;
            previous_last = last;
        }
        const int step = excess > 0 ? -1 : 1;
        taps[first] = static_cast<std::int16_t>(taps[first] + step);
        taps[last] = static_cast<std::int16_t>(taps[last] + step);
        excess += 2 * step;
    }
}

// Leaves both shifts as passed unless there are 3 or 4 taps. The upward source shifts follow
// (ratio - 1) / (2 * ratio), which centres the phases: 1/4, 3/8 and 7/16 for ratios 2, 4 and 8.
void pxc_filter_default_shifts(float& source_shift, float& destination_shift, bool up, int ratio, int taps) {
    if (taps != 3 && taps != 4) {
        return;
    }
    if (up) {
        destination_shift = 0.0f;
        switch (ratio) {
            case 2:
                source_shift = 0.25f;
                return;
            case 4:
                source_shift = 0.375f;
                return;
            case 8:
                source_shift = 0.4375f;
                return;
            default:
                source_shift = 0.0f;
                return;
        }
    }
    source_shift = 0.5f;
    destination_shift = ratio == 4 ? 0.25f : 0.5f;
}

filter_bank pxc_filter_bank_build(int ratio, int n, float source_shift, float destination_shift, bool multi,
                                  pxc_filter_fn weight, bool wide, const pxc_callbacks_t* callbacks) {
    filter_bank bank = bank_in(callbacks);
    // Other tap counts return a bank with no coefficients; the upper bound also keeps phases
    // within the fixed weights array.
    if (n < 3 || n > 8) {
        return bank;
    }
    const int radius = weight == pxc_filter_lanczos3 ? 3 : 2;
    // The taps are spread evenly over the filter's full support, so 8 taps on a radius of 2 sit
    // 0.5 apart.
    const double step = 2.0 * radius / n;
    const double off = static_cast<double>(static_cast<float>(ratio) * destination_shift - source_shift);
    const double inverse = 1.0 / ratio;
    const int phases = multi ? ratio : 1;
    bank.taps = n;
    bank.phases = phases;
    bank.coefficients.assign(static_cast<std::size_t>(phases) * n, 0);
    const auto reference = [&](int p) {
        if (!multi || n == 3) {
            return 1;
        }
        return p < ratio / 2 ? 2 : 1;
    };
    // Signed distance of the first tap. For ratio 2, 4 taps, source shift 0.25 and destination
    // shift 0, phase 0 starts at -2 + 0.25 = -1.75 and phase 1 at -1 - 0.5 + 0.25 = -1.25, so the
    // two phases mirror each other.
    const auto x0 = [&](int p) { return (0 - reference(p)) * step - p * inverse - off; };
    if (!multi) {
        const phase_weights w = phase_build(n, x0(0), step, weight, wide);
        bank.shift = w.shift;
        quantise_phase(w.weights, n, w.shift, bank.coefficients.data());
        return bank;
    }
    // Two passes are needed: no phase can be rounded until every phase has had its say in the
    // common shift.
    host_vector<phase_weights> all{host_allocator<phase_weights>(callbacks)};
    all.reserve(static_cast<std::size_t>(phases));
    int shift = 16;
    for (int p = 0; p < phases; ++p) {
        all.push_back(phase_build(n, x0(p), step, weight, wide));
        shift = std::min(shift, all.back().shift);
    }
    for (int p = 0; p < phases; ++p) {
        quantise_phase(all[p].weights, n, shift, bank.coefficients.data() + p * n);
    }
    bank.shift = shift;
    return bank;
}

filter_bank pxc_filter_bank_rational(int outputs, int inputs, int n, int sample_width,
                                     const pxc_callbacks_t* callbacks) {
    filter_bank bank = bank_in(callbacks);
    const int d = outputs, s = inputs;
    bank.taps = n;
    bank.phases = d;
    bank.coefficients.assign(static_cast<std::size_t>(d) * n, 0);
    bank.first.assign(static_cast<std::size_t>(std::max(d, 0)), 0);
    // Aligns the centres of the two blocks rather than their first samples: 3 inputs to 2 outputs
    // puts the outputs at 0.25 and 1.75.
    const double half = (s - d) / 2.0;
    const std::int64_t hi = (std::int64_t{1} << (sample_width - 3)) - 1;
    const std::int64_t lo = -(std::int64_t{1} << (sample_width - 3));
    host_vector<float> weights(static_cast<std::size_t>(std::max(d, 0) * n), host_allocator<float>(callbacks));
    int shift = 16;
    const int half_taps = n / 2;
    for (int i = 0; i < d; ++i) {
        const double centre = (i * static_cast<double>(s) + half) / d;
        // Can be negative for the first outputs, so the window may begin before the block's first
        // input.
        const int first = static_cast<int>(std::trunc(centre - half_taps + 1));
        bank.first[i] = first;
        float* w = weights.data() + i * n;
        for (int j = 0; j < n; ++j) {
            // Distance from the output centre, in input samples when enlarging. When reducing,
            // dividing by s instead of d widens the filter to cover the skipped samples: for 3 to
            // 2, one input sample counts as 2/3.
            const double distance =
                (static_cast<double>(j) * d + static_cast<double>(first) * d - (i * static_cast<double>(s) + half)) /
                std::max(d, s);
            w[j] = static_cast<float>(pxc_filter_lanczos3(std::fabs(distance)));
        }
        float sum = 0.0f;
        for (int j = 0; j < n; ++j) {
            sum += w[j];
        }
        for (int j = 0; j < n; ++j) {
            w[j] /= sum;
        }
        shift = std::min(shift, deciding_shift(w, n, hi, lo));
    }
    for (int i = 0; i < d; ++i) {
        quantise_phase(weights.data() + i * n, n, shift, bank.coefficients.data() + i * n);
    }
    bank.shift = shift;
    return bank;
}

int pxc_gcd(int a, int b) {
    return std::gcd(a, b);
}

}  // namespace quorvane::colour
