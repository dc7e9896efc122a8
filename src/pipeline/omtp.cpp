#include "pipeline/omtp.h"

#include <algorithm>

#include "core/decoder.h"
#include "core/partition_maps.h"
#include "core/picture.h"

namespace hevc::decoder::pipeline {

using dec_hevc_core::picture_c;

omtp::omtp(picture_c& picture, const hardware::StreamProperties& properties, uint32_t generation, uint32_t mode,
           hardware::fallback::Backend& backend)
    : Pipeline(picture, properties, generation, mode, backend), filter_states_(*this), decoders_(*this) {
    picture.decoder().workers().tune(picture);  // once for the stream; the inner pipelines leave the pool alone
    init_dependency_ring(ring_);
    done_.call = &omtp::picture_done;
    done_.owner = this;
}

omtp::~omtp() {
    release();
    backend().decoder().workers().release_stacks(0, true);  // the inner pipelines gave back their reservations
}

void omtp::release() {
    waitAll();
    for (cmtp*& inner : inner_) {
        delete inner;  // its destructor waits for its tasks too
        inner = nullptr;
    }
    decoders_.clear();  // every task has ended, so every decoder is back
}

void omtp::picture_done(void* owner, picture_c& picture) {
    auto& self = *static_cast<omtp*>(owner);
    picture.release();  // the reference decodePicture took
    {
        std::lock_guard hold(self.room_lock_);
        self.in_flight_.fetch_sub(1, std::memory_order_acq_rel);
    }
    self.room_.notify_one();
}

uint32_t omtp::in_flight_limit(const picture_c& picture) {
    // The workers one picture can keep busy: a wavefront row runs two CTUs behind the row above, so no more
    // rows run at once than half the CTU columns; tiles and slices run side by side.
    uint32_t busy = 1;
    if (picture.wavefront() && picture.tile_count() < 2) {
        busy = std::min(picture.height_in_ctbs(), (picture.width_in_ctbs() + 1) / 2);
    } else if (picture.tile_count() >= 2) {
        busy = picture.tile_count();
    } else if (const dec_hevc_core::Segments* segments = picture.segments()) {
        busy = static_cast<uint32_t>(segments->first_segment_of_slice.size()) - 1;
    }
    busy = std::max<uint32_t>(busy, 1);
    // Enough pictures for every worker, and a few more that stand in for pictures waiting on their references.
    const uint32_t workers = std::max<uint32_t>(picture.decoder().workers().worker_count(), 1);
    if (workers == 1) {
        return dec_hevc_core::pictures_in_flight_for_one_worker;
    }
    const uint32_t waiting = busy == 1 && !picture.is_intra() ? dec_hevc_core::pictures_waiting_on_references
                                                              : dec_hevc_core::pictures_waiting_beside_split_pictures;
    return (workers + busy - 1) / busy + waiting;
}

void omtp::wait_for_room(uint32_t limit) {
    std::unique_lock hold(room_lock_);
    room_.wait(hold, [&] { return in_flight_.load(std::memory_order_acquire) < limit; });
}

cmtp& omtp::inner_for(picture_c& picture) {
    cmtp*& inner = inner_[picture.id()];
    if (inner == nullptr) {
        const uint32_t inner_mode = is_wavefront_mode(mode()) ? mode_inner_cmtp_wpp : mode_inner_cmtp;
        inner = new (picture) cmtp(picture, picture.stream_properties(), generation(), inner_mode, backend(), &done_,
                                   &filter_states_, &decoders_);
    }
    return *inner;
}

void omtp::decodePicture(picture_c& picture, picture_c* previous) {
    // The controller sizes the picture pool for the pictures in flight it allows (all that the pool holds beyond
    // the DPB when the host leaves the number to the decoder), so the limit follows the pool.
    ring_.lag = picture.dpb().in_flight_limit();
    // A picture that has to wait for the workers would hold its planes without using them: the picture starts
    // once it can run.
    wait_for_room(std::min<uint32_t>(ring_.lag + 1, in_flight_limit(picture)));
    cmtp& inner = inner_for(picture);
    picture.add_ref();
    in_flight_.fetch_add(1, std::memory_order_acq_rel);
    try {
        // The inner pipeline first waits for the pool entry's previous picture.
        inner.decodePicture(picture, previous, &ring_);
    } catch (...) {
        inner.waitAll();
        if (inner.busy() || picture.state() >= dec_hevc_core::PICTURE_STATE_DECODED) {
            throw;  // the picture was started or finished, and its end gives the reference back
        }
        picture.release();
        in_flight_.fetch_sub(1, std::memory_order_acq_rel);
        throw;
    }
}

uint32_t omtp::inner_count() const {
    uint32_t count = 0;
    for (const cmtp* inner : inner_) {
        count += inner != nullptr ? 1 : 0;
    }
    return count;
}

void omtp::waitAll() {
    for (cmtp* inner : inner_) {
        if (inner != nullptr) {
            inner->waitAll();
        }
    }
}

}  // namespace hevc::decoder::pipeline
