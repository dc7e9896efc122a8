// What the interface layer may do with a picture: hold and drop it, and read what the host asks for through the
// picture commands. The decoder's own code works on picture_c; the handle's commands see only this.
#pragma once

#include <cstdint>

#include "quorvane/hevc_decoder.h"
#include "runtime/memory.h"

namespace dec_hevc_core {

class i_picture : public quorvane::memory::Object {
  public:
    explicit i_picture(const Object& owner) : Object(owner) {}

    // Reference counting; release recycles the picture at zero. Both return the new count.
    virtual uint32_t add_ref() = 0;
    virtual uint32_t release() = 0;
    // Ring A's host data copied out for the host as one entry; null when the picture has none.
    virtual const hevc_user_data_s* get_user_data_a() = 0;
    // Ring B's host data as the record holds it; false when there is none.
    virtual bool get_user_data_b(const void*& data, uint64_t& size) const = 0;
    // The host-visible record handed to every event.
    virtual hevc_picture_record_s* get_output_record() = 0;
    // The SEI payloads the record lists; false when it lists none.
    virtual bool get_sei_list(const hevc_sei_payload_s*& first, uint64_t& count) const = 0;

  protected:
    ~i_picture() override = default;
};

}  // namespace dec_hevc_core
