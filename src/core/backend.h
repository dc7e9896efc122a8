// The backend interfaces: a backend decodes the pictures the controller submits, through a pipeline it keeps for
// the current stream properties, and gives every picture an output buffer that later writes the picture into the
// host's frame. The software backend and the graphics-adapter backends implement the same three interfaces.
//
// The controller calls the backend and its pipeline from the put-data thread under its lock; buffers are used by
// the frame retrieval on the host's thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "quorvane/hevc_decoder.h"
#include "runtime/memory.h"

namespace dec_hevc_core {
class decoder_c;
class picture_c;
struct hevc_core_settings_s;
struct hevc_output_settings_s;

// The decoder core's name for a backend.
class IHevcHardware : public quorvane::memory::Object {
  public:
    explicit IHevcHardware(const quorvane::memory::Object& owner) : Object(owner) {}
};
}  // namespace dec_hevc_core

namespace hevc::decoder::hardware {

// Every failure of a hardware backend; what() is the text quoted by the fallback warnings.
class HardwareAccelerationException : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Pipeline mode words: the model, whether the pipeline belongs to a sequence or a picture, and wavefront rows.
enum pipeline_mode : uint32_t {
    PIPELINE_MODE_TOP = 0x001,
    PIPELINE_MODE_INNER = 0x002,
    PIPELINE_MODE_STP = 0x010,
    PIPELINE_MODE_CMTP = 0x020,
    PIPELINE_MODE_OMTP = 0x040,
    PIPELINE_MODE_HARDWARE = 0x180,
    PIPELINE_MODE_NO_WPP = 0x200,
    PIPELINE_MODE_WPP = 0x400,
};

// The SPS values a pipeline was built for; a picture whose values differ needs another pipeline.
struct StreamProperties {
    uint16_t width = 0;
    uint16_t height = 0;
    std::array<uint8_t, 7> reorder{};
    std::array<uint8_t, 7> dpb_size{};
    uint8_t max_sub_layers = 0;
    uint8_t ctb_log2_size = 0;
    uint8_t bit_depth_luma = 0;
    uint8_t bit_depth_chroma = 0;
    uint8_t chroma_format = 0;
};

// A plain mutex shared by a pipeline and its buffers.
class Mutex : public quorvane::memory::Object, public std::mutex {
  public:
    explicit Mutex(const quorvane::memory::Object& owner) : Object(owner) {}
};

class IBuffer;

class IPipeline : public quorvane::memory::Object {
  public:
    IPipeline(const quorvane::memory::Object& owner, const StreamProperties& properties, uint32_t generation,
              uint32_t mode);
    ~IPipeline() override;

    virtual IBuffer* createBuffer(dec_hevc_core::picture_c& picture) = 0;
    // True when the picture needs a pipeline of another mode word or other stream properties.
    virtual bool needsRebuild(const dec_hevc_core::picture_c& picture) const;
    virtual void decodePicture(dec_hevc_core::picture_c& picture, dec_hevc_core::picture_c* previous) = 0;
    virtual void waitAll() = 0;
    virtual void release() {}
    // Whether pictures handed to decodePicture have yet to be finished and given back (multi-picture pipelines).
    virtual bool busy() const { return false; }

    uint32_t generation() const { return generation_; }
    uint32_t mode() const { return mode_; }
    const StreamProperties& properties() const { return properties_; }
    // The mutex the pipeline shares with the buffers it makes.
    const std::shared_ptr<Mutex>& lock() const { return lock_; }

  private:
    StreamProperties properties_;
    std::shared_ptr<Mutex> lock_;
    uint32_t generation_;
    uint32_t mode_;
};

struct AdapterList {
    uint64_t count = 0;
    void* adapters = nullptr;
};

class IBackend : public dec_hevc_core::IHevcHardware, public std::enable_shared_from_this<IBackend> {
  public:
    IBackend(const quorvane::memory::Object& owner, dec_hevc_core::decoder_c& decoder)
        : IHevcHardware(owner), decoder_(&decoder) {}

    virtual bool listAdapters(AdapterList* out) = 0;
    // Hands a picture due for output to the decoder's delivery.
    virtual void outputPicture(dec_hevc_core::picture_c& picture);
    // Waits until every picture handed to outputPicture has been delivered.
    virtual void flush() {}
    // The controller drops the backend: what its pictures still output goes out on the calling thread.
    virtual void retire() {}
    virtual IPipeline* currentPipeline() = 0;
    virtual void createPipeline(dec_hevc_core::picture_c& picture) = 0;

