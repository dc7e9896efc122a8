// The one object that hears everything the decoder has to report: parameter sets, SEI, slices, NAL units, the
// life of pictures and every failure. The decoder handle implements it and turns each report into event bits and
// host callbacks; a host may hand over an object of its own instead (event callbacks slot 12), so the slot order
// below is host ABI: the 17 operations come first in the virtual table and no virtual destructor precedes them.
//
// Reports come from the put-data thread, except on_picture_decoded and on_status(0) (the thread that finishes a
// picture) and on_picture_output_async (the asynchronous output thread).
#pragma once

#include <cstdint>

#include "quorvane/hevc_decoder.h"

namespace dec_hevc_core {

class picture_c;

class IDecoderCallbacks {
  public:
    virtual void on_vps(picture_c* picture, const hevc_vps_s* vps) = 0;
    virtual void on_sps(picture_c* picture, const hevc_sps_s* sps) = 0;
    virtual void on_pps(picture_c* picture, const hevc_pps_s* pps) = 0;
    virtual void on_sei(picture_c* picture, const hevc_sei_payload_s* first, uint8_t count) = 0;
    virtual void on_slice(picture_c* picture, const hevc_slice_hdr_s* header) = 0;
    virtual void on_nal_unit(picture_c* picture, const hevc_nal_unit_s* unit) = 0;
    virtual void on_picture_acquired(picture_c* picture) = 0;
    virtual void on_user_event(picture_c* picture) = 0;
    virtual void on_picture_decoded(picture_c* picture) = 0;
    virtual void on_picture_output(picture_c* picture) = 0;
    virtual void on_picture_output_async(picture_c* picture) = 0;
    virtual void on_picture_dropped(picture_c* picture) = 0;
    virtual void on_picture_released(picture_c* picture) = 0;
    virtual void on_surface_locked(picture_c* picture, void* surface, void* locked_rectangle) = 0;
    virtual void on_texture_mapped(picture_c* picture, void* texture, void* mapping) = 0;
    virtual void on_output_event(picture_c* previous, picture_c* picture) = 0;
    virtual void on_status(picture_c* picture, uint32_t code) = 0;

  protected:
    ~IDecoderCallbacks() = default;
};

}  // namespace dec_hevc_core
