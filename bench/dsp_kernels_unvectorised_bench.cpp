// Each kernel family through portable tables built without vectorisation (see CMakeLists.txt): the plain scalar
// code that the SIMD kernels are measured against.
#include "dsp/deblock/deblock_portable.h"
#include "dsp/inter/inter_portable.h"
#include "dsp/intra/intra_portable.h"
#include "dsp/residual/residual_portable.h"
#include "dsp/sao/sao_portable.h"
#include "dsp_kernel_families.h"

namespace quorvane::dsp::bench {
namespace {

constexpr kernel_tables unvectorised{build_portable_inter_tables(), build_portable_sao_table(),
                                     build_portable_residual_table(), build_portable_deblock_table(),
                                     build_portable_intra_table()};

const int registered = [] {
    register_families("unvectorised", &unvectorised);
    return 0;
}();

}  // namespace
}  // namespace quorvane::dsp::bench
