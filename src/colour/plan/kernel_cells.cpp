// The kinds of the registered format-pair cells, read from the kernel table.
#include "colour/plan/kernel_cells.h"

#include "colour/kernels/kernel_table.h"

namespace quorvane::colour {

cell_kind pxc_cell_kind(pxc_format_id source, pxc_format_id destination) {
    if (static_cast<std::uint32_t>(source) >= pxc_format_count ||
        static_cast<std::uint32_t>(destination) >= pxc_format_count) {
        return cell_kind::none;
    }
    const pxc_cell_shape* shape = pxc_cell_shape_at(static_cast<int>(source), static_cast<int>(destination));
    if (shape == nullptr) {
        return cell_kind::none;
    }
    // Route planning knows the cells of two formats that store samples alike by their kernel, the plain copy.
    if (shape->kind == pxc_cell_form::byte_copy) {
        return cell_kind::memory_copy;
    }
    switch (shape->groups) {
        case pxc_cell_groups::B:
            return cell_kind::float_only;
        case pxc_cell_groups::AB:
            return cell_kind::matrix;
        default:
            return cell_kind::repack;
    }
}

}  // namespace quorvane::colour
