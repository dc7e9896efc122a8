// The software backend: decodes pictures on the processor through the pipeline model the settings and the
// picture ask for, and gives every picture an output buffer that describes or copies its planes.
//
// The backend also owns the decoder's workers, which every parallel pipeline it builds borrows: the host's pool
// when the host handed one over at creation, else a lock-free pool of the library's own, made when first needed
// and kept across pipeline rebuilds; and the fiber stacks the pipelines' tasks run on.
//
// Used by the put-data thread under the controller lock (createPipeline, currentPipeline, workers) and by the
// frame retrieval (buffers).
#pragma once

#include <memory>

#include "hardware/backend.h"
#include "runtime/fiber_pool.h"
#include "runtime/host_thread_pool.h"

namespace hevc::decoder::hardware::fallback {

class Backend final : public IBackend {
  public:
    Backend(const quorvane::memory::Object& owner, dec_hevc_core::decoder_c& decoder);
    ~Backend() override;

    bool listAdapters(AdapterList* out) override;
    IPipeline* currentPipeline() override { return pipeline_; }
    void createPipeline(dec_hevc_core::picture_c& picture) override;

    // The workers, with the thread count of the decoder's settings applied to a pool of the library's own (a
    // host's pool is never tuned); the decoder's conversions and picture placement use them too. Throws
    // std::bad_alloc.
    quorvane::IThreadPool& workers(const dec_hevc_core::picture_c& picture);
    quorvane::thread::FiberPool& fibers() { return fibers_; }

  private:
    quorvane::IThreadPool& tuned_workers(const dec_hevc_core::picture_c& picture);

    IPipeline* pipeline_ = nullptr;
    quorvane::thread::FiberPool fibers_;
    quorvane::HostThreadPool host_pool_;
    bool host_supplied_ = false;
    quorvane::IThreadPool* own_pool_ = nullptr;
    int32_t threads_ = 0;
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
