/*
 * Keeps the decoded pictures of an H.265 stream: a pool of picture objects, the list kept for
 * reference, and the list waiting for output in POC order. For each new picture, apply_rps stores
 * the previous picture, drops what the new reference set leaves out and fills the initial lists
 * that build_ref_pic_lists later reads for each slice segment. output_ready_pictures must follow
 * with the same previous picture, because it uses the snapshot and drops the output reference that
 * apply_rps made. Pictures leave the waiting list through push_output into the output stage, from
 * which deliver_ready hands them on. The lists hold counted references, and in_use_ against
 * capacity_ decides when input has to pause.
 */
#include "core/dpb.h"

#include <algorithm>
#include <chrono>
#include <new>

#include "core/backend.h"
#include "core/decoder.h"
#include "core/output.h"
#include "core/partition_maps.h"
#include "core/picture.h"
#include "runtime/cpu_features.h"
#include "runtime/topology.h"

namespace dec_hevc_core {

namespace {

// On machines of several NUMA nodes, pictures decoded in parallel are handed out before more input is parsed
// (except on the 0x206D0 processor). Only synchronous output waits so: there the put call that parses nothing
// hands the picture out, while an output thread delivers on its own.
bool outputs_before_parsing() {
    // Worked out on the first call and kept for the life of the process.
    static const bool answer = quorvane::hardware::numaNodeCount() > 1 && !quorvane::cpuIs206d0();
    return answer;
}

}  // namespace

// Takes the mutex only while locking is on.
class dpb_c::Guard {
  public:
    // The mutex is not recursive, so pick_smallest_poc, append_waiting and push_output take no
    // Guard and rely on their caller's. Whether to lock is decided once here; the destructor
    // unlocks only what was locked, even if locking_ changes in between.
    explicit Guard(dpb_c& dpb) : lock_(dpb.mutex_, std::defer_lock) {
        if (dpb.locking_) {
            lock_.lock();
        }
    }

