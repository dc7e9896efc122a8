// The Direct3D 11 backend: loads Direct3D 11 and DXGI at run time, lists the adapters that decode HEVC, picks
// one, and checks each stream against it. For each pipeline it keeps the decoder, renderer and processor device
// records, the six texture descriptions and the table of every surface's textures they make. MediaSessionBackend
// works on a device the host supplies instead.
//
// Built and used by the decoder core on the thread that feeds data, under the core's lock; listAdapters also
// runs on the control caller's thread.
#pragma once

#include <atomic>
#include <memory>

#include "core/backend.h"
#include "hardware/d3d11/adapters.h"
#include "hardware/d3d11/device.h"
#include "hardware/d3d11/processor.h"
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
    const Adapters& adapters() const { return *adapters_; }
    const EntryPoints& entries() const { return entries_; }
    const Decoder& decoder_device() const { return decoder_device_; }
    const Processor& processor_device() const { return processor_device_; }
    const Renderer& renderer_device() const { return renderer_device_; }
    // [role][j]: j = 0 single pictures, j = 1 the double-height surfaces of field pairs.
    TextureDescriptions& descriptions() { return descriptions_; }
    // [picture identifier], one entry for every picture a decoded picture buffer can make.
    TextureTable& textures() { return textures_; }
    uint32_t surface_count() const { return surface_count_; }
    uint32_t field_pair_mode() const;
    // The SPS of the picture the pipeline is being built for; valid while the devices are prepared.
    const hevc_sps_s& building_sps() const { return *building_sps_; }

  protected:
    struct HostDevice {};
    // The host's device takes the place of the enumeration.
    Backend(dec_hevc_core::decoder_c& decoder, const dec_hevc_core::hevc_core_settings_s& settings, HostDevice);

  private:
    void load_entry_points();
    void make_adapter_list();
    // The six texture descriptions for the new pipeline's decoder description and the stream's cropped size.
    void describe_textures(const hevc_sps_s& sps);
    void read_back(dec_hevc_core::picture_c& picture) override;
    void deliver(dec_hevc_core::picture_c& picture) override;
    // Whether outputs go to the workers now: the host still wants asynchronous output, the pool runs threads and
    // the controller still uses this backend.
    bool output_on_workers() const;

    D3d11Library d3d11_library_;
    DxgiLibrary dxgi_library_;
    EntryPoints entries_;
    quorvane::memory::Owned<Adapters> adapters_;
    Decoder decoder_device_;
    Processor processor_device_;
    Renderer renderer_device_;
    TextureDescriptions descriptions_{};
    TextureTable textures_;
    uint32_t surface_count_ = 0;
    const hevc_sps_s* building_sps_ = nullptr;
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
