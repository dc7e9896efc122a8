#include "pipeline/cmtp.h"

#include <algorithm>

#include "core/decoder.h"
#include "core/partition_maps.h"
#include "core/picture.h"
#include "pipeline/ctu_walk.h"
#include "runtime/lockfree_thread_pool.h"

namespace hevc::decoder::pipeline {

using dec_hevc_core::CtuOutcome;
using dec_hevc_core::picture_c;
using dec_hevc_core::Segment;
using quorvane::thread::FiberDependency;
using quorvane::thread::FiberTask;

// Decodes one CTU row of the current picture.
class Cmtp::RowTask final : public FiberTask {
  public:
    RowTask(Cmtp& owner, uint32_t row, dec_hevc_core::CtuDecoderPtr decoder)
        : FiberTask(*owner.pool_, owner.fibers_), owner_(owner), row_(row), decoder_(std::move(decoder)) {}

    dec_hevc_core::ICtuDecoder& decoder() { return *decoder_; }
    // Released once this row has saved its contexts (or has ended); the next row starts behind it.
    FiberDependency& ready() { return ready_; }
    bool failed() const { return failed_; }

    // Only while the task is complete.
    void prepare(picture_c& picture) {
        picture_ = &picture;
        failed_ = false;
        ready_.open();
    }

  protected:
    void run() override {
        const uint32_t width = picture_->width_in_ctbs();
        const uint32_t first = row_ * width;
        uint32_t c = first;
        if (!decode_row(c)) {
            failed_ = true;
            mark_ctus_damaged(*picture_, c, first + width);
        }
        ready_.release();
    }

    // A task that found no stack decoded nothing: its row is damaged, and the rows below must not wait for it.
    void onStackUnavailable() override {
        failed_ = true;
        const uint32_t first = row_ * picture_->width_in_ctbs();
        mark_ctus_damaged(*picture_, first, first + picture_->width_in_ctbs());
        ready_.release();
    }

  private:
    // Decodes the row's CTUs from c; false at the first inconsistency, with c at the CTU that failed.
    bool decode_row(uint32_t& c);
    // Parks the row until the CTU above and two to the right has been filtered: then every neighbour this CTU
    // reads above is final, and the in-loop filters of the row above are ahead of those of this row.
    void wait_for_row_above(uint32_t c) const;

