/*
 * Connects the host's C function table to one decoder object. A table call is turned back into its
 * handle, which marks the entry, refuses overlapping calls and calls that would wait for
 * themselves, and then drives the controller. While the controller works it reports through the
 * on_ methods, or to the host's own object if one was given; these methods collect event bits and
 * call the host. put_body reads the bits between controller calls to decide when to return. Two
 * thread-local marks, the entered decoder and the chain of callback frames, tell a host's call
 * from one made inside a callback.
 */
#include "api/decoder_handle.h"

#include <cstring>

#include "api/colour_presets.h"
#include "colour/converter.h"
#include "core/picture.h"

namespace dec_hevc_core {

namespace {

void ignore_message(void*, const char*, ...) {}

// Reports can come without a picture, as report_escaped_failure does; the host then gets a null
// record.
hevc_picture_record_s* record_of(picture_c* picture) {
    return picture != nullptr ? &picture->record() : nullptr;
}

// The decoder whose entry this thread is inside, as the host called it.
thread_local const hevc_dec_wrapper* entered_here = nullptr;

// The frames of the callbacks this thread is inside.
thread_local const CallbackFrame* callbacks_here = nullptr;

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
    // Another decoder whose entry this thread is inside (a release from one of its callbacks) is so again after.
    const hevc_dec_wrapper* outer = entered_here;
    if (handle == nullptr || !handle->may_release()) {
        return;
    }
    // The entry stays marked while the decoder goes: a host thread that enters meanwhile is refused.
    quorvane::software::Module* module = handle->owned_module();
    // The table is a member of the handle, so this write must come before the delete; afterwards
    // the host's table pointer is dead too.
    api->handle = nullptr;
    delete handle;
    // may_release left the mark on the handle just deleted. If it stayed, a new decoder at the
    // same address would be taken for one this thread is already inside.
    entered_here = outer;
    // The module goes last: the handle was created with an owner object made on it, and the
    // handle's destructor still tears down the controller.
    delete module;
}

uint32_t table_nothing(hevc_dec_api_s*) {
    return 0;
}

}  // namespace

const CallbackFrame* callback_frame_of(const hevc_dec_wrapper* handle) {
    // Searches outwards, since callbacks nest across decoders: if a callback of A calls into B and
    // B calls back, the chain is B, then A, and a search for A succeeds at the second frame.
    for (const CallbackFrame* frame = callbacks_here; frame != nullptr; frame = frame->outer) {
        if (frame->handle == handle) {
            return frame;
        }
    }
    return nullptr;
}

// Marks a host's entry for its duration; a call from inside a callback, or a refused one, leaves the marks alone.
class hevc_dec_wrapper::Entry {
  public:
    Entry(hevc_dec_wrapper& handle, const char* name) : handle_(handle), caller_(handle.classify(name)) {
        if (caller_ == Caller::host) {
            outer_ = entered_here;
            entered_here = &handle;
        }
    }
    ~Entry() {
        // A refused overlap must not clear entered_, which belongs to the thread that is still
        // inside. The release store pairs with the exchange in classify, so the next host thread
        // sees what this entry wrote.
        if (caller_ == Caller::host) {
            entered_here = outer_;
            handle_.entered_.store(false, std::memory_order_release);
        }
    }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    Caller caller() const { return caller_; }

  private:
    hevc_dec_wrapper& handle_;
    Caller caller_;
    const hevc_dec_wrapper* outer_ = nullptr;
};

// Has a side effect in the host case: the exchange claims entered_, and whoever gets Caller::host
// must give it back. The thread-local tests come first because during a callback entered_ is
// usually set already, and the exchange would report the decoder's own callback as an overlap.
hevc_dec_wrapper::Caller hevc_dec_wrapper::classify(const char* entry) {
    // Host code runs on a thread inside this decoder's entry only through one of its callbacks.
    if (entered_here == this) {
        return Caller::callback_on_entry_thread;
    }
    if (callback_frame_of(this) != nullptr) {
        return Caller::callback_on_other_thread;
    }
    if (entered_.exchange(true, std::memory_order_acq_rel)) {
        say("ERROR: %s: another thread is inside a call of this decoder; the call is refused.", entry);
        return Caller::overlap;
    }
    return Caller::host;
}

// Entries that wait for the decoder's own progress, or take apart what the callback's caller is using, cannot
// run from inside one of its callbacks.
bool hevc_dec_wrapper::refuse_from_callback(Caller caller, const char* entry) {
    if (caller == Caller::host) {
        return false;
    }
    // classify has already sent the message for an overlap, so that case is refused here without a
    // second one.
    if (caller != Caller::overlap) {
        say("ERROR: %s from inside one of the decoder's callbacks would wait for the decoder itself; the call is "
            "refused.",
            entry);
    }
    return true;
}

