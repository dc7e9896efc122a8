// The live settings of one decoder. The record lives in the decoder handle; the controller keeps a pointer to it
// and reads a field whenever it needs the value, so a control takes effect at the next point of use. Controls that
// the running decoder must see consistently change it under the controller lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "quorvane/hevc_decoder.h"

namespace dec_hevc_core {

inline constexpr uint16_t threads_automatic = 0xffff;
inline constexpr uint32_t pictures_in_flight_automatic = 0xffffffff;
inline constexpr uint8_t adapter_automatic = 0xff;

enum threading_model : int32_t {
    threading_single = 0,
    threading_pictures = 1,
    threading_within_picture = 2,
};

// HEVC_CTRL_SET_OUTPUT_MODE: which pictures are decoded and output.
enum output_mode : uint8_t {
    output_all = 0,
    output_no_b = 1,
    output_intra_only = 2,
    output_none = 3,
    output_references_only = 4,
};

struct hevc_core_settings_s {
    uint16_t threads = threads_automatic;
    int32_t threading_model = -1;  // automatic
    uint32_t acceleration = 0;     // software
    uint32_t input_framing = 0;    // 0 byte stream, 1 a call ends a NAL unit, 2 a call ends an access unit
    uint32_t field_mode = 0;
    uint32_t deblocking_mode = 1;  // 0 off, 1 on, 2 reference pictures only
    uint32_t sao_mode = 1;
    uint32_t speed_level = 0;
    uint8_t output_mode = output_all;
    uint8_t max_temporal_id = 6;
    uint8_t adapter_index = adapter_automatic;
    void* device = nullptr;
    uint32_t pictures_in_flight = pictures_in_flight_automatic;
    uint8_t extra_pictures = 0;
    uint8_t async_output = 0;
    uint8_t stop_on_output_only = 1;
    uint8_t field_pairing_allowed = 1;
    uint8_t bind_workers = 1;
    void* external_pool = nullptr;
};

// For the settings that the asynchronous output thread reads while the host may change them (the field mode and
// the output mode): both sides go through these.
template <class T>
T read_shared(const T& setting) {
    return std::atomic_ref<T>(const_cast<T&>(setting)).load(std::memory_order_relaxed);
}
template <class T>
void write_shared(T& setting, T value) {
    std::atomic_ref<T>(setting).store(value, std::memory_order_relaxed);
}

// What the frame retrieval and the export read of the handle.
struct hevc_output_settings_s {
    void* converter = nullptr;             // the handle's colour converter
    hevc_colour_desc_s destination{};      // HEVC_CTRL_SET_OUTPUT_COLOUR_A
    hevc_colour_desc_s source_override{};  // HEVC_CTRL_SET_OUTPUT_COLOUR_B
    uint32_t frame_selector = 0;           // 0 the picture as delivered, 1 its top field, 2 its bottom field
    uint32_t field_combine = 0;
    uint8_t pair = 0;
    uint8_t is_field = 0;
    uint8_t overlay = 0;  // picture-information overlay
};

}  // namespace dec_hevc_core
