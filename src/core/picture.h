// One picture of the decoder: its sample planes with margins, the motion field and filter words the CTU decoders
// and in-loop filters work on, three progress words per CTU, its parameter sets and slices, its place in the
// reference and output process, and the host-visible picture record handed to every event.
//
// A software-decoded picture holds its planes (with the motion that temporal prediction reads) from the start of
// its decoding until its last reference goes, and what only its own decoding reads (the motion field, unit words
// and per-CTU filter words) from the start of decoding until it is filtered; both come from and go back to the
// controller's buffer stacks.
//
// Pictures live in the pool of the decoded picture buffer and are reused; they are reference counted. The put-data
// thread sets a picture up and submits it; the pipeline prepares its planes, decodes and finishes it; the output
// stage hands it to the host. The state word, flag word, reference count and progress words are atomic and may be
// touched from any thread; every other field is written only by the thread that owns the picture's current step.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "core/coding_tree.h"
#include "core/ctu_params.h"
#include "core/i_picture.h"
#include "core/output_limits.h"
#include "core/parameter_sets.h"
#include "core/partition_maps.h"
#include "core/picture_flags.h"
#include "core/reference_set.h"
#include "core/reference_tables.h"
#include "core/sei_messages.h"
#include "core/slice_header.h"
#include "quorvane/hevc_decoder.h"
#include "runtime/fiber_dependency.h"
#include "runtime/memory.h"
#include "runtime/module.h"

namespace hevc::decoder::hardware {
class IBuffer;
struct StreamProperties;
}  // namespace hevc::decoder::hardware

namespace dec_hevc_core {

struct hevc_output_settings_s;
class decoder_c;
class dpb_c;
class IDecoderCallbacks;
struct BufferBlock;

// The completion words of one CTU, in CTU raster-scan order. Pictures decoded at the same time park on the last
// two: temporal motion prediction on `reconstructed`, motion compensation on `filtered`.
struct CtuProgress {
    // Bit x + 8 y marks the 8x8 luma unit in column x and row y of the CTU as damaged.
    std::atomic<uint64_t> damage{0};
    // Released once the CTU's samples before the in-loop filters, its motion entries and its damage marks are final.
    quorvane::thread::FiberDependency reconstructed;
    // Released once the CTU's own in-loop filter stages have run, after `reconstructed`. The samples they change
    // lie in the CTU and its neighbours, so a sample is final only once every CTU that may change it is released
    // (filters/point_sharing.h).
    quorvane::thread::FiberDependency filtered;
};
static_assert(sizeof(CtuProgress) == 24);

// Sizes of one plane. Sample counts; samples of depth 8 are bytes, deeper ones 16-bit words.
struct PlaneGeometry {
    uint32_t size = 0;    // bytes including margins
    uint16_t stride = 0;  // samples
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t depth = 0;
    uint8_t margin_x = 0;
    uint8_t margin_y = 0;

