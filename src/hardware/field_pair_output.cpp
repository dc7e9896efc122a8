// Field pairs reach the host as one frame of twice the field height: each field is converted straight into every
// other line of a frame buffer from the controller's field-pair stack (top field to the even lines), and that
// frame is then described to the host or converted into the host's planes.
#include <new>

#include "core/backend.h"
#include "core/decoder.h"
#include "core/frame_layout.h"
#include "core/picture.h"
#include "core/picture_buffer_stacks.h"
#include "pipeline/picture_export.h"

namespace hevc::decoder::hardware {

namespace {

// The output buffer of the pair's top (or bottom) field: the picture's own when it is that field, else its
// partner's. Null when the partner is missing or has no buffer.
IBuffer* field_buffer(IBuffer& buffer, bool top) {
    dec_hevc_core::picture_c& picture = buffer.picture();
    const uint32_t pic_struct = picture.record().pic_struct;
    if (top ? dec_hevc_core::is_top_field(pic_struct) : dec_hevc_core::is_bottom_field(pic_struct)) {
        return &buffer;
    }
    return picture.paired_field != nullptr ? picture.paired_field->output_buffer() : nullptr;
}

// Holds a field-pair frame buffer for the length of one request.
class HeldBlock {
  public:
    HeldBlock(dec_hevc_core::PictureBufferStacks& stacks, uint64_t size, const quorvane::memory::Object& memory)
        : stacks_(stacks), block_(stacks.take(dec_hevc_core::BUFFER_STACK_FIELD_PAIR, size, memory)) {}
    ~HeldBlock() { stacks_.slice_chunk_release(block_); }
    HeldBlock(const HeldBlock&) = delete;
    HeldBlock& operator=(const HeldBlock&) = delete;
    uint8_t* data() const { return block_->data(); }

  private:
    dec_hevc_core::PictureBufferStacks& stacks_;
    dec_hevc_core::BufferBlock* block_;
};

bool copyFieldPairToFrame(IBuffer& buffer, dec_hevc_core::hevc_output_settings_s& settings, hevc_plane_desc_s* frame) {
    dec_hevc_core::picture_c& picture = buffer.picture();
    const hevc_picture_record_s& record = picture.record();
    dec_hevc_core::hevc_frame_layout_s layout;
    if (dec_hevc_core::fourccFrameLayout(&layout, record.width, 2 * record.height, record.fourcc, 0) != 0) {
        return false;
    }
    // The block goes back to the stack when the request ends; a frame that points into it stays readable until
    // a later field pair of this decoder takes the block again.
    HeldBlock block(picture.decoder().pictures().buffers, layout.total, picture);
    hevc_plane_desc_s woven{};
    woven.width = layout.width;
    woven.height = layout.height;
    woven.fourcc = layout.fourcc;
    for (uint32_t k = 0; k < layout.plane_count && k < 3; ++k) {
        woven.plane[k] = block.data() + layout.offset[k];
        woven.stride[k] = layout.pitch[k];
    }
    const bool both =
        quorvane::pipeline::weaveFieldPair(woven, layout.plane_count, [&](const hevc_plane_desc_s& field, bool top) {
            IBuffer* source = field_buffer(buffer, top);
            hevc_plane_desc_s lines = field;
            return source != nullptr && source->renderFrame(settings, &lines, true);
        });
    if (!both) {
        return false;
    }
    if (frame->fourcc == 0) {
        frame->width = woven.width;
        frame->height = woven.height;
        frame->fourcc = woven.fourcc;
        for (uint32_t k = 0; k < 3; ++k) {
            frame->plane[k] = woven.plane[k];
            frame->stride[k] = woven.stride[k];
        }
        return true;
    }
    return renderPictureToFrame(buffer, settings, woven, *frame, false);
}

}  // namespace

bool IBuffer::getFrame(dec_hevc_core::hevc_output_settings_s& settings, hevc_plane_desc_s* frame, void*) {
    const uint32_t mode = settings.field_combine;
    if (frame->fourcc != 0 && delivers_one_field(mode)) {
        IBuffer* field = field_buffer(*this, mode == field_mode_top_only);
        return field != nullptr && field->renderFrame(settings, frame, false);
    }
    return copyFieldPairToFrame(*this, settings, frame);
}

}  // namespace hevc::decoder::hardware
