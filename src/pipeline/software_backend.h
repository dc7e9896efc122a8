// The software backend: decodes pictures on the processor through the pipeline model the settings and the
// picture ask for, and gives every picture an output buffer that describes or copies its planes. The
// parallel pipelines it builds run on the controller's workers.
//
// Used by the put-data thread under the controller lock (createPipeline, currentPipeline) and by the frame
// retrieval (buffers).
#pragma once

#include <memory>

#include "core/backend.h"

namespace hevc::decoder::hardware::fallback {

class Backend final : public IBackend {
  public:
    Backend(const quorvane::memory::Object& owner, dec_hevc_core::decoder_c& decoder);
    ~Backend() override;

    bool listAdapters(AdapterList* out) override;
    IPipeline* currentPipeline() override { return pipeline_; }
    void createPipeline(dec_hevc_core::picture_c& picture) override;

  private:
    IPipeline* pipeline_ = nullptr;
};

// Base of the software pipelines: hands out the software buffers.
class Pipeline : public IPipeline {
  public:
    Pipeline(const quorvane::memory::Object& owner, const StreamProperties& properties, uint32_t generation,
             uint32_t mode, Backend& backend)
        : IPipeline(owner, properties, generation, mode), backend_(backend) {}

    IBuffer* createBuffer(dec_hevc_core::picture_c& picture) override;
    Backend& backend() const { return backend_; }

  private:
    Backend& backend_;
};

class Buffer final : public IBuffer {
  public:
    Buffer(const quorvane::memory::Object& owner, std::shared_ptr<IBackend> backend, dec_hevc_core::picture_c& picture,
           uint32_t generation, uint32_t kind)
        : IBuffer(owner, std::move(backend), picture, generation, kind) {}

    bool frameDescriptor(hevc_plane_desc_s* frame, uint64_t* surface) override;
    bool renderFrame(dec_hevc_core::hevc_output_settings_s& settings, hevc_plane_desc_s* frame, bool plain) override;
};

}  // namespace hevc::decoder::hardware::fallback
