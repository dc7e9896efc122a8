// Walking the kernels of an auxiliary cell's group C: slot 0 of the portable level and every slot that a vector
// level fills.
#pragma once

#include <cstdint>

#include "colour/kernels/kernel_table.h"

namespace quorvane::colour::testing {

// Calls visit(level, slot, kernel, granularity) for each kernel the cell holds; the count of kernels visited.
template <typename Fn, typename Visit>
int for_each_aux_kernel(const pxc_kernel_cell_t<Fn>& cell, Visit&& visit) {
    int visited = 0;
    for (int level = 0; level < pxc_kernel_level_count; ++level) {
        const pxc_kernel_group_t<Fn>& group = cell.group(level, pxc_kernel_group::C);
        for (int slot = 0; slot < (level == 0 ? 1 : pxc_kernel_slot_count); ++slot) {
            if (const Fn kernel = group.slots[slot]; kernel != nullptr) {
                visit(level, slot, kernel, group.granularity);
                ++visited;
            }
        }
    }
    return visited;
}

}  // namespace quorvane::colour::testing
