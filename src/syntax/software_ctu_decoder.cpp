// The CTU decoder of pictures decoded in software: binds the slice decoder to the pipeline's pictures, slice
// segments and substreams, and installs itself as the pipelines' CTU decoder factory.
#include <algorithm>

#include "core/ctu_decoder.h"
#include "core/error_frame.h"
#include "core/format_dispatch.h"
#include "core/partition_maps.h"
#include "core/picture.h"
#include "filters/picture_filter.h"
#include "filters/point_sharing.h"
#include "syntax/entropy.h"
#include "syntax/slice_params_builder.h"

namespace dec_hevc_core {
namespace {

// Parks until the chosen word of every CTU of the window is released, the last CTU in decoding order first: by
// the time it is, the others mostly are too. Every CTU is looked at, whatever the order the reference's tasks
// take: a failed substream releases its CTUs early, while its neighbours may still be decoding.
void await_ctus(const picture_c& picture, const quorvane::filters::ctu_window& window,
                quorvane::thread::FiberDependency CtuProgress::*word) {
    const uint32_t width = picture.width_in_ctbs();
    for (int row = window.row_last; row >= window.row_first; --row) {
        for (int column = window.column_last; column >= window.column_first; --column) {
            quorvane::thread::FiberDependency& ctu = picture.progress(row * width + column)->*word;
            if (!ctu.isReleased()) {
                ctu.wait();
            }
        }
    }
}

// A reference that a multi-picture pipeline is still decoding: motion waits for the CTUs that hold the area to
// be reconstructed, samples for every CTU whose in-loop filters may change one of them to be filtered.
void await_final(const void* context, reference_part part, int x0, int y0, int x1, int y1) {
    const auto& picture = *static_cast<const picture_c*>(context);
    const PictureFormat& format = picture.format();
    const int x_first = std::clamp(x0, 0, format.width - 1), x_last = std::clamp(x1 - 1, 0, format.width - 1);
    const int y_first = std::clamp(y0, 0, format.height - 1), y_last = std::clamp(y1 - 1, 0, format.height - 1);
    const int log2 = format.ctb_log2;
    if (part == reference_part::motion) {
        await_ctus(picture, {x_first >> log2, y_first >> log2, x_last >> log2, y_last >> log2},
                   &CtuProgress::reconstructed);
        return;
    }
    const quorvane::filters::ctu_grid grid{log2, static_cast<int>(picture.width_in_ctbs()),
                                           static_cast<int>(picture.height_in_ctbs()),
                                           picture.ctu_params().counted_filter_schedule != 0};
    await_ctus(picture, quorvane::filters::ctus_changing(grid, x_first, y_first, x_last, y_last),
               &CtuProgress::filtered);
}

// Whether the luma area [left, right) x [top, bottom) touches an 8x8 block that the picture's damage masks mark.
bool picture_area_damaged(const void* context, int left, int top, int right, int bottom) {
    const auto& picture = *static_cast<const picture_c*>(context);
    const PictureFormat& format = picture.format();
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, static_cast<int>(format.width));
    bottom = std::min(bottom, static_cast<int>(format.height));
    if (left >= right || top >= bottom || picture.coding_tree() == nullptr) {
        return false;
    }
    const int log2 = static_cast<int>(format.ctb_log2);
    const int width_in_ctbs = picture.coding_tree()->width_in_ctbs;
    const int last_row = (bottom - 1) >> log2;
    const int last_column = (right - 1) >> log2;
    for (int row = top >> log2; row <= last_row; ++row) {
        // The 8x8 block rows and columns of the area inside this CTU, as bytes and bits of its mask.
        const int y0 = std::max(top, row << log2) - (row << log2);
        const int y1 = std::min(bottom, (row + 1) << log2) - (row << log2);
        const uint64_t rows = (~uint64_t{0} >> (64 - 8 * (((y1 + 7) >> 3) - (y0 >> 3)))) << (8 * (y0 >> 3));
        for (int column = left >> log2; column <= last_column; ++column) {
            const int x0 = std::max(left, column << log2) - (column << log2);
            const int x1 = std::min(right, (column + 1) << log2) - (column << log2);
            const uint64_t bits = (uint64_t{0xFF} >> (8 - (((x1 + 7) >> 3) - (x0 >> 3)))) << (x0 >> 3);
            const uint64_t columns = bits * 0x0101010101010101u;
            const uint32_t address = static_cast<uint32_t>(row * width_in_ctbs + column);
            if ((picture.progress(address)->damage.load(std::memory_order_acquire) & rows & columns) != 0) {
                return true;
            }
        }
    }
    return false;
}

picture_view view_of(picture_c& picture) {
    picture_view view;
    // A reference that a multi-picture pipeline is still decoding is read only where it is final.
    if (picture.readers_wait.load(std::memory_order_acquire)) {
        view.await_final = await_final;
        view.await_context = &picture;
    }
    for (uint32_t c = 0; c < 3; ++c) {
        view.planes[c] = picture.plane(c);
        view.stride[c] = c == 0 ? picture.luma().stride : picture.chroma().stride;
    }
    if (CodingTree* grid = picture.coding_tree()) {
        view.motion = reinterpret_cast<motion_entry*>(grid->motion);
        view.unit_words = grid->unit_words;
        view.width_in_ctbs = grid->width_in_ctbs;
    }
    view.id = picture.id();
    for (uint32_t i = 0; i < 2; ++i) {
        view.band_flags[i] = picture.row_map(i);
        view.group_flags[i] = picture.column_map(i);
    }
    view.border_w = picture.luma().margin_x;
    view.border_h = picture.luma().margin_y;
    view.chroma_border_w = picture.chroma().margin_x;
    view.chroma_border_h = picture.chroma().margin_y;
    view.border_lock = &picture.border_lock();
    view.flag_word = &picture.flag_word();
    view.area_damaged = picture_area_damaged;
    view.damage_source = &picture;
    // Deblocking moves up to 4 samples across an edge. SAO moves one, but next to a concealed area a whole
    // 16x16 unit may differ; the reach must not hang on whether a concealment has happened yet (a reader that
    // looks earlier would see a smaller one), so it is the larger whenever SAO runs.
    const uint8_t filters = picture.filter_word & picture.filter_mask;
    const bool sao = (filters & (FILTER_SAO_LUMA | FILTER_SAO_CHROMA)) != 0;
    view.damage_reach = static_cast<uint8_t>(((filters & FILTER_DEBLOCKING) != 0 ? 4 : 0) + (sao ? 16 : 0));
    return view;
}

void mark_picture_block_damaged(void* context, uint32_t address, uint32_t x8, uint32_t y8, uint32_t w8, uint32_t h8) {
    static_cast<picture_c*>(context)->mark_damaged(address, x8, static_cast<int32_t>(y8), w8, h8);
}

// Object comes first, so that its destructor runs last and the storage goes back to the module it came from.
// The syntax side is the Entropy base; the pipelines see only the ICtuDecoder operations. The CTU decode
// operations, one per sample storage, are the instances of coding_tree_unit in ctu_decode_table.
class CtuDecoder;
using CtuDecodeTable = hevc::decoder::model::dispatch::Manager<CtuDecoder, bool(CodingTreeUnit&)>;

class CtuDecoder final : public quorvane::memory::Object, public ICtuDecoder, private Entropy, public CtuDecodeTable {
  public:
    CtuDecoder(const quorvane::memory::Object& owner, const picture_c& picture)
        : Object(owner), CtuDecodeTable(ctu_decode_table, format_variant_index(picture.format())) {}

