// SSE4.1 kernels of the colour converter's 3 x 3 matrix (see matrix3_kernels.h).
#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/kernels/x86/matrix3_kernels.h"
#include "colour/kernels/x86/sse41_lanes.h"

namespace quorvane::colour {

pxc_matrix3_kernel_set sse41_matrix3_kernels() {
    return matrix3_kernels<sse41_isa>::set();
}

}  // namespace quorvane::colour
