#include "pipeline/cmtp.h"

#include <algorithm>
#include <thread>

#include "core/decoder.h"
#include "core/error_frame.h"
#include "core/partition_maps.h"
#include "core/picture.h"
#include "pipeline/concealment.h"
#include "pipeline/ctu_walk.h"

namespace hevc::decoder::pipeline {

using dec_hevc_core::CtuOutcome;
using dec_hevc_core::picture_c;
using dec_hevc_core::Segment;
using quorvane::thread::FiberDependency;
using quorvane::thread::FiberTask;
using quorvane::thread::FiberTaskFP;

// What the pipeline and the neighbouring rows see of a decoding task: its substream of the current picture (a CTU
// row, a tile or a slice) and how it ends.
// Object comes first, so that its destructor runs last and the storage goes back to the picture's module.
class cmtp::Task : public quorvane::memory::Object, public FiberTaskFP {
  public:
    Task(cmtp& owner, uint32_t index, picture_c& picture)
        : Object(picture), FiberTaskFP(*owner.pool_, owner.workers_->fibers()), owner_(owner), index_(index) {}

    // Released once this row has saved its contexts (or has ended); the next row starts behind it.
    FiberDependency& ready() { return ready_; }

    // Only while the task is complete: binds its context to the picture and sets its CTU range (tile scan, end
    // exclusive).
    virtual void prepare(picture_c& picture, Substreams kind) = 0;
    // The task starts before every other task of the picture: before it decodes, it zeroes what is left of a new
    // picture block (picture_c::clear_new_block) and binds the pipeline's filter to the picture.
    void set_sets_up_picture(bool sets_up) { sets_up_picture_ = sets_up; }

    // A task that found no stack, or could not be started, decoded nothing: its substream is damaged, and rows
    // below must not wait for it. Runs without a fiber, so it must not wait.
    virtual void abandon() = 0;

  protected:
    void set_range(picture_c& picture, Substreams kind) {
        picture_ = &picture;
        kind_ = kind;
        failed_ = false;
        handoff_.store(index_ == 0 ? above_ended : 0, std::memory_order_relaxed);
        ready_.open();
        const uint32_t size = picture.size_in_ctbs();
        if (kind == Substreams::rows) {
            first_ = index_ * picture.width_in_ctbs();
            end_ = first_ + picture.width_in_ctbs();
        } else if (kind == Substreams::tiles) {
            const dec_hevc_core::Tiles& tiles = *picture.tiles();
            first_ = tiles.rs_to_ts(tiles.part_starts[index_]);
            end_ = tiles.rs_to_ts(std::min(tiles.part_ends[index_], size));
        } else {
            const dec_hevc_core::Segments& segments = *picture.segments();
            first_ = segments.segment(segments.first_segment_of_slice[index_]).header.slice_segment_address;
            const uint32_t next = segments.first_segment_of_slice[index_ + 1];
            end_ = next < segments.segment_count() ? segments.segment(next).header.slice_segment_address : size;
        }
    }

    // The task may park inside its frame (the row above, a reference still decoding) and continue on another
    // worker, whose current frame is another task's or none.
    void onResume() override { dec_hevc_core::error_frame_resume(frame_); }

    void onStackUnavailable() override { abandon(); }

    // The put-data thread leaves this to the first task, so that the pages of a growing pool and of a new inner
    // pipeline's filter state are touched on a worker. Without its state the filter cannot run: the picture is
    // then decoded unfiltered and reported damaged.
    void set_up_picture() {
        if (!sets_up_picture_) {
            return;
        }
        picture_->clear_new_block();
        try {
            owner_.filter_.bind(*picture_);
        } catch (const std::bad_alloc&) {
            owner_.filter_.unbind();
            mark_picture_failed(*picture_);
        }
    }

    // Anything thrown ends the substream like a decoding error: the row below must still be let go.
    template <class Walk>
    bool run_in_frame(Walk walk) {
        ctu_ = first_;
        bool decoded = false;
        try {
            return dec_hevc_core::run_in_error_frame(frame_, [&] { decoded = walk(); }) && decoded;
        } catch (...) {
            return false;
        }
    }