    static const Table ctu_decode_table;

    void bind_picture(picture_c& picture, const quorvane::filters::picture_filter* shared) override {
        select(format_variant_index(picture.format()));
        picture_ = &picture;
        target_ = view_of(picture);
        target_.mark_damaged = mark_picture_block_damaged;
        target_.damage_context = &picture;
        Entropy::bind_picture(target_);
        bound_ = nullptr;  // segment objects are reused from picture to picture
        filtering_ = picture.ctu_params().in_loop_filtering != 0 && picture.coding_tree() != nullptr &&
                     picture.segments() != nullptr;
        active_filter_ = shared != nullptr ? shared : &filter_;
        Entropy::bind_filter_frame(filtering_ ? &active_filter_->frame() : nullptr);
        if (filtering_ && shared == nullptr) {
            quorvane::filters::plane_ref planes[3];
            for (uint32_t c = 0; c < 3; ++c) {
                planes[c] = {target_.planes[c], static_cast<std::ptrdiff_t>(target_.stride[c])};
            }
            filter_.bind(planes, *picture.coding_tree(), *picture.segments(), picture.tiles(), picture.ctu_params(),
                         picture);
        }
    }

    bool start_substream(const Segment& segment, uint32_t entry) override {
        const hevc_slice_hdr_s& header = segment.header;
        if (entry > header.num_entry_point_offsets) {
            return false;
        }
        const uint64_t start = uint64_t{segment.data_start} + header.entry_point[entry];
        if (start >= segment.data_end) {
            return false;
        }
        bind_segment(segment);
        Entropy::start_substream(segment.nal_bytes(), static_cast<uint32_t>(start), segment.data_end);
        continue_slice(params_);
        return true;
    }

    void restart_engine() override { Entropy::restart_engine(); }

    void begin_slice_segment(const Segment& segment, uint32_t) override {
        bind_segment(segment);
        Entropy::begin_slice_segment(params_);
    }

    void reset_qp_predictor() override { Entropy::reset_qp_predictor(); }

