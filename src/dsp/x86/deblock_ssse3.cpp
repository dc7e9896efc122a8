// SSSE3 deblocking: the SSE2 templates with the absolute values of PABSW and PABSD, over every slot.
#include "dsp/x86/deblock_segment_simd.h"
#include "dsp/x86/deblock_x86.h"

namespace quorvane::dsp {

void register_deblock_ssse3(deblock_kernel_table& table) {
    x86::fill_deblock_table(table);
}

}  // namespace quorvane::dsp
