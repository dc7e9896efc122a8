// The working state of one picture's filter schedule: the countdown bytes of shared points, SAO side hand-overs
// and SAO units, and the SAO ring store.
//
// Owned by the picture; `prepare` runs before the picture's first CTU is decoded, on the thread that sets the
// picture up. While the picture is decoded every counter byte is touched only through `count_down`, an
// acquire-release atomic subtraction, and each ring slot is written by exactly one stage and read by the stage
// that applies SAO to its unit after that unit's countdown (or, for an uncounted unit, later on the same task).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "filters/filter_storage.h"
#include "filters/loop_filter_frame.h"
#include "filters/sao_params.h"

namespace quorvane::filters {

// The sides of a 16x16 SAO unit; a subsampled chroma plane's side is halved.
struct sao_ring {
    static constexpr int max_side = 16;  // luma samples
};

// The samples around one SAO unit in one plane, saved while they were deblocked but not yet changed by the SAO of
// their own units, in the plane's sample type: the row above and the row below (W + 2 samples each for a unit W
// samples wide in the plane, index 0 is column -1), the column left and the column right (H samples each). A
// unit's own samples change only through its own SAO, so the unit together with its ring is all that its edge
// offsets read. A sample that no stage saved keeps an earlier value (zero at first); the ring kernel may read it
// for a piece that it then clears.
template <class Sample>
struct sao_plane_ring {
    Sample* above;
    Sample* below;
    Sample* left;
    Sample* right;
};

// Bytes of one plane's ring for a unit whose side in the plane is max_side shifted right by `shift_x` and
// `shift_y`, with samples of `sample_bytes`; always even, so that every ring of a set is aligned for 16-bit
// samples.
constexpr int sao_ring_bytes(int shift_x, int shift_y, int sample_bytes) {
    return (2 * ((sao_ring::max_side >> shift_x) + 2) + 2 * (sao_ring::max_side >> shift_y)) * sample_bytes;
}

// The shape of a picture's ring sets: the luma ring, then, with chroma, the rings of Cb and Cr.
struct sao_ring_layout {
    int chroma_shift_x = 0;
    int chroma_shift_y = 0;
    int luma_bytes = 1;    // bytes of a luma sample
    int chroma_bytes = 0;  // of a chroma sample; 0 without chroma

    constexpr int set_bytes() const {
        return sao_ring_bytes(0, 0, luma_bytes) + 2 * sao_ring_bytes(chroma_shift_x, chroma_shift_y, chroma_bytes);
    }
    // Where the ring of `plane` starts in a set.
    constexpr int offset(int plane) const {
        return plane == 0 ? 0
                          : sao_ring_bytes(0, 0, luma_bytes) +
                                (plane - 1) * sao_ring_bytes(chroma_shift_x, chroma_shift_y, chroma_bytes);
    }
};

// The ring of `plane` in the ring set that starts at `set`, or the ring `offset` bytes into it of a plane whose side
// is max_side shifted right by `shift_x` and `shift_y`; Sample is the plane's sample type. The store is kept in
// 16-bit words and an 8-bit ring reached through bytes, so that either sample type reads storage of its own type
// or bytes.
template <class Sample>
sao_plane_ring<Sample> sao_ring_at(std::uint16_t* set, int offset, int shift_x, int shift_y) {
    Sample* above = reinterpret_cast<Sample*>(reinterpret_cast<std::uint8_t*>(set) + offset);
    Sample* left = above + 2 * ((sao_ring::max_side >> shift_x) + 2);
    return {above, above + (sao_ring::max_side >> shift_x) + 2, left, left + (sao_ring::max_side >> shift_y)};
}

template <class Sample>
sao_plane_ring<Sample> sao_ring_in(std::uint16_t* set, const sao_ring_layout& layout, int plane) {
    const int shift_x = plane == 0 ? 0 : layout.chroma_shift_x;
    const int shift_y = plane == 0 ? 0 : layout.chroma_shift_y;
    return sao_ring_at<Sample>(set, layout.offset(plane), shift_x, shift_y);
}

// What the filter passes of a picture decoded by one task keep of a CTU whose whole pass has run, for the passes
// of the CTUs right of and below it: its ctu_ring_parts and sao_ctu_params_of, found once rather than by each of
// the four CTUs that read them. `ctu` is -1 in an entry that holds nothing.
struct ctu_sao_entry {
    int ctu = -1;
    int ring_parts = 0;
    sao_ctu_params params;
};

// CTU rows of ring sets and of per-CTU SAO entries that a raster_order picture keeps, reused down the picture; a
// power of two, and enough only while wavefront rows keep least_wavefront_row_lead CTUs apart (see prepare).
inline constexpr int raster_ring_ctu_rows = 2;

class filter_state {
  public:
    // Sizes the arrays for the frame, from the allocator of `owner`, and sets every counter to 255. Throws
    // std::bad_alloc.
    void prepare(const loop_filter_frame& frame, const memory::Object& owner);

    // Subtracts `amount` and returns the value the byte had before.
    static std::uint8_t count_down(std::uint8_t& counter, int amount) {
        return std::atomic_ref<std::uint8_t>(counter).fetch_sub(static_cast<std::uint8_t>(amount),
                                                                std::memory_order_acq_rel);
    }

    // The counter of the 8-grid point (x, y), luma samples.
    std::uint8_t& point_counter(int x, int y) { return points_[(y >> 3) * point_columns_ + (x >> 3)]; }
    // Hand-over of the 16-sample side from the 16-grid point (x, y) to the right, and the one downwards.
    std::uint8_t& side_right(int x, int y) { return sides_right_[grid16(x, y)]; }
    std::uint8_t& side_down(int x, int y) { return sides_down_[grid16(x, y)]; }
    // Countdown of the SAO unit whose top-left sample is (x, y).
    std::uint8_t& unit_counter(int x, int y) { return units_[grid16(x, y)]; }
    // The ring set (sao_ring_in) of the unit at (x, y), and the shape of every set. In a picture filtered in raster
    // order (loop_filter_frame::raster_order) the sets of a few unit rows are reused down the picture (see prepare).
    std::uint16_t* rings(int x, int y) {
        const int set = ((y >> 4) & ring_row_mask_) * grid_columns_ + (x >> 4);
        return &rings_[static_cast<std::size_t>(set) * ring_set_words_];
    }
    const sao_ring_layout& ring_layout() const { return ring_layout_; }
    // Words from a unit's ring set to that of the unit right of it.
    std::ptrdiff_t ring_column_step() const { return ring_set_words_; }
    // The entry of the CTU at (column, row) of the CTB grid; it holds that CTU, or one two rows up, or nothing.
    ctu_sao_entry& ctu_sao(int column, int row) {
        return ctu_sao_[static_cast<std::size_t>(row & (raster_ring_ctu_rows - 1)) * ctb_columns_ + column];
    }

  private:
    int grid16(int x, int y) const { return (y >> 4) * grid_columns_ + (x >> 4); }

    int point_columns_ = 0;
    int grid_columns_ = 0;
    sao_ring_layout ring_layout_;
    int ring_set_words_ = 0;
    int ring_row_mask_ = -1;  // of the unit row, for the row of its ring set
    filter_storage<std::uint8_t> points_;
    filter_storage<std::uint8_t> sides_right_;
    filter_storage<std::uint8_t> sides_down_;
    filter_storage<std::uint8_t> units_;
    filter_storage<std::uint16_t> rings_;
    int ctb_columns_ = 0;
    filter_storage<ctu_sao_entry> ctu_sao_;  // two CTB rows
};

}  // namespace quorvane::filters
