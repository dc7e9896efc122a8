// The kinds of the registered format-pair cells, read from the kernel table.
#include "colour/kernel_cells.h"

#include "colour/table/kernel_table.h"

namespace quorvane::colour {

cell_kind pxc_cell_kind(pxc_format_id source, pxc_format_id destination) {
    if (static_cast<std::uint32_t>(source) >= pxc_format_count ||
        static_cast<std::uint32_t>(destination) >= pxc_format_count) {
        return cell_kind::none;
    }
    const pxc_kernel_table_t& table = pxc_kernel_table();
    const pxc_kernel_cell_t& cell = table.cell(source, destination);
    if (cell.supported == 0) {
        return cell_kind::none;
    }
    constexpr int a = static_cast<int>(pxc_kernel_group::A), c = static_cast<int>(pxc_kernel_group::C);
    // Route planning knows the cells of two formats that store samples alike by their kernel, the plain copy.
    if (cell.levels[0].groups[c].slots[0] == table.aux(pxc_aux_column::copy).levels[0].groups[c].slots[0]) {
        return cell_kind::memory_copy;
    }
    if (cell.float_only != 0) {
        return cell_kind::float_only;
    }
    return cell.levels[0].groups[a].granularity != 0 ? cell_kind::matrix : cell_kind::repack;
}

}  // namespace quorvane::colour
