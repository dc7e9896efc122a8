// The versioned stores of VPS, SPS and PPS entries.
//
// A newly parsed set never overwrites one that pictures in flight use: it takes a free entry and waits as the
// *pending* set of its id, and becomes the *active* set only when the first slice segment of a picture refers to
// it. An entry lives while anything references it (its pending or active slot, or a picture decoded with it), so
// a picture keeps the exact SPS and PPS it started with after the stream has replaced them.
//
// Entries are made on demand, up to Ids + 254 per store, and reused once free (reference count 0). Selection,
// activation, rollback and reset run on the thread that feeds the decoder; only reference counts are touched
// elsewhere, atomically.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/parameter_sets.h"

namespace dec_hevc_core {

template <class Entry, int Ids>
class parameter_set_history_c {
  public:
    using entry_type = Entry;
    static constexpr int id_count = Ids;
    static constexpr int capacity = Ids + 254;

    explicit parameter_set_history_c(const quorvane::memory::Object& owner) : owner_(owner) {}

    // The first free entry in index order, made when needed; null when every entry is referenced. Throws
    // std::bad_alloc when a new entry cannot be made.
    Entry* find_free_entry() {
        for (auto& slot : entries_) {
            if (!slot) {
                slot.reset(new (owner_) Entry(owner_));
                return slot.get();
            }
            if (slot->state.reference_count.load(std::memory_order_acquire) == 0) {
                return slot.get();
            }
        }
        return nullptr;
    }

    // Makes `entry` the pending set of `id`, replacing (and dropping) any earlier one.
    void store(std::uint8_t id, Entry* entry) {
        if (pending_[id] != nullptr) {
            release_reference(pending_[id]);
        }
        pending_[id] = entry;
        add_reference(entry);
        last_stored_ = entry;
        last_stored_id_ = id;
    }

    // Makes the pending set of `id` active (or, with none pending, the active set current).
    void activate(std::uint8_t id) {
        if (Entry* incoming = pending_[id]) {
            if (active_[id] != nullptr) {
                release_reference(active_[id]);
            }
            rollback_entry_ = active_[id];
            active_[id] = incoming;
            pending_[id] = nullptr;
            incoming->state.version = sequence_counter_++;
            incoming->state.prepared = 0;
            incoming->state.reference_count.store(1, std::memory_order_release);
            previous_current_ = current_;
            current_ = incoming;
        } else if (active_[id] != nullptr) {
            previous_current_ = current_;
            current_ = active_[id];
        }
    }

    // Undoes the latest activation of `id`.
    void rollback(std::uint8_t id) {
        if (previous_current_ != nullptr) {
            current_ = previous_current_;
            previous_current_ = nullptr;
        }
        if (rollback_entry_ != nullptr) {
            Entry* undone = active_[id];
            undone->state.reference_count.store(1, std::memory_order_release);
            undone->state.prepared = 0;
            add_reference(rollback_entry_);
            if (pending_[id] != nullptr) {
                release_reference(pending_[id]);
            }
            pending_[id] = undone;
            active_[id] = rollback_entry_;
            rollback_entry_ = nullptr;
        }
    }

    // Forgets what the latest activation would need for a rollback (the header that activated succeeded).
    void commit_activation() {
        rollback_entry_ = nullptr;
        previous_current_ = nullptr;
    }

    // Drops the set just stored for `id` (the dispatcher refused it) and falls back to the active one.
    void withdraw(std::uint8_t id) {
        if (pending_[id] != nullptr) {
            release_reference(pending_[id]);
            pending_[id] = nullptr;
        }
        last_stored_ = nullptr;
        activate(id);
    }

    // Empties the store; every entry becomes free whatever still pointed at it. Pictures are released first.
    void reset() {
        pending_.fill(nullptr);
        active_.fill(nullptr);
        last_stored_ = nullptr;
        rollback_entry_ = nullptr;
        current_ = nullptr;
        previous_current_ = nullptr;
        sequence_counter_ = 0;
        for (auto& slot : entries_) {
            if (slot) {
                slot->state.reference_count.store(0, std::memory_order_release);
            }
        }
    }

    Entry* pending(std::uint8_t id) const { return pending_[id]; }
    Entry* active(std::uint8_t id) const { return active_[id]; }
    Entry* current() const { return current_; }
    Entry* last_stored() const { return last_stored_; }
    std::uint8_t last_stored_id() const { return last_stored_id_; }

    // Every entry made so far, in index order (null slots are not yet made).
    const std::array<quorvane::memory::Owned<Entry>, capacity>& entries() const { return entries_; }

  private:
    quorvane::memory::Object owner_;  // the module entries are made from
    std::uint32_t sequence_counter_ = 0;
    std::array<Entry*, Ids> pending_{};
    std::array<Entry*, Ids> active_{};
    std::array<quorvane::memory::Owned<Entry>, capacity> entries_{};
    Entry* last_stored_ = nullptr;
    Entry* rollback_entry_ = nullptr;
    Entry* current_ = nullptr;
    Entry* previous_current_ = nullptr;
    std::uint8_t last_stored_id_ = 0;
};

using vps_history_t = parameter_set_history_c<vps_t, 16>;
using sps_history_t = parameter_set_history_c<sps_t, 16>;

struct pps_history_t : parameter_set_history_c<pps_t, 64> {
    using parameter_set_history_c::parameter_set_history_c;
};

// The store operations under the names the decoder uses for each kind of set.
inline void activate_sps(sps_history_t& store, std::uint8_t id) {
    store.activate(id);
}
inline void activate_pps(pps_history_t& store, std::uint8_t id) {
    store.activate(id);
}
inline void rollback_vps_activation(vps_history_t& store, std::uint8_t id) {
    store.rollback(id);
}
inline void rollback_sps_activation(sps_history_t& store, std::uint8_t id) {
    store.rollback(id);
}
inline void rollback_pps_activation(pps_history_t& store, std::uint8_t id) {
    store.rollback(id);
}
inline void reset_vps_table(vps_history_t& store) {
    store.reset();
}
inline void reset_sps_table(sps_history_t& store) {
    store.reset();
}
inline void release_pps_entries(pps_history_t& store) {
    store.reset();
}
// release_pps_entries, then the tile maps of every entry are emptied.
void reset_pps_table(pps_history_t& store);

// The three stores of one decoder, owned by its controller.
struct parameter_sets {
    explicit parameter_sets(const quorvane::memory::Object& owner) : vps(owner), sps(owner), pps(owner) {}
    // Entries from the process heap; a decoder passes itself so that they come from its module.

    vps_history_t vps;
    sps_history_t sps;
    pps_history_t pps;
    // The last independent slice segment was refused: its dependent segments cannot be decoded either.
    bool slice_lost = false;

    void reset() {
        reset_vps_table(vps);
        reset_sps_table(sps);
        reset_pps_table(pps);
        slice_lost = false;
    }
};

}  // namespace dec_hevc_core
