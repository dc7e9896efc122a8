/*
 * Hands out filter states under one lock, reusing the first free slot, so size() equals the peak
 * number in use at once.
 */
#include "filters/filter_state_pool.h"

namespace quorvane::filters {

filter_state& filter_state_pool::take() {
    std::lock_guard hold(lock_);
    for (slot& s : slots_) {
        if (!s.in_use) {
            s.in_use = true;
            return s.state;
        }
    }
    slot& added = slots_.emplace_back();
    added.in_use = true;
    return added.state;
}

void filter_state_pool::give_back(filter_state& state) noexcept {
    std::lock_guard hold(lock_);
    for (slot& s : slots_) {
        // Slots are matched by address; a state from elsewhere matches none and changes nothing.
        if (&s.state == &state) {
            s.in_use = false;
            return;
        }
    }
}

std::size_t filter_state_pool::size() const {
    std::lock_guard hold(lock_);
    return slots_.size();
}

}  // namespace quorvane::filters
