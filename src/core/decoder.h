// The decoder controller behind one decoder handle: the parameter-set stores, the input accumulator, the picture
// slots that follow a picture from its first NAL unit to its submission, the decoded picture buffer, the worker
// pool, the backend that decodes pictures, the host-data rings and the controller lock.
//
// Everything here runs on the host's thread through the handle (put_data, the controls), except the reports that
// pipelines make through callbacks(). The controller lock is recursive and held by NAL dispatch, submission and
// the locked controls.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/backend.h"
#include "core/bit_reader.h"
#include "core/core_settings.h"
#include "core/decoder_callbacks.h"
#include "core/decoder_workers.h"
#include "core/dpb.h"
#include "core/host_data.h"
#include "core/input_accumulator.h"
#include "core/parameter_set_store.h"
#include "core/pictures.h"
#include "core/slice_header.h"
#include "quorvane/hevc_params.h"
#include "runtime/host_messages.h"
#include "runtime/memory.h"

namespace dec_hevc_core {

using MessageCallback = void (*)(void* context, const char* format, ...);

// The interface the handle drives.
class IHevcDecoder : public quorvane::memory::Object {
  public:
    explicit IHevcDecoder(const quorvane::memory::Object& owner) : Object(owner) {}

    virtual bool command(uint32_t sub_id, void* a, void* b) = 0;
    virtual bool get_frame(hevc_output_settings_s& settings, hevc_plane_desc_s* frame, void* extra) = 0;
    virtual bool is_field_output() = 0;
    virtual void reset(bool drop_backend) = 0;
    virtual uint32_t put_data(const uint8_t* data, uint32_t size) = 0;
    virtual hevc::decoder::hardware::IBackend* get_backend() = 0;
    virtual void* get_worker_pool() = 0;
    virtual void lock() = 0;
    virtual void unlock() = 0;
};

// Sub-ids of command().
enum controller_command : uint32_t {
    COMMAND_ATTACH_USER_DATA_A = 0,
    COMMAND_DELIVER = 1,
    COMMAND_ATTACH_USER_DATA_B = 2,
    COMMAND_PICTURES_IN_FLIGHT = 5,
    COMMAND_EXTRA_PICTURES = 6,
    COMMAND_THREADING_MODEL = 7,
    COMMAND_HARDWARE_DEVICE = 8,
    COMMAND_ACCELERATION = 9,
    COMMAND_THREADS = 10,
    COMMAND_ASYNC_OUTPUT = 11,
};

// What the attach controls hand to command 0 and 2.
struct UserDataAttachment {
    uint64_t unused = 0;
    const uint8_t* data = nullptr;
    uint32_t length = 0;
};

struct decoder_params {
    IDecoderCallbacks* callbacks = nullptr;
    MessageCallback message = nullptr;
    void* context = nullptr;
};

// Pictures in flight beyond those that keep the workers busy: they stand in for pictures waiting on their
// references. An inter picture of one task parks whole while it waits, so it needs the most: measured with eight
// threads on a 1080p single-slice stream, 2 cost a sixth in time, 3 about 5 %, 4 nothing. Pictures that split
// into several tasks, and intra pictures, which wait on no reference, keep fewer: more would only add memory
// (a 2160p 10-bit picture in flight holds about 40 MB).
inline constexpr uint32_t pictures_waiting_on_references = 4;
inline constexpr uint32_t pictures_waiting_beside_split_pictures = 3;
// One worker always has the oldest picture in flight to decode, as nothing before it is unfinished, so no picture
// needs another to stand in for it: one picture decodes and the next is queued behind it, so that the worker goes
// on at once when the first ends. More pictures only held their blocks and, under wavefront rows, drew the worker
// from rows of one picture to rows of another: at one thread, 4 or 5 in flight instead of 2 cost 8 % in time on a
// 1080p wavefront stream and 8 MB, a tenth of the process, on a 1080p single-slice one.
inline constexpr uint32_t pictures_in_flight_for_one_worker = 2;

class decoder_c final : public IHevcDecoder {
  public:
    decoder_c(const quorvane::memory::Object& owner, const decoder_params& params, hevc_core_settings_s& settings);
    ~decoder_c() override;

    // Allocates the controller from the owner's module. Throws std::bad_alloc.
    static decoder_c* create(const quorvane::memory::Object& owner, const decoder_params& params,
                             hevc_core_settings_s& settings);

    bool command(uint32_t sub_id, void* a, void* b) override;
    bool get_frame(hevc_output_settings_s& settings, hevc_plane_desc_s* frame, void* extra) override;
    bool is_field_output() override;
    void reset(bool drop_backend) override;
    uint32_t put_data(const uint8_t* data, uint32_t size) override;
    hevc::decoder::hardware::IBackend* get_backend() override { return ensure_backend(); }
    void* get_worker_pool() override { return &workers_.pool(); }
    // The worker pool, which lives as long as the controller: the parallel pipelines decode on it, pictures are
    // placed near its workers and conversions into host frames share it.
    quorvane::IThreadPool* worker_pool() const { return &workers_.pool(); }
    DecoderWorkers& workers() { return workers_; }
    void lock() override { mutex_.lock(); }
    void unlock() override { mutex_.unlock(); }

