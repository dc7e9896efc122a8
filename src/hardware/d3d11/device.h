// The Direct3D 11 device through which the backend decodes, reads back and converts pictures, and the textures of
// every decoder surface. The decoder, renderer and processor roles share this one device: textures are not
// shared between devices, so each role's view of a texture is the texture itself.
//
// Made when a pipeline is built, on the thread that feeds data; the multithread lock guards every use from the
// output path's threads.
#pragma once

#include <d3d10.h>
#include <d3d11_1.h>

#include <vector>

#include "hardware/com_ptr.h"
#include "hardware/d3d11/adapters.h"
#include "runtime/memory.h"

namespace hevc::decoder::hardware::d3d11 {

struct Device {
    ComPtr<ID3D11Device1> device;
    ComPtr<ID3D11DeviceContext1> context;
    ComPtr<ID3D10Multithread> multithread;
    uint32_t feature_level = D3D_FEATURE_LEVEL_9_3;
    DXGI_ADAPTER_DESC2 description{};

    // The device of the selected adapter record, with multithread protection on. Throws
    // HardwareAccelerationException.
    static Device of_selected_adapter(const Adapters& adapters);
};

// The textures of one decoder surface.
struct SurfaceTextures {
    ComPtr<ID3D11Texture2D> decode;             // the array of decode targets; this surface is slice `slice` of it
    ComPtr<ID3D11Texture2D> staging;            // CPU-readable copy of one slice
    ComPtr<ID3D11VideoDecoderOutputView> view;  // made by the first decode into the surface
    uint32_t slice = 0;
};

// Makes the decode array of `count` slices and one staging texture per surface. Throws
// HardwareAccelerationException.
void make_surface_textures(const Device& device, const D3D11_TEXTURE2D_DESC& decode_description, uint32_t count,
                           std::vector<SurfaceTextures, quorvane::memory::Allocator<SurfaceTextures>>& surfaces);

// Holds the device's multithread lock for a scope.
class DeviceLock {
  public:
    explicit DeviceLock(ID3D10Multithread* multithread) : multithread_(multithread) { multithread_->Enter(); }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;
    ~DeviceLock() { multithread_->Leave(); }

  private:
    ID3D10Multithread* multithread_;
};

}  // namespace hevc::decoder::hardware::d3d11