  private:
    std::unique_lock<std::mutex> lock_;
};

dpb_c::dpb_c(const quorvane::memory::Object& owner, decoder_c& decoder)
    : Object(owner), decoder_(decoder), balancer_(*this) {
    // The other methods use output_ mostly without a null check, so an output stage has to exist
    // from construction on.
    create_output();
}

dpb_c::~dpb_c() {
    // The output stage must still exist here, as release_all clears it before the pictures are
    // deleted.
    release_all(true);
    delete output_;
}

// Hands out the free picture with the lowest index, with one reference and in the acquired state,
// building pool entries the first time the search reaches them. The index becomes the picture's
// id. Returns null when all entries below capacity_ are taken. in_use_ is not touched here;
// mark_in_use counts separately.
picture_c* dpb_c::acquire_picture() {
    for (uint32_t i = 0; i < capacity_; ++i) {
        if (pool_[i] == nullptr) {
            balancer_.update_topology(decoder_.worker_pool());
            pool_[i] = new (*this) picture_c(*this, *this, decoder_, static_cast<uint8_t>(i));
            // pool_count_ is one past the highest entry ever filled, not the number of live
            // pictures: entries above capacity_ still count after the capacity has shrunk.
            pool_count_ = std::max(pool_count_, i + 1);
        }
        picture_c* picture = pool_[i];
        if (picture->state() == PICTURE_STATE_FREE) {
            picture->add_ref();
            picture->set_state(PICTURE_STATE_ACQUIRED);
            return picture;
        }
    }
    return nullptr;
}

void dpb_c::mark_in_use() {
    in_use_.fetch_add(1, std::memory_order_acq_rel);
}

void dpb_c::return_to_pool() {
    // The count drops before the mutex is taken. A waiter in must_pause_input checks the count
    // while holding that mutex, so it either sees the new value or is already asleep when the
    // notification comes.
    in_use_.fetch_sub(1, std::memory_order_acq_rel);
    std::lock_guard lock(returned_mutex_);
    returned_.notify_all();
}

// Wakes both sides that may be waiting for a change: the output stage and a put call held in
// must_pause_input. push_output calls this with the Guard held, so returned_mutex_ nests inside
// mutex_; code that holds returned_mutex_ must not take a Guard.
void dpb_c::signal() {
    output_->wake();
    std::lock_guard lock(returned_mutex_);
    returned_.notify_all();
}

// Finds a stored reference picture of the same format by its full POC, or by the low bits alone.
// max_poc_lsb must be a power of two for the mask to work: with 256, POC -3 and POC 253 both give
// 253 and match.
picture_c* dpb_c::match(const picture_c& current, int32_t poc, bool lsb_only, uint32_t max_poc_lsb) const {
    // Negative POCs must match too, so the comparison works on the low bits of the two's complement value.
    const uint32_t mask = max_poc_lsb - 1;
    // New pictures are appended at the end, so searching backwards lets the most recently stored
    // one win when several match.
    for (uint32_t i = stored_count_; i-- > 0;) {
        picture_c* candidate = stored_[i];
        if (!candidate->has(PICTURE_REFERENCE) || !(candidate->format() == current.format())) {
            continue;
        }
        const bool same = lsb_only
                              ? (static_cast<uint32_t>(candidate->poc()) & mask) == (static_cast<uint32_t>(poc) & mask)
                              : candidate->poc() == poc;
        if (same) {
            return candidate;
        }
    }
    return nullptr;
}

// Runs between two pictures. Previous is the one just finished and enters the store first, so that
// current can refer to it. With current null, the sets stay empty and the whole store is given up,
// previous included; its output reference still keeps it alive until output_ready_pictures.
void dpb_c::apply_rps(picture_c* current, picture_c* previous) {
    Guard guard(*this);
    picture_c* st_before[max_list_entries] = {};
    picture_c* st_after[max_list_entries] = {};
    picture_c* lt_curr[max_list_entries] = {};
    picture_c* foll[max_rps_entries] = {};
    uint32_t n_before = 0, n_after = 0, n_lt = 0, n_foll = 0;

    // With no previous picture there is nothing to predict from, so a current picture that is not
    // intra is marked damaged and reported at once.
    if (previous == nullptr) {
        if (current != nullptr && !current->is_intra()) {
            current->set_damaged();
            decoder_.callbacks().on_status(current, HEVC_STATUS_REFERENCE_ERROR);
        }
    } else {
        // This reference belongs to the store and is released below when the picture falls out of
        // the reference sets.
        previous->add_ref();
        previous->set_flags(PICTURE_IN_DPB | PICTURE_REFERENCE);
        previous->add_ref();  // the output reference, dropped by output_ready_pictures
        if (stored_count_ < pool_limit) {
            stored_[stored_count_++] = previous;
        }
    }

    if (current != nullptr && previous != nullptr) {
        const RpsView& rps = current->reference_set();
        const int32_t poc = current->poc();
        const uint32_t max_dec = current->output_limits().dpb_size;
        // When the store holds more pictures than the stream's DPB size, no entry is looked up.
        // The sets then stay empty and the marking below clears the store.
        const bool skip = max_dec != 0 && stored_count_ > max_dec;
        current->reset_reference_tables();
        for (uint32_t i = 0; i < rps.count && !skip; ++i) {
            const RpsEntry& entry = rps.entries[i];
            // Added as unsigned so that an extreme delta wraps instead of overflowing a signed
            // integer.
            const int32_t wanted =
                static_cast<int32_t>(static_cast<uint32_t>(poc) + static_cast<uint32_t>(entry.delta_poc));
            // A long-term entry sent without its high POC bits can be compared on the low bits
            // alone; the others need the full POC.
            picture_c* found = match(*current, wanted, entry.long_term && !entry.msb_present, current->max_poc_lsb());
            // A reference has to precede the current picture in decoding order, so a match that
            // does not is treated as missing.
            if (found != nullptr && found->decode_order() >= current->decode_order()) {
                found = nullptr;
            }
            if (found != nullptr) {
                // Entry i of the picture's table is filled for unused entries too, but the
                // long-term mark is set only for those the current picture may use.
                current->set_reference_entry(i, *found, entry.long_term && entry.used);
                if (!entry.used) {
                    if (n_foll < max_rps_entries) {
                        foll[n_foll++] = found;
                    }
                } else if (entry.long_term) {
                    if (n_lt < max_list_entries) {
                        lt_curr[n_lt++] = found;
                    }
                } else if (found->poc() < poc) {
                    if (n_before < max_list_entries) {
                        st_before[n_before++] = found;
                    }
                } else if (n_after < max_list_entries) {
                    st_after[n_after++] = found;
                }
            } else if (entry.used && wanted >= decoder_.missing_reference_threshold() &&
                       !current->has(PICTURE_NOT_DECODED)) {
                // Only entries the current picture itself uses count as errors. A missing entry
                // kept just for later pictures is passed over, as is one whose POC lies below the
                // decoder's threshold.
                current->set_damaged();
                decoder_.callbacks().on_status(current, HEVC_STATUS_REFERENCE_ERROR);
            }
        }
    }

    // Marking (H.265 8.3.2): pictures outside every set are no longer used for reference.
    const auto in_sets = [&](picture_c* picture) {
        const auto contains = [picture](picture_c* const* set, uint32_t n) {
            return std::find(set, set + n, picture) != set + n;
        };
        return contains(st_before, n_before) || contains(st_after, n_after) || contains(lt_curr, n_lt) ||
               contains(foll, n_foll);
    };
    // Compacts the store in place and keeps its order, which match relies on to prefer the newest
    // picture. The flags go before the release, since that may drop the last reference.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < stored_count_; ++i) {
        picture_c* picture = stored_[i];
        if (current != nullptr && in_sets(picture)) {
            stored_[kept++] = picture;
            continue;
        }
        picture->clear_flags(PICTURE_IN_DPB | PICTURE_REFERENCE);
        picture->release();
    }
    std::fill(stored_ + kept, stored_ + stored_count_, nullptr);
    stored_count_ = kept;

