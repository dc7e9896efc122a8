// The Direct3D 9Ex backends: SourceReaderBackend makes its own device manager, lists the adapters whose DXVA2
// decoder offers HEVC, picks one and makes a device on it; MediaSessionBackend works on the device manager the
// host hands over. Both keep the device handle, the decoder and video-processor services and the pipeline.
//
// Built and used by the decoder core on the thread that feeds data, under the core's lock; listAdapters also runs
// on the control caller's thread.
#pragma once

#include "core/backend.h"
#include "hardware/adapter_selection.h"
#include "hardware/com_ptr.h"
#include "hardware/d3d9ex/entry_points.h"
#include "hardware/dynamic_library.h"

namespace hevc::decoder::hardware::d3d9ex {

// The two graphics libraries, each with the one entry point taken from it.
class D3d9Library : public DynamicLibrary {};
class Dxva2Library : public DynamicLibrary {};

class Backend : public IBackend {
  public:
    ~Backend() override;

    IPipeline* currentPipeline() override { return pipeline_.get(); }
    void createPipeline(dec_hevc_core::picture_c& picture) override;
    // The chosen adapter's record, or null on a host's device.
    virtual const hevc_hardware_adapter_t* selectedAdapter() const { return nullptr; }
    virtual bool adapterSelectedExplicitly() const { return true; }
    // The device the backend made on its adapter; null on a host's device manager.
    virtual IDirect3DDevice9Ex* device() const = 0;
    // The identifier of the adapter in use (of adapter 0 on a host's device manager).
    const D3DADAPTER_IDENTIFIER9& adapter_identifier() const { return adapter_identifier_; }

    IDirectXVideoDecoderService* decoder_service() const { return decoder_service_.get(); }
    IDirectXVideoProcessorService* processor_service() const { return processor_service_.get(); }

  protected:
    // Loads Direct3D 9 and makes the Direct3D object. Throws HardwareAccelerationException.
    Backend(dec_hevc_core::decoder_c& decoder);
    // Deletes the pipeline and gives up the device handle and the services.
    void releaseServices();
    // Takes the decoder and processor services of the device handle; throws with the given texts.
    void open_services(const char* decoder_failure);

    EntryPoints entries_;
    D3DADAPTER_IDENTIFIER9 adapter_identifier_{};
    D3d9Library d3d9_library_;
    Dxva2Library dxva2_library_;
    DynamicLibrary user32_library_;
    ComPtr<IDirect3D9Ex> direct3d_;
    ComPtr<IDirect3DDeviceManager9> device_manager_;
    ComPtr<IDirectXVideoDecoderService> decoder_service_;
    ComPtr<IDirectXVideoProcessorService> processor_service_;
    HANDLE device_handle_ = nullptr;
    quorvane::memory::Owned<IPipeline> pipeline_;
};

class SourceReaderBackend;

class Adapters final : public IAdapters {
  public:
    Adapters(const quorvane::memory::Object& owner, SourceReaderBackend& backend)
        : IAdapters(owner), backend_(&backend) {}
    void enumerate() override;

  private:
    SourceReaderBackend* backend_;
};

class SourceReaderBackend final : public Backend {
  public:
    SourceReaderBackend(dec_hevc_core::decoder_c& decoder, const dec_hevc_core::hevc_core_settings_s& settings);
    ~SourceReaderBackend() override;

    bool listAdapters(AdapterList* out) override;
    const hevc_hardware_adapter_t* selectedAdapter() const override;
    bool adapterSelectedExplicitly() const override { return adapters_->selected_explicitly != 0; }
    IDirect3DDevice9Ex* device() const override { return device_.get(); }

  private:
    friend class Adapters;
    // Makes a device on the adapter and opens its handle and decoder service; false when any step fails.
    bool createDevice(UINT ordinal, ComPtr<IDirect3DDevice9Ex>& device, HANDLE& handle,
                      ComPtr<IDirectXVideoDecoderService>& service);

    D3DDISPLAYMODE display_mode_{};
    UINT reset_token_ = 0;
    ComPtr<IDirect3DDevice9Ex> device_;
    quorvane::memory::Owned<Adapters> adapters_;
};

class MediaSessionBackend final : public Backend {
  public:
    MediaSessionBackend(dec_hevc_core::decoder_c& decoder, const dec_hevc_core::hevc_core_settings_s& settings);
    ~MediaSessionBackend() override;

    bool listAdapters(AdapterList* out) override;
    IDirect3DDevice9Ex* device() const override { return nullptr; }
};

// Whether the decoder service offers `profile` with an NV12 or P010 render target.
bool findDecoderGuid(IDirectXVideoDecoderService* service, const GUID& profile);

}  // namespace hevc::decoder::hardware::d3d9ex
