// Which format pairs have a direct line conversion, and of which kind, as the kernel table registers them. Route
// planning asks whether one step can go straight from one format to another; the answers shape the route and so
// the arithmetic.
#pragma once

#include "colour/plan/fourcc.h"

namespace quorvane::colour {

enum class cell_kind : std::uint8_t {
    none = 0,
    repack,       // group C: no matrix
    matrix,       // groups A and B: fixed-point and floating-point matrices
    float_only,   // group B only
    memory_copy,  // the two formats store samples the same way
};

cell_kind pxc_cell_kind(pxc_format_id source, pxc_format_id destination);

inline bool pxc_cell_supported(pxc_format_id source, pxc_format_id destination) {
    return pxc_cell_kind(source, destination) != cell_kind::none;
}

}  // namespace quorvane::colour
