// Plays one fuzz input through a decoder's public function table, the way a careless host would.
//
// The input is a small header followed by the byte stream. The header chooses the threading model and the
// settings at creation, the seed of the piece sizes and of the controls sent between pieces (reset, finish, output,
// loop filter and field modes, speed level), and how pictures are fetched: the decoder's own planes, or a FourCC of
// the converter's table into host planes of a chosen size and stride direction. Missing header bytes read as zero.
//
// The libFuzzer target and the regression replay share this code, so that a saved input replays exactly.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "capped_allocator.h"
#include "colour/plan/fourcc.h"
#include "quorvane/hevc.h"

namespace qvr_fuzz {

inline constexpr std::size_t decoder_header_bytes = 8;
// Enough for several pictures of a few megapixels; a stream that asks for more must cope with refusals.
inline constexpr std::size_t decoder_memory_ceiling = std::size_t{768} << 20;
// Host frames are at most this wide and high, whatever the picture's size.
inline constexpr std::uint32_t host_frame_limit = 320;
// Bytes per pixel that any FourCC of the table needs at most, in any one plane.
inline constexpr std::uint32_t host_pixel_bytes = 16;

// A small deterministic generator (SplitMix64), so that a saved input replays the same pieces and controls.
class Sequence {
  public:
    explicit Sequence(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    }
    std::uint32_t below(std::uint32_t bound) { return static_cast<std::uint32_t>(next() % bound); }

  private:
    std::uint64_t state_;
};

struct DecoderPlan {
    std::uint32_t threading_model = 0;
    std::uint32_t thread_count = 1;
    bool async_output = false;
    std::uint32_t output_mode = 0;
    std::uint32_t deblocking_mode = 1;
    std::uint32_t sao_mode = 1;
    std::uint32_t speed_level = 0;
    bool field_pairing = false;
    std::uint32_t field_mode = 0;
    std::uint32_t fourcc_row = 0;   // 0: the decoder's own planes; else row - 1 of the FourCC table
    std::uint32_t frame_width = 0;  // 0: the picture's own size, bounded by host_frame_limit
    std::uint32_t frame_height = 0;
    bool bottom_up = false;
    bool controls_mid_stream = false;
    std::uint64_t seed = 0;

    static DecoderPlan from(const std::uint8_t* data, std::size_t size) {
        std::uint8_t h[decoder_header_bytes] = {};
        std::memcpy(h, data, std::min(size, decoder_header_bytes));
        DecoderPlan plan;
        plan.threading_model = h[0] % 3;
        plan.async_output = (h[0] & 0x04) != 0;
        plan.thread_count = 1 + ((h[0] >> 4) & 3);
        plan.output_mode = h[1] % 5;
        plan.deblocking_mode = (h[1] >> 3) % 3;
        plan.sao_mode = (h[1] >> 5) % 3;
        plan.speed_level = h[2] % 3;
        plan.field_pairing = (h[2] & 0x04) != 0;
        plan.field_mode = (h[2] >> 3) % 5;
        plan.controls_mid_stream = (h[2] & 0x80) != 0;
        plan.fourcc_row = h[3] % (quorvane::colour::fourcc_info_rows + 1);
        plan.frame_width = h[4] & 0x7f ? 8u * (h[4] & 0x3f) + (h[4] >> 6) : 0;
        plan.frame_height = h[5] & 0x7f ? 8u * (h[5] & 0x3f) + (h[5] >> 6) : 0;
        plan.bottom_up = (h[4] & 0x80) != 0;
        plan.seed = h[6] | std::uint64_t{h[7]} << 8;
        return plan;
    }
};

// What a run saw; the damage tests compare these.
struct DecoderRun {
    bool created = false;
    std::uint32_t pictures = 0;
    std::uint32_t damaged = 0;
    std::uint32_t statuses = 0;
    std::uint64_t checksum = 0;  // over the fetched samples, in output order
};

namespace detail {

inline std::uint64_t mix(std::uint64_t hash, const std::uint8_t* row, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) {
        hash = (hash ^ row[i]) * 0x100000001b3u;
    }
    return hash;
}

// Host planes for a FourCC fetch: three planes, each roomy enough for any format at this size.
struct HostFrame {
    std::vector<std::uint8_t> memory[3];
    hevc_plane_desc_s desc;