    // Initial lists (H.265 8.3.4): StCurrBefore by descending POC, StCurrAfter by ascending POC, then LtCurr.
    std::stable_sort(st_before, st_before + n_before, [](picture_c* a, picture_c* b) { return a->poc() > b->poc(); });
    std::stable_sort(st_after, st_after + n_after, [](picture_c* a, picture_c* b) { return a->poc() < b->poc(); });
    // List 0 starts with the earlier pictures and list 1 with the later ones. With current POC 8
    // and references 0, 4 and 16, list 0 becomes 4, 0, 16 and list 1 becomes 16, 4, 0; long-term
    // pictures end both.
    for (uint32_t x = 0; x < 2; ++x) {
        picture_c* const* first = x == 0 ? st_before : st_after;
        picture_c* const* second = x == 0 ? st_after : st_before;
        const uint32_t n_first = x == 0 ? n_before : n_after;
        const uint32_t n_second = x == 0 ? n_after : n_before;
        uint32_t n = 0;
        const auto append = [&](picture_c* const* set, uint32_t count, uint8_t long_term) {
            for (uint32_t i = 0; i < count && n < max_list_entries; ++i, ++n) {
                // The initial lists take no references of their own. Their pointers hold because
                // these same pictures have just been kept in the store, until the next apply_rps.
                initial_[x][n] = set[i];
                initial_long_term_[x][n] = long_term;
            }
        };
        append(first, n_first, 0);
        append(second, n_second, 0);
        append(lt_curr, n_lt, 1);
        std::fill(initial_[x] + n, initial_[x] + max_list_entries, nullptr);
        initial_count_[x] = n;
    }

    // Pool trimming.
    while (pool_count_ > capacity_ && pool_[pool_count_ - 1] != nullptr &&
           pool_[pool_count_ - 1]->state() == PICTURE_STATE_FREE) {
        // After the capacity has shrunk, acquire_picture no longer reaches these entries. Only a
        // free tail is removed, so ids below stay valid; a busy picture at the end stops the loop
        // until a later call.
        delete pool_[pool_count_ - 1];
        pool_[--pool_count_] = nullptr;
    }

