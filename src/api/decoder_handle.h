// The decoder handle behind the host's function table: owns the decoder's module, the controller, copies of the
// host's callback records, the event word and the live settings; turns the controller's reports into event bits
// and host callbacks.
//
// The table entries run on the host's thread. An atomic entry marker refuses a second host thread that enters
// while one is inside, and a thread-local frame tells a call from inside one of this decoder's callbacks from a
// host's own: such a call is not an overlap, and what it may do depends on the thread the callback runs on (the
// entry's own thread, or a worker or output thread; see Caller). With asynchronous output the output thread
// touches only current_picture_. Status and picture-decoded reports also come from the workers that decode
// pictures; they reach the host one at a time (reports_lock_), also against the status reports of the put-data
// thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/core_settings.h"
#include "core/decoder.h"
#include "core/decoder_callbacks.h"
#include "quorvane/hevc_decoder.h"
#include "runtime/host_messages.h"
#include "runtime/memory.h"
#include "runtime/module.h"

namespace dec_hevc_core {

class hevc_dec_wrapper;

// One of the decoders whose callbacks a thread is inside, innermost first; `output` marks the asynchronous
// output callback, whose picture is the current one while it runs.
struct CallbackFrame {
    const hevc_dec_wrapper* handle;
    bool output;
    const CallbackFrame* outer;
};
// The innermost frame of this thread for the decoder, or null when the thread is in none of its callbacks.
const CallbackFrame* callback_frame_of(const hevc_dec_wrapper* handle);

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
    // The release entry: false when it was refused (another entry runs, or a callback asked).
    bool may_release();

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

    // Who makes an entry call: the host on a thread of its own, one of this decoder's callbacks on the thread
    // that is inside the entry that led to it, one on another thread (a worker, the output thread), or a host
    // thread that overlaps another's entry (refused).
    enum class Caller : uint8_t { host, callback_on_entry_thread, callback_on_other_thread, overlap };
    class Entry;

  private:
    Caller classify(const char* entry);
    bool refuse_from_callback(Caller caller, const char* entry);
    uint32_t run_control(Caller caller, uint32_t value, uint32_t command, void* data, uint32_t size);
    // Calls a host callback with this decoder marked as in a callback on the calling thread.
    template <class Callback, class... Arguments>
    void call_host(Callback callback, Arguments... arguments);
    bool awaited() const;
    bool pending_event(bool try_output);
    void clear_transient();
    void report_escaped_failure();
    picture_c* select_picture(picture_c* current, uint32_t selector) const;
    bool fill_sequence_info(picture_c* current, uint32_t selector, bool extended, bool field_output,
                            hevc_sequence_info_s& info);
    bool frame_request_known(const hevc_plane_desc_s& frame) const;
    bool fill_picture_info(picture_c* current, uint32_t selector, bool extended, hevc_picture_info_s& info);
    uint32_t put_body(const uint8_t* data, uint32_t size);
    void finish_body();
    void* host_context() const { return host_.context; }
    // Sends a text to the host's message callback, unless that callback is what called in (see host_messages.h).
    template <class... Arguments>
    void say(const char* format, Arguments... arguments) const {
        quorvane::software::send_host_message(host_.message, host_.context, format, arguments...);
    }
    // Runs a settings change under the controller lock.
    template <class Change>
    bool locked(Change&& change);

    quorvane::software::Module* module_;
    hevc_dec_api_s api_{};
    IHevcDecoder* core_ = nullptr;
    // Where the controller reports: this handle, or the host's own object.
    IDecoderCallbacks* reports_ = this;
    std::atomic<picture_c*> current_picture_{nullptr};
    // Announced on the put thread, read by getters on any callback's thread.
    std::atomic<const hevc_sps_s*> last_sps_{nullptr};
    std::atomic<const hevc_pps_s*> last_pps_{nullptr};
    std::atomic<const hevc_vps_s*> last_vps_{nullptr};
    std::atomic<const hevc_sei_payload_s*> last_sei_{nullptr};
    // What the getters hand out pointers to. A callback on another thread gets a set of its own (per thread), so
    // that its results do not change under the host's.
    struct Results {
        hevc_sequence_info_s sequence{};
        hevc_picture_info_s picture{};
        hevc_sei_list_s sei{};
        hevc_user_data_b_s user_data_b{};
        uint64_t scratch = 0;
    };
    Results results_;
    hevc_output_settings_s output_;
    // Held while the host's thread changes what the output thread copies from output_.
    std::mutex output_lock_;
    hevc_host_callbacks_s host_{};
    // Written by reports on the put thread and by status reports on workers.
    std::atomic<uint32_t> event_word_{0};
    // Set by a fatal status until finish or a reset: the end-of-stream put call then reports it and ends the
    // drain.
    std::atomic<bool> fatal_{false};
    // Set while a host thread is inside an entry of this decoder.
    std::atomic<bool> entered_{false};
    // The same status callback may run on the put thread inside a decoder call that itself reports.
    std::recursive_mutex reports_lock_;
    hevc_core_settings_s settings_;
    hevc_event_callbacks_s events_{};
};

}  // namespace dec_hevc_core
