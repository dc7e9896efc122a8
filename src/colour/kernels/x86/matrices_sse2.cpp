// The SSE2 3 x 3 matrix of the primaries conversion (see matrix3_kernels.h), with masks in place of blends and
// signed packs of sign-extended halves and signed products from unsigned ones.
#include <emmintrin.h>

#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/kernels/x86/matrix3_kernels.h"
#include "colour/kernels/x86/sse2_lanes.h"

namespace quorvane::colour {

pxc_matrix3_kernel_set sse2_matrix3_kernels() {
    return matrix3_kernels<sse2_isa>::set();
}

}  // namespace quorvane::colour
