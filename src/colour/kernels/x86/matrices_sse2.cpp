// SSE2 line kernels of the colour converter: YUV to RGB and RGB to YUV for samples above 8 bits (see
// wide_matrix_kernels.h) and the 3 x 3 matrix (see matrix3_kernels.h), with masks in place of blends, signed packs
// of sign-extended halves and signed products from unsigned ones.
#include <emmintrin.h>

#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/kernels/x86/matrix3_kernels.h"
#include "colour/kernels/x86/sse2_lanes.h"
#include "colour/kernels/x86/wide_matrix_kernels.h"

namespace quorvane::colour {

// Shifts of 2 to 29 keep each quotient within 30 bits and the remainder sums within 31.
bool yuv_to_rgb16_fits(const pxc_yuv_to_rgb_params_t& p) {
    for (int k = 0; k < 3; ++k) {
        if (p.shift[k] < 2 || p.shift[k] > 29 || p.round[k] > (1 << 29) || p.round[k] < -(1 << 29)) {
            return false;
        }
    }
    for (const std::uint16_t s : p.pre_shift) {
        if (s > 31) {
            return false;
        }
    }
    return true;
}

void register_sse2_matrices(colour_kernel_table& table) {
    wide_matrix_kernels<sse2_isa>::register_level(table, 1);
}

pxc_matrix3_kernel_set sse2_matrix3_kernels() {
    return matrix3_kernels<sse2_isa>::set();
}

}  // namespace quorvane::colour
