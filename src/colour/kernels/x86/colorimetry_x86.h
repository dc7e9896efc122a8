// The inner routines of the colorimetry cell's SIMD levels, one per instruction set, each in a file built for it
// alone. Over `count` pixels each converts Y, Cr, Cb to R', G', B' in single precision, runs the transfer curves of
// its level in place, and converts back to Y, Cr, Cb in single precision. Every value is rounded in the current
// rounding mode, which a conversion sets to nearest. The output planes may be the input planes.
#pragma once

#include <cstdint>

#include "colour/kernels/aux_kernels.h"

namespace quorvane::colour {

using colorimetry_main_fn = void (*)(const pxc_colorimetry_params_t& p, std::uint16_t* const (&out)[3],
                                     const std::uint16_t* const (&in)[3], std::uint32_t count);

void pxc_aux_colorimetry_pack_sse2(const pxc_colorimetry_params_t& p, std::uint16_t* const (&out)[3],
                                   const std::uint16_t* const (&in)[3], std::uint32_t count);
void pxc_aux_colorimetry_pack_l2_body(const pxc_colorimetry_params_t& p, std::uint16_t* const (&out)[3],
                                      const std::uint16_t* const (&in)[3], std::uint32_t count);
void pxc_aux_colorimetry_pack_avx2_body(const pxc_colorimetry_params_t& p, std::uint16_t* const (&out)[3],
                                        const std::uint16_t* const (&in)[3], std::uint32_t count);

}  // namespace quorvane::colour
