#include "filters/filter_state.h"

#include <algorithm>

#include "filters/point_sharing.h"

namespace quorvane::filters {

void filter_state::prepare(const loop_filter_frame& frame, const memory::Object& owner) {
    // The 16-sample grid covers the picture rounded up to 16, with one more point column and row at the far end.
    const int columns16 = (frame.width + 15) / 16 + 1;
    const int rows16 = (frame.height + 15) / 16 + 1;
    point_columns_ = 2 * columns16;
    grid_columns_ = columns16;
    points_.assign(owner, static_cast<std::size_t>(point_columns_) * 2 * rows16, counter_start);
    const std::size_t grid = static_cast<std::size_t>(columns16) * rows16;
    sides_right_.assign(owner, grid, counter_start);
    sides_down_.assign(owner, grid, counter_start);
    units_.assign(owner, grid, counter_start);
    if (frame.sao()) {
        const bool has_chroma = frame.format != chroma_format::monochrome;
        ring_layout_.chroma_shift_x =
            frame.format == chroma_format::yuv420 || frame.format == chroma_format::yuv422 ? 1 : 0;
        ring_layout_.chroma_shift_y = frame.format == chroma_format::yuv420 ? 1 : 0;
        ring_layout_.luma_bytes = frame.luma_depth > 8 ? 2 : 1;
        ring_layout_.chroma_bytes = !has_chroma ? 0 : frame.chroma_depth > 8 ? 2 : 1;
        ring_set_words_ = ring_layout_.set_bytes() / 2;
        // A unit's ring is saved and read by the stages at its four corners, which lie in its own row of stages and
        // the next. In raster order those run while the CTU row of the first or of the second is filtered, so the
        // rows of units that are live at once are the last row of the CTU row above and the rows of the CTU row
        // being filtered: the sets of raster_ring_ctu_rows CTU rows let the rows take turns, and keep the sets in the
        // cache between the stages of a unit rather than a whole picture's worth apart. A wavefront picture filters
        // its CTU rows at once, each on its own task: a row's stages then reuse the sets of the row two up while the
        // row between may still read that row's last units, which is safe only while the rows keep at least
        // least_wavefront_row_lead CTUs apart (loop_filter_frame.h).
        std::size_t ring_rows = static_cast<std::size_t>(rows16);
        ring_row_mask_ = -1;
        if (frame.raster_order) {
            const std::size_t live_rows = std::size_t{raster_ring_ctu_rows} << (frame.ctb_log2 - 4);
            if (live_rows < ring_rows) {
                ring_rows = live_rows;
                ring_row_mask_ = static_cast<int>(ring_rows) - 1;
            }
        }
        rings_.resize(owner, ring_rows * static_cast<std::size_t>(columns16) * ring_set_words_);
        // Emptied for every picture: an entry names its CTU, not the picture.
        ctb_columns_ = frame.width_ctbs;
        ctu_sao_.assign(owner, std::size_t{raster_ring_ctu_rows} * static_cast<std::size_t>(ctb_columns_),
                        ctu_sao_entry{});
    }
}

}  // namespace quorvane::filters
