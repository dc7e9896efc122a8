/*
 * Moves pictures through the decoder's slots, from the pool to the host, handing one reference
 * along with each move. ensure_next fills the first slot, rotate shifts the open picture to
 * completed and the completed one to submitted, and deliver_picture offers a picture to the host.
 * With synchronous output the offered picture stays in delivered_picture until
 * release_delivered_picture or the next delivery; with asynchronous output it is let go before
 * deliver_picture returns. successor_picture is only a note of what followed, so it is cleared
 * without a release.
 */
#include "core/pictures.h"

#include "core/decoder.h"
#include "core/dpb.h"
#include "core/picture.h"

namespace dec_hevc_core {

namespace {

// Takes the slot by reference so that it is emptied along with the release; a second call on the
// same slot then does nothing.
void release_slot(picture_c*& slot) {
    if (slot != nullptr) {
        slot->release();
        slot = nullptr;
    }
}

}  // namespace

void Pictures::ensure_next(dpb_c& dpb) {
    if (next_picture == nullptr) {
        next_picture = dpb.acquire_picture();
        // The pool may have nothing to give. The slot then stays null and no decode number is used
        // up, so a later call can try again without leaving a gap.
        if (next_picture != nullptr) {
            next_picture->set_decode_order(picture_number_++);
        }
    }
}

void Pictures::rotate(picture_c* successor) {
    // With nothing completed, the submitted picture keeps its slot. Otherwise, with P0 submitted,
    // P1 completed and P2 open, P0 is released, P1 becomes submitted and P2 completed.
    if (completed_picture != nullptr) {
        release_slot(submitted_picture);
        submitted_picture = completed_picture;
    }
    completed_picture = open_picture;
    successor_picture = successor;
    open_picture = nullptr;
}

void Pictures::end_stream() {
    // When no picture is open, this moves the last completed picture to the submitted slot and
    // leaves the completed slot empty; the release below then empties the other.
    rotate(nullptr);
    release_slot(submitted_picture);
}

void Pictures::deliver_picture(picture_c& picture) {
    IDecoderCallbacks& callbacks = decoder_.callbacks();
    dpb_c& dpb = decoder_.dpb();
    if (picture.has(PICTURE_NOT_OUTPUT)) {
        callbacks.on_picture_dropped(&picture);
    }
    picture.set_flags(PICTURE_DELIVERED);
    if (read_shared(decoder_.settings().async_output) != 0) {
        // Set before the callback so that current_output_picture answers with this picture while
        // the host is being called.
        delivered_picture = &picture;
        picture_c* current = dpb.output_picture(0);
        if (current != nullptr) {
            callbacks.on_picture_output_async(current);
        }
        dpb.release_output_picture(picture, current != nullptr);
        delivered_picture = nullptr;
        return;
    }
    if (delivered_picture != nullptr) {
        dpb.release_output_picture(*delivered_picture, true);
    }
    delivered_picture = &picture;
    picture_c* current = dpb.output_picture(0);
    if (current != nullptr) {
        callbacks.on_picture_output(current);
    } else {
        // There is nothing to offer, so the picture goes back at once instead of waiting for the
        // host.
        dpb.release_output_picture(picture, false);
        delivered_picture = nullptr;
    }
}

picture_c* Pictures::current_output_picture(uint32_t selector) const {
    picture_c* p = delivered_picture;
    if (p == nullptr) {
        return nullptr;
    }
    const uint32_t pic_struct = p->record().pic_struct;
    if (read_shared(decoder_.settings().field_mode) == 0 || !is_field_value(pic_struct)) {
        return selector == 0 ? p : nullptr;
    }
    picture_c* pair = p->paired_field;
    // In field mode a field is offered only together with its partner, so even selector 0 gives
    // null until both are there.
    if (pair == nullptr || pair->state() == PICTURE_STATE_OUTPUT_DONE) {
        return nullptr;
    }
    switch (selector) {
        case 0:
            return p;
        case 1:
            // If the delivered picture is the bottom field, selector 1 gives its partner and
            // selector 2 the picture itself.
            return is_top_field(pic_struct) ? p : pair;
        case 2:
            return is_bottom_field(pic_struct) ? p : pair;
        default:
            return nullptr;
    }
}

void Pictures::release_delivered_picture() {
    if (decoder_.settings().async_output != 0 || delivered_picture == nullptr) {
        return;
    }
    picture_c* picture = delivered_picture;
    delivered_picture = nullptr;
    picture->set_state(PICTURE_STATE_OUTPUT_DONE);
    // The link to the partner carries a reference of its own, dropped here together with the link.
    if (picture->paired_field != nullptr) {
        picture_c* pair = picture->paired_field;
        picture->paired_field = nullptr;
        pair->release();
    }
    picture->release();
}

Pictures::Pictures(decoder_c& decoder) : buffers(decoder), decoder_(decoder) {}

void Pictures::release_current_pictures(bool drop) {
    // Every slot holds one reference; the pool can then be emptied.
    release_slot(next_picture);
    release_slot(submitted_picture);
    release_slot(completed_picture);
    release_slot(open_picture);
    release_delivered_picture();
    release_slot(pending_field);
    decoder_.dpb().release_all(drop);
    if (drop) {
        buffers.clear();
    }
    successor_picture = nullptr;
    // release_delivered_picture returns early with asynchronous output, so the slot is cleared
    // here as well.
    delivered_picture = nullptr;
    picture_number_ = 0;
}

}  // namespace dec_hevc_core
