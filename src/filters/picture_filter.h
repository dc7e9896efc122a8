// The in-loop filters of one decoding of a picture: the frame description built from the controller's picture,
// its partition maps and CTU parameters, together with the schedule's working state.
//
// The pipeline binds it once per decoding of a picture, after the picture's maps and filter switches are set and
// before its first CTU is decoded; then the CTU decoder calls `filter` after each CTU has passed its overrun check,
// from whichever task decoded the CTU. A CTU whose schedule has run must not be concealed (refilled) afterwards,
// since a neighbour may already be filtering its samples.
#pragma once

#include <span>

#include "filters/filter_schedule.h"
#include "filters/filter_state.h"
#include "filters/filter_state_pool.h"
#include "filters/filter_storage.h"
#include "filters/loop_filter_frame.h"

namespace dec_hevc_core {
class CodingTree;
class picture_c;
class Segments;
class Tiles;
struct ctu_params_s;
}  // namespace dec_hevc_core

namespace quorvane::filters {

// The slice, tile and slice switches of every CTU of `out`, in raster order. A dependent slice segment takes the
// switches of its slice's independent segment.
void ctu_partitions(const dec_hevc_core::Segments& segments, const dec_hevc_core::Tiles* tiles,
                    std::span<ctu_partition> out);

class picture_filter {
  public:
    // `planes` are the picture's Y, Cb and Cr planes (sample (0, 0) and the stride in samples), `tree` its coding
    // tree record; `tiles` may be null for a picture with one tile. The working state comes from the allocator of
    // `owner`, the picture. Throws std::bad_alloc.
    void bind(const plane_ref (&planes)[3], const dec_hevc_core::CodingTree& tree,
              const dec_hevc_core::Segments& segments, const dec_hevc_core::Tiles* tiles,
              const dec_hevc_core::ctu_params_s& params, const memory::Object& owner);

    // The same for a picture as the pipeline has set it up for decoding: planes prepared, maps built and filter
    // flags set. Usage, per decoding of a picture and per CTU:
    //
    //     filter.bind(picture);            // before the first CTU
    //     ...decode CTU `address`...
    //     filter.filter(address);          // once the CTU has passed its overrun check
    void bind(const dec_hevc_core::picture_c& picture);
    // Binds nothing: the schedule then filters nothing (after a bind that failed).
    void unbind() noexcept;

    // From now on each bind takes the working state from `pool`, and release_state gives it back once the bound
    // picture is filtered. Without a pool the filter keeps a state of its own.
    void draw_states_from(filter_state_pool& pool);
    // Unbinds, and gives a state taken from the pool back.
    void release_state() noexcept;

    // Runs the schedule of the CTU at raster address `ctu`.
    void filter(int ctu) const { filter_ctu(frame_, ctu); }
    // The same with `schedule`, the picture's slot of filter_ctu_table, which the caller chose by its format.
    void filter(int ctu, filter_ctu_fn schedule) const { filter_ctu_with(schedule, frame_, ctu); }

    const loop_filter_frame& frame() const { return frame_; }

  private:
    loop_filter_frame frame_;
    filter_state own_state_;
    filter_state* state_ = &own_state_;  // null while a pool's state is given back
    filter_state_pool* pool_ = nullptr;
    filter_storage<ctu_partition> partitions_;
};

}  // namespace quorvane::filters
