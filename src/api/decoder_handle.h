// The decoder handle behind the host's function table: owns the decoder's module, the controller, copies of the
// host's callback records, the event word and the live settings; turns the controller's reports into event bits
// and host callbacks.
//
// The table entries run on the host's thread; a host must not call entries of one decoder from two threads at
// once. With asynchronous output the output thread touches only current_picture_. Status and picture-decoded
// reports also come from the workers that decode pictures; they reach the host one at a time (reports_lock_),
// also against the status reports of the put-data thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/core_settings.h"
#include "core/decoder.h"
#include "core/decoder_callbacks.h"
#include "quorvane/hevc_decoder.h"
#include "runtime/memory.h"
#include "runtime/module.h"

namespace dec_hevc_core {

class hevc_dec_wrapper final : public quorvane::memory::Object, public IDecoderCallbacks {
  public:
    hevc_dec_wrapper(const quorvane::memory::Object& owner, quorvane::software::Module* module,
                     const hevc_host_callbacks_s* host, const hevc_event_callbacks_s* events, void* external_pool,
                     bool bind_workers);
    ~hevc_dec_wrapper() override;

    hevc_dec_api_s* api() { return &api_; }
    static hevc_dec_wrapper* from(hevc_dec_api_s* api) {
        return api != nullptr ? static_cast<hevc_dec_wrapper*>(api->handle) : nullptr;
    }
    quorvane::software::Module* owned_module() const { return module_; }
    IHevcDecoder* core() const { return core_; }
    // The colour converter made with the handle; the handle destroys it.
    void set_converter(void* converter) { output_.converter = converter; }
    void destroy_converter();

    uint32_t put(const uint8_t* data, uint32_t size);
    uint32_t control(uint32_t value, uint32_t command, void* data, uint32_t size);
    void finish();

    // IDecoderCallbacks
    void on_vps(picture_c* picture, const hevc_vps_s* vps) override;
    void on_sps(picture_c* picture, const hevc_sps_s* sps) override;
    void on_pps(picture_c* picture, const hevc_pps_s* pps) override;
    void on_sei(picture_c* picture, const hevc_sei_payload_s* first, uint8_t count) override;
    void on_slice(picture_c* picture, const hevc_slice_hdr_s* header) override;
    void on_nal_unit(picture_c* picture, const hevc_nal_unit_s* unit) override;
    void on_picture_acquired(picture_c*) override {}
    void on_user_event(picture_c* picture) override;
    void on_picture_decoded(picture_c* picture) override;
    void on_picture_output(picture_c* picture) override;
    void on_picture_output_async(picture_c* picture) override;
    void on_picture_dropped(picture_c* picture) override;
    void on_picture_released(picture_c*) override {}
    void on_surface_locked(picture_c*, void*, void*) override {}
    void on_texture_mapped(picture_c*, void*, void*) override {}
    void on_output_event(picture_c*, picture_c*) override {}
    void on_status(picture_c* picture, uint32_t code) override;

  private:
    bool awaited() const;
    bool pending_event(bool try_output);
    void clear_transient();
    void report_escaped_failure();
    picture_c* select_picture(uint32_t selector) const;
    bool fill_sequence_info(uint32_t selector, bool extended);
    bool fill_picture_info(uint32_t selector, bool extended);
    void* host_context() const { return host_.context; }
    // Runs a settings change under the controller lock.
    template <class Change>
    bool locked(Change&& change);

    quorvane::software::Module* module_;
    hevc_dec_api_s api_{};
    IHevcDecoder* core_ = nullptr;
    // Where the controller reports: this handle, or the host's own object.
    IDecoderCallbacks* reports_ = this;
    std::atomic<picture_c*> current_picture_{nullptr};
    const hevc_sps_s* last_sps_ = nullptr;
    const hevc_pps_s* last_pps_ = nullptr;
    const hevc_vps_s* last_vps_ = nullptr;
    const hevc_sei_payload_s* last_sei_ = nullptr;
    hevc_sequence_info_s sequence_info_{};
    hevc_picture_info_s picture_info_{};
    hevc_sei_list_s sei_pair_{};
    hevc_output_settings_s output_;
    hevc_host_callbacks_s host_{};
    uint32_t event_word_ = 0;
    std::mutex reports_lock_;
    hevc_user_data_b_s user_data_b_{};
    uint64_t scratch_ = 0;
    hevc_core_settings_s settings_;
    hevc_event_callbacks_s events_{};
};

}  // namespace dec_hevc_core