    if (previous != nullptr) {
        // Records which pictures remain stored after this step. output_ready_pictures counts them
        // towards DPB fullness.
        auto& snapshot = previous->dpb_snapshot();
        snapshot.assign(stored_, stored_ + stored_count_);
    }
}

// Gives a slice segment its final reference lists. It reads the initial lists, so apply_rps must
// have run for this picture. A dependent segment carries no list syntax of its own and takes the
// lists of the segment before it.
void dpb_c::build_ref_pic_lists(picture_c& picture, Segment& segment, const Segment* before) {
    const hevc_slice_hdr_s& header = segment.header;
    if (header.dependent_slice_segment_flag != 0 && before != nullptr) {
        // The two lists lie next to each other in one array, so a single copy covers both.
        std::copy(&before->ref_list[0][0], &before->ref_list[0][0] + 2 * max_list_entries, &segment.ref_list[0][0]);
        segment.ref_count[0] = before->ref_count[0];
        segment.ref_count[1] = before->ref_count[1];
    } else {
        for (auto& list : segment.ref_list) {
            std::fill(std::begin(list), std::end(list), reference_entry_s{nullptr, 0, 0});
        }
        segment.ref_count[0] = segment.ref_count[1] = 0;
        if (picture.has(PICTURE_IRAP) || header.slice_type == HEVC_SLICE_I) {
            return;
        }
        const uint32_t lists = header.slice_type == HEVC_SLICE_B ? 2 : 1;
        for (uint32_t x = 0; x < lists; ++x) {
            const uint32_t n = initial_count_[x];
            const uint32_t active = std::min<uint32_t>(header.num_ref_idx_active[x], max_list_entries);
            segment.ref_count[x] = static_cast<uint8_t>(active);
            // With an empty initial list the entries stay null while ref_count still gives the
            // active number, so a reader of the list has to expect null pictures.
            if (n == 0) {
                continue;
            }
            // When more entries are active than the initial list holds, it repeats: 5 active
            // entries over 2 pictures take sources 0, 1, 0, 1, 0.
            for (uint32_t i = 0; i < active; ++i) {
                // list_entry_lX is checked against NumPicTotalCurr by the header parser; the modulo keeps a stale
                // index inside the initial list all the same.
                const uint32_t source =
                    (header.ref_pic_list_modification_flag[x] != 0 ? header.list_entry[x][i] : i) % n;
                segment.ref_list[x][i] =
                    reference_entry_s{initial_[x][source], initial_[x][source]->poc(), initial_long_term_[x][source]};
            }
        }
    }
    // Each filled entry holds its own reference, so a picture listed twice is counted twice, and
    // copied lists are counted again for the new segment.
    for (auto& list : segment.ref_list) {
        for (reference_entry_s& entry : list) {
            if (entry.picture != nullptr) {
                entry.picture->add_ref();
            }
        }
    }
}

bool dpb_c::latency_exceeded() const {
    // All bits set means that the stream sets no latency limit.
    if (limits_.latency == ~uint32_t{0}) {
        return false;
    }
    // The sum is made in 64 bits so that it cannot wrap. With reorder 2 and latency 1, a picture
    // is due once its latency count reaches 3.
    const uint64_t max_latency = uint64_t{limits_.reorder} + limits_.latency;
    return std::any_of(waiting_, waiting_ + waiting_count_,
                       [max_latency](const picture_c* p) { return p->latency() >= max_latency; });
}

// Takes a new reference for the output stage, so a caller may drop its own as soon as this
// returns. The event goes out before the picture is queued.
void dpb_c::push_output(picture_c* previous, picture_c& picture) {
    decoder_.callbacks().on_output_event(previous, &picture);
    picture.add_ref();
    output_->push(picture);
    signal();
}

