// The DXVA HEVC decoder profiles, which the toolchain's headers do not declare (the same GUIDs serve Direct3D 11
// and DXVA2).
#pragma once

#include <guiddef.h>

namespace hevc::decoder::hardware {

inline constexpr GUID hevc_vld_main = {0x5b11d51b, 0x2f4c, 0x4452, {0xbc, 0xc3, 0x09, 0xf2, 0xa1, 0x16, 0x0c, 0xc0}};
inline constexpr GUID hevc_vld_main10 = {0x107af0e0, 0xef1a, 0x4d19, {0xab, 0xa8, 0x67, 0xa1, 0x63, 0x07, 0x3d, 0x13}};

}  // namespace hevc::decoder::hardware
