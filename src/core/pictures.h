// The controller's picture slots. A picture is taken from the pool into `next_picture`; its first slice segment
// makes it `open_picture`, which moves the previous open picture to `completed_picture` (and the completed one to
// `submitted_picture`); a completed picture is submitted at the next put call; `delivered_picture` is the picture
// offered to the host. Used by the put-data thread, and by the output thread for `delivered_picture` with
// asynchronous output.
#pragma once

#include <cstdint>

#include "core/picture_buffer_stacks.h"

namespace dec_hevc_core {

class decoder_c;
class dpb_c;
class picture_c;

class Pictures {
  public:
    explicit Pictures(decoder_c& decoder);

    picture_c* successor_picture = nullptr;
    picture_c* next_picture = nullptr;
    picture_c* submitted_picture = nullptr;
    picture_c* pending_field = nullptr;  // the output stage's unpaired field
    picture_c* completed_picture = nullptr;
    picture_c* open_picture = nullptr;
    picture_c* delivered_picture = nullptr;
    // Picture blocks and field-pair frames, reused across pictures.
    PictureBufferStacks buffers;

    // Takes a picture from the pool into `next_picture` when it is empty.
    void ensure_next(dpb_c& dpb);
    // The open picture is complete: it becomes `completed_picture`, `successor_picture` the picture that completed it.
    void rotate(picture_c* successor);
    // The end of the stream: the last picture has been stored and handed to output, and no later picture follows
    // it. Both decoded slots are emptied, so the first picture fed after the drain is submitted with no
    // predecessor, as in a fresh decoder, and no picture goes to output twice.
    void end_stream();
    // Delivery to the host (from the backend's outputPicture).
    void deliver_picture(picture_c& picture);
    // The picture the host may fetch: the delivered one, or one field of its pair.
    picture_c* current_output_picture(uint32_t selector) const;
    // At the start of every put call: the host is done with the delivered picture.
    void release_delivered_picture();
    // Reset: every slot is emptied; with drop the picture buffers go too.
    void release_current_pictures(bool drop);

  private:
    decoder_c& decoder_;
    uint32_t picture_number_ = 0;
};

}  // namespace dec_hevc_core