    uint32_t sample_bytes() const { return depth > 8 ? 2 : 1; }
    friend bool operator==(const PlaneGeometry&, const PlaneGeometry&) = default;
};

enum plane_index : uint32_t { plane_y = 0, plane_cb = 1, plane_cr = 2 };

// What a reference picture must share with the picture that uses it.
struct PictureFormat {
    uint16_t width = 0;  // pic_width_in_luma_samples
    uint16_t height = 0;
    uint8_t ctb_log2 = 0;
    uint8_t depth_luma = 0;
    uint8_t depth_chroma = 0;
    uint8_t chroma_format = 0;
    friend bool operator==(const PictureFormat&, const PictureFormat&) = default;
};

// The sample storage of a format as one index, 0 to 15, that selects a format's operations from a table:
// chroma_format_idc, plus 4 when luma is stored in 16-bit words (depth above 8), plus 8 when chroma is. In
// suffixes: _y8_400, _y8c8_420, _y8c8_422, _y8c8_444, then the same with _y16 (4 to 7), with c16 (8 to 11)
// and with both (12 to 15). 8 and 12 name 4:0:0 with deep chroma, which has no chroma planes: the same
// operations as 0 and 4.
constexpr uint32_t format_variant_index(uint32_t depth_luma, uint32_t depth_chroma, uint32_t chroma_format_idc) {
    return ((depth_luma > 8 ? 1u : 0u) | (depth_chroma > 8 ? 2u : 0u)) * 4 + chroma_format_idc;
}
constexpr uint32_t format_variant_index(const PictureFormat& format) {
    return format_variant_index(format.depth_luma, format.depth_chroma, format.chroma_format);
}
inline constexpr uint32_t format_variant_count = 16;

// What the pipeline tuning of a picture's set-up asks of the machine, found once per process: the processor
// signatures 0x206d0, 0x306e0 and 0x306f0, and the cores per NUMA node.
struct TuningMachine {
    bool is206d0 = false;
    bool is306e0 = false;
    bool is306f0 = false;
    uint32_t cores_per_node = 0;
};
const TuningMachine& tuning_machine();
// The two tuning bytes of a picture (see picture_c::placement_slot_override and pipeline_tuning).
struct PipelineTuning {
    uint8_t placement_slot_override = 0;
    uint8_t pipeline_tuning = 0;
};
PipelineTuning pipeline_tuning_for(int32_t width, int32_t height, bool wavefront, const TuningMachine& machine);

class picture_c final : public i_picture, private ISeiOwner {
  public:
    picture_c(const quorvane::memory::Object& owner, dpb_c& dpb, decoder_c& decoder, uint8_t index);
    ~picture_c() override;

    picture_c(const picture_c&) = delete;
    picture_c& operator=(const picture_c&) = delete;

    // Reference counting; release recycles the picture at zero. Both return the new count.
    uint32_t add_ref() override;
    uint32_t release() override;

    uint32_t state() const { return state_.load(std::memory_order_acquire); }
    void set_state(uint32_t state) { state_.store(state, std::memory_order_release); }
    uint32_t flags() const { return flags_.load(std::memory_order_acquire); }
    const std::atomic<uint32_t>& flag_word() const { return flags_; }
    bool has(uint32_t flag) const { return (flags() & flag) != 0; }
    void set_flags(uint32_t flags) { flags_.fetch_or(flags, std::memory_order_acq_rel); }
    void clear_flags(uint32_t flags) { flags_.fetch_and(~flags, std::memory_order_acq_rel); }

    // Sets PICTURE_DAMAGED and the record's damaged byte.
    void set_damaged();
    // ORs a damage mask for w x h 8x8 units from (x, y) inside the CTU (all in 8x8 units, 0..7 and 1..8) into the
    // CTU's damage word; h = 0 flags the picture only.
    void mark_damaged(uint32_t address, uint32_t x, int32_t y, uint32_t w, uint32_t h);
    // Marks every 8x8 unit of the CTU damaged.
    void mark_ctu_damaged(uint32_t address);

    // Publishes the CTU's completion words, letting go the tasks parked on them. The reconstructed word also
    // publishes the CTU's collocated motion, which is copied from its motion field first.
    void release_reconstructed(uint32_t address);
    void release_filtered(uint32_t address);
    // Releases every CTU's words once the picture's decoding has ended: CTUs that no task covered (a lost slice)
    // are never released otherwise.
    void release_all_progress();
    // Set by a multi-picture pipeline from before the picture's first CTU until just before finish_decoding, after
    // release_all_progress: while it is set, pictures that read this one wait on its progress words.
    std::atomic<bool> readers_wait{false};
    CtuProgress* progress(uint32_t address) const { return progress_ + address; }

    // Planes: the first sample inside the margins; strides in samples.
    uint8_t* plane(uint32_t index) const { return planes_[index]; }
    const PlaneGeometry& luma() const { return luma_; }
    const PlaneGeometry& chroma() const { return chroma_; }
    CodingTree* coding_tree() const { return grid_; }

    int32_t poc() const { return record_.poc; }
    void set_poc(int32_t poc) { record_.poc = poc; }
    uint32_t decode_order() const { return decode_order_; }
    void set_decode_order(uint32_t order) { decode_order_ = order; }
    uint8_t id() const { return id_; }

    hevc_picture_record_s& record() { return record_; }
    const hevc_picture_record_s& record() const { return record_; }
    hevc_picture_record_s* get_output_record() override { return &record_; }

