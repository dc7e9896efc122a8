// One picture of the decoder: its sample planes with margins, the motion field and filter words the CTU decoders
// and in-loop filters work on, three progress words per CTU, its parameter sets and slices, its place in the
// reference and output process, and the host-visible picture record handed to every event.
//
// Pictures live in the pool of the decoded picture buffer and are reused; they are reference counted. The put-data
// thread sets a picture up and submits it; the pipeline prepares its planes, decodes and finishes it; the output
// stage hands it to the host. The state word, flag word, reference count and progress words are atomic and may be
// touched from any thread; every other field is written only by the thread that owns the picture's current step.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/coding_tree.h"
#include "core/picture_flags.h"
#include "quorvane/hevc_decoder.h"
#include "runtime/memory.h"

namespace dec_hevc_core {

class decoder_c;
class dpb_c;
class IDecoderCallbacks;
class PictureBlock;

// The completion words of one CTU, in CTU raster-scan order.
struct CtuProgress {
    // Bit x + 8 y marks the 8x8 luma unit in column x and row y of the CTU as damaged.
    std::atomic<uint64_t> damage{0};
    // 0 (or a list of waiters) while pending, all ones once the CTU is reconstructed.
    std::atomic<uint64_t> reconstructed{0};
    // Likewise once the CTU's in-loop filter schedule has ended; inter prediction of later pictures waits on it.
    std::atomic<uint64_t> filtered{0};
};
static_assert(sizeof(CtuProgress) == 24);

inline constexpr uint64_t progress_complete = ~uint64_t{0};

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

class picture_c : public quorvane::memory::Object {
  public:
    picture_c(const quorvane::memory::Object& owner, dpb_c& dpb, decoder_c& decoder, uint8_t index);
    ~picture_c() override;

    picture_c(const picture_c&) = delete;
    picture_c& operator=(const picture_c&) = delete;

    // Reference counting; release recycles the picture at zero. Both return the new count.
    uint32_t add_ref();
    uint32_t release();

    uint32_t state() const { return state_.load(std::memory_order_acquire); }
    void set_state(uint32_t state) { state_.store(state, std::memory_order_release); }
    uint32_t flags() const { return flags_.load(std::memory_order_acquire); }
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

    // Publishes the CTU's completion words.
    void release_reconstructed(uint32_t address);
    void release_filtered(uint32_t address);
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
    hevc_picture_record_s* get_output_record() { return &record_; }

    // Output latency counter (PicLatencyCount of H.265 C.5.2).
    uint32_t latency() const { return latency_; }
    void set_latency(uint32_t latency) { latency_ = latency; }

    // The pictures stored in the DPB when this picture was stored (read by the output fullness test).
    std::vector<picture_c*, quorvane::memory::Allocator<picture_c*>>& dpb_snapshot() { return dpb_snapshot_; }

    // Lays out the buffer block for the given geometry (a pooled block is reused when it fits) and fills the side
    // data the CTU decoders rely on: unit words all 0xFF, progress words zero. Throws std::bad_alloc.
    void layout_block(const PlaneGeometry& luma, const PlaneGeometry& chroma, uint32_t width_in_ctbs,
                      uint32_t height_in_ctbs, uint32_t ctb_log2, bool filtering);
    void release_block();
    // Refills the unit words with 0xFF after decoding, so that the block is ready for the next picture.
    void refill_unit_words();

    // Sets the state to free and clears every per-use field (not the block nor the parameter sets).
    void reset();

    decoder_c& decoder() const { return *decoder_; }
    dpb_c& dpb() const { return *dpb_; }

  private:
    void layout_coding_tree(uint8_t* data, uint32_t width_in_ctbs, uint32_t height_in_ctbs, uint32_t ctb_log2,
                            uint64_t side_bytes, bool filtering);

    dpb_c* dpb_;
    decoder_c* decoder_;
    uint32_t decode_order_ = 0;
    std::vector<picture_c*, quorvane::memory::Allocator<picture_c*>> dpb_snapshot_;
    CodingTree* grid_ = nullptr;
    PlaneGeometry luma_;
    PlaneGeometry chroma_;
    uint8_t* planes_[3] = {};
    CtuProgress* progress_ = nullptr;
    uint32_t ctu_count_ = 0;
    uint8_t* block_ = nullptr;
    uint64_t block_size_ = 0;
    uint64_t unit_words_bytes_ = 0;
    uint8_t id_;
    uint32_t latency_ = 0;
    std::atomic<uint32_t> references_{0};
    std::atomic<uint32_t> state_{PICTURE_STATE_FREE};
    std::atomic<uint32_t> flags_{0};
    hevc_picture_record_s record_{};

    friend class picture_setup;
};

}  // namespace dec_hevc_core
