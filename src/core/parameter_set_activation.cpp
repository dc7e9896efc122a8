// Which VPS, SPS and PPS a slice segment uses, and their activation at the first slice segment of a picture.
#include <cstring>

#include "core/parameter_set_parsers.h"
#include "core/slice_header_steps.h"

namespace dec_hevc_core {
namespace {

// The SPS and VPS rule: a later segment uses the active set; the first segment of an IRAP picture the pending
// one, else the active one; the first segment of any other picture keeps the set in use, which must be the
// active set of the id asked for.
template <class Store>
typename Store::entry_type* select_in(const Store& store, std::uint8_t id, bool first_segment, bool irap) {
    if (!first_segment) {
        return store.active(id);
    }
    if (irap) {
        return store.pending(id) != nullptr ? store.pending(id) : store.active(id);
    }
    if (store.current() != nullptr) {
        return store.current() == store.active(id) ? store.current() : nullptr;
    }
    return store.pending(id);
}

// A stream without a VPS gets one made from its SPS.
vps_t* synthesise_vps(vps_history_t& store, const hevc_sps_s& sps) {
    vps_t* entry = store.find_free_entry();
    if (entry == nullptr) {
        return nullptr;
    }
    hevc_vps_s& vps = entry->record;
    std::memset(&vps, 0, sizeof vps);
    vps.vps_video_parameter_set_id = sps.sps_video_parameter_set_id;
    vps.vps_max_sub_layers = sps.sps_max_sub_layers;
    vps.vps_temporal_id_nesting_flag = sps.sps_temporal_id_nesting_flag;
    vps.vps_sub_layer_ordering_info_present_flag = sps.sps_sub_layer_ordering_info_present_flag;
    std::memcpy(vps.vps_max_dec_pic_buffering, sps.sps_max_dec_pic_buffering, sizeof vps.vps_max_dec_pic_buffering);
    std::memcpy(vps.vps_max_num_reorder_pics, sps.sps_max_num_reorder_pics, sizeof vps.vps_max_num_reorder_pics);
    std::memcpy(vps.vps_max_latency_increase, sps.sps_max_latency_increase, sizeof vps.vps_max_latency_increase);
    entry->synthesised = 1;
    store.store(vps.vps_video_parameter_set_id, entry);
    return entry;
}

// Prepares the active PPS of `pps_id` for its active SPS, copying it first when it was prepared for an older
// version of that SPS (pictures in flight keep the old entry and its tile maps).
bool prepare_pps(parameter_sets& sets, std::uint8_t pps_id) {
    pps_t* pps = sets.pps.active(pps_id);
    sps_t* sps = sets.sps.active(pps->record.pps_seq_parameter_set_id);
    if (sps == nullptr) {
        return false;
    }
    if (pps->state.prepared == 0) {
        return setup_pps_tiles(*pps, *sps);
    }
    if (pps->sps_version == sps->state.version) {
        return true;
    }
    pps_t* copy = sets.pps.find_free_entry();
    if (copy == nullptr) {
        return false;
    }
    copy_pps_contents(*copy, *pps);
    sets.pps.store(pps_id, copy);
    activate_pps(sets.pps, pps_id);
    return setup_pps_tiles(*copy, *sps);
}

}  // namespace

selected_sets select_parameter_sets(parameter_sets& sets, std::uint8_t pps_id, bool first_segment, bool irap) {
    pps_t* pps =
        first_segment && sets.pps.pending(pps_id) != nullptr ? sets.pps.pending(pps_id) : sets.pps.active(pps_id);
    if (pps == nullptr) {
        return {};
    }
    sps_t* sps = select_in(sets.sps, pps->record.pps_seq_parameter_set_id, first_segment, irap);
    if (sps == nullptr) {
        return {};
    }
    const std::uint8_t vps_id = sps->record.sps_video_parameter_set_id;
    vps_t* vps = select_in(sets.vps, vps_id, first_segment, irap);
    if (vps == nullptr && first_segment) {
        vps = synthesise_vps(sets.vps, sps->record);
    }
    if (vps == nullptr) {
        return {};
    }
    return {vps, sps, pps};
}

bool activate_parameter_sets(parameter_sets& sets, std::uint8_t vps_id, std::uint8_t sps_id, std::uint8_t pps_id,
                             bool irap) {
    if (irap || sets.vps.current() == nullptr) {
        sets.vps.activate(vps_id);
    }
    if (irap || sets.sps.current() == nullptr) {
        activate_sps(sets.sps, sps_id);
    }
    activate_pps(sets.pps, pps_id);
    const auto roll_back = [&] {
        rollback_vps_activation(sets.vps, vps_id);
        rollback_sps_activation(sets.sps, sps_id);
        rollback_pps_activation(sets.pps, pps_id);
    };
    bool prepared = false;
    try {
        if (vps_t* vps = sets.vps.active(vps_id)) {
            vps->state.prepared = 1;
        }
        sps_t* sps = sets.sps.active(sps_id);
        if (sps != nullptr && sps->state.prepared == 0) {
            derive_sps(*sps);
        }
        prepared = sps != nullptr && prepare_pps(sets, pps_id);
    } catch (...) {
        roll_back();
        throw;
    }
    if (!prepared) {
        roll_back();
        return false;
    }
    sets.vps.commit_activation();
    sets.sps.commit_activation();
    sets.pps.commit_activation();
    return true;
}

}  // namespace dec_hevc_core
