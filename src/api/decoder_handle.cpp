#include "api/decoder_handle.h"

#include <cstring>

#include "api/colour_presets.h"
#include "colour/converter.h"
#include "core/picture.h"

namespace dec_hevc_core {

namespace {

void ignore_message(void*, const char*, ...) {}

hevc_picture_record_s* record_of(picture_c* picture) {
    return picture != nullptr ? &picture->record() : nullptr;
}

uint32_t decoderPutBytes(hevc_dec_api_s* api, const uint8_t* data, uint32_t size) {
    hevc_dec_wrapper* handle = hevc_dec_wrapper::from(api);
    return handle != nullptr ? handle->put(data, size) : 0;
}

uint32_t decoderControl(hevc_dec_api_s* api, uint32_t value, uint32_t command, void* data, uint32_t size) {
    hevc_dec_wrapper* handle = hevc_dec_wrapper::from(api);
    return handle != nullptr ? handle->control(value, command, data, size) : HEVC_CONTROL_FAILED;
}

void decoderFinish(hevc_dec_api_s* api) {
    if (hevc_dec_wrapper* handle = hevc_dec_wrapper::from(api)) {
        handle->finish();
    }
}

void decoderRelease(hevc_dec_api_s* api) {
    hevc_dec_wrapper* handle = hevc_dec_wrapper::from(api);
    if (handle == nullptr) {
        return;
    }
    handle->finish();
    handle->destroy_converter();
    quorvane::software::Module* module = handle->owned_module();
    api->handle = nullptr;
    delete handle;
    delete module;
}

uint32_t table_nothing(hevc_dec_api_s*) {
    return 0;
}

}  // namespace

hevc_dec_wrapper::hevc_dec_wrapper(const quorvane::memory::Object& owner, quorvane::software::Module* module,
                                   const hevc_host_callbacks_s* host, const hevc_event_callbacks_s* events,
                                   void* external_pool, bool bind_workers)
    : Object(owner), module_(module) {
    if (host != nullptr) {
        host_ = *host;
    }
    if (host_.message == nullptr) {
        host_.message = ignore_message;
    }
    if (events != nullptr) {
        events_ = *events;
        events_.allocator_hooks = nullptr;
        events_.callbacks_object = nullptr;
    }
    settings_.external_pool = external_pool;
    settings_.bind_workers = bind_workers ? 1 : 0;
    api_.reserved_0 = api_.reserved_1 = api_.reserved_2 = api_.reserved_4 = api_.reserved_6 = table_nothing;
    api_.put = decoderPutBytes;
    api_.control = decoderControl;
    api_.finish = decoderFinish;
    api_.release = decoderRelease;
    api_.handle = this;
    hevc_colour_description_preset(&output_.destination, -1);
    hevc_colour_description_preset(&output_.source_override, -1);
    decoder_params params;
    reports_ = events != nullptr && events->callbacks_object != nullptr
                   ? static_cast<IDecoderCallbacks*>(events->callbacks_object)
                   : static_cast<IDecoderCallbacks*>(this);
    params.callbacks = reports_;
    params.message = host_.message;
    params.context = host_.context;
    core_ = decoder_c::create(*this, params, settings_);
}

hevc_dec_wrapper::~hevc_dec_wrapper() {
    delete core_;
    destroy_converter();
}

void hevc_dec_wrapper::destroy_converter() {
    quorvane::colour::pxc_master_destroy(static_cast<quorvane::colour::pxc_master_t*>(output_.converter));
    output_.converter = nullptr;
}

void hevc_dec_wrapper::clear_transient() {
    if (settings_.async_output == 0) {
        current_picture_.store(nullptr, std::memory_order_release);
    }
    event_word_ = 0;
    last_sei_ = nullptr;
}

bool hevc_dec_wrapper::awaited() const {
    return settings_.stop_on_output_only != 0 ? (event_word_ & HEVC_EVENT_PICTURE) != 0
                                              : (event_word_ & HEVC_EVENT_STOP_MASK) != 0;
}

bool hevc_dec_wrapper::pending_event(bool try_output) {
    if ((event_word_ & HEVC_EVENT_FATAL) != 0) {
        return true;
    }
    if (try_output && settings_.async_output == 0 && current_picture_.load(std::memory_order_acquire) == nullptr) {
        if (core_->command(COMMAND_DELIVER, nullptr, nullptr) &&
            current_picture_.load(std::memory_order_acquire) == nullptr) {
            return true;
        }
    }
    if (awaited()) {
        event_word_ |= HEVC_EVENT_STOPPED;
        return true;
    }
    return (event_word_ & HEVC_EVENT_STREAM_ERROR) != 0;
}

uint32_t hevc_dec_wrapper::put(const uint8_t* data, uint32_t size) {
    if (core_ == nullptr) {
        return 0;
    }
    clear_transient();
    uint32_t remaining = size;
    try {
        if (data == nullptr) {
            const uint32_t more = core_->put_data(nullptr, size);
            return pending_event(true) || more != 0 ? 1 : 0;
        }
        for (;;) {
            const uint32_t consumed = core_->put_data(data, remaining);
            remaining -= consumed;
            data += consumed;
            if (consumed == 0 || remaining == 0 || (event_word_ & HEVC_EVENT_FATAL) != 0) {
                break;
            }
            if (awaited()) {
                event_word_ |= HEVC_EVENT_STOPPED;
                break;
            }
            if ((event_word_ & HEVC_EVENT_STREAM_ERROR) != 0) {
                break;
            }
        }
        pending_event(true);
    } catch (...) {
        report_escaped_failure();
        return data == nullptr ? 0 : size - remaining;
    }
    return size - remaining;
}

void hevc_dec_wrapper::finish() {
    clear_transient();
    if (core_ == nullptr) {
        return;
    }
    try {
        core_->reset(true);
    } catch (...) {
        report_escaped_failure();
    }
}

// The host calls in from C: no exception may cross back into its frames. One that the controller did not absorb
// (a lookup of state that should not have been missing, or a host callback that threw) ends decoding as a fatal
// failure.
void hevc_dec_wrapper::report_escaped_failure() {
    try {
        reports_->on_status(nullptr, HEVC_STATUS_FATAL);
    } catch (...) {
        // The host's own report object threw as well; the fatal status is all it can be told.
    }
}

// Reports ---------------------------------------------------------------------------------------------------

void hevc_dec_wrapper::on_vps(picture_c* picture, const hevc_vps_s* vps) {
    event_word_ |= HEVC_EVENT_VPS;
    last_vps_ = vps;
    if (events_.vps != nullptr) {
        events_.vps(host_context(), record_of(picture), vps);
    }
}

void hevc_dec_wrapper::on_sps(picture_c* picture, const hevc_sps_s* sps) {
    event_word_ |= HEVC_EVENT_SPS;
    last_sps_ = sps;
    if (events_.sps != nullptr) {
        events_.sps(host_context(), record_of(picture), sps);
    }
}

void hevc_dec_wrapper::on_pps(picture_c* picture, const hevc_pps_s* pps) {
    event_word_ |= HEVC_EVENT_PPS;
    last_pps_ = pps;
    if (events_.pps != nullptr) {
        events_.pps(host_context(), record_of(picture), pps);
    }
}

void hevc_dec_wrapper::on_sei(picture_c* picture, const hevc_sei_payload_s* first, uint8_t count) {
    if (first == nullptr) {
        return;
    }
    event_word_ |= HEVC_EVENT_SEI;
    last_sei_ = count < 2 ? first : first + (count - 1);
    if (events_.sei != nullptr) {
        events_.sei(host_context(), record_of(picture), first, count);
    }
}

void hevc_dec_wrapper::on_slice(picture_c* picture, const hevc_slice_hdr_s* header) {
    if (events_.slice != nullptr) {
        events_.slice(host_context(), record_of(picture), header);
    }
}

void hevc_dec_wrapper::on_nal_unit(picture_c* picture, const hevc_nal_unit_s* unit) {
    if (unit->nal_unit_type == 5) {
        event_word_ |= HEVC_EVENT_NAL_TYPE_5;
    }
    if (events_.nal_unit != nullptr) {
        events_.nal_unit(host_context(), record_of(picture), unit);
    }
}

void hevc_dec_wrapper::on_user_event(picture_c* picture) {
    if (events_.user_event != nullptr) {
        events_.user_event(host_context(), record_of(picture));
    }
}

void hevc_dec_wrapper::on_picture_decoded(picture_c* picture) {
    if (events_.picture_decoded != nullptr) {
        const std::lock_guard<std::mutex> hold(reports_lock_);
        events_.picture_decoded(host_context(), record_of(picture));
    }
}

void hevc_dec_wrapper::on_picture_output(picture_c* picture) {
    current_picture_.store(picture, std::memory_order_release);
    const hevc_picture_record_s& record = picture->record();
    uint32_t word = HEVC_EVENT_PICTURE | HEVC_EVENT_PPS | HEVC_EVENT_SPS;
    word |= record.vps != nullptr ? HEVC_EVENT_VPS : 0;
    word |= record.sei_count != 0 ? HEVC_EVENT_SEI : 0;
    word |= record.not_shown == 0 ? HEVC_EVENT_PICTURE_SHOWN : 0;
    word |= record.damaged != 0 ? HEVC_EVENT_PICTURE_DAMAGED : HEVC_EVENT_PICTURE_OK;
    event_word_ = word;
    if (events_.picture_output != nullptr) {
        events_.picture_output(host_context(), &picture->record());
    }
}

void hevc_dec_wrapper::on_picture_output_async(picture_c* picture) {
    if (events_.picture_output == nullptr) {
        return;
    }
    current_picture_.store(picture, std::memory_order_release);
    events_.picture_output(host_context(), &picture->record());
    current_picture_.store(nullptr, std::memory_order_release);
}

void hevc_dec_wrapper::on_picture_dropped(picture_c* picture) {
    if (events_.picture_dropped != nullptr) {
        events_.picture_dropped(host_context(), record_of(picture));
    }
}

void hevc_dec_wrapper::on_status(picture_c* picture, uint32_t code) {
    if (events_.status != nullptr) {
        const std::lock_guard<std::mutex> hold(reports_lock_);
        events_.status(host_context(), record_of(picture), code);
    }
    if (code == HEVC_STATUS_FATAL) {
        event_word_ |= HEVC_EVENT_FATAL;
    } else if (code == HEVC_STATUS_STREAM_ERROR) {
        event_word_ |= HEVC_EVENT_STREAM_ERROR;
    }
}

}  // namespace dec_hevc_core