    // How a failed row hands its CTUs to the row below. The row below reads the line entries above it as soon as
    // this row lets its CTUs go; for the CTUs this row did not decode, the row above is still writing them. So
    // the failed CTUs are let go only once the row above has ended, by whichever of the two rows comes last.
    enum Handoff : uint8_t { above_ended = 1, waiting_for_above = 2 };

    // Each failing task reports the picture as it fails; the flags are set before the task ends, so the last
    // task finishes a picture that already carries them. CTUs before c are whole and may already be read by
    // other tasks: only those from c on are concealed. When every CTU is whole (a segment whose last CTU did
    // not end it), the CTU decoder has marked that CTU before releasing it; marking it now would race with the
    // tasks and pictures that read it.
    void fail_from(uint32_t c, FillPlanes& fill) {
        failed_ = true;
        mark_picture_failed(*picture_);
        conceal_ctus(*picture_, c, end_, fill);
        failed_from_ = std::min(c, end_);
    }

    void end_substream() {
        ready_.release();
        if (kind_ == Substreams::rows) {
            end_row();
        }
        owner_.task_ended();
    }

    void end_row() {
        if (failed_ && (handoff_.fetch_or(waiting_for_above, std::memory_order_acq_rel) & above_ended) == 0) {
            return;  // the row above lets this row's CTUs go when it ends
        }
        for (Task* row = this;;) {
            row->let_failed_ctus_go();
            if (row->index_ + 1 >= owner_.task_count_) {
                return;
            }
            Task& below = *owner_.tasks_[row->index_ + 1];
            if ((below.handoff_.fetch_or(above_ended, std::memory_order_acq_rel) & waiting_for_above) == 0) {
                return;
            }
            row = &below;
        }
    }

    void let_failed_ctus_go() {
        if (failed_) {
            for (uint32_t i = failed_from_; i < end_; ++i) {
                owner_.filtered_[i].release();
            }
        }
    }

    cmtp& owner_;
    const uint32_t index_;
    FiberDependency ready_{FiberDependency::released};
    picture_c* picture_ = nullptr;
    Substreams kind_ = Substreams::rows;
    uint32_t first_ = 0;
    uint32_t end_ = 0;
    bool failed_ = false;
    bool sets_up_picture_ = false;
    dec_hevc_core::error_frame_s frame_;
    uint32_t ctu_ = 0;  // the CTU being decoded (tile scan), read after a raise
    uint32_t failed_from_ = 0;
    std::atomic<uint8_t> handoff_{0};
};

// The decoding context of the pipeline's mode word on a fiber: wavefront rows (mode words with the WPP bit) share
// the pipeline's line arrays, whose use the wave keeps in order; tiles and slices own theirs.
template <uint32_t Mode>
class cmtp::DecodingTask final : public cmtp::Task, private core<Mode> {
  public:
    using Context = core<Mode>;

    DecodingTask(cmtp& owner, uint32_t index, picture_c& picture)
        : Task(owner, index, picture),
          Context(static_cast<const quorvane::memory::Object&>(*this), picture, owner.decoders_ == nullptr) {
        if (owner.decoders_ == nullptr && !this->has_decoder()) {
            throw std::bad_alloc();
        }
        if constexpr (Context::wavefront) {
            this->use(*owner.geometry_);
        }
    }

    void prepare(picture_c& picture, Substreams kind) override {
        Context::bind_picture(picture, &owner_.filter_);
        set_range(picture, kind);
    }

    void abandon() override {
        set_up_picture();
        fail_from(first_, *this);
        end_substream();
    }

  protected:
    void run() override {
        set_up_picture();
        if (!borrow_decoder()) {
            fail_from(first_, *this);
        } else if (!run_in_frame([this] { return decode_substream(ctu_); })) {
            fail_from(ctu_, *this);
        }
        if (owner_.decoders_ != nullptr) {
            owner_.decoders_->give_back(this->take_back_decoder());
        }
        end_substream();
    }

