// The portable brightness kernels.
#include "colour/kernels/offset_kernels.h"

#include <algorithm>
#include <cstring>

namespace quorvane::colour {
namespace {

using u8 = std::uint8_t;

// Each sample is widened to int before the addition, so 250 + 127 reaches the clamp as 377 and is
// stored as 255 instead of wrapping.
void offset_8(u8* const* destination, const u8* const* source, std::int32_t count, const void* block) {
    const auto& p = *static_cast<const pxc_offset_params_t*>(block);
    // The low byte is sign-extended again: -63 is held as 0xFFC1, and 0xC1 reads back as -63.
    const int offset = static_cast<std::int8_t>(p.offset & 0xFF);
    u8* out = destination[p.plane];
    const u8* in = source[p.plane];
    for (std::int32_t i = 0; i < count; ++i) {
        out[i] = static_cast<u8>(std::clamp(in[i] + offset, 0, static_cast<int>(p.maximum)));
    }
}

void offset_16(u8* const* destination, const u8* const* source, std::int32_t count, const void* block) {
    const auto& p = *static_cast<const pxc_offset_params_t*>(block);
    u8* out = destination[p.plane];
    const u8* in = source[p.plane];
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint16_t v;
        // The copy through memcpy lets the 16-bit word lie at an odd address, where a direct load
        // would be undefined.
        std::memcpy(&v, in + 2 * static_cast<std::ptrdiff_t>(i), 2);
        // Unlike the 8-bit kernel, this adds the whole signed 16-bit offset.
        v = static_cast<std::uint16_t>(std::clamp(v + p.offset, 0, static_cast<int>(p.maximum)));
        std::memcpy(out + 2 * static_cast<std::ptrdiff_t>(i), &v, 2);
    }
}

}  // namespace

pxc_offset_params_t pxc_offset_params(int percent, std::uint32_t bits, std::uint8_t plane) {
    const auto maximum = static_cast<std::int32_t>((1u << bits) - 1);
    // Halving the top code keeps the offset within int16_t even at 16 bits, where 100 percent
    // gives 32767. The cast truncates towards zero: 25 percent at 10 bits is 511 * 0.25 = 127.75,
    // stored as 127.
    const auto offset =
        static_cast<std::int16_t>(static_cast<float>(maximum >> 1) * (static_cast<float>(percent) / 100.0f));
    return {offset, plane, 0, static_cast<std::uint16_t>(maximum)};
}

pxc_offset_params_t pxc_offset_vec(const pxc_offset_params_t& scalar, std::uint32_t bits) {
    pxc_offset_params_t v = scalar;
    const std::uint32_t lane_top = bits <= 8 ? 255u : 65535u;
    // At 8 and 16 bits this is 0; at 10 bits it is 65535 - 1023 = 64512. Offset and plane carry
    // over unchanged.
    v.maximum = static_cast<std::uint16_t>(lane_top - ((1u << bits) - 1));
    return v;
}

void pxc_register_offset_kernels(pxc_kernel_table_t& table) {
    pxc_register_kernel(table, pxc_aux_column::offset_8, 0, pxc_kernel_group::C,
                        static_cast<pxc_aux_lines_fn>(offset_8));
    pxc_register_kernel(table, pxc_aux_column::offset_16, 0, pxc_kernel_group::C,
                        static_cast<pxc_aux_lines_fn>(offset_16));
}

}  // namespace quorvane::colour
