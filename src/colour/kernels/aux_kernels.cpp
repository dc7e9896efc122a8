// The brightness offset and the sharpness filter.
#include "colour/kernels/aux_kernels.h"

#include <algorithm>

namespace quorvane::colour {
namespace {

std::uint16_t clamp_to(std::int64_t v, std::int64_t maximum) {
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(v, 0, maximum));
}

void offset_row(std::uint16_t* const* d, const std::uint16_t* const* s, std::int32_t n, const void* block) {
    const auto& p = *static_cast<const pxc_offset_params_t*>(block);
    for (std::int64_t x = 0; x < n; ++x) {
        d[0][x] = clamp_to(std::int64_t{s[0][x]} + p.offset, p.maximum);
    }
}

void sharpen_row(std::uint16_t* const* d, const std::uint16_t* const* s, std::int32_t n, const void* block) {
    const auto& p = *static_cast<const pxc_sharpen_params_t*>(block);
    const std::uint16_t *a = s[0], *b = s[1], *c = s[2];
    const std::int64_t last = std::int64_t{n} - 1;
    for (std::int64_t x = 0; x <= last; ++x) {
        const std::int64_t l = std::clamp<std::int64_t>(x - 1, 0, last), r = std::clamp<std::int64_t>(x + 1, 0, last);
        const std::int32_t lap = 8 * b[x] - (a[l] + a[x] + a[r] + b[l] + b[r] + c[l] + c[x] + c[r]);
        d[0][x] = clamp_to(((lap * p.gain) >> 8) + b[x], p.maximum);
    }
}

}  // namespace

void pxc_register_aux_kernels(pxc_kernel_table_t& table) {
    for (pxc_aux_column c : {pxc_aux_column::offset_8, pxc_aux_column::offset_16}) {
        pxc_register_kernel(table, c, 0, pxc_kernel_group::C, pxc_kernel_address(offset_row));
    }
    for (pxc_aux_column c : {pxc_aux_column::sharpen_8, pxc_aux_column::sharpen_16}) {
        pxc_register_kernel(table, c, 0, pxc_kernel_group::C, pxc_kernel_address(sharpen_row));
    }
}

}  // namespace quorvane::colour
