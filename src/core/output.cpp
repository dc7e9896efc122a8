/*
 * Moves pictures from push to delivery in queue order, pairing fields on entry. registerPicture
 * joins a field to the one parked in pending_field, then the picture is queued; it leaves from the
 * head once decoded, together with its partner's decoding when field mode is on. The queue owns
 * one reference per entry. Replacing an output hands its queue to the successor, while
 * pending_field lives in the decoder and stays put.
 */
#include "core/output.h"

#include <algorithm>
#include <new>

#include "core/decoder.h"
#include "core/picture.h"

namespace hevc::decoder {

using dec_hevc_core::picture_c;

namespace {

bool is_field(const picture_c& picture) {
    return dec_hevc_core::is_field_struct(picture.record().pic_struct);
}

// a becomes the partner of b; a picture whose partner is not output is not output either.
void linkFieldPair(picture_c& a, picture_c& b, uint8_t second) {
    a.field_position = second;
    b.add_ref();
    a.paired_field = &b;
    a.record().paired = &b.record();
    a.record().complete = 1;
    b.record().complete = 1;
    // The mark passes only from b to a, so registerPicture links in both directions to cover
    // either field.
    if (b.has(dec_hevc_core::PICTURE_NOT_OUTPUT) && !a.has(dec_hevc_core::PICTURE_NOT_OUTPUT)) {
        a.mark_not_output();
    }
}

}  // namespace

picture_c* Queue::popHead() {
    picture_c* head = entries[0];
    // Needs a count of at least 1, which both callers get from head_deliverable. With [A, B, C]
    // the copy leaves [B, C, C], then count drops to 2 and slot 2 is nulled.
    std::copy(entries + 1, entries + count, entries);
    entries[--count] = nullptr;
    return head;
}

Output::Output(const quorvane::memory::Object& owner, dec_hevc_core::decoder_c& decoder, Output* previous)
    : Object(owner), decoder_(decoder), field_mode_(dec_hevc_core::read_shared(decoder.settings().field_mode)) {
    queue_ = previous != nullptr ? previous->detachQueue() : nullptr;
    if (queue_ == nullptr) {
        queue_ = new (*this) Queue(*this);
    }
}

Output::~Output() = default;

void Output::return_queue(Output* previous) noexcept {
    if (previous != nullptr) {
        previous->queue_ = queue_;
        previous->note_count();
    } else {
        delete queue_;
    }
    queue_ = nullptr;
}

Queue* Output::detachQueue() {
    Queue* queue = queue_;
    queue_ = nullptr;
    return queue;
}

void Output::registerPicture(picture_c& picture) {
    field_mode_.store(dec_hevc_core::read_shared(decoder_.settings().field_mode), std::memory_order_relaxed);
    dec_hevc_core::Pictures& slots = decoder_.pictures();
    if (picture.field_coded && is_field(picture)) {
        picture_c* pending = slots.pending_field;
        // A field of another SPS version cannot be the partner: the old pending one is dropped and
        // this one waits in its place, under a reference separate from the queue's.
        if (pending == nullptr || pending->sps_version() != picture.sps_version()) {
            if (pending != nullptr) {
                pending->release();
            }
            picture.add_ref();
            slots.pending_field = &picture;
            return;
        }
        linkFieldPair(picture, *pending, 0);
        // A pending field that was already delivered gets no link back and so takes no reference
        // on picture.
        if (!pending->has(dec_hevc_core::PICTURE_DELIVERED)) {
            linkFieldPair(*pending, picture, 1);
        }
        pending->release();
        slots.pending_field = nullptr;
        return;
    }
    picture.record().complete = 1;
    if (slots.pending_field != nullptr) {
        slots.pending_field->release();
        slots.pending_field = nullptr;
    }
}

bool Output::head_deliverable() const {
    if (queue_ == nullptr || queue_->count == 0) {
        return false;
    }
    const picture_c* head = queue_->entries[0];
    if (head->state() < dec_hevc_core::PICTURE_STATE_DECODED) {
        return false;
    }
    const picture_c* partner = head->paired_field;
    // With field mode on, a decoded head whose partner is still decoding holds back the whole
    // queue; with it off, the partner's state is ignored.
    return field_mode_.load(std::memory_order_relaxed) == 0 || partner == nullptr ||
           partner->state() >= dec_hevc_core::PICTURE_STATE_DECODED;
}

void Output::clear_queue() {
    dec_hevc_core::Pictures& slots = decoder_.pictures();
    if (slots.pending_field != nullptr) {
        slots.pending_field->release();
        slots.pending_field = nullptr;
    }
    if (queue_ != nullptr) {
        for (uint32_t i = 0; i < queue_->count; ++i) {
            queue_->entries[i]->release();
            queue_->entries[i] = nullptr;
        }
        queue_->count = 0;
    }
    note_count();
}

void Output::release_picture(picture_c& picture, bool delivered) {
    if (delivered) {
        picture.set_state(dec_hevc_core::PICTURE_STATE_OUTPUT_DONE);
    }
    if (picture.paired_field != nullptr) {
        picture_c* partner = picture.paired_field;
        // Two linked fields hold references on each other; unlinking here breaks that cycle.
        picture.paired_field = nullptr;
        partner->release();
    }
    picture.release();
}

// Synchronous output -------------------------------------------------------------------------------------------

SyncOutput::~SyncOutput() {
    // A null queue was handed over, and the pending field now serves the successor, so clear_queue
    // must not run.
    if (queue_ != nullptr) {
        clear_queue();
        delete queue_;
    }
}

void SyncOutput::push(picture_c& picture) {
    registerPicture(picture);
    if (queue_->count < Queue::capacity) {
        queue_->entries[queue_->count++] = &picture;
    } else {
        picture.release();
    }
}

void SyncOutput::clear() {
    clear_queue();
}

picture_c* SyncOutput::takeDeliverable() {
    return head_deliverable() ? queue_->popHead() : nullptr;
}

picture_c* SyncOutput::currentPicture(uint32_t selector) {
    return decoder_.pictures().current_output_picture(selector);
}

void SyncOutput::releasePicture(picture_c& picture, bool delivered) {
    release_picture(picture, delivered);
}

// Asynchronous output ------------------------------------------------------------------------------------------

AsyncOutput::AsyncOutput(const quorvane::memory::Object& owner, dec_hevc_core::decoder_c& decoder, Output* previous)
    : Output(owner, decoder, previous) {
    note_count();
    // The thread delivers only once woken: the decoded picture buffer installs this output first, and delivery
    // goes through it. Without a thread the previous output stays installed and keeps its pictures.
    if (!thread_.start([](void* self) { static_cast<AsyncOutput*>(self)->thread_main(); }, this)) {
        // The throw skips ~AsyncOutput, and ~Output does not free the queue, so it must be handed
        // back first.
        return_queue(previous);
        throw std::bad_alloc();
    }
}

AsyncOutput::~AsyncOutput() {
    // Runs before locking, because the thread needs mutex_ to finish and the join would otherwise
    // never return.
    stop_thread();
    if (queue_ != nullptr) {
        std::lock_guard lock(mutex_);
        clear_queue();
        delete queue_;
        queue_ = nullptr;
    }
}

void AsyncOutput::stop_thread() {
    if (!thread_.started()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        // The thread sleeps on woken_ alone; stop_ without it would leave the join waiting.
        woken_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

// The thread reads the queue, so it ends before the queue changes hands.
Queue* AsyncOutput::detachQueue() {
    stop_thread();
    std::lock_guard lock(mutex_);
    return Output::detachQueue();
}

void AsyncOutput::thread_main() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return woken_; });
        // Cleared before the scan, so that a wake arriving during an unlocked delivery starts
        // another pass.
        woken_ = false;
        while (head_deliverable()) {
            picture_c* head = queue_->popHead();
            note_count();
            // Delivery may lead back into methods that lock mutex_, which is not recursive. The
            // head is already off the queue, so a clear in the meantime cannot release it.
            lock.unlock();
            head->deliver();
            lock.lock();
        }
        if (stop_) {
            return;
        }
        idle_ = true;
        drained_.notify_all();
    }
}

