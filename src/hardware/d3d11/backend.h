// The Direct3D 11 backend: loads Direct3D 11 and DXGI at run time, lists the adapters that decode HEVC, picks
// one, and checks each stream against it. MediaSessionBackend works on a device the host supplies instead.
//
// Built and used by the decoder core on the thread that feeds data, under the core's lock; listAdapters also
// runs on the control caller's thread.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "core/backend.h"
#include "hardware/d3d11/adapters.h"
#include "hardware/d3d11/device.h"
#include "hardware/dynamic_library.h"
#include "hardware/output_chain.h"

namespace hevc::decoder::hardware::d3d11 {

// The two graphics libraries, each with the one entry point taken from it.
class D3d11Library : public DynamicLibrary {};
class DxgiLibrary : public DynamicLibrary {};

class Backend : public IBackend, private OutputChain<dec_hevc_core::picture_c>::Steps {
  public:
    // Throws HardwareAccelerationException when the libraries, the factory or a usable adapter are missing.
    Backend(dec_hevc_core::decoder_c& decoder, const dec_hevc_core::hevc_core_settings_s& settings);
    ~Backend() override;

    bool listAdapters(AdapterList* out) override;
    // Reads the picture back while the host's frames bring their own memory, then delivers it; a failed
    // read-back still delivers, so that the host's get-frame reads back again and reports the failure. With
    // asynchronous output both run in an output task on the decoder's workers, deliveries in hand-over order.
    void outputPicture(dec_hevc_core::picture_c& picture) override;
    void flush() override;
    void retire() override;
    IPipeline* currentPipeline() override;
    void createPipeline(dec_hevc_core::picture_c& picture) override;
    // Whether the current pipeline chose textures shared between the decoder's and the renderer's devices.
    virtual bool usesSharedTextures();

    Adapters& adapters() { return *adapters_; }
    const Device& device() const { return *device_; }
    // The device that reads pictures back: the decoder's own unless textures are shared.
    const Device& renderer() const { return *renderer_; }
    const Processor& processor() const { return processor_; }
    uint32_t surface_count() const { return static_cast<uint32_t>(surfaces_.size()); }
    SurfaceTextures& surface(uint32_t index) { return surfaces_.at(index); }

  protected:
    struct HostDevice {};
    // The host's device takes the place of the enumeration.
    Backend(dec_hevc_core::decoder_c& decoder, const dec_hevc_core::hevc_core_settings_s& settings, HostDevice);

  private:
    void load_entry_points();
    void make_adapter_list();
    // Makes the video processor and its render targets while a field-pair mode is set; an adapter that cannot
    // leaves the processor without video processors. Throws HardwareAccelerationException.
    void prepare_processor(const dec_hevc_core::picture_c& picture, const D3D11_TEXTURE2D_DESC& decode, bool shared);
    void read_back(dec_hevc_core::picture_c& picture) override;
    void deliver(dec_hevc_core::picture_c& picture) override;
    // Whether outputs go to the workers now: the host still wants asynchronous output, the pool runs threads and
    // the controller still uses this backend.
    bool output_on_workers() const;

    D3d11Library d3d11_library_;
    DxgiLibrary dxgi_library_;
    EntryPoints entries_;
    quorvane::memory::Owned<Adapters> adapters_;
    std::optional<Device> device_;
    std::optional<Device> renderer_;
    Processor processor_;
    std::vector<SurfaceTextures, quorvane::memory::Allocator<SurfaceTextures>> surfaces_;
    quorvane::memory::Owned<IPipeline> pipeline_;
    quorvane::memory::Owned<OutputChain<dec_hevc_core::picture_c>> output_chain_;
    std::atomic<bool> retired_{false};
};

class MediaSessionBackend final : public Backend {
  public:
    MediaSessionBackend(dec_hevc_core::decoder_c& decoder, const dec_hevc_core::hevc_core_settings_s& settings);

    // The host chose the device: there is nothing to list.
    bool listAdapters(AdapterList* out) override;
    bool usesSharedTextures() override { return false; }
};

}  // namespace hevc::decoder::hardware::d3d11