// One step of the bumping process (H.265 C.5.2.4): the waiting picture with the smallest POC leaves.
void dpb_c::pick_smallest_poc() {
    if (waiting_count_ == 0) {
        return;
    }
    uint32_t chosen = 0;
    // A picture marked for output at once at the head of the list leaves first, whatever its POC.
    if (!waiting_[0]->has(PICTURE_OUTPUT_AT_ONCE)) {
        for (uint32_t i = 1; i < waiting_count_; ++i) {
            // The strict comparison lets the picture that arrived first win when two POCs are
            // equal.
            if (waiting_[i]->poc() < waiting_[chosen]->poc()) {
                chosen = i;
            }
        }
    }
    picture_c* picture = waiting_[chosen];
    // Closes the gap without reordering the rest: from POCs 8, 4, 6 the 4 leaves and 8, 6 remain.
    std::copy(waiting_ + chosen + 1, waiting_ + waiting_count_, waiting_ + chosen);
    waiting_[--waiting_count_] = nullptr;
    push_output(nullptr, *picture);
    picture->release();
}

// A decoded picture enters the waiting list (H.265 C.5.2.3). A picture that is not output goes straight to the
// output stage, which reports it as dropped: it never counts as waiting.
void dpb_c::append_waiting(picture_c& picture) {
    picture.add_ref();
    if (picture.has(PICTURE_NOT_OUTPUT)) {
        push_output(nullptr, picture);
        picture.release();
        return;
    }
    for (uint32_t i = 0; i < waiting_count_; ++i) {
        // Only waiting pictures that follow the new one in output order grow older. With 4 and 8
        // waiting, the arrival of 6 raises the count of 8 alone.
        if (waiting_[i]->poc() > picture.poc()) {
            waiting_[i]->set_latency(waiting_[i]->latency() + 1);
        }
    }
    picture.reset_latency();
    if (waiting_count_ < pool_limit) {
        waiting_[waiting_count_++] = &picture;
    }
}

// Moves previous into the waiting list and sends out what may leave before current is decoded. If
// current is to be output at once, everything waiting goes first and current follows directly,
// without entering the list. The pushes of one call are bracketed as one batch.
void dpb_c::output_ready_pictures(picture_c* current, picture_c* previous) {
    Guard guard(*this);
    hevc::decoder::Output& out = *output_;
    if (current != nullptr && current->has(PICTURE_OUTPUT_AT_ONCE)) {
        out.beginBatch();
        if (previous != nullptr && !previous->has(PICTURE_OUTPUT_AT_ONCE)) {
            append_waiting(*previous);
        }
        while (waiting_count_ != 0) {
            pick_smallest_poc();
        }
        current->reset_latency();
        push_output(current, *current);
        out.endBatch();
    } else if (previous != nullptr && !previous->has(PICTURE_OUTPUT_AT_ONCE)) {
        out.beginBatch();
        append_waiting(*previous);
        // With a reorder limit of 2, a third waiting picture pushes one out. The loop ends at the
        // latest when the list is empty, because then neither condition can hold.
        while (waiting_count_ > limits_.reorder || latency_exceeded()) {
            pick_smallest_poc();
        }
        if (current != nullptr) {
            if (current->has(PICTURE_DISCARD_PRIOR)) {
                // NoOutputOfPriorPicsFlag (H.265 C.5.2.2): the waiting pictures are emptied without output.
                while (waiting_count_ != 0) {
                    picture_c* picture = waiting_[--waiting_count_];
                    waiting_[waiting_count_] = nullptr;
                    // Discarded pictures still pass through the output stage, marked as not for
                    // output, so that it can report them as dropped.
                    picture->mark_not_output();
                    push_output(nullptr, *picture);
                    picture->release();
                }
            } else if (current->has(PICTURE_FLUSH_PRIOR)) {
                while (waiting_count_ != 0) {
                    pick_smallest_poc();
                }
            } else {
                // This limit comes from the picture about to be decoded, which needs a place of
                // its own; hence fullness has to fall below the size, not just reach it.
                const uint32_t max_dec = current->output_limits().dpb_size;
                while (waiting_count_ != 0) {
                    // DPB fullness: pictures waiting plus those kept for reference, each counted once.
                    uint32_t fullness = waiting_count_;
                    for (picture_c* stored : previous->dpb_snapshot()) {
                        if (std::find(waiting_, waiting_ + waiting_count_, stored) == waiting_ + waiting_count_) {
                            ++fullness;
                        }
                    }
                    if (fullness < max_dec) {
                        break;
                    }
                    // Output alone may not free a place. With 4 and 8 waiting, 0 and 4 stored and
                    // a size of 3, fullness is 3; after 4 leaves it is still 3, since 4 remains
                    // stored, so 8 leaves too.
                    pick_smallest_poc();
                }
            }
        }
        out.endBatch();
    }
    // Reached on all paths, also for a previous picture that was output at once when it was
    // current, because apply_rps took the reference in either case.
    if (previous != nullptr) {
        previous->release();  // the output reference taken when it was stored
    }
}