    CtuOutcome decode(CodingTreeUnit& ctu) override {
        return dispatch(ctu) ? CtuOutcome::end_of_segment : CtuOutcome::more;
    }

    // The CTU decode operation of a picture of `Format`: the CTU's syntax and reconstruction, its overrun check,
    // its in-loop filter schedule and the release of its progress words. Returns end_of_slice_segment_flag.
    template <class Format>
    bool coding_tree_unit(CodingTreeUnit& ctu) {
        // A decoder reset abandons the picture: its remaining CTUs are not decoded.
        if (picture_->has(PICTURE_ABORTED)) {
            error_frame_raise();
        }
        // A CTU cut by the picture's edge filters each coding unit as soon as it is reconstructed.
        const auto address = static_cast<int>(ctu.position.address);
        const bool each_coding_unit =
            filtering_ && quorvane::filters::filters_each_coding_unit(active_filter_->frame(), address);
        Entropy::filter_each_coding_unit(each_coding_unit ? quorvane::filters::filter_coding_unit_table[Format::variant]
                                                          : nullptr);
        const bool end_of_segment = decode_ctu<Format>(ctu);
        if (!end_of_segment && last_of_segment(ctu.position.address)) {
            // The segment's data ran past its last CTU, which is whole but decoded from suspect data. The walk
            // fails after it; the mark comes before the release, so every reader that waited for the CTU sees it.
            picture_->mark_ctu_damaged(ctu.position.address);
        }
        picture_->release_reconstructed(ctu.position.address);
        if (filtering_ && !each_coding_unit) {
            active_filter_->filter(address, quorvane::filters::filter_ctu_table[Format::variant]);
        }
        picture_->release_filtered(ctu.position.address);
        return end_of_segment;
    }

    bool end_of_subset() override { return Entropy::end_of_subset(); }

    cabac_contexts& contexts() override { return Entropy::contexts(); }

  private:
    // Whether the CTU at raster address rs is the last of its slice segment in tile scan.
    bool last_of_segment(uint32_t rs) const {
        const Segments* segments = picture_->segments();
        const Tiles* tiles = picture_->tiles();
        const uint32_t size = picture_->size_in_ctbs();
        const uint32_t next = (tiles != nullptr ? tiles->rs_to_ts(rs) : rs) + 1;
        if (next >= size || segments == nullptr || segments->part_of_ctb.size() <= size) {
            return next >= size;
        }
        const uint32_t next_rs = tiles != nullptr ? tiles->ts_to_rs(next) : next;
        return segments->part_of_ctb[next_rs] != segments->part_of_ctb[rs];
    }

    // The slice parameters and reference views of the segment; a dependent segment's header copy carries the
    // fields of its independent segment.
    void bind_segment(const Segment& segment) {
        if (bound_ == &segment) {
            return;
        }
        bound_ = &segment;
        fill_slice_params(params_, *picture_->sps(), *picture_->pps(), segment.header,
                          picture_->ctu_params().deblocking != 0);
        params_.speed_level = static_cast<uint8_t>(picture_->speed_level);
        params_.no_backward_prediction = true;
        for (int list = 0; list < 2; ++list) {
            for (int i = 0; i < 16; ++i) {
                const reference_entry_s& from = segment.ref_list[list][i];
                reference_entry& to = params_.ref_list[list][i];
                to = {};
                if (i >= params_.num_ref_idx_active[list]) {
                    continue;
                }
                to.poc = from.pic_order_cnt;
                to.long_term = from.long_term != 0;
                // A picture decoded on a graphics adapter before a fall back has no sample planes or motion
                // field here: it counts as missing.
                to.dropped = from.dropped != 0 || (from.picture != nullptr && from.picture->has(PICTURE_HARDWARE));
                if (from.picture != nullptr && !to.dropped) {
                    references_[list * 16 + i] = view_of(*from.picture);
                    to.picture = &references_[list * 16 + i];
                    // An entry that names no picture has no place in output order.
                    if (to.poc > params_.poc) {
                        params_.no_backward_prediction = false;
                    }
                }
            }
        }
    }

    slice_params params_;
    picture_c* picture_ = nullptr;
    picture_view target_;
    const Segment* bound_ = nullptr;
    std::array<picture_view, 32> references_{};
    bool filtering_ = false;
    quorvane::filters::picture_filter filter_;
    const quorvane::filters::picture_filter* active_filter_ = &filter_;
};

constinit const CtuDecoder::Table CtuDecoder::ctu_decode_table =
    table_of([]<class Format>() { return &CtuDecoder::coding_tree_unit<Format>; });

CtuDecoderPtr make_software_ctu_decoder(picture_c& picture) {
    return CtuDecoderPtr(new (picture) CtuDecoder(picture, picture));
}

const bool installed = [] {
    install_ctu_decoder_factory(make_software_ctu_decoder);
    return true;
}();

}  // namespace
}  // namespace dec_hevc_core
