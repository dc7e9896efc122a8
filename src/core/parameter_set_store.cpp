/*
 * Duplicates a PPS entry's contents without its tile maps, and empties the PPS store along with
 * the maps its entries keep.
 */
#include "core/parameter_set_store.h"

#include <cstring>

namespace dec_hevc_core {

void copy_pps_contents(pps_t& to, const pps_t& from) {
    std::memcpy(&to.record, &from.record, sizeof to.record);
    // The reference count is left out because it counts the slots and pictures holding the target,
    // not the source.
    to.state.version = from.state.version;
    to.state.prepared = from.state.prepared;
    to.sps_version = from.sps_version;
    to.scaling_lists = from.scaling_lists;
    to.scaling_dc = from.scaling_dc;
    to.scaling_enabled = from.scaling_enabled;
    to.quant_group_depth = from.quant_group_depth;
    to.quant_group_size = from.quant_group_size;
    to.filters_possible = from.filters_possible;
}

void reset_pps_table(pps_history_t& store) {
    release_pps_entries(store);
    for (const auto& entry : store.entries()) {
        // Slots not yet made are null; made entries outlive the reset.
        if (entry) {
            reset_tiles(*entry->tiles);
        }
    }
}

}  // namespace dec_hevc_core
