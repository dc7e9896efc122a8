// SSE2 deblocking: every luma, chroma and pair slot, from the shared segment templates.
#include "dsp/x86/deblock_segment_simd.h"
#include "dsp/x86/deblock_x86.h"

namespace quorvane::dsp {

void register_deblock_sse2(deblock_kernel_table& table) {
    x86::fill_deblock_table(table);
}

}  // namespace quorvane::dsp