void AsyncOutput::push(picture_c& picture) {
    bool deliverable = false;
    {
        std::lock_guard lock(mutex_);
        registerPicture(picture);
        // Queued entries grow from the front and held ones from the back of the same array, so
        // their sum is limited.
        if (queue_->count + held_ >= Queue::capacity) {
            picture.release();
            return;
        }
        if (hold_) {
            queue_->entries[Queue::capacity - 1 - held_++] = &picture;
        } else {
            queue_->entries[queue_->count++] = &picture;
        }
        note_count();
        deliverable = head_deliverable();
    }
    if (deliverable) {
        wake();
    }
}

void AsyncOutput::clear() {
    {
        std::lock_guard lock(mutex_);
        clear_queue();
    }
    // Waits out a delivery whose picture had left the queue before the clear.
    waitIdle();
}

void AsyncOutput::waitIdle() {
    if (!thread_.started()) {
        return;  // the thread has ended: nobody would report idle
    }
    std::unique_lock lock(mutex_);
    // idle_ may be left over from an earlier pass; resetting it forces a new one. The output
    // thread must not call this, as it alone sets idle_.
    idle_ = false;
    woken_ = true;
    wake_.notify_one();
    drained_.wait(lock, [this] { return idle_; });
}

void AsyncOutput::wake() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, or the notification could fall between the thread's check and its
        // sleep and be lost.
        woken_ = true;
    }
    wake_.notify_one();
}

void AsyncOutput::beginBatch() {
    std::lock_guard lock(mutex_);
    hold_ = true;
}

void AsyncOutput::endBatch() {
    uint32_t held = 0;
    {
        std::lock_guard lock(mutex_);
        held = held_;
        // Taken out first: with a full queue the appended entries reach the reserve end, and appending in place
        // would overwrite held pictures before they are moved.
        picture_c* pushed[Queue::capacity];
        for (uint32_t i = 0; i < held_; ++i) {
            // Held picture i sits at 253 - i: with 252 queued, the first is at 253 and the second
            // at 252, the slot the first append writes.
            picture_c*& slot = queue_->entries[Queue::capacity - 1 - i];
            pushed[i] = slot;
            slot = nullptr;
        }
        for (uint32_t i = 0; i < held_; ++i) {
            queue_->entries[queue_->count++] = pushed[i];
        }
        hold_ = false;
        held_ = 0;
        note_count();
    }
    if (held != 0) {
        wake();
    }
}

// Read without the lock: the DPB asks while it holds its own, which the output thread takes when it releases a
// picture.
bool AsyncOutput::canWaitForPicture() {
    return queued_.load(std::memory_order_acquire) != 0;
}

picture_c* AsyncOutput::currentPicture(uint32_t selector) {
    std::lock_guard lock(mutex_);
    return decoder_.pictures().current_output_picture(selector);
}

void AsyncOutput::releasePicture(picture_c& picture, bool delivered) {
    // head_deliverable reads paired_field under this lock, and release_picture clears it.
    std::lock_guard lock(mutex_);
    release_picture(picture, delivered);
}

bool AsyncOutput::hasDeliverable() {
    std::lock_guard lock(mutex_);
    return head_deliverable();
}

}  // namespace hevc::decoder