// Hands over at most one picture per call.
void dpb_c::deliver_ready() {
    picture_c* picture = nullptr;
    {
        Guard guard(*this);
        picture = output_->takeDeliverable();
    }
    // Outside the lock: the host's output callback may call the decoder back.
    if (picture != nullptr) {
        picture->deliver();
    }
}

void dpb_c::clear_output() {
    Guard guard(*this);
    output_->clear();
}

void dpb_c::wait_output_idle() {
    output_->waitIdle();
}

bool dpb_c::has_deliverable() const {
    return output_->hasDeliverable();
}

picture_c* dpb_c::output_picture(uint32_t selector) const {
    return output_->currentPicture(selector);
}

void dpb_c::release_output_picture(picture_c& picture, bool delivered) {
    output_->releasePicture(picture, delivered);
}

// Empties the waiting list in POC order. A last picture that has not yet gone through
// output_ready_pictures is not in the list and is not sent by this.
void dpb_c::flush_output() {
    Guard guard(*this);
    output_->beginBatch();
    while (waiting_count_ != 0) {
        pick_smallest_poc();
    }
    output_->endBatch();
}

// Returns true when no more input should be parsed now. It may block while full, as long as a
// place can come free without the host's help.
bool dpb_c::must_pause_input() {
    if (decoder_.settings().threading_model == threading_pictures && outputs_before_parsing() &&
        output_->isSynchronous() && output_->hasDeliverable()) {
        return true;
    }
    // The common case: a place is free and no lock is needed.
    if (in_use_.load(std::memory_order_acquire) < capacity_) {
        return false;
    }
    // Waiting helps only while a picture is being decoded or output asynchronously; the host may hold the rest.
    // A picture that a multi-picture pipeline still decodes may become deliverable or free its entry, so the put
    // call waits for it rather than hand the host no progress.
    const auto pipeline_busy = [this] {
        const hevc::decoder::hardware::IPipeline* pipeline = decoder_.get_pipeline();
        return pipeline != nullptr && pipeline->busy();
    };
    const auto worth_waiting = [&] {
        // With synchronous output, a deliverable picture ends the wait, since it goes out only
        // once the put call moves on; waiting longer would hold up the very thing that frees a
        // place.
        return output_->isSynchronous() ? !output_->hasDeliverable() && pipeline_busy()
                                        : output_->canWaitForPicture() || pipeline_busy();
    };
    std::unique_lock lock(returned_mutex_);
    while (in_use_.load(std::memory_order_acquire) >= capacity_ && worth_waiting()) {
        // The short timeout makes the loop look again at the pipeline and output state, which can
        // change without a notification here.
        returned_.wait_for(lock, std::chrono::milliseconds(1));
    }
    return in_use_.load(std::memory_order_acquire) >= capacity_;
}

