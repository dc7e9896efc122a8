// SSE2 line kernels of the colour converter: YUV to RGB and RGB to YUV for samples above 8 bits (see
// wide_matrix_kernels.h) and the 3 x 3 matrix (see matrix3_kernels.h), with masks in place of blends, signed packs
// of sign-extended halves and signed products from unsigned ones.
#include <emmintrin.h>

#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/kernels/x86/matrix3_kernels.h"
#include "colour/kernels/x86/sse2_lanes.h"
#include "colour/kernels/x86/wide_matrix_kernels.h"

namespace quorvane::colour {

void register_sse2_matrices(colour_kernel_table& table) {
    wide_matrix_kernels<sse2_isa>::register_level(table, 1);
}

pxc_matrix3_kernel_set sse2_matrix3_kernels() {
    return matrix3_kernels<sse2_isa>::set();
}

}  // namespace quorvane::colour
