// SSE4.1 line kernels of the colour converter: YUV to RGB and RGB to YUV for samples above 8 bits (see
// wide_matrix_kernels.h).
#include "colour/kernels/x86/line_kernels_x86.h"
#include "colour/kernels/x86/sse41_lanes.h"
#include "colour/kernels/x86/wide_matrix_kernels.h"

namespace quorvane::colour {

void register_sse41_line_kernels(colour_kernel_table& table) {
    wide_matrix_kernels<sse41_isa>::register_level(table, 2);
}

}  // namespace quorvane::colour
