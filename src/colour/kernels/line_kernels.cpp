// The portable 3 x 3 matrix on three planes, and the levels that the settings disable.
#include "colour/kernels/line_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "colour/records.h"
#include "colour/support/little_endian.h"

namespace quorvane::colour {
namespace {

// Both the fixed-point and the floating-point matrix run through this one loop, chosen at compile
// time. A count of 0 writes nothing.
template <bool Wide, bool Float>
void matrix3_c(const pxc_matrix3_params_t& p, std::uint16_t* const (&out)[3], const std::uint16_t* const (&in)[3],
               std::uint32_t count) {
    for (std::uint32_t x = 0; x < count; ++x) {
        // All three samples are copied before the first store: with out[0] the same plane as
        // in[0], a store for k = 0 would otherwise change the input of components 1 and 2.
        const std::int32_t samples[3] = {in[0][x], in[1][x], in[2][x]};
        std::int32_t result[3];
        if constexpr (Float) {
            matrix3_float(p, samples, result);
        } else {
            // Wide matters only here; the floating-point branch ignores it, so <false, true> and
            // <true, true> compute the same.
            matrix3_fixed<Wide>(p, samples, result);
        }
        for (int k = 0; k < 3; ++k) {
            // No clamp happens at this point: the cast keeps the low 16 bits, so a result of -1
            // would be stored as 65535.
            out[k][x] = static_cast<std::uint16_t>(result[k]);
        }
    }
}

}  // namespace

template <bool Wide, bool Float>
void pxc_matrix3_c(const pxc_matrix3_params_t& p, std::uint16_t* const (&out)[3], const std::uint16_t* const (&in)[3],
                   std::uint32_t count) {
    matrix3_c<Wide, Float>(p, out, in, count);
}
// The template's body is in this source file, so other files can link only to the four
// combinations instantiated here.
template void pxc_matrix3_c<false, false>(const pxc_matrix3_params_t&, std::uint16_t* const (&)[3],
                                          const std::uint16_t* const (&)[3], std::uint32_t);
template void pxc_matrix3_c<false, true>(const pxc_matrix3_params_t&, std::uint16_t* const (&)[3],
                                         const std::uint16_t* const (&)[3], std::uint32_t);
template void pxc_matrix3_c<true, false>(const pxc_matrix3_params_t&, std::uint16_t* const (&)[3],
                                         const std::uint16_t* const (&)[3], std::uint32_t);
template void pxc_matrix3_c<true, true>(const pxc_matrix3_params_t&, std::uint16_t* const (&)[3],
                                        const std::uint16_t* const (&)[3], std::uint32_t);

// Builds the mask that kernel_slots::best_level tests, flag by flag: disabling levels 1 and 3
// gives 1 | 4 = 5, which leaves level 2 and the portable level 0, which has no bit.
level_mask disabled_levels(std::uint32_t flags) {
    level_mask mask = 0;
    if ((flags & pxc_flag_no_level1) != 0) {
        mask |= 1u << 0;
    }
    if ((flags & pxc_flag_no_level2) != 0) {
        mask |= 1u << 1;
    }
    if ((flags & pxc_flag_no_level3) != 0) {
        mask |= 1u << 2;
    }
    return mask;
}

}  // namespace quorvane::colour