    HostFrame(std::uint32_t fourcc, std::uint32_t width, std::uint32_t height, bool bottom_up) {
        std::memset(&desc, 0, sizeof desc);
        desc.width = width;
        desc.height = height;
        desc.fourcc = fourcc;
        const std::size_t row_bytes = std::size_t{width} * host_pixel_bytes;
        for (int k = 0; k < 3; ++k) {
            memory[k].assign(row_bytes * height, 0);
            desc.plane[k] = bottom_up ? memory[k].data() + row_bytes * (height - 1) : memory[k].data();
            desc.stride[k] = bottom_up ? -static_cast<std::int32_t>(row_bytes) : static_cast<std::int32_t>(row_bytes);
        }
    }
};

}  // namespace detail

class DecoderDriver {
  public:
    DecoderDriver(const std::uint8_t* data, std::size_t size, int fill = -1)
        : plan_(DecoderPlan::from(data, size)),
          stream_(data + std::min(size, decoder_header_bytes)),
          stream_size_(size - std::min(size, decoder_header_bytes)),
          allocator_(decoder_memory_ceiling, fill),
          sequence_(plan_.seed) {}

    // The host allocator of the run, for failure injection before it and the leak check after it.
    CappedAllocator& allocator() { return allocator_; }

    DecoderRun run() {
        // Every callback receives the one host context, so it carries both the allocator and the run.
        context_.run = &run_;
        context_.allocator = &allocator_;
        hevc_host_callbacks_s host = allocator_.callbacks();
        host.context = &context_;
        host.allocate = [](void* c, std::size_t n) {
            return CappedAllocator::allocate(static_cast<Context*>(c)->allocator, n);
        };
        host.free = [](void* c, void* block) { CappedAllocator::release(static_cast<Context*>(c)->allocator, block); };
        hevc_event_callbacks_s events;
        std::memset(&events, 0, sizeof events);
        events.status = [](void* c, hevc_picture_record_s*, std::uint32_t) {
            ++static_cast<Context*>(c)->run->statuses;
        };
        api_ = createDecoderHEVC(&host, &events, nullptr);
        if (api_ == nullptr) {
            return run_;
        }
        run_.created = true;
        configure();
        feed();
        api_->release(api_);
        return run_;
    }

  private:
    struct Context {
        DecoderRun* run;
        CappedAllocator* allocator;
    };

    void control(std::uint32_t command, std::uint32_t value) { api_->control(api_, value, command, nullptr, 0); }

    void configure() {
        control(HEVC_CTRL_SET_THREADING_MODEL, plan_.threading_model);
        control(HEVC_CTRL_SET_THREAD_COUNT, plan_.thread_count);
        control(HEVC_CTRL_SET_ASYNC_OUTPUT, plan_.async_output ? 1 : 0);
        control(HEVC_CTRL_SET_OUTPUT_MODE, plan_.output_mode);
        control(HEVC_CTRL_SET_DEBLOCKING_MODE, plan_.deblocking_mode);
        control(HEVC_CTRL_SET_SAO_MODE, plan_.sao_mode);
        control(HEVC_CTRL_SET_SPEED_LEVEL, plan_.speed_level);
        control(HEVC_CTRL_SET_FLAGS, plan_.field_pairing ? 0x10 : 0);
        control(HEVC_CTRL_SET_FIELD_MODE, plan_.field_mode);
    }

    // One control between pieces, about one piece in sixteen.
    void perhaps_control() {
        if (!plan_.controls_mid_stream || sequence_.below(16) != 0) {
            return;
        }
        switch (sequence_.below(7)) {
            case 0:
                control(HEVC_CTRL_RESET, 0);
                break;
            case 1:
                api_->finish(api_);
                break;
            case 2:
                control(HEVC_CTRL_SET_OUTPUT_MODE, sequence_.below(5));
                break;
            case 3:
                control(HEVC_CTRL_SET_LOOP_FILTER_MODE, sequence_.below(3));
                break;
            case 4:
                control(HEVC_CTRL_SET_SPEED_LEVEL, sequence_.below(3));
                break;
            case 5:
                control(HEVC_CTRL_SET_FIELD_MODE, sequence_.below(5));
                break;
            default:
                control(HEVC_CTRL_SET_MAX_TEMPORAL_LAYER, sequence_.below(7));
                break;
        }
    }