// Marks this thread as inside one of the decoder's callbacks for the scope's duration.
class CallbackScope {
  public:
    // The frame lives inside the scope object on the stack and the chain holds its address, hence
    // no copying. Scopes must end in reverse order of their start, on the thread that made them.
    CallbackScope(const hevc_dec_wrapper* handle, bool output) : frame_{handle, output, callbacks_here} {
        callbacks_here = &frame_;
    }
    ~CallbackScope() { callbacks_here = frame_.outer; }
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

  private:
    CallbackFrame frame_;
};

template <class Callback, class... Arguments>
void hevc_dec_wrapper::call_host(Callback callback, Arguments... arguments) {
    // A scope object rather than a pair of assignments, so that the mark also goes when the host's
    // callback throws.
    const CallbackScope scope(this, false);
    callback(arguments...);
}

hevc_dec_wrapper::hevc_dec_wrapper(const quorvane::memory::Object& owner, quorvane::software::Module* module,
                                   const hevc_host_callbacks_s* host, const hevc_event_callbacks_s* events,
                                   void* external_pool, bool bind_workers)
    : Object(owner), module_(module) {
    if (host != nullptr) {
        host_ = *host;
    }
    // The controller is handed this same pointer, so it too gets a callable function when the host
    // gave none.
    if (host_.message == nullptr) {
        host_.message = ignore_message;
    }
    if (events != nullptr) {
        events_ = *events;
        // These two pointers serve creation alone and are not kept. The report object is therefore
        // read from the caller's record below, not from this copy.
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
    // The host's pointer arrives as void*, so it must have been made from an IDecoderCallbacks
    // pointer; the cast adjusts nothing. With such an object the controller bypasses this handle's
    // on_ methods.
    reports_ = events != nullptr && events->callbacks_object != nullptr
                   ? static_cast<IDecoderCallbacks*>(events->callbacks_object)
                   : static_cast<IDecoderCallbacks*>(this);
    params.callbacks = reports_;
    params.message = host_.message;
    params.context = host_.context;
    // Comes last because the controller is given the report target, the message function and the
    // settings, which must be filled in by now.
    core_ = decoder_c::create(*this, params, settings_);
}

hevc_dec_wrapper::~hevc_dec_wrapper() {
    delete core_;
    destroy_converter();
}

// A release gets here twice, from may_release and from the destructor; the null stored below keeps
// the second call from passing a converter that is already gone.
void hevc_dec_wrapper::destroy_converter() {
    quorvane::colour::pxc_master_destroy(static_cast<quorvane::colour::pxc_master_t*>(output_.converter));
    output_.converter = nullptr;
}

void hevc_dec_wrapper::clear_transient() {
    // With asynchronous output the current picture belongs to the output thread, which may be
    // inside its callback right now. The last parameter sets are kept as well; just the SEI
    // pointer is dropped with the event word.
    if (settings_.async_output == 0) {
        current_picture_.store(nullptr, std::memory_order_release);
    }
    event_word_.store(0, std::memory_order_relaxed);
    last_sei_.store(nullptr, std::memory_order_relaxed);
}

bool hevc_dec_wrapper::awaited() const {
    const uint32_t word = event_word_.load(std::memory_order_relaxed);
    return settings_.stop_on_output_only != 0 ? (word & HEVC_EVENT_PICTURE) != 0 : (word & HEVC_EVENT_STOP_MASK) != 0;
}

// Tells whether the host has something to look at before it goes on. With try_output and
// synchronous output it first asks the controller to deliver a picture if none is current, and
// delivery itself can set the bits tested afterwards.
bool hevc_dec_wrapper::pending_event(bool try_output) {
    if ((event_word_.load(std::memory_order_relaxed) & HEVC_EVENT_FATAL) != 0) {
        return true;
    }
    if (try_output && settings_.async_output == 0 && current_picture_.load(std::memory_order_acquire) == nullptr) {
        // The command succeeded but on_picture_output set no picture: this counts as pending, so a
        // host that is draining calls again.
        if (core_->command(COMMAND_DELIVER, nullptr, nullptr) &&
            current_picture_.load(std::memory_order_acquire) == nullptr) {
            return true;
        }
    }
    if (awaited()) {
        event_word_.fetch_or(HEVC_EVENT_STOPPED, std::memory_order_relaxed);
        return true;
    }
    return (event_word_.load(std::memory_order_relaxed) & HEVC_EVENT_STREAM_ERROR) != 0;
}

uint32_t hevc_dec_wrapper::put(const uint8_t* data, uint32_t size) {
    const Entry entry(*this, data != nullptr ? "put" : "put at the end of the stream");
    if (refuse_from_callback(entry.caller(), data != nullptr ? "put" : "put at the end of the stream")) {
        return 0;
    }
    return put_body(data, size);
}

// With data, returns the number of bytes consumed. With null data, which means the end of the
// stream, returns 1 while the host should call again and 0 when the drain is over.
uint32_t hevc_dec_wrapper::put_body(const uint8_t* data, uint32_t size) {
    if (core_ == nullptr) {
        return 0;
    }
    // The event word starts empty, so that it describes this call. A fatal failure outlives the
    // clearing through fatal_.
    clear_transient();
    uint32_t remaining = size;
    try {
        if (data == nullptr) {
            // After a fatal failure the drain ends: the call reports the event and returns 0, and what is left
            // stays until finish or a reset.
            if (!fatal_.load(std::memory_order_acquire)) {
                const uint32_t more = core_->put_data(nullptr, size);
                // pending_event stands first because it may deliver a picture; behind a nonzero
                // `more` it would be skipped.
                const bool pending = pending_event(true) || more != 0;
                // Tested again because the drain itself can report a fatal status.
                if (!fatal_.load(std::memory_order_acquire)) {
                    return pending ? 1 : 0;
                }
            }
            event_word_.fetch_or(HEVC_EVENT_FATAL, std::memory_order_relaxed);
            return 0;
        }
        for (;;) {
            const uint32_t consumed = core_->put_data(data, remaining);
            remaining -= consumed;
            data += consumed;
            const uint32_t word = event_word_.load(std::memory_order_relaxed);
            // Example: of 1000 bytes the first pass takes 600 and completes an awaited event; the
            // loop ends with 400 remaining, the call returns 600 and the host sends the last 400
            // again. A pass that consumes nothing must end the loop, or it would spin.
            if (consumed == 0 || remaining == 0 || (word & HEVC_EVENT_FATAL) != 0) {
                break;
            }
            if (awaited()) {
                event_word_.fetch_or(HEVC_EVENT_STOPPED, std::memory_order_relaxed);
                break;
            }
            if ((word & HEVC_EVENT_STREAM_ERROR) != 0) {
                break;
            }
        }
        // Called for its effects, not its result: it may deliver a picture, and it sets the
        // stopped bit when the loop ended because the data ran out.
        pending_event(true);
    } catch (...) {
        report_escaped_failure();
        // `remaining` changes after put_data has returned, so the bytes of the pass that threw do
        // not count as consumed.
        return data == nullptr ? 0 : size - remaining;
    }
    return size - remaining;
}

uint32_t hevc_dec_wrapper::control(uint32_t value, uint32_t command, void* data, uint32_t size) {
    const Entry entry(*this, "control");
    // Callbacks may use control, unlike put, finish and release; the caller's kind is passed on to
    // run_control.
    if (entry.caller() == Caller::overlap) {
        return HEVC_CONTROL_FAILED;
    }
    return run_control(entry.caller(), value, command, data, size);
}

void hevc_dec_wrapper::finish() {
    const Entry entry(*this, "finish");
    if (!refuse_from_callback(entry.caller(), "finish")) {
        finish_body();
    }
}

bool hevc_dec_wrapper::may_release() {
    // Calls classify directly, because an Entry would drop the marks on return. After true the
    // caller must delete the handle: entered_ stays set, and further host entries would be
    // refused.
    const Caller caller = classify("release");
    if (refuse_from_callback(caller, "release")) {
        return false;
    }
    // Callbacks that the teardown makes count as called from this entry.
    entered_here = this;
    finish_body();
    destroy_converter();
    return true;
}

void hevc_dec_wrapper::finish_body() {
    clear_transient();
    if (core_ == nullptr) {
        return;
    }
    try {
        core_->reset(true);
    } catch (...) {
        report_escaped_failure();
    }
    // Cleared after the reset, so a fatal status raised while resetting does not carry over into
    // the next stream.
    fatal_.store(false, std::memory_order_release);
}

// The host calls in from C: no exception may cross back into its frames. One that the controller did not absorb
// (a lookup of state that should not have been missing, or a host callback that threw) ends decoding as a fatal
// failure.
void hevc_dec_wrapper::report_escaped_failure() {
    try {
        // Goes through reports_, so a host's own object hears of the failure too. If the target is
        // this handle, on_status sets fatal_ and the event bit.
        reports_->on_status(nullptr, HEVC_STATUS_FATAL);
    } catch (...) {
        // The host's own report object threw as well; the fatal status is all it can be told.
    }
}

// Reports ---------------------------------------------------------------------------------------------------

void hevc_dec_wrapper::on_vps(picture_c* picture, const hevc_vps_s* vps) {
    event_word_.fetch_or(HEVC_EVENT_VPS, std::memory_order_relaxed);
    // Stored before the callback runs, so a getter called from inside it already finds the new
    // set. This is a pointer to the controller's data, not a copy; the same holds for the SPS, PPS
    // and SEI below.
    last_vps_.store(vps, std::memory_order_release);
    if (events_.vps != nullptr) {
        call_host(events_.vps, host_context(), record_of(picture), vps);
    }
}

void hevc_dec_wrapper::on_sps(picture_c* picture, const hevc_sps_s* sps) {
    event_word_.fetch_or(HEVC_EVENT_SPS, std::memory_order_relaxed);
    last_sps_.store(sps, std::memory_order_release);
    if (events_.sps != nullptr) {
        call_host(events_.sps, host_context(), record_of(picture), sps);
    }
}

void hevc_dec_wrapper::on_pps(picture_c* picture, const hevc_pps_s* pps) {
    event_word_.fetch_or(HEVC_EVENT_PPS, std::memory_order_relaxed);
    last_pps_.store(pps, std::memory_order_release);
    if (events_.pps != nullptr) {
        call_host(events_.pps, host_context(), record_of(picture), pps);
    }
}

void hevc_dec_wrapper::on_sei(picture_c* picture, const hevc_sei_payload_s* first, uint8_t count) {
    if (first == nullptr) {
        return;
    }
    event_word_.fetch_or(HEVC_EVENT_SEI, std::memory_order_relaxed);
    // Points at the last payload of the array: a count of 3 gives first + 2, a count of 0 or 1
    // gives first.
    last_sei_.store(count < 2 ? first : first + (count - 1), std::memory_order_release);
    if (events_.sei != nullptr) {
        call_host(events_.sei, host_context(), record_of(picture), first, count);
    }
}

void hevc_dec_wrapper::on_slice(picture_c* picture, const hevc_slice_hdr_s* header) {
    if (events_.slice != nullptr) {
        call_host(events_.slice, host_context(), record_of(picture), header);
    }
}

void hevc_dec_wrapper::on_nal_unit(picture_c* picture, const hevc_nal_unit_s* unit) {
    if (unit->nal_unit_type == 5) {
        event_word_.fetch_or(HEVC_EVENT_NAL_TYPE_5, std::memory_order_relaxed);
    }
    if (events_.nal_unit != nullptr) {
        call_host(events_.nal_unit, host_context(), record_of(picture), unit);
    }
}

void hevc_dec_wrapper::on_user_event(picture_c* picture) {
    if (events_.user_event != nullptr) {
        call_host(events_.user_event, host_context(), record_of(picture));
    }
}

void hevc_dec_wrapper::on_picture_decoded(picture_c* picture) {
    if (events_.picture_decoded != nullptr) {
        // Shared with on_status, so workers cannot run these two host callbacks at the same time.
        const std::lock_guard<std::recursive_mutex> hold(reports_lock_);
        call_host(events_.picture_decoded, host_context(), record_of(picture));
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
    // Replaces the word instead of adding to it, so the bits describe this picture rather than
    // what was parsed before it. A shown, undamaged picture with a VPS and no SEI gives PICTURE,
    // PPS, SPS, VPS, PICTURE_SHOWN and PICTURE_OK.
    event_word_.store(word, std::memory_order_relaxed);
    if (events_.picture_output != nullptr) {
        call_host(events_.picture_output, host_context(), &picture->record());
    }
}

void hevc_dec_wrapper::on_picture_output_async(picture_c* picture) {
    if (events_.picture_output == nullptr) {
        return;
    }
    current_picture_.store(picture, std::memory_order_release);
    {
        // Built directly because call_host would mark the frame as an ordinary callback. The
        // picture is current just for the length of this block, and the event word is left alone.
        const CallbackScope scope(this, true);
        events_.picture_output(host_context(), &picture->record());
    }
    current_picture_.store(nullptr, std::memory_order_release);
}

void hevc_dec_wrapper::on_picture_dropped(picture_c* picture) {
    if (events_.picture_dropped != nullptr) {
        call_host(events_.picture_dropped, host_context(), record_of(picture));
    }
}

void hevc_dec_wrapper::on_status(picture_c* picture, uint32_t code) {
    if (code == HEVC_STATUS_FATAL) {
        // Set before the host is told, while the event bit follows after the callback. Codes other
        // than the two tested below reach the callback but leave no bit.
        fatal_.store(true, std::memory_order_release);
    }
    if (events_.status != nullptr) {
        const std::lock_guard<std::recursive_mutex> hold(reports_lock_);
        call_host(events_.status, host_context(), record_of(picture), code);
    }
    if (code == HEVC_STATUS_FATAL) {
        event_word_.fetch_or(HEVC_EVENT_FATAL, std::memory_order_relaxed);
    } else if (code == HEVC_STATUS_STREAM_ERROR) {
        event_word_.fetch_or(HEVC_EVENT_STREAM_ERROR, std::memory_order_relaxed);
    }
}

}  // namespace dec_hevc_core