    dec_hevc_core::decoder_c& decoder() const { return *decoder_; }
    // Whether the last frame request carried plane pointers; written by the export.
    uint8_t frame_has_planes = 0;

  private:
    dec_hevc_core::decoder_c* decoder_;
};

// The per-picture output object.
class IBuffer : public quorvane::memory::Object {
  public:
    // `lock` is the pipeline's mutex for buffers whose surface reads must not overlap the pipeline's submissions
    // (Direct3D 9Ex); the others take none.
    IBuffer(const quorvane::memory::Object& owner, std::shared_ptr<IBackend> backend, dec_hevc_core::picture_c& picture,
            uint32_t generation, uint32_t kind, std::shared_ptr<Mutex> lock = {})
        : Object(owner),
          lock_(std::move(lock)),
          backend_(std::move(backend)),
          picture_(&picture),
          generation_(generation),
          kind_(kind) {}

    virtual void reset() {}
    // Describes the picture's own planes in the frame; *surface receives the hardware record or 0.
    virtual bool frameDescriptor(hevc_plane_desc_s* frame, uint64_t* surface) = 0;
    // Copies or converts the picture into the frame's planes.
    virtual bool renderFrame(dec_hevc_core::hevc_output_settings_s& settings, hevc_plane_desc_s* frame, bool plain) = 0;
    // One field or a woven field pair.
    virtual bool getFrame(dec_hevc_core::hevc_output_settings_s& settings, hevc_plane_desc_s* frame, void* extra);

    dec_hevc_core::picture_c& picture() const { return *picture_; }
    uint32_t generation() const { return generation_; }
    uint32_t kind() const { return kind_; }
    IBackend& backend() const { return *backend_; }
    // The pipeline's mutex, or null.
    Mutex* mutex() const { return lock_.get(); }

  private:
    std::shared_ptr<Mutex> lock_;
    std::shared_ptr<IBackend> backend_;
    dec_hevc_core::picture_c* picture_;
    uint32_t generation_;
    uint32_t kind_;
};

// Copies or converts the buffer's picture (described by `source`) into `destination` under the decoder's output
// lock: the plain conversion with `plain`, else the full export with colour descriptions and ranges.
bool renderPictureToFrame(IBuffer& buffer, dec_hevc_core::hevc_output_settings_s& settings,
                          const hevc_plane_desc_s& source, const hevc_plane_desc_s& destination, bool plain);

// The pipeline mode word for a picture under the given settings.
uint32_t pipeline_mode_for(const dec_hevc_core::picture_c& picture,
                           const dec_hevc_core::hevc_core_settings_s& settings);

// The field-pair modes (HEVC_CTRL_SET_FIELD_MODE, and the field-combine mode of the output settings) that deliver
// one field of a pair, scaled to the pair's height, instead of both woven.
inline constexpr uint32_t field_mode_top_only = 2;
inline constexpr uint32_t field_mode_bottom_only = 3;
inline bool delivers_one_field(uint32_t mode) {
    return mode == field_mode_top_only || mode == field_mode_bottom_only;
}

// The acceleration values with an adapter backend; every other value decodes in software.
inline bool uses_adapter(uint32_t acceleration) {
    return acceleration == 1 || acceleration == 2;
}

// The decoder surfaces an adapter's picture entries can name: seven bits of index, 127 reading as an empty entry.
// An adapter decodes each picture into the surface of the picture's index, so while one decodes the picture pool
// holds no more pictures than this.
inline constexpr uint32_t surface_index_limit = 127;

// Builds the backend for the settings' acceleration; throws HardwareAccelerationException when an adapter path
// cannot be set up and std::bad_alloc when memory runs out.
std::shared_ptr<IBackend> createBackend(dec_hevc_core::decoder_c& decoder,
                                        const dec_hevc_core::hevc_core_settings_s& settings);

// The platform's backend for acceleration 1 (Direct3D 9Ex) or 2 (Direct3D 11); throws
// HardwareAccelerationException where the platform has no such libraries.
std::shared_ptr<IBackend> createAdapterBackend(dec_hevc_core::decoder_c& decoder,
                                               const dec_hevc_core::hevc_core_settings_s& settings);

}  // namespace hevc::decoder::hardware