    std::size_t next_piece() {
        switch (sequence_.below(4)) {
            case 0:
                return 1 + sequence_.below(16);
            case 1:
                return 1 + sequence_.below(4096);
            default:
                return stream_size_;
        }
    }

    void feed() {
        std::size_t offset = 0;
        // A put that keeps taking nothing, or an end that never drains, is a hang: the fuzzer's timeout and the
        // damage test's watchdog report it, so the loops do not hide it by giving up.
        while (offset < stream_size_ && !fatal()) {
            std::size_t left = std::min(next_piece(), stream_size_ - offset);
            while (left > 0 && !fatal()) {
                const std::uint32_t taken = api_->put(api_, stream_ + offset, static_cast<std::uint32_t>(left));
                offset += taken;
                left -= taken;
                take();
            }
            perhaps_control();
        }
        while (!fatal() && api_->put(api_, nullptr, 0) != 0) {
            take();
        }
        take();
    }

    bool fatal() const { return fatal_; }

    void take() {
        const std::uint32_t events = api_->control(api_, 0, HEVC_CTRL_GET_EVENTS, nullptr, 0);
        fatal_ = fatal_ || (events & HEVC_EVENT_FATAL) != 0;
        if ((events & (HEVC_EVENT_PICTURE | HEVC_EVENT_PICTURE_SHOWN)) !=
            (HEVC_EVENT_PICTURE | HEVC_EVENT_PICTURE_SHOWN)) {
            return;
        }
        ++run_.pictures;
        run_.damaged += (events & HEVC_EVENT_PICTURE_DAMAGED) != 0;
        hevc_plane_desc_s own;
        std::memset(&own, 0, sizeof own);
        if (api_->control(api_, 0, HEVC_CTRL_GET_PLANES, &own, sizeof own) != 0) {
            return;
        }
        if (plan_.fourcc_row == 0) {
            checksum_planes(own);
            return;
        }
        const std::uint32_t fourcc = quorvane::colour::fourcc_info_table[plan_.fourcc_row - 1].code;
        const std::uint32_t width = plan_.frame_width != 0 ? plan_.frame_width : std::min(own.width, host_frame_limit);
        const std::uint32_t height =
            plan_.frame_height != 0 ? plan_.frame_height : std::min(own.height, host_frame_limit);
        if (width == 0 || height == 0) {
            return;
        }
        detail::HostFrame frame(fourcc, width, height, plan_.bottom_up);
        if (api_->control(api_, 0, HEVC_CTRL_GET_PLANES, &frame.desc, sizeof frame.desc) == 0) {
            for (const std::vector<std::uint8_t>& plane : frame.memory) {
                run_.checksum = detail::mix(run_.checksum, plane.data(), plane.size());
            }
        }
    }

    // The decoder's planes: plane 0 at full size, the chroma planes over the part that every sampling has. The
    // FourCC gives the luma's sample width; chroma may be stored narrower (deep luma over 8-bit chroma), and
    // reading it at the luma's width would take in the border beside the picture, which nothing need write.
    void checksum_planes(const hevc_plane_desc_s& own) {
        const std::uint32_t luma_bytes = quorvane::colour::fourcc_bits(own.fourcc) > 8 ? 2 : 1;
        const hevc_sps_s* sps = nullptr;
        if (api_->control(api_, 0, HEVC_CTRL_GET_SPS, &sps, sizeof(hevc_sps_s)) != 0) {
            sps = nullptr;
        }
        const std::uint32_t chroma_bytes = sps == nullptr ? luma_bytes : sps->bit_depth_chroma > 8 ? 2 : 1;
        for (int k = 0; k < 3; ++k) {
            if (own.plane[k] == nullptr) {
                continue;
            }
            const std::uint32_t rows = k == 0 ? own.height : own.height / 2;
            const std::uint32_t row_bytes = k == 0 ? own.width * luma_bytes : own.width / 2 * chroma_bytes;
            for (std::uint32_t y = 0; y < rows; ++y) {
                run_.checksum = detail::mix(run_.checksum, own.plane[k] + std::int64_t{own.stride[k]} * y, row_bytes);
            }
        }
    }

    DecoderPlan plan_;
    const std::uint8_t* stream_;
    std::size_t stream_size_;
    CappedAllocator allocator_;
    Sequence sequence_;
    Context context_{};
    DecoderRun run_;
    hevc_dec_api_s* api_ = nullptr;
    bool fatal_ = false;
};

}  // namespace qvr_fuzz