    const PictureFormat& format() const { return format_; }
    void set_id(uint8_t id) { id_ = id; }

    // The reference picture set of the first slice segment and the limits of the SPS, set at picture set-up.
    const RpsView& reference_set() const { return rps_; }
    RpsView& reference_set() { return rps_; }
    uint32_t max_poc_lsb() const { return max_poc_lsb_; }
    const OutputLimits& output_limits() const { return limits_; }

    // Reference picture tables for the DXVA picture parameters.
    void reset_reference_tables();
    void set_reference_entry(uint32_t index, const picture_c& reference, bool long_term_used);
    const reference_tables_s& reference_tables() const { return reference_tables_; }

    // Drops the references that the reference picture lists of the segments hold.
    void release_reference_lists();
    // Drops every reference this picture holds on other pictures (reference lists and the paired field).
    void drop_references();

    // True when every slice segment is an I slice (or a dependent segment of one).
    bool is_intra() const { return intra_; }
    // True when no other picture is needed to decode this one nor, as far as the SPS tells, any later one: an IDR
    // picture, or an intra picture of a stream with one sub-layer whose DPB holds a single picture.
    bool is_independent() const;

    // PICTURE_NOT_OUTPUT with the record's not-shown byte.
    void mark_not_output();
    // The parameter-set references the picture holds; set-up takes them, reset keeps them for reuse.
    void release_parameter_sets();

    // The conformance window in luma samples (H.265 7.4.3.2.1).
    struct Crop {
        uint32_t left = 0, right = 0, top = 0, bottom = 0;
    };
    const Crop& crop() const { return crop_; }

    // Start of decoding: lays the block out (software), obtains the output buffer from the current pipeline,
    // describes the planes in the record at the conformance window, and moves to PICTURE_STATE_DECODING. With
    // `defer_clearing`, a block allocated for the picture keeps its motion field and sample planes (most of it)
    // as the allocator gave them until clear_new_block(), which the caller must run before anything reads them.
    void prepare_planes(bool defer_clearing = false);
    // Zeroes what prepare_planes left uncleared of a new block; nothing otherwise. The first decoding task of a
    // picture runs it, so that the put-data thread does not spend its time on the pages of a growing pool.
    void clear_new_block();
    // End of decoding: decoded event, the decoding block given back, references dropped, PICTURE_STATE_DECODED.
    void finish_decoding();
    // Hands the decoded picture to the backend that made its output buffer.
    void deliver();
    // Fills the host's frame through the output buffer.
    bool export_frame(hevc_output_settings_s& settings, hevc_plane_desc_s* frame, void* extra);
    hevc::decoder::hardware::IBuffer* output_buffer() const { return buffer_; }
    // For a hardware buffer's locked surface: moves the plane pointers of `d` (strides in bytes, FourCC as the
    // surface has it) to the conformance window and shrinks its width and height to the cropped size.
    void gpu_lock_planes(hevc_plane_desc_s& d) const;

    // Per-picture switches copied at set-up and submission.
    uint32_t deblocking_mode = 1;
    uint32_t sao_mode = 1;
    uint32_t speed_level = 0;
    uint8_t filter_word = 0;     // bit 0 deblocking, bit 1 SAO luma, bit 3 SAO chroma
    uint8_t filter_mask = 0xff;  // the filters the slices enable
    uint8_t non_reference = 0;
    uint8_t field_position = 1;
    uint32_t coding_type = 2;  // smallest slice_type of the independent segments: 0 B, 1 P, 2 I
    uint8_t nal_unit_type = 0;
    picture_c* paired_field = nullptr;

    // Parameter sets of the picture: held while the picture uses them. vps() is null when the VPS was made from
    // the SPS because the stream carried none.
    const sps_t* sps() const { return sps_; }
    const pps_t* pps() const { return pps_; }
    const vps_t* vps() const { return vps_; }
    uint32_t sps_version() const { return sps_ != nullptr ? sps_->state.version : ~uint32_t{0}; }

