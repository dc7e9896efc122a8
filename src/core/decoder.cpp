/*
 * Builds, resets and destroys the decoder controller, applies the host's control commands, sizes
 * the picture pool and exports output frames. Construction and reset both go through init_pictures
 * and reset_input, so each leaves a pending sequence start and an empty input. The backend is made
 * on demand by ensure_backend, which drops to the CPU when hardware creation throws; the commands
 * that change the device or the acceleration mode release it first. Reset and the
 * asynchronous-output switch let the pipeline finish before they change what it works with.
 */
#include "core/decoder.h"

#include <mutex>

#include "core/error_frame.h"
#include "core/output.h"
#include "core/picture.h"
#include "dsp/kernel_registration.h"
#include "runtime/cpu_features.h"
#include "runtime/module.h"

namespace dec_hevc_core {

namespace {

// The kernel tables get their SIMD kernels once per process, before any decoder decodes.
void register_kernels_once() {
    static std::once_flag registered;
    // A second decoder constructed at the same time blocks here until the first has filled the
    // tables. If the call throws, the flag stays unset and the next construction tries again.
    std::call_once(registered, [] {
        quorvane::cpu_info_s cpu;
        quorvane::cpu_info_init(&cpu);
        quorvane::cpu_detect(&cpu, 0xffffffff);
        quorvane::dsp::register_decoder_kernels(&cpu);
    });
}

}  // namespace

// Keeps `settings` by reference, so the record must outlive the controller, and commands and the
// CPU fallback write into it. Members are built in the order of the class declaration, not of this
// list: workers_ comes before backend_, pictures_ and dpb_, so the worker pool is also destroyed
// after them.
decoder_c::decoder_c(const quorvane::memory::Object& owner, const decoder_params& params,
                     hevc_core_settings_s& settings)
    : IHevcDecoder(owner),
      callbacks_(params.callbacks),
      settings_(settings),
      workers_(*this, settings),
      input_(*this),
      pictures_(*this),
      dpb_(*this, *this),
      message_(params.message),
      context_(params.context) {
    reset_input();
    error_frame_slot_acquire();
    try {
        register_kernels_once();
        init_pictures();
    } catch (...) {
        // A constructor that throws gets no destructor call, so the slot acquired above has to be
        // given back here; the members clean up after themselves.
        error_frame_slot_release();
        throw;
    }
}

decoder_c::~decoder_c() {
    // The host's release call ends here, and nothing may leave a destructor: a reset that fails part-way leaves
    // the rest to the members' own destructors.
    try {
        reset(true);
    } catch (...) {
    }
    // Pairs with the acquire in the constructor and runs even when the reset above threw.
    error_frame_slot_release();
}

decoder_c* decoder_c::create(const quorvane::memory::Object& owner, const decoder_params& params,
                             hevc_core_settings_s& settings) {
    return new (owner) decoder_c(owner, params, settings);
}

// The first picture after a construction or reset starts a coded video sequence. A picture that cannot be had
// now is taken, and marked, by the next dispatch.
void decoder_c::init_pictures() {
    cvs_start_pending_ = true;
    try {
        // Both stacks' heads now; a failure here is met again, and reported, by the first take.
        pictures_.buffers.init_heads();
    } catch (const std::bad_alloc&) {
    }
    try {
        // Kept apart from the try above so that a failed allocation of the stack heads does not
        // skip this attempt. On failure cvs_start_pending_ stays true.
        take_next_picture();
    } catch (const std::bad_alloc&) {
    }
}

// Returns the picture that the next coded picture will use, or null when none could be had. The
// sequence-start mark is cleared only once a picture has taken it, so a failed attempt hands it on
// to the next call and exactly one picture receives it.
picture_c* decoder_c::take_next_picture() {
    pictures_.ensure_next(dpb_);
    if (pictures_.next_picture != nullptr && cvs_start_pending_) {
        pictures_.next_picture->set_flags(PICTURE_CVS_START);
        cvs_start_pending_ = false;
    }
    return pictures_.next_picture;
}

void decoder_c::reset_input() {
    input_.reset();
    // Attachments in the rings are stamped with this byte count, so the count and the rings must
    // be reset together; an entry left behind would carry a position from the old count.
    input_bytes_ = 0;
    for (HostDataRing& ring : rings_) {
        ring.clear();
    }
    persistent_sei_ = {};
    persistent_sei_.transfer = -1;
}

hevc::decoder::hardware::IPipeline* decoder_c::get_pipeline() const {
    return backend_ != nullptr ? backend_->currentPipeline() : nullptr;
}

hevc::decoder::hardware::IBackend* decoder_c::ensure_backend() {
    if (backend_ == nullptr) {
        try {
            backend_ = hevc::decoder::hardware::createBackend(*this, settings_);
        } catch (const hevc::decoder::hardware::HardwareAccelerationException& failure) {
            message("Warning: %s (fallback to CPU)", failure.what());
            callbacks_->on_status(nullptr, HEVC_STATUS_FALLBACK);
            // Must change before the second createBackend, which reads the same settings. The
            // change lasts, so later calls go straight to the CPU backend without repeating the
            // warning. A failure of the second call goes to the caller.
            settings_.acceleration = 0;
            backend_ = hevc::decoder::hardware::createBackend(*this, settings_);
        }
    }
    return backend_.get();
}

void decoder_c::reset(bool drop_backend) {
    // The order matters from here on: decoding is told to stop, the pipeline drains, and only then
    // are the output, the backend and the pictures cleared, so that no running task still uses
    // what is released.
    dpb_.abort_decoding();
    if (hevc::decoder::hardware::IPipeline* pipeline = get_pipeline()) {
        pipeline->waitAll();
    }
    dpb_.clear_output();
    if (backend_ != nullptr) {
        backend_->flush();
    }
    pictures_.release_current_pictures(drop_backend);
    sets_.reset();
    // The pointer refers to a parameter set from before the store was reset, so it must not
    // survive it; is_field_output reads null as no SPS yet.
    last_sps_ = nullptr;
    if (drop_backend) {
        release_backend();
    }
    // Every reset starts a coded video sequence, so the first picture after it is marked.
    init_pictures();
    reset_input();
    last_no_rasl_output_ = 0;
    last_irap_poc_ = INT32_MIN;
    poc_anchor_ = INT32_MIN;
    highest_tid_ = 6;
}

// Answers from the best evidence at hand: the delivered picture's own pic_struct, else the flags
// of the last SPS, else false.
bool decoder_c::is_field_output() {
    if (read_shared(settings_.field_mode) == 0) {
        return false;
    }
    if (pictures_.delivered_picture != nullptr) {
        return is_field_struct(pictures_.delivered_picture->record().pic_struct);
    }
    if (last_sps_ == nullptr) {
        return false;
    }
    const hevc_sps_s& sps = last_sps_->record;
    const hevc_profile_s& general = sps.profile_tier_level.general;
    // Only a stream marked purely progressive is ruled out at once. With both flags 1 the
    // interlaced flag decides for fields; with both 0 the answer is whether the VUI announces
    // frame-field information.
    if (general.progressive_source_flag != 0 && general.interlaced_source_flag == 0) {
        return false;
    }
    const bool frame_field_info = sps.vui_parameters_present_flag != 0 && sps.vui.frame_field_info_present_flag != 0;
    return frame_field_info || general.interlaced_source_flag != 0;
}

void decoder_c::update_pool_size() {
    // Done before the early return below, so a change of acceleration reaches the index limit even
    // when no completed picture exists to judge the pool size by.
    dpb_.set_index_limit(hevc::decoder::hardware::uses_adapter(settings_.acceleration)
                             ? hevc::decoder::hardware::surface_index_limit
                             : pool_limit);
    uint32_t in_flight = 0;
    uint32_t target = 0;
    const uint32_t dpb_size = dpb_.dpb_size();
    const bool parallel_pictures = !hevc::decoder::hardware::uses_adapter(settings_.acceleration) &&
                                   settings_.threading_model != threading_single &&
                                   settings_.threading_model != threading_within_picture;
    if (parallel_pictures && settings_.pictures_in_flight != pictures_in_flight_automatic) {
        in_flight = settings_.pictures_in_flight;
        // With a DPB size of 6 and 4 pictures in flight the target is 6 + 5 + 4 = 15.
        target = dpb_size + 5 + in_flight;
    } else if (parallel_pictures) {
        if (pictures_.completed_picture == nullptr) {
            return;
        }
        // Larger than the byte passed on, so it is clamped to 255 below; the target, judged from
        // the completed picture, is the real measure here.
        in_flight = 16384;
        target = dpb_size + 5 + pictures_overlapping(*pictures_.completed_picture);
    }
    // COMMAND_EXTRA_PICTURES admits at most 116, which doubles to 232 and still fits the byte.
    const uint32_t extra2 = 2u * settings_.extra_pictures;
    dpb_.set_pool_sizes(static_cast<uint8_t>(std::min<uint32_t>(in_flight, 255)),
                        static_cast<uint8_t>(std::min<uint32_t>(target, 255)),
                        static_cast<uint8_t>(std::min<uint32_t>(extra2, 255)));
}

uint32_t decoder_c::pictures_overlapping(const picture_c& picture) const {
    // How many pictures the workers can keep busy at once, judged from the picture just completed: pictures that
    // split into wavefront rows or tiles keep several workers each, a single slice keeps one.
    const uint32_t workers = workers_.worker_count();
    bool all_intra = true;
    for (uint32_t i = 0; i < dpb_.pool_count(); ++i) {
        const picture_c* pooled = dpb_.pool_picture(i);
        // Empty pool entries count as intra, so a single inter picture is enough to make this
        // false.
        all_intra = all_intra && (pooled == nullptr || pooled->is_intra());
    }
    const uint32_t tiles = picture.tile_count();
    if (picture.wavefront() || tiles >= 2) {
        if (all_intra) {
            return workers / 2;
        }
        // With 8 workers a split picture gives 4 when the whole pool is intra, 10 for a wavefront
        // picture of a single CTB row, which offers no second row to share out, and 8 otherwise.
        return picture.wavefront() && picture.height_in_ctbs() == 1 ? workers + 2 : workers;
    }
    uint32_t independent = 0;
    if (const Segments* segments = picture.segments()) {
        for (uint32_t k = 0; k < segments->segment_count(); ++k) {
            // Dependent segments continue the slice before them, so one independent segment
            // followed by three dependent ones counts as 1. With 8 workers and an inter picture in
            // the pool that gives 8 + 4 = 12.
            independent += segments->headers[k]->dependent_slice_segment_flag == 0;
        }
    }
    // A picture of one task keeps one worker busy: one picture for each worker, and a few more that stand in for
    // pictures waiting on their references. More pictures would hold memory without adding speed.
    return independent == 1 && !all_intra ? workers + pictures_waiting_on_references : workers;
}

// Which of `a` and `b` carries the operand depends on the command, and it is read without a null
// check, so the caller must pass the right one. False means an unknown command, a refused value or
// state, or, for COMMAND_DELIVER, that nothing is left to deliver.
bool decoder_c::command(uint32_t sub_id, void* a, void* b) {
    switch (sub_id) {
        case COMMAND_ATTACH_USER_DATA_A:
        case COMMAND_ATTACH_USER_DATA_B: {
            const auto* attachment = static_cast<const UserDataAttachment*>(a);
            rings_[sub_id == COMMAND_ATTACH_USER_DATA_A ? 0 : 1].attach(attachment->data, attachment->length,
                                                                        input_bytes_);
            return true;
        }
        case COMMAND_DELIVER:
            dpb_.deliver_ready();
            return dpb_.has_deliverable();
        case COMMAND_PICTURES_IN_FLIGHT: {
            const int32_t value = *static_cast<const int32_t*>(a);
            if (value < -1 || value > 255) {
                return false;
            }
            // -1 is stored as 0xFFFFFFFF. The value is only recorded here and takes effect when
            // update_pool_size next runs.
            settings_.pictures_in_flight = static_cast<uint32_t>(value);
            return true;
        }
        case COMMAND_EXTRA_PICTURES: {
            const uint8_t value = *static_cast<const uint8_t*>(a);
            if (value > 116) {
                return false;
            }
            if (value != settings_.extra_pictures) {
                settings_.extra_pictures = value;
                update_pool_size();
            }
            return true;
        }
        case COMMAND_THREADING_MODEL:
            settings_.threading_model = *static_cast<const int32_t*>(b);
            return true;
        case COMMAND_HARDWARE_DEVICE:
            if (settings_.acceleration == 0 || pictures_.open_picture != nullptr ||
                pictures_.completed_picture != nullptr) {
                return false;
            }
            // The old backend goes before the new one is made, so after any failure below backend_
            // is null and ensure_backend builds one on next use.
            release_backend();
            settings_.adapter_index = *static_cast<const uint8_t*>(b);
            settings_.device = a;
            try {
                backend_ = hevc::decoder::hardware::createBackend(*this, settings_);
            } catch (const hevc::decoder::hardware::HardwareAccelerationException& failure) {
                // The host learns of the failure twice: the warning and status, and the failed control. The
                // backend is made in software on next use.
                message("Warning: %s (fallback to CPU)", failure.what());
                callbacks_->on_status(nullptr, HEVC_STATUS_FALLBACK);
                settings_.adapter_index = adapter_automatic;
                settings_.device = nullptr;
                settings_.acceleration = 0;
                return false;
            } catch (...) {
                return false;
            }
            return true;
        case COMMAND_ACCELERATION: {
            const int32_t mode = *static_cast<const int32_t*>(b);
            // Only a switch to a nonzero mode is refused while a picture is open or completed;
            // mode 0 is accepted at any time.
            if (mode != 0 && (pictures_.open_picture != nullptr || pictures_.completed_picture != nullptr)) {
                return false;
            }
            if (static_cast<uint32_t>(mode) != settings_.acceleration) {
                release_backend();
                settings_.adapter_index = adapter_automatic;
                settings_.device = nullptr;
                settings_.acceleration = static_cast<uint32_t>(mode);
                update_pool_size();
            }
            return true;
        }
        case COMMAND_THREADS: {
            const int16_t value = *static_cast<const int16_t*>(a);
            // The comparison is on the unsigned form, where -1 is 65535. Repeating the current
            // setting passes whatever its value; a new one must lie in -1 to 16384.
            if (static_cast<uint16_t>(value) != settings_.threads && (value < -1 || value > 16384)) {
                return false;
            }
            settings_.threads = static_cast<uint16_t>(value);
            return true;
        }
        case COMMAND_ASYNC_OUTPUT: {
            const uint8_t value = *static_cast<const uint8_t*>(a);
            // An unchanged value skips the costly wait for the pipeline and the output thread.
            if (value != settings_.async_output) {
                pictures_.release_delivered_picture();
                hevc::decoder::hardware::IPipeline* pipeline = get_pipeline();
                if (pipeline != nullptr) {
                    pipeline->waitAll();
                }
                // The output thread reads the setting while it delivers.
                dpb_.wait_output_idle();
                // What the output thread handed over before it went idle is still on its way: it must be
                // delivered under the setting it was handed over with.
                if (pipeline != nullptr) {
                    pipeline->waitAll();
                }
                // Written only once both are idle, and before create_output, so that the output is
                // set up under the new value.
                write_shared(settings_.async_output, value);
                dpb_.create_output();
            }
            return true;
        }
        default:
            return false;
    }
}

bool decoder_c::get_frame(hevc_output_settings_s& settings, hevc_plane_desc_s* frame, void* extra) {
    picture_c* picture = dpb_.output_picture(settings.frame_selector);
    if (picture == nullptr) {
        return false;
    }
    // A null `frame` only asks whether a picture is available, and leaves `settings` untouched.
    if (frame == nullptr) {
        return true;
    }
    const uint32_t pic_struct = picture->record().pic_struct;
    // Values 1, 2 and those from 9 up count as fields; 0 and 3 to 8 are whole frames.
    settings.is_field = pic_struct > 0 && (pic_struct < 3 || pic_struct > 8);
    const uint32_t field_mode = read_shared(settings_.field_mode);
    settings.pair = settings.is_field && settings.frame_selector == 0 && field_mode != 0;
    // A pair under a field mode above 3 matches neither branch and keeps the field_combine the
    // caller passed in.
    if (settings.pair && field_mode >= 1 && field_mode <= 3) {
        settings.field_combine = field_mode;
    } else if (!settings.pair) {
        settings.field_combine = 0;
    }
    try {
        return picture->export_frame(settings, frame, extra);
    } catch (const std::bad_alloc&) {
        // An allocation failure must not reach the host as an exception, so it becomes a fatal
        // status and a false return.
        callbacks_->on_status(picture, HEVC_STATUS_FATAL);
        return false;
    }
}

}  // namespace dec_hevc_core