// Returns the buffer to its empty state. With drop the picture objects are deleted; without it
// they are reset and stay in the pool for reuse. References held by the lists and the output stage
// go before the pictures themselves.
void dpb_c::release_all(bool drop) {
    Guard guard(*this);
    for (uint32_t i = 0; i < waiting_count_; ++i) {
        waiting_[i]->release();
        waiting_[i] = nullptr;
    }
    waiting_count_ = 0;
    for (uint32_t i = 0; i < stored_count_; ++i) {
        stored_[i]->clear_flags(PICTURE_IN_DPB | PICTURE_REFERENCE);
        stored_[i]->release();
        stored_[i] = nullptr;
    }
    stored_count_ = 0;
    if (output_ != nullptr) {
        output_->clear();
    }
    // Pictures hold references on each other (reference lists, field pairs): those go first, so that no picture
    // is deleted while another still points at it.
    for (uint32_t i = 0; i < pool_count_; ++i) {
        if (pool_[i] != nullptr) {
            pool_[i]->drop_references();
        }
    }
    for (uint32_t i = 0; i < pool_count_; ++i) {
        if (pool_[i] == nullptr) {
            continue;
        }
        if (drop) {
            delete pool_[i];
            pool_[i] = nullptr;
        } else {
            pool_[i]->release_parameter_sets();
            pool_[i]->reset();
        }
    }
    if (drop) {
        pool_count_ = 0;
    }
    in_use_.store(0, std::memory_order_release);
    // These pointers carry no references and would otherwise outlast the pictures they name.
    for (auto& list : initial_) {
        std::fill(std::begin(list), std::end(list), nullptr);
    }
    initial_count_[0] = initial_count_[1] = 0;
}

// Deletes free pictures and fills each gap with the last one, so the pool stays dense. Returns
// whether anything was deleted.
bool dpb_c::trim_pool() {
    // Trimming renumbers a live picture, and on a graphics adapter a picture's number is its decoder surface.
    const hevc::decoder::hardware::IPipeline* pipeline = decoder_.get_pipeline();
    if (pipeline != nullptr && (pipeline->mode() & hevc::decoder::hardware::PIPELINE_MODE_HARDWARE) ==
                                   hevc::decoder::hardware::PIPELINE_MODE_HARDWARE) {
        return false;
    }
    bool deleted = false;
    for (uint32_t i = 0; i < capacity_ && i < pool_count_;) {
        if (pool_[i] != nullptr && pool_[i]->state() == PICTURE_STATE_FREE) {
            delete pool_[i];
            // In a pool of 5 with entry 1 free, entry 4 moves to 1 and takes id 1, leaving 4
            // entries. The index does not advance, so the moved picture is examined as well. If
            // the free entry is the last, it just becomes null.
            pool_[i] = pool_[pool_count_ - 1];
            pool_[--pool_count_] = nullptr;
            if (pool_[i] != nullptr && i != pool_count_) {
                pool_[i]->set_id(static_cast<uint8_t>(i));
            }
            deleted = true;
        } else {
            ++i;
        }
    }
    return deleted;
}

// Only sets a flag on every pooled picture; no reference is dropped and nothing is waited for.
void dpb_c::abort_decoding() {
    Guard guard(*this);
    for (uint32_t i = 0; i < pool_count_; ++i) {
        if (pool_[i] != nullptr) {
            pool_[i]->set_flags(PICTURE_ABORTED);
        }
    }
}

// Makes the output stage match the asynchronous setting and does nothing if it already does.
void dpb_c::create_output() {
    const bool async = decoder_.settings().async_output != 0;
    if (output_ != nullptr && output_->isSynchronous() == !async) {
        return;
    }
    hevc::decoder::Output* next =
        async ? static_cast<hevc::decoder::Output*>(new (*this) hevc::decoder::AsyncOutput(*this, decoder_, output_))
              : new (*this) hevc::decoder::SyncOutput(*this, decoder_, output_);
    // The old stage may go only after the new one is built, because the new one takes over its
    // pictures. If construction throws, output_ still points at the old stage.
    delete output_;
    output_ = next;
    next->wake();  // pictures taken over from the previous output may be deliverable already
}

void dpb_c::load_limits(const OutputLimits& limits) {
    limits_ = limits;
    update_capacity();
}

void dpb_c::select_output(bool locking) {
    create_output();
    locking_ = locking;
    update_capacity();
}

void dpb_c::set_pool_sizes(uint8_t in_flight, uint8_t target, uint8_t extra2) {
    in_flight_ = in_flight;
    target_ = target;
    extra2_ = extra2;
    update_capacity();
}

// Recomputed whenever limits, output or pool sizes change. It may fall below pool_count_; the
// surplus pictures are then not handed out again, and apply_rps deletes them once they are free at
// the end of the pool.
void dpb_c::update_capacity() {
    capacity_ = std::min(wanted_capacity(), index_limit_);
}

}  // namespace dec_hevc_core