    // The first slice segment of a coded picture: takes the parameter sets, the geometry and the host-visible
    // facts of the header. Throws std::bad_alloc.
    void setup(const hevc_slice_hdr_s& header, const slice_header_result& result, const OutputLimits& limits);
    // The first slice segment, after setup: appends it to the picture's segments; false when the count would
    // wrap.
    bool add_segment(const hevc_slice_hdr_s& header, const bitstream_s& reader, std::span<const uint32_t> positions);
    // Every further slice segment: appends it likewise; an independent segment also lowers the picture coding
    // type to its slice_type.
    bool add_dependent_slice(const hevc_slice_hdr_s& header, const bitstream_s& reader,
                             std::span<const uint32_t> positions);
    Segments* segments() { return segments_.segment_count() != 0 ? &segments_ : nullptr; }
    const Segments* segments() const { return segments_.segment_count() != 0 ? &segments_ : nullptr; }
    bool has_slices() const { return segments_.segment_count() != 0; }
    const Tiles* tiles() const { return pps_ != nullptr ? pps_->tiles.get() : nullptr; }
    uint32_t tile_count() const { return tiles() != nullptr ? std::max<uint32_t>(tiles()->part_count, 1) : 1; }
    bool wavefront() const { return pps_ != nullptr && pps_->record.entropy_coding_sync_enabled_flag != 0; }
    uint32_t width_in_ctbs() const { return sps_ != nullptr ? sps_->derived.pic_width_in_ctbs : 0; }
    uint32_t height_in_ctbs() const { return sps_ != nullptr ? sps_->derived.pic_height_in_ctbs : 0; }
    uint32_t size_in_ctbs() const { return sps_ != nullptr ? sps_->derived.pic_size_in_ctbs : 0; }
    hevc::decoder::hardware::StreamProperties stream_properties() const;
    ctu_params_s& ctu_params() { return ctu_params_; }
    const ctu_params_s& ctu_params() const { return ctu_params_; }
    // Marks the segments whose substreams must be read in order (mark_substreams_in_order) and whether there are
    // any; the decoder warns of the first such picture.
    bool substreams_in_order();
    // Chooses the partition and the in-loop filter switches for one decoding of the picture.
    void set_filter_flags(bool parallel, bool wavefront, uint32_t tasks);

    // SEI of the picture; the record's SEI pointer follows every append.
    hevc_sei_messages_c& sei() { return sei_; }
    void refresh_sei_record();
    // Moves the SEI and NAL units collected on `from` (the next picture) into this picture.
    void inherit_sei(picture_c& from);
    // NAL units counted to the picture (first position, total size, up to 1024 sizes).
    void add_nal_unit(uint64_t position, uint64_t size);
    void clear_nal_units();
    // Host data of ring A (0) and B (1).
    void set_host_data(uint32_t ring, const uint8_t* data, uint32_t length, uint64_t position);
    bool has_host_data(uint32_t ring) const { return host_data_length_[ring] != 0; }
    const hevc_user_data_s* get_user_data_a() override;
    bool get_user_data_b(const void*& data, uint64_t& size) const override {
        data = record_.user_data_b;
        size = record_.user_data_b_size;
        return size != 0;
    }
    bool get_sei_list(const hevc_sei_payload_s*& first, uint64_t& count) const override {
        first = record_.sei;
        count = record_.sei_count;
        return count != 0;
    }
    bool field_coded = false;  // the SPS says pictures may be fields

    // Output latency counter (PicLatencyCount of H.265 C.5.2).
    uint32_t latency() const { return latency_; }
    void set_latency(uint32_t latency) { latency_ = latency; }
    void reset_latency() { latency_ = 0; }

    // The pictures stored in the DPB when this picture was stored (read by the output fullness test).
    std::vector<picture_c*, quorvane::memory::Allocator<picture_c*>>& dpb_snapshot() { return dpb_snapshot_; }

