// SSE2 RGB to YUV in floating point on rows of 16-bit samples above 8 bits, in place, with the arithmetic of
// rgb_to_yuv_lanes.h.
#include <emmintrin.h>

#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/kernels/x86/rgb_to_yuv_lanes.h"
#include "colour/kernels/x86/sse2_lanes.h"

namespace quorvane::colour {
namespace {

constexpr int lanes = 8;

// Null until registration fills it in; the vector kernel below calls through it for the end of a
// row.
rgb_to_yuv_run_fn portable_rgb_to_yuv_float = nullptr;

// Takes R, G and B in s0, s1 and s2 and leaves Y, Cr and Cb there, in that order.
void rgb_to_yuv_float_sse2(const pxc_rgb_to_yuv_params_t& p, std::uint16_t* s0, std::uint16_t* s1, std::uint16_t* s2,
                           std::uint32_t count) {
    const float_rgb_to_yuv<true> matrix(p);
    std::uint32_t x = 0;
    for (; x + lanes <= count; x += lanes) {
        const __m128i r = load(s0 + x), g = load(s1 + x), b = load(s2 + x);
        const yuv_lanes low = matrix.convert(zero_extend_low(r), zero_extend_low(g), zero_extend_low(b));
        const yuv_lanes high = matrix.convert(zero_extend_high(r), zero_extend_high(g), zero_extend_high(b));
        // All three inputs are loaded and both halves converted before this first store, because
        // it overwrites the R samples.
        store(s0 + x, pack_low_halves(low.y, high.y));
        store(s1 + x, pack_low_halves(low.cr, high.cr));
        store(s2 + x, pack_low_halves(low.cb, high.cb));
    }
    // With a count of 21, the loop converts samples 0 to 15 and the portable kernel the last 5; a
    // count below 8 goes to it whole.
    if (x < count) {
        portable_rgb_to_yuv_float(p, s0 + x, s1 + x, s2 + x, count - x);
    }
}

}  // namespace

void register_sse2_rgb_to_yuv_float(colour_kernel_table& table) {
    // Copied once, so level 0 must already hold its kernel when this runs.
    portable_rgb_to_yuv_float = table.rgb_to_yuv[1].level[0];
    table.rgb_to_yuv[1].level[1] = rgb_to_yuv_float_sse2;
}

}  // namespace quorvane::colour
