// The working states of the filter schedules of pictures decoded at once: a picture's filter takes a state when it
// binds the picture and gives it back once the picture is filtered, so the states kept follow the pictures in
// flight rather than the entries of the picture pool, and a state keeps its arrays from picture to picture.
//
// Owned by a multi-picture pipeline, which outlives every filter that draws on it. take and give_back may run on
// any thread.
#pragma once

#include <deque>
#include <mutex>

#include "filters/filter_state.h"
#include "runtime/memory.h"

namespace quorvane::filters {

class filter_state_pool {
  public:
    // The states, and later their arrays, come from the allocator of `owner`.
    explicit filter_state_pool(const memory::Object& owner) : slots_(memory::Allocator<slot>(owner)) {}
    filter_state_pool(const filter_state_pool&) = delete;
    filter_state_pool& operator=(const filter_state_pool&) = delete;

    // A state that no picture uses: one given back before, else a new one. Throws std::bad_alloc.
    filter_state& take();
    void give_back(filter_state& state) noexcept;
    // States made so far.
    std::size_t size() const;

  private:
    struct slot {
        filter_state state;
        bool in_use = false;
    };

    mutable std::mutex lock_;
    // A deque keeps every state in place as it grows; the pictures in flight are few, so a scan finds a free one.
    std::deque<slot, memory::Allocator<slot>> slots_;
};

}  // namespace quorvane::filters
