#include "hardware/d3d11/device.h"

namespace hevc::decoder::hardware::d3d11 {

Device Device::of_selected_adapter(const Adapters& adapters) {
    Device made;
    ID3D11DeviceContext* context = adapters.context(static_cast<size_t>(adapters.selected));
    ComPtr<ID3D11Device> device;
    context->GetDevice(device.put());
    made.device = device.query<ID3D11Device1>();
    made.context = ComPtr<ID3D11DeviceContext>::share(context).query<ID3D11DeviceContext1>();
    if (!made.device || !made.context) {
        throw HardwareAccelerationException("Failed to create D3D11 device");
    }
    made.feature_level = made.device->GetFeatureLevel();

    ComPtr<IDXGIDevice1> dxgi_device = made.device.query<IDXGIDevice1>();
    ComPtr<IDXGIAdapter> parent;
    if (!dxgi_device || FAILED(dxgi_device->GetAdapter(parent.put()))) {
        throw HardwareAccelerationException("Failed to get DXGI 1.2 adapter description");
    }
    ComPtr<IDXGIAdapter2> adapter = parent.query<IDXGIAdapter2>();
    if (!adapter || FAILED(adapter->GetDesc2(&made.description))) {
        throw HardwareAccelerationException("Failed to get DXGI 1.2 adapter description");
    }

    made.multithread = made.device.query<ID3D10Multithread>();
    if (!made.multithread) {
        throw HardwareAccelerationException("Failed to enable multithreaded access to D3D11 device");
    }
    made.multithread->SetMultithreadProtected(TRUE);
    return made;
}

void make_surface_textures(const Device& device, const D3D11_TEXTURE2D_DESC& decode_description, uint32_t count,
                           std::vector<SurfaceTextures, quorvane::memory::Allocator<SurfaceTextures>>& surfaces) {
    D3D11_TEXTURE2D_DESC array = decode_description;
    array.ArraySize = count;
    ComPtr<ID3D11Texture2D> decode;
    check(device.device->CreateTexture2D(&array, nullptr, decode.put()), "Failed to create D3D11 texture");

    D3D11_TEXTURE2D_DESC staging = decode_description;
    staging.Usage = D3D11_USAGE_STAGING;
    staging.BindFlags = 0;
    staging.CPUAccessFlags = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
    surfaces.clear();
    surfaces.resize(count);
    for (uint32_t k = 0; k < count; ++k) {
        surfaces[k].decode = decode;
        surfaces[k].slice = k;
        check(device.device->CreateTexture2D(&staging, nullptr, surfaces[k].staging.put()),
              "Failed to create D3D11 texture");
    }
}

}  // namespace hevc::decoder::hardware::d3d11
