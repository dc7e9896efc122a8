#include "hardware/d3d11/backend.h"

#include <atomic>

#include "core/core_settings.h"
#include "core/decoder.h"
#include "core/picture.h"

namespace hevc::decoder::hardware::d3d11 {
namespace {

std::atomic<const EntryPoints*> replacement{nullptr};

}  // namespace

void replace_entry_points(const EntryPoints* entries) {
    replacement.store(entries, std::memory_order_release);
}

const EntryPoints* replaced_entry_points() {
    return replacement.load(std::memory_order_acquire);
}

Backend::Backend(dec_hevc_core::decoder_c& decoder, const dec_hevc_core::hevc_core_settings_s& settings, HostDevice)
    : IBackend(decoder, decoder) {
    (void)settings;
    load_entry_points();
    make_adapter_list();
}

Backend::Backend(dec_hevc_core::decoder_c& decoder, const dec_hevc_core::hevc_core_settings_s& settings)
    : Backend(decoder, settings, HostDevice{}) {
    adapters_->enumerate();
    if (adapters_->records.empty()) {
        throw HardwareAccelerationException("HEVC hardware acceleration not found");
    }
    const int8_t index = static_cast<int8_t>(settings.adapter_index);
    if (index < 0) {
        selectBestAdapter(*adapters_);
    } else if (selectAdapterByIndex(*adapters_, index) == no_adapter) {
        throw HardwareAccelerationException("Specified adapter not found");
    }
}

Backend::~Backend() = default;

void Backend::load_entry_points() {
    if (const EntryPoints* replaced = replaced_entry_points()) {
        entries_ = *replaced;
        return;
    }
    // Only the system's folder is searched, so a planted file of the same name is never loaded.
    d3d11_library_.emplace("d3d11.dll");
    if (!d3d11_library_->loaded()) {
        throw HardwareAccelerationException("Failed to load dynamic library");
    }
    entries_.create_device = d3d11_library_->function<PFN_D3D11_CREATE_DEVICE>("D3D11CreateDevice");
    if (entries_.create_device == nullptr) {
        throw HardwareAccelerationException("Failed to export symbol from dynamic library");
    }
    dxgi_library_.emplace("dxgi.dll");
    if (!dxgi_library_->loaded()) {
        throw HardwareAccelerationException("Failed to load dynamic library");
    }
    entries_.create_factory = dxgi_library_->function<decltype(entries_.create_factory)>("CreateDXGIFactory1");
    if (entries_.create_factory == nullptr) {
        throw HardwareAccelerationException("Failed to export symbol from dynamic library");
    }
}

void Backend::make_adapter_list() {
    ComPtr<IDXGIFactory2> factory;
    check(entries_.create_factory(__uuidof(IDXGIFactory2), factory.put_void()), "Failed to create DXGI 1.1 factory");
    adapters_.reset(new (*this) Adapters(*this, entries_, std::move(factory)));
}

bool Backend::listAdapters(AdapterList* out) {
    if (out == nullptr) {
        return true;
    }
    adapters_->enumerate();
    out->count = adapters_->records.size();
    out->adapters = adapters_->records.data();
    return true;
}

void Backend::createPipeline(dec_hevc_core::picture_c& picture) {
    ComPtr<ID3D11Device> device;
    adapters_->context(static_cast<size_t>(adapters_->selected))->GetDevice(device.put());
    check_stream_d3d11(*adapters_, picture.sps()->record, picture.pps()->record, device->GetFeatureLevel());
    // Decoding on the adapter is not part of this build yet: a stream the adapter could take is decoded in
    // software.
    throw HardwareAccelerationException("Failed to create D3D11 HEVC decoder");
}

MediaSessionBackend::MediaSessionBackend(dec_hevc_core::decoder_c& decoder,
                                         const dec_hevc_core::hevc_core_settings_s& settings)
    : Backend(decoder, settings, HostDevice{}) {
    ComPtr<ID3D11Device> device = ComPtr<ID3D11Device>::share(static_cast<ID3D11Device*>(settings.device));
    adapters().addApplicationDevice(device.get());
}

bool MediaSessionBackend::listAdapters(AdapterList* out) {
    if (out != nullptr) {
        out->count = 0;
        out->adapters = nullptr;
    }
    return true;
}

}  // namespace hevc::decoder::hardware::d3d11
