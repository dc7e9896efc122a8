#include "hardware/d3d11/device.h"

#include <dxgi1_2.h>

namespace hevc::decoder::hardware::d3d11 {
namespace {

constexpr UINT sdk_version = 7;

// The device's adapter description and multithread protection, the same for every role's device.
void finish_device(Device& made) {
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
}

// The renderer's view of a decode target with a keyed mutex: the target opened on the renderer's device.
ComPtr<ID3D11Texture2D> open_shared(const Device& renderer, const ComPtr<ID3D11Texture2D>& texture) {
    ComPtr<IDXGIResource1> resource = texture.query<IDXGIResource1>();
    if (!resource) {
        throw HardwareAccelerationException("Failed to get a corresponding DXGI resource for D3D11 texture");
    }
    HANDLE handle = nullptr;
    check(resource->GetSharedHandle(&handle), "Failed to get a shared handle for a DXGI resource");
    ComPtr<ID3D11Texture2D> opened;
    check(renderer.device->OpenSharedResource(handle, __uuidof(ID3D11Texture2D), opened.put_void()),
          "Failed to share D3D11 texture");
    return opened;
}

}  // namespace

ComPtr<IDXGIKeyedMutex> keyed_mutex_of(const ComPtr<ID3D11Texture2D>& texture) {
    ComPtr<IDXGIKeyedMutex> mutex = texture.query<IDXGIKeyedMutex>();
    if (!mutex) {
        throw HardwareAccelerationException("Failed to acquire DXGI mutex");
    }
    return mutex;
}

ComPtr<ID3D11Texture2D> view_on(const Device& device, bool shared, const ComPtr<ID3D11Texture2D>& texture) {
    return shared ? open_shared(device, texture) : texture;
}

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
    finish_device(made);
    return made;
}

Device Device::on_adapter(const EntryPoints& entries, IDXGIAdapter2* adapter, uint32_t feature_level) {
    Device made;
    const auto level = static_cast<D3D_FEATURE_LEVEL>(feature_level);
    D3D_FEATURE_LEVEL reached = level;
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
    if (adapter == nullptr || FAILED(entries.create_device(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, &level, 1,
                                                           sdk_version, device.put(), &reached, context.put()))) {
        throw HardwareAccelerationException("Failed to create D3D11 device");
    }
    made.device = device.query<ID3D11Device1>();
    made.context = context.query<ID3D11DeviceContext1>();
    if (!made.device || !made.context) {
        throw HardwareAccelerationException("Failed to create D3D11 device");
    }
    made.feature_level = static_cast<uint32_t>(reached);
    finish_device(made);
    return made;
}

void make_surface_textures(const Device& decoder, const Device& renderer, bool shared,
                           const D3D11_TEXTURE2D_DESC& decode_description, uint32_t count, PairSize pair,
                           std::vector<SurfaceTextures, quorvane::memory::Allocator<SurfaceTextures>>& surfaces) {
    D3D11_TEXTURE2D_DESC target = decode_description;
    ComPtr<ID3D11Texture2D> array;
    if (shared) {
        target.MiscFlags = D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX;
    } else {
        target.ArraySize = count;
        check(decoder.device->CreateTexture2D(&target, nullptr, array.put()), "Failed to create D3D11 texture");
    }

    D3D11_TEXTURE2D_DESC staging = decode_description;
    staging.Usage = D3D11_USAGE_STAGING;
    staging.BindFlags = 0;
    staging.CPUAccessFlags = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
    D3D11_TEXTURE2D_DESC pair_staging = staging;
    pair_staging.Width = pair.width;
    pair_staging.Height = pair.height;
    surfaces.clear();
    surfaces.resize(count);
    for (uint32_t k = 0; k < count; ++k) {
        SurfaceTextures& surface = surfaces[k];
        if (shared) {
            check(decoder.device->CreateTexture2D(&target, nullptr, surface.decode.put()),
                  "Failed to create D3D11 texture");
            surface.renderer_view = open_shared(renderer, surface.decode);
            surface.keyed_mutex[0] = keyed_mutex_of(surface.decode);
            surface.keyed_mutex[1] = keyed_mutex_of(surface.renderer_view);
        } else {
            surface.decode = array;
            surface.renderer_view = array;
            surface.slice = k;
        }
        check(renderer.device->CreateTexture2D(&staging, nullptr, surface.staging.put()),
              "Failed to create D3D11 texture");
        if (pair.height != 0) {
            check(renderer.device->CreateTexture2D(&pair_staging, nullptr, surface.pair_staging.put()),
                  "Failed to create D3D11 texture");
        }
    }
}

}  // namespace hevc::decoder::hardware::d3d11
