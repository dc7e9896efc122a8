// Resampling weight functions and the builders that turn them into banks of fixed-point taps: the fixed-ratio banks
// of chroma resampling (3 or 4 taps) and the rational 8-tap Lanczos banks of size scaling. Pure functions.
#pragma once

#include <cstdint>

#include "colour/callbacks.h"
#include "colour/support/host_allocator.h"

namespace quorvane::colour {

using pxc_filter_fn = double (*)(double distance);

double pxc_filter_catmull_rom(double x);
double pxc_filter_lanczos2(double x);
double pxc_filter_mitchell(double x);
double pxc_filter_quadratic(double x);
double pxc_filter_gauss_narrow(double x);
double pxc_filter_gauss_wide(double x);
double pxc_filter_lanczos3(double x);

// The weight function a settings filter type selects (Catmull-Rom for 0 and for anything unknown).
pxc_filter_fn pxc_filter_for_type(std::uint32_t type);

// Taps of every phase (phase p, tap j at p * taps + j); each phase sums to 2^shift.
struct filter_bank {
    int taps = 0;
    int phases = 0;
    int shift = 0;
    host_vector<std::int16_t> coefficients;
    host_vector<int> first;  // rational banks: the first input sample of each phase
};

// Corrects one phase so that its taps add up to `target`.
void pxc_filter_fix_sum(std::int16_t* taps, int sum, int target, int n);

// Default phase shifts of fixed-ratio filters, which centre the outputs on the input grid.
void pxc_filter_default_shifts(float& source_shift, float& destination_shift, bool up, int ratio, int taps);

// Fixed-ratio bank: `ratio` phases when `multi` (upsampling or equal factors), one phase when downsampling.
// The bank and the builders' scratch come from `callbacks` (the process heap when null).
filter_bank pxc_filter_bank_build(int ratio, int taps, float source_shift, float destination_shift, bool multi,
                                  pxc_filter_fn weight, bool wide, const pxc_callbacks_t* callbacks = nullptr);

// Rational 8-tap Lanczos bank for `outputs` outputs per `inputs` inputs (already reduced), sample width 8 or 16.
filter_bank pxc_filter_bank_rational(int outputs, int inputs, int taps, int sample_width,
                                     const pxc_callbacks_t* callbacks = nullptr);

int pxc_gcd(int a, int b);

}  // namespace quorvane::colour
