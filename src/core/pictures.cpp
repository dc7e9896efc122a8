#include "core/pictures.h"

#include "core/decoder.h"
#include "core/output.h"
#include "core/picture.h"

namespace dec_hevc_core {

namespace {

bool is_field_struct(uint32_t pic_struct) {
    return pic_struct == 1 || pic_struct == 2 || (pic_struct >= 9 && pic_struct <= 12);
}

void release_slot(picture_c*& slot) {
    if (slot != nullptr) {
        slot->release();
        slot = nullptr;
    }
}

}  // namespace

void Pictures::ensure_next(dpb_c& dpb) {
    if (next == nullptr) {
        next = dpb.acquire_picture();
        if (next != nullptr) {
            next->set_decode_order(picture_number_++);
        }
    }
}

void Pictures::rotate(picture_c* successor_picture) {
    if (completed != nullptr) {
        release_slot(submitted);
        submitted = completed;
    }
    completed = open;
    successor = successor_picture;
    open = nullptr;
}

void Pictures::deliver_picture(picture_c& picture) {
    IDecoderCallbacks& callbacks = decoder_.callbacks();
    hevc::decoder::Output& output = decoder_.dpb().output();
    if (picture.has(PICTURE_NOT_OUTPUT)) {
        callbacks.on_picture_dropped(&picture);
    }
    picture.set_flags(PICTURE_DELIVERED);
    if (read_shared(decoder_.settings().async_output) != 0) {
        delivered = &picture;
        picture_c* current = output.currentPicture(0);
        if (current != nullptr) {
            callbacks.on_picture_output_async(current);
        }
        output.releasePicture(picture, current != nullptr);
        delivered = nullptr;
        return;
    }
    if (delivered != nullptr) {
        output.releasePicture(*delivered, true);
    }
    delivered = &picture;
    picture_c* current = output.currentPicture(0);
    if (current != nullptr) {
        callbacks.on_picture_output(current);
    } else {
        output.releasePicture(picture, false);
        delivered = nullptr;
    }
}

picture_c* Pictures::current_output_picture(uint32_t selector) const {
    picture_c* p = delivered;
    if (p == nullptr) {
        return nullptr;
    }
    const uint32_t pic_struct = p->record().pic_struct;
    if (read_shared(decoder_.settings().field_mode) == 0 || !is_field_struct(pic_struct)) {
        return selector == 0 ? p : nullptr;
    }
    picture_c* pair = p->paired_field;
    if (pair == nullptr || pair->state() == PICTURE_STATE_OUTPUT_DONE) {
        return nullptr;
    }
    switch (selector) {
        case 0:
            return p;
        case 1:
            return is_top_field(pic_struct) ? p : pair;
        case 2:
            return is_bottom_field(pic_struct) ? p : pair;
        default:
            return nullptr;
    }
}

void Pictures::release_delivered_picture() {
    if (decoder_.settings().async_output != 0 || delivered == nullptr) {
        return;
    }
    picture_c* picture = delivered;
    delivered = nullptr;
    picture->set_state(PICTURE_STATE_OUTPUT_DONE);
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
    release_slot(next);
    release_slot(submitted);
    release_slot(completed);
    release_slot(open);
    release_delivered_picture();
    release_slot(pending_field);
    decoder_.dpb().release_all(drop);
    if (drop) {
        buffers.clear();
    }
    successor = nullptr;
    delivered = nullptr;
    picture_number_ = 0;
}

}  // namespace dec_hevc_core