    IDecoderCallbacks& callbacks() const { return *callbacks_; }
    hevc_core_settings_s& settings() const { return settings_; }
    dpb_c& dpb() { return dpb_; }
    Pictures& pictures() { return pictures_; }
    parameter_sets& sets() { return sets_; }
    hevc::decoder::hardware::IPipeline* get_pipeline() const;
    // POC from which a missing reference is reported (set by the first IRAP after a start or end of sequence).
    int32_t missing_reference_threshold() const { return poc_anchor_; }

    hevc::decoder::hardware::IBackend* ensure_backend();
    // Pictures keep their output buffers, and the buffers the backend, so the backend and its pipeline may outlive
    // this: the pipeline first finishes its work and gives back what it holds per picture.
    void release_backend() {
        if (backend_ != nullptr) {
            if (hevc::decoder::hardware::IPipeline* pipeline = backend_->currentPipeline()) {
                pipeline->release();
            }
            backend_->flush();
            backend_->retire();
        }
        backend_.reset();
    }
    // The backend as it stands, without making one.
    const hevc::decoder::hardware::IBackend* current_backend() const { return backend_.get(); }
    void update_pool_size();
    // What frees memory after an allocation failed on the put-data path: true when decoding may go on.
    bool recover_from_out_of_memory();
    // Said once a decoder: a picture whose entry points do not mark its substreams decodes them in order.
    void warn_substreams_in_order();
    // Texts go to the host as printf formats with their arguments, so a host sees "ERROR: " or "Warning: " first.
    // One raised while the host's message callback runs on this thread is dropped (see host_messages.h).
    template <class... Arguments>
    void message(const char* format, Arguments... arguments) const {
        quorvane::software::send_host_message(message_, context_, format, arguments...);
    }

    // Serialises exports into host frames.
    std::mutex& output_mutex() { return output_mutex_; }

  private:
    void init_pictures();
    picture_c* take_next_picture();
    void reset_input();

    // Input road (nal_dispatch.cpp).
    bool input_stage(const uint8_t*& data, const uint8_t* end, bool final_call);
    void dispatch_nal_unit(hevc_nal_unit_s& nal);
    void decode_slice_nal(hevc_nal_unit_s& nal);
    void start_picture(picture_c& picture, const hevc_nal_unit_s& nal, const slice_header_result& result);
    void validate_sps();
    void validate_pps();
    void attach_user_data(picture_c& picture);
    static void add_nal_to_picture(picture_c& picture, const hevc_nal_unit_s& nal);
    uint32_t end_of_stream();
    void recover_or_fail(picture_c* picture);
    uint32_t pictures_overlapping(const picture_c& picture) const;
    // Submission (submission.cpp).
    void submit_picture();
    void apply_worker_count(hevc::decoder::hardware::IPipeline& pipeline);
    // A field picture: the field-pair stack gets a frame buffer of twice its height. Throws std::bad_alloc.
    void prepare_field_pair_frame(const picture_c& picture);

    parameter_sets sets_{*this};
    IDecoderCallbacks* callbacks_;
    hevc_core_settings_s& settings_;
    struct {
        uint32_t deblocking_mode = 1, sao_mode = 1, speed_level = 0;
    } filter_snapshot_;
    DecoderWorkers workers_;
    InputAccumulator input_;
    hevc_slice_hdr_s slice_{};
    bitstream_s reader_{};
    bool unit_ready_ = false;
    bool slice_lost_ = false;
    std::shared_ptr<hevc::decoder::hardware::IBackend> backend_;
    Pictures pictures_;
    dpb_c dpb_;
    uint64_t input_bytes_ = 0;
    uint8_t last_no_rasl_output_ = 0;
    int32_t last_irap_poc_ = INT32_MIN;
    int32_t poc_anchor_ = INT32_MIN;
    HostDataRing rings_[2];
    std::recursive_mutex mutex_;
    std::mutex output_mutex_;
    uint8_t highest_tid_ = 6;
    MessageCallback message_;
    void* context_;
    std::atomic<bool> warned_of_entry_points_{false};
    const sps_t* last_sps_ = nullptr;
    bool cvs_start_pending_ = false;
    // Persistent SEI carried from picture to picture until the next IRAP.
    struct {
        bool mastering_valid = false;
        uint8_t mastering[48] = {};
        bool light_valid = false;
        uint8_t light[8] = {};
        int32_t transfer = -1;
    } persistent_sei_;
};

}  // namespace dec_hevc_core
