// The state word and flag bits of a picture. Both words change only by atomic exchange, OR and AND, because the
// put-data thread, decoding tasks and the output thread read and write them concurrently.
#pragma once

#include <cstdint>

namespace dec_hevc_core {

enum picture_state : uint32_t {
    PICTURE_STATE_FREE = 0,         // in the pool, unused
    PICTURE_STATE_ACQUIRED = 1,     // collecting NAL units; not yet submitted
    PICTURE_STATE_DECODING = 2,     // planes prepared, CTUs being decoded
    PICTURE_STATE_DECODED = 3,      // every CTU done; may be output
    PICTURE_STATE_OUTPUT_DONE = 4,  // the host is done with it
};

enum picture_flag : uint32_t {
    PICTURE_IN_DPB = 0x1,             // the stored list holds a reference on it
    PICTURE_NOT_DECODED = 0x4,        // skipped: finished without CTU decoding (always with PICTURE_NOT_OUTPUT)
    PICTURE_NOT_OUTPUT = 0x8,         // delivered as dropped
    PICTURE_DAMAGED = 0x10,           // has decoding errors; the record's damaged byte is set with it
    PICTURE_DELIVERED = 0x20,         // went through the host output path
    PICTURE_CVS_START = 0x40,         // first picture after a reset or an end of sequence
    PICTURE_IRAP = 0x80,              // nal_unit_type 16..23
    PICTURE_NO_RASL_OUTPUT = 0x100,   // NoRaslOutputFlag
    PICTURE_DISCARD_PRIOR = 0x200,    // waiting pictures are dropped when it starts decoding
    PICTURE_FLUSH_PRIOR = 0x400,      // waiting pictures are all output when it starts decoding
    PICTURE_REFERENCE = 0x800,        // may be matched by reference picture set entries
    PICTURE_OUTPUT_AT_ONCE = 0x1000,  // bypasses the waiting list
    PICTURE_HARDWARE = 0x2000,        // decoded on the graphics adapter
    PICTURE_ABORTED = 0x4000,         // the CTU decoders refuse further CTUs
    PICTURE_CONCEALED = 0x10000,      // a decoding task caught an error; the rest of its substream is concealed
};

// The two fields of a pair by pic_struct (H.265 Table D.2): top fields 1, 9 and 11, bottom fields 2, 10 and 12.
inline bool is_top_field(uint32_t pic_struct) {
    return pic_struct == 1 || pic_struct == 9 || pic_struct == 11;
}
inline bool is_bottom_field(uint32_t pic_struct) {
    return pic_struct == 2 || pic_struct == 10 || pic_struct == 12;
}

// A field picture for the output paths that pair fields and choose a field layout: 1, 2 and every value from 9
// up, reserved values 13..15 included, so that a stream using them is still shown as fields.
inline bool is_field_struct(uint32_t pic_struct) {
    return pic_struct == 1 || pic_struct == 2 || pic_struct >= 9;
}

// A field picture as the picture buffer's output slot and picture set-up judge it: only the field values H.265
// Table D.2 defines (1, 2, 9..12).
inline bool is_field_value(uint32_t pic_struct) {
    return is_top_field(pic_struct) || is_bottom_field(pic_struct);
}

}  // namespace dec_hevc_core