    // Lays out the picture block and the decoding block for the picture's format (blocks that are large enough are
    // reused) and fills the side data the CTU decoders rely on: the unit words' guard row all 0xFF (the words
    // themselves are the CTUs' to clear, see layout_block), collocated motion all 0xFF ("not inter"), progress
    // words zero, margin maps. Throws std::bad_alloc; the
    // sizes are computed in 64 bits. `defer_clearing` as for prepare_planes.
    void layout_block(bool filtering, bool defer_clearing = false);
    // Gives both blocks back.
    void release_planes();
    // Gives the decoding block back: the coding tree's motion field, unit words and per-CTU words are gone.
    void release_decoding_block();
    // The margin maps of motion compensation: one byte per 8 luma rows (columns), index 0 at the first picture
    // row (column), margins at negative indices.
    uint8_t* row_map(uint32_t which) const { return row_maps_[which]; }
    uint8_t* column_map(uint32_t which) const { return column_maps_[which]; }
    // Taken by the tasks that extend the borders of this picture while it serves as a reference.
    std::mutex& border_lock() { return border_lock_; }

    // A word of the placement thread's identity (see quorvane::software::Thread::identityWord): word 1 when the
    // placement-slot override is set, else the word the controller's placement mode names.
    uint16_t get_placement_slot() const;
    // Set up from the first slice segment, for pictures of about 1920 x 1080 without wavefront rows: the
    // placement-slot override on the processors 0x206d0, 0x306e0 and 0x306f0 with at most 10 cores per NUMA node,
    // and the pipeline tuning byte, which the pool tuning of the parallel pipelines reads, on 0x206d0.
    uint8_t placement_slot_override() const { return placement_slot_override_; }
    uint8_t pipeline_tuning() const { return pipeline_tuning_; }

    // Sets the state to free and clears every per-use field (not the block nor the parameter sets).
    void reset();

    decoder_c& decoder() const { return *decoder_; }
    dpb_c& dpb() const { return *dpb_; }

  private:
    uint32_t current_generation() const;
    // Empties every reference list slot whose picture was decoded on the other path (status 6).
    void drop_mixed_references();

    dpb_c* dpb_;
    decoder_c* decoder_;
    // The thread chosen by the memory balancer: the picture's block is allocated through it.
    quorvane::software::Thread placement_;
    uint32_t decode_order_ = 0;
    uint8_t placement_slot_override_ = 0;
    uint8_t pipeline_tuning_ = 0;
    std::vector<picture_c*, quorvane::memory::Allocator<picture_c*>> dpb_snapshot_;
    CodingTree* grid_ = nullptr;
    PlaneGeometry luma_;
    PlaneGeometry chroma_;
    uint8_t* planes_[3] = {};
    CtuProgress* progress_ = nullptr;
    uint32_t ctu_count_ = 0;
    BufferBlock* block_ = nullptr;
    BufferBlock* decoding_ = nullptr;
    // Parts of new blocks not zeroed yet: the planes and the motion field.
    struct BlockRange {
        uint8_t* start = nullptr;
        uint64_t bytes = 0;
    };
    BlockRange uncleared_[2];
    bool has_uncleared_ = false;
    uint8_t* row_maps_[2] = {};
    uint8_t* column_maps_[2] = {};
    std::mutex border_lock_;
    uint8_t id_;
    uint32_t latency_ = 0;
    std::atomic<uint32_t> references_{0};
    std::atomic<uint32_t> state_{PICTURE_STATE_FREE};
    std::atomic<uint32_t> flags_{0};
    hevc_picture_record_s record_{};
    hevc::decoder::hardware::IBuffer* buffer_ = nullptr;
    Crop crop_;
    PictureFormat format_;
    RpsView rps_;
    reference_tables_s reference_tables_;
    uint32_t max_poc_lsb_ = 16;
    OutputLimits limits_;
    void apply_sei(const hevc_sei_payload_s& payload) override;

    sps_t* sps_ = nullptr;
    pps_t* pps_ = nullptr;
    vps_t* vps_ = nullptr;
    Segments segments_{*this};
    ctu_params_s ctu_params_;
    hevc_sei_messages_c sei_{*this, this};
    std::vector<const hevc_slice_hdr_s*, quorvane::memory::Allocator<const hevc_slice_hdr_s*>> segment_headers_;
    std::vector<uint64_t, quorvane::memory::Allocator<uint64_t>> nal_sizes_;
    uint8_t host_data_[2][256] = {};
    uint32_t host_data_length_[2] = {};
    hevc_user_data_s user_data_a_{};
    uint8_t user_data_a_copy_[256] = {};
    bool intra_ = true;
};

}  // namespace dec_hevc_core