  private:
    // A task that borrows its CTU decoder takes one for its substream; without one the substream is damaged.
    bool borrow_decoder() {
        if (owner_.decoders_ == nullptr) {
            return true;
        }
        try {
            dec_hevc_core::CtuDecoderPtr decoder = owner_.decoders_->take(*picture_);
            if (decoder == nullptr) {
                return false;
            }
            this->lend_decoder(std::move(decoder), *picture_, &owner_.filter_);
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    // The task bodies: the CTU loop of a wavefront row, or of a tile or slice. Each decodes the substream's CTUs
    // from c (tile scan); false at the first inconsistency, with c at the CTU that failed.
    bool decode_substream(uint32_t& c) {
        if constexpr (Context::wavefront) {
            return decode_row(c);
        } else {
            return kind_ == Substreams::tiles ? decode_tile(c) : decode_slice(c);
        }
    }
    bool decode_row(uint32_t& c);
    bool decode_tile(uint32_t& c);
    bool decode_slice(uint32_t& c);
    // Parks the row until the CTU above and two to the right (filters::wavefront_row_lead) has been filtered: then
    // every neighbour this CTU reads above is final, and the in-loop filters of the row above are ahead of those of
    // this row, as the ring sets and SAO entries of two CTU rows need (filters::least_wavefront_row_lead).
    void wait_for_row_above(uint32_t c) const;

    dec_hevc_core::CtuOutcome decode_ctu(uint32_t address) {
        dec_hevc_core::CodingTreeUnit ctu;
        build_coding_tree_unit(ctu, *picture_, *owner_.geometry_, this->lines(), address);
        return this->decoder().decode(ctu);
    }
};

namespace {

// The last segment that starts at or before tile-scan position c, or the segment count when none does.
uint32_t segment_containing(const dec_hevc_core::Segments& segments, const dec_hevc_core::Tiles* tiles, uint32_t c) {
    uint32_t k = segments.segment_count();
    for (uint32_t i = 0; i < segments.segment_count(); ++i) {
        const uint32_t address = segments.segment(i).header.slice_segment_address;
        if ((tiles != nullptr ? tiles->rs_to_ts(address) : address) > c) {
            break;
        }
        k = i;
    }
    return k;
}

}  // namespace

template <uint32_t Mode>
void cmtp::DecodingTask<Mode>::wait_for_row_above(uint32_t c) const {
    const uint32_t width = picture_->width_in_ctbs();
    constexpr uint32_t lead = quorvane::filters::wavefront_row_lead;
    if (index_ != 0 && c % width + lead < width) {
        FiberTask::waitOn(owner_.filtered_[c - width + lead]);
    }
}

template <uint32_t Mode>
bool cmtp::DecodingTask<Mode>::decode_row(uint32_t& c) {
    const dec_hevc_core::Segments& segments = *picture_->segments();
    const uint32_t width = picture_->width_in_ctbs();
    const uint32_t size = picture_->size_in_ctbs();
    const uint32_t row_ = index_;
    const uint32_t row_end = end_;
    const bool last_row = row_ != 0 && row_ + 1 == picture_->height_in_ctbs();
    bool row_start = true;
    for (uint32_t k = segment_containing(segments, nullptr, c); c < row_end; ++k) {
        if (k >= segments.segment_count()) {
            return false;
        }
        const Segment& segment = segments.segment(k);
        const uint32_t address = segment.header.slice_segment_address;
        // A segment after the first of the row must start where the one before it ended.
        if ((!row_start && address != c) || !this->decoder().start_substream(segment, row_ - address / width)) {
            return false;
        }
        if ((address == c && segment.header.dependent_slice_segment_flag == 0) || width == 1) {
            this->decoder().begin_slice_segment(segment, 0);
        } else if (row_start) {
            // A row that continues a segment starts from the contexts and Rice statistics the row above saved
            // after its second CTU. When that row failed first there are none: start as a slice would.
            this->decoder().reset_qp_predictor();
            if (row_ == 0 || !this->adopt_wavefront_state(static_cast<const DecodingTask&>(*owner_.tasks_[row_ - 1]))) {
                this->decoder().begin_slice_segment(segment, 0);
            }
        }
        const uint32_t seg_end = std::min(segment_end(segments, k, size), size);
        const uint32_t end = std::min(row_end, seg_end);
        CtuOutcome outcome = CtuOutcome::more;
        while (c < end) {
            wait_for_row_above(c);
            outcome = decode_ctu(c);
            owner_.filtered_[c].release();
            // A misplaced end of segment leaves CTU c whole: the failure starts after it.
            if ((outcome == CtuOutcome::end_of_segment) != (c + 1 == seg_end)) {
                ++c;
                return false;
            }
            // The last row has no row below to hand its contexts to.
            if (c + 1 - row_ * width == 2 && !last_row) {
                this->save_wavefront_state();
                ready_.release();
            }
            ++c;
        }
        row_start = false;
        if (c == row_end) {
            // end_of_subset_one_bit, or the terminate bin after the segment's end, which reads 1 again.
            return this->decoder().end_of_subset();
        }
        if (outcome != CtuOutcome::end_of_segment) {
            return false;
        }
    }
    return true;
}

// A tile: its segments in turn, the contexts initialised at the tile's start and at each independent segment.
template <uint32_t Mode>
bool cmtp::DecodingTask<Mode>::decode_tile(uint32_t& c) {
    const dec_hevc_core::Segments& segments = *picture_->segments();
    const dec_hevc_core::Tiles& tiles = *picture_->tiles();
    const uint32_t size = picture_->size_in_ctbs();
    bool tile_start = true;
    for (uint32_t k = segment_containing(segments, &tiles, c); c < end_; ++k) {
        if (k >= segments.segment_count()) {
            return false;
        }
        const Segment& segment = segments.segment(k);
        const uint32_t address = segment.header.slice_segment_address;
        const uint32_t first_tile = tiles.part_of_ctb[address];
        if ((!tile_start && tiles.rs_to_ts(address) != c) || index_ < first_tile ||
            !this->decoder().start_substream(segment, index_ - first_tile)) {
            return false;
        }
        // A dependent segment that starts inside a tile carries its contexts and qPY_PREV on (H.265 8.6.1).
        if (tile_start || segment.header.dependent_slice_segment_flag == 0) {
            this->decoder().begin_slice_segment(segment, index_);
        }
        tile_start = false;
        const uint32_t seg_end = tiles.rs_to_ts(std::min(segment_end(segments, k, size), size));
        const uint32_t end = std::min(seg_end, end_);
        CtuOutcome outcome = CtuOutcome::more;
        while (c < end) {
            outcome = decode_ctu(tiles.ts_to_rs(c));
            // A misplaced end of segment leaves CTU c whole and filtered: the failure starts after it.
            if ((outcome == CtuOutcome::end_of_segment) != (c + 1 == seg_end)) {
                ++c;
                return false;
            }
            ++c;
        }
        if (c == end_) {
            return this->decoder().end_of_subset();
        }
        if (outcome != CtuOutcome::end_of_segment) {
            return false;
        }
    }
    return true;
}

// A slice: its independent segment and the dependent ones after it, each starting where the one before ended.
template <uint32_t Mode>
bool cmtp::DecodingTask<Mode>::decode_slice(uint32_t& c) {
    const dec_hevc_core::Segments& segments = *picture_->segments();
    return decode_segments(this->decoder(), *picture_, *owner_.geometry_, this->lines(),
                           segments.first_segment_of_slice[index_], segments.first_segment_of_slice[index_ + 1], c) &&
           c == end_;
}

void init_dependency_ring(DependencyRing& ring) {
    ring.started.store(0, std::memory_order_relaxed);
    ring.finished.store(0, std::memory_order_relaxed);
    ring.lag = 0;
    for (FiberDependency& slot : ring.slots) {
        slot.release();  // nothing is parked yet
    }
}

cmtp::cmtp(picture_c& picture, const hardware::StreamProperties& properties, uint32_t generation, uint32_t mode,
           hardware::fallback::Backend& backend, const PictureDone* done,
           quorvane::filters::filter_state_pool* filter_states, ctu_decoder_pool* decoders)
    : Pipeline(picture, properties, generation, mode, backend),
      decoders_(decoders),
      filtered_(*this, picture.size_in_ctbs()),
      tasks_(quorvane::memory::Allocator<quorvane::memory::Owned<Task>>(*this)) {
    if (is_wavefront_mode(mode)) {
        geometry_ = &data_.emplace<data<1>>(*this, picture);
    } else {
        geometry_ = &data_.emplace<data<0>>(*this, picture);
    }
    workers_ = &picture.decoder().workers();
    pool_ = &workers_->pool();
    if (filter_states != nullptr) {
        filter_.draw_states_from(*filter_states);
    }
    if (done != nullptr) {
        done_ = *done;
        inner_ = true;
        return;  // the multi-picture pipeline tuned the pool for the stream
    }
    workers_->tune(picture);
}

cmtp::~cmtp() {
    delete serial_;
    delete serial_rows_;
    waitAll();
    // A top-level pipeline is the stream's: when it goes, so do the free stacks of its pool. An inner one gives
    // back only its reservation; its owner frees the rest.
    workers_->release_stacks(reserved_tasks_, !inner_);
    tasks_.clear();
}

quorvane::memory::Owned<cmtp::Task> cmtp::make_task(picture_c& picture, uint32_t index) {
    switch (mode()) {
        case mode_cmtp:
            return quorvane::memory::Owned<Task>(new (picture) DecodingTask<mode_cmtp>(*this, index, picture));
        case mode_cmtp_wpp:
            return quorvane::memory::Owned<Task>(new (picture) DecodingTask<mode_cmtp_wpp>(*this, index, picture));
        case mode_inner_cmtp:
            return quorvane::memory::Owned<Task>(new (picture) DecodingTask<mode_inner_cmtp>(*this, index, picture));
        default:
            return quorvane::memory::Owned<Task>(new (picture)
                                                     DecodingTask<mode_inner_cmtp_wpp>(*this, index, picture));
    }
}

void cmtp::grow(picture_c& picture, uint32_t rows) {
    if (tasks_.size() >= rows) {
        return;
    }
    tasks_.reserve(rows);
    const uint32_t added = rows - static_cast<uint32_t>(tasks_.size());
    // An inner pipeline's tasks take their stacks as they first run, so that the stacks kept follow the pictures
    // in flight rather than the entries of the picture pool.
    const bool reserved = !inner_ && workers_->reserve_stacks(added);
    reserved_tasks_ += reserved ? added : 0;
    try {
        while (tasks_.size() < rows) {
            // The room is reserved: the push cannot throw once the task is built.
            tasks_.push_back(make_task(picture, static_cast<uint32_t>(tasks_.size())));
        }
    } catch (...) {
        if (reserved) {
            const uint32_t unbuilt = rows - static_cast<uint32_t>(tasks_.size());
            workers_->release_stacks(unbuilt);
            reserved_tasks_ -= unbuilt;
        }
        throw;
    }
}

void cmtp::waitAll() {
    for (uint32_t r = 0; r < std::min<size_t>(task_count_, tasks_.size()); ++r) {
        try {
            tasks_[r]->wait();
        } catch (const std::bad_alloc&) {
            // No event to sleep on: reset and release must still wait, so poll.
            while (!tasks_[r]->complete()) {
                std::this_thread::yield();
            }
        }
    }
}

void cmtp::task_ended() {
    if (unfinished_.fetch_sub(1, std::memory_order_acq_rel) != 1) {
        return;
    }
    // Every other task has ended, so their outcomes are final, and so is every sample: CTUs that no task
    // covered (a lost slice) will never be filtered.
    picture_c& picture = *picture_;
    if (inner_) {
        picture.release_all_progress();
        picture.readers_wait.store(false, std::memory_order_release);
    }
    // The picture is filtered: its filter state can serve the next picture to start.
    filter_.release_state();
    picture.finish_decoding();
    if (ring_ != nullptr) {
        const uint32_t k = ring_->finished.fetch_add(1, std::memory_order_acq_rel);
        ring_->slots[k % DependencyRing::slot_count].release();
    }
    picture_finished(picture);
}

void cmtp::picture_finished(picture_c& picture) {
    if (done_.call != nullptr) {
        done_.call(done_.owner, picture);
    }
}

void cmtp::decodePicture(picture_c& picture, picture_c* previous, DependencyRing* ring) {
    waitAll();
    task_count_ = 0;
    picture_ = &picture;
    ring_ = nullptr;
    const bool wavefront = picture.wavefront();
    // Wavefront rows inside tiles, and substreams whose entry points are not to be trusted, are decoded one after
    // another.
    if ((wavefront && picture.tile_count() >= 2) || picture.substreams_in_order()) {
        if (wavefront) {
            if (serial_rows_ == nullptr) {
                serial_rows_ =
                    new (picture) stp<mode_stp_wpp>(picture, picture.stream_properties(), generation(), backend());
            }
            serial_rows_->decodePicture(picture, previous);
        } else {
            if (serial_ == nullptr) {
                serial_ = new (picture) stp<mode_stp>(picture, picture.stream_properties(), generation(), backend());
            }
            serial_->decodePicture(picture, previous);
        }
        picture_finished(picture);
        return;
    }
    ring_ = ring;
    // Whatever can fail comes before the output of earlier pictures: after a failure the controller submits the
    // picture again, and those pictures must not go out twice.
    picture.prepare_planes(true);
    const bool decodes = !picture.has(dec_hevc_core::PICTURE_NOT_DECODED) &&
                         dec_hevc_core::ctu_decoder_factory() != nullptr && picture.segments() != nullptr &&
                         picture.segments()->segment_count() != 0;
    const Substreams kind = wavefront                   ? Substreams::rows
                            : picture.tile_count() >= 2 ? Substreams::tiles
                                                        : Substreams::slices;
    uint32_t count = 0;
    // A single task, or rows that each start behind the one above, let the first task zero a new block and bind
    // the filter, in parallel with this thread; tasks that start together leave both to this thread.
    bool first_task_sets_up = false;
    if (decodes) {
        count = kind == Substreams::rows    ? picture.height_in_ctbs()
                : kind == Substreams::tiles ? picture.tile_count()
                                            : picture.segments()->first_segment_of_slice.size() - 1;
        first_task_sets_up = kind == Substreams::rows || count == 1;
        try {
            grow(picture, count);
            refresh_geometry(*geometry_, picture);
            if (kind == Substreams::rows && geometry_->top_line != nullptr) {
                // The rows share the top line: each reads there the depth and skip flag of the coding units
                // above it. A column that no row of this picture has decoded (every row above failed before it)
                // would still hold what the last picture left, so the line starts each picture as it was made.
                std::fill_n(geometry_->top_line, size_t{picture.width_in_ctbs()} << (picture.format().ctb_log2 - 3),
                            0u);
            }
            picture.set_filter_flags(true, wavefront, count);
            if (!first_task_sets_up) {
                filter_.bind(picture);
            }
        } catch (...) {
            picture.clear_new_block();
            throw;
        }
        for (uint32_t i = 0; i < count; ++i) {
            tasks_[i]->prepare(picture, kind);
            tasks_[i]->set_sets_up_picture(first_task_sets_up && i == 0);
        }
    }
    if (!first_task_sets_up) {
        picture.clear_new_block();
    }
    picture.dpb().output_ready_pictures(&picture, previous);
    if (!decodes) {
        picture.finish_decoding();  // without tasks, and without a turn in the ring
        ring_ = nullptr;
        picture_finished(picture);
        return;
    }
    if (kind == Substreams::rows) {
        for (uint32_t c = 0; c < picture.size_in_ctbs(); ++c) {
            filtered_[c].open();
        }
    }
    task_count_ = count;
    unfinished_.store(count, std::memory_order_release);
    if (inner_) {
        picture.readers_wait.store(true, std::memory_order_release);
    }
    // The picture's turn in the ring: its tasks start once all but `lag` of the pictures before it have finished.
    // The first lag + 1 pictures find their slot released from the start (the counters wrap at a multiple of the
    // slot count, so the slot arithmetic holds across the wrap).
    FiberDependency* predecessor = nullptr;
    if (ring_ != nullptr) {
        const uint32_t s = ring_->started.fetch_add(1, std::memory_order_acq_rel);
        ring_->slots[s % DependencyRing::slot_count].open();
        predecessor = &ring_->slots[(s - ring_->lag - 1) % DependencyRing::slot_count];
    }
    // Rows start behind the row above, the first row behind the ring; tiles and slices do not depend on each
    // other. A task that cannot be started ends as one without a stack does, so that the picture still finishes.
    // Successive pictures' tasks go to the lane groups in turn, by decode order.
    const uint16_t group = workers_->target_group(picture);
    for (uint32_t i = 0; i < count; ++i) {
        tasks_[i]->targetGroup = group;
        try {
            FiberDependency* after = kind == Substreams::rows && i > 0 ? &tasks_[i - 1]->ready() : predecessor;
            if (after != nullptr) {
                tasks_[i]->startAfter(*after);
            } else {
                tasks_[i]->start();
            }
        } catch (const std::bad_alloc&) {
            tasks_[i]->abandon();
        }
    }
    if (!inner_) {
        waitAll();
    }
}

}  // namespace hevc::decoder::pipeline