    Cmtp& owner_;
    const uint32_t row_;
    dec_hevc_core::CtuDecoderPtr decoder_;
    FiberDependency ready_{FiberDependency::released};
    picture_c* picture_ = nullptr;
    bool failed_ = false;
};

namespace {

uint32_t segment_end(const dec_hevc_core::Segments& segments, uint32_t index, uint32_t picture_size) {
    return index + 1 < segments.segment_count() ? segments.segment(index + 1).header.slice_segment_address
                                                : picture_size;
}

// The last segment that starts at or before CTU c (raster scan), or the segment count when none does.
uint32_t segment_containing(const dec_hevc_core::Segments& segments, uint32_t c) {
    uint32_t k = segments.segment_count();
    for (uint32_t i = 0; i < segments.segment_count() && segments.segment(i).header.slice_segment_address <= c; ++i) {
        k = i;
    }
    return k;
}

}  // namespace

void Cmtp::RowTask::wait_for_row_above(uint32_t c) const {
    const uint32_t width = picture_->width_in_ctbs();
    if (row_ == 0 || c % width + 2 >= width) {
        return;
    }
    const std::atomic<uint64_t>& filtered = picture_->progress(c - width + 2)->filtered;
    while (filtered.load(std::memory_order_acquire) != dec_hevc_core::progress_complete) {
        FiberTask::yield();
    }
}

bool Cmtp::RowTask::decode_row(uint32_t& c) {
    const dec_hevc_core::Segments& segments = *picture_->segments();
    const uint32_t width = picture_->width_in_ctbs();
    const uint32_t size = picture_->size_in_ctbs();
    const uint32_t row_end = c + width;
    bool row_start = true;
    for (uint32_t k = segment_containing(segments, c); c < row_end; ++k) {
        if (k >= segments.segment_count()) {
            return false;
        }
        const Segment& segment = segments.segment(k);
        const uint32_t address = segment.header.slice_segment_address;
        // A segment after the first of the row must start where the one before it ended.
        if ((!row_start && address != c) || !decoder_->start_substream(segment, row_ - address / width)) {
            return false;
        }
        if ((address == c && segment.header.dependent_slice_segment_flag == 0) || width == 1) {
            decoder_->begin_slice_segment(segment, 0);
        } else if (row_start) {
            // A row that continues a segment starts from the contexts and Rice statistics the row above saved
            // after its second CTU. When that row failed first there are none: start as a slice would.
            decoder_->reset_qp_predictor();
            if (row_ == 0 || !decoder_->adopt_wavefront_state(owner_.tasks_[row_ - 1]->decoder())) {
                decoder_->begin_slice_segment(segment, 0);
            }
        }
        const uint32_t seg_end = std::min(segment_end(segments, k, size), size);
        const uint32_t end = std::min(row_end, seg_end);
        CtuOutcome outcome = CtuOutcome::more;
        while (c < end) {
            wait_for_row_above(c);
            dec_hevc_core::CodingTreeUnit ctu;
            build_coding_tree_unit(ctu, *picture_, owner_.geometry_, c);
            outcome = decoder_->decode(ctu);
            if (outcome == CtuOutcome::failed || (outcome == CtuOutcome::end_of_segment) != (c + 1 == seg_end)) {
                return false;
            }
            if (c + 1 - row_ * width == 2) {
                decoder_->save_wavefront_state();
                ready_.release();
            }
            ++c;
        }
        row_start = false;
        if (c == row_end) {
            // end_of_subset_one_bit, or the terminate bin after the segment's end, which reads 1 again.
            return decoder_->end_of_subset();
        }
        if (outcome != CtuOutcome::end_of_segment) {
            return false;
        }
    }
    return true;
}

Cmtp::Cmtp(picture_c& picture, const hardware::StreamProperties& properties, uint32_t generation, uint32_t mode,
           hardware::fallback::Backend& backend)
    : Pipeline(picture, properties, generation, mode, backend), fibers_(*this) {
    lines_ = allocate_line_arrays(*this, geometry_, picture);
    try {
        quorvane::thread::LockfreeThreadPool::Settings settings;
        settings.variant = quorvane::thread::decoderVariant();
        pool_ = new (*this) quorvane::thread::LockfreeThreadPool(*this, settings);
        apply_thread_count(picture);
    } catch (...) {
        quorvane::destroyPool(pool_);
        free_line_arrays(*this, lines_);
        throw;
    }
}

Cmtp::~Cmtp() {
    waitAll();
    tasks_.clear();
    quorvane::destroyPool(pool_);
    free_line_arrays(*this, lines_);
}

void Cmtp::apply_thread_count(const picture_c& picture) {
    const uint16_t threads = picture.decoder().settings().threads;
    const int32_t count = threads == dec_hevc_core::threads_automatic ? -1 : std::max<int32_t>(threads, 1);
    if (count != threads_) {
        pool_->setThreadCount(count);
        threads_ = count;
    }
}

void Cmtp::grow(picture_c& picture, uint32_t rows) {
    const dec_hevc_core::CtuDecoderFactory factory = dec_hevc_core::ctu_decoder_factory();
    tasks_.reserve(rows);
    while (tasks_.size() < rows) {
        dec_hevc_core::CtuDecoderPtr decoder = factory(picture);
        if (decoder == nullptr) {
            throw std::bad_alloc();
        }
        tasks_.push_back(std::make_unique<RowTask>(*this, static_cast<uint32_t>(tasks_.size()), std::move(decoder)));
    }
}

void Cmtp::waitAll() {
    for (uint32_t r = 0; r < std::min<size_t>(task_count_, tasks_.size()); ++r) {
        tasks_[r]->wait();
    }
}

void Cmtp::decodePicture(picture_c& picture, picture_c* previous) {
    waitAll();
    task_count_ = 0;
    picture.prepare_planes();
    picture.dpb().output_ready_pictures(&picture, previous);
    if (!picture.has(dec_hevc_core::PICTURE_NOT_DECODED) && dec_hevc_core::ctu_decoder_factory() != nullptr &&
        picture.segments() != nullptr && picture.segments()->segment_count() != 0) {
        apply_thread_count(picture);
        const uint32_t rows = picture.height_in_ctbs();
        grow(picture, rows);
        refresh_geometry(geometry_, picture);
        picture.set_filter_flags(true, true, rows);
        filter_.bind(picture);
        for (uint32_t r = 0; r < rows; ++r) {
            tasks_[r]->decoder().bind_picture(picture, &filter_);
            tasks_[r]->prepare(picture);
        }
        task_count_ = rows;
        tasks_[0]->start();
        for (uint32_t r = 1; r < rows; ++r) {
            tasks_[r]->startAfter(tasks_[r - 1]->ready());
        }
        waitAll();
        for (uint32_t r = 0; r < rows; ++r) {
            if (tasks_[r]->failed()) {
                picture.set_flags(dec_hevc_core::PICTURE_CONCEALED);
                picture.set_damaged();
                picture.decoder().callbacks().on_status(&picture, HEVC_STATUS_PICTURE_DAMAGED);
            }
        }
    }
    picture.finish_decoding();
}

}  // namespace hevc::decoder::pipeline
