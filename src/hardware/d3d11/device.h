// The Direct3D 11 devices through which the backend decodes and reads pictures back, and the textures of every
// decoder surface. The renderer, which reads decoded pictures back through staging textures, uses the decoder's
// device unless the pipeline shares textures: it then has a device of its own on the same adapter, every decode
// target is a texture of its own with a keyed mutex, and the renderer opens it through its shared handle.
//
// Made when a pipeline is built, on the thread that feeds data; the multithread locks (and with shared textures
// the keyed mutexes) guard every use from the output path's threads.
#pragma once

#include <d3d10.h>
#include <d3d11_1.h>

#include <optional>
#include <vector>

#include "hardware/com_ptr.h"
#include "hardware/d3d11/adapters.h"
#include "hardware/d3d11/entry_points.h"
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
    // A device of its own on the adapter, at the given feature level, with multithread protection on. Throws
    // HardwareAccelerationException.
    static Device on_adapter(const EntryPoints& entries, IDXGIAdapter2* adapter, uint32_t feature_level);
};

// Who touches a texture: the decoder decodes into it, the renderer reads it back, the processor scales a field
// of it into a frame.
enum class Role : uint8_t { decoder = 0, renderer = 1, processor = 2 };

// The video processor that scales one field of a pair to a frame of twice its height. Without one (no field-pair
// mode, or an adapter that cannot) field pairs are woven on the CPU.
struct Processor {
    std::optional<Device> device;  // the decoder's, or with shared textures one of its own
    ComPtr<ID3D11VideoProcessorEnumerator> enumerator;
    ComPtr<ID3D11VideoContext> video_context;
    ComPtr<ID3D11VideoDevice> video_device;
    ComPtr<ID3D11VideoProcessor> blend;  // made for a rate conversion that deinterlaces by blending
    ComPtr<ID3D11VideoProcessor> bob;    // and for one that deinterlaces by bob, which the blits use
    D3D11_VIDEO_PROCESSOR_CONTENT_DESC content{};
    D3D11_VIDEO_PROCESSOR_CAPS caps{};
    uint32_t output_format = 0;
    uint32_t feature_level = D3D_FEATURE_LEVEL_9_3;
    // Brightness, saturation, contrast, hue, noise reduction, edge enhancement.
    D3D11_VIDEO_PROCESSOR_FILTER_RANGE filters[6]{};
    bool decoder_format_output = false;  // the processor renders into the decoder's format
};

// The textures of one decoder surface.
struct SurfaceTextures {
    // The decode target: slice `slice` of one array of all surfaces, or with shared textures a texture of its own.
    ComPtr<ID3D11Texture2D> decode;
    // The renderer's view of `decode`: the texture itself, or the texture opened on the renderer's device.
    ComPtr<ID3D11Texture2D> renderer_view;
    ComPtr<ID3D11Texture2D> staging;  // CPU-readable copy of one slice, on the renderer's device
    // While a field-pair mode is set: the renderer's staging texture of the cropped width and twice the cropped
    // height, into which the CPU weaves a field pair.
    ComPtr<ID3D11Texture2D> pair_staging;
    // With a video processor: its render target of twice the decode target's height, the processor's view of the
    // decode target, the renderer's view of the render target and, with shared textures, the render target's
    // keyed mutex as the decoder and the renderer see it.
    ComPtr<ID3D11Texture2D> processor_target;
    ComPtr<ID3D11Texture2D> processor_view;
    ComPtr<ID3D11Texture2D> pair_renderer_view;
    ComPtr<IDXGIKeyedMutex> pair_keyed_mutex[2];
    ComPtr<ID3D11VideoDecoderOutputView> view;  // made by the first decode into the surface
    // Shared textures only: the keyed mutex of the decode target as the decoder, the renderer and the processor
    // see it.
    ComPtr<IDXGIKeyedMutex> keyed_mutex[3];
    uint32_t slice = 0;
};

// The view of a texture on another device: with `shared` the texture opened there through its shared handle, else
// another reference to it. Throws HardwareAccelerationException.
ComPtr<ID3D11Texture2D> view_on(const Device& device, bool shared, const ComPtr<ID3D11Texture2D>& texture);
// Throws HardwareAccelerationException ("Failed to acquire DXGI mutex").
ComPtr<IDXGIKeyedMutex> keyed_mutex_of(const ComPtr<ID3D11Texture2D>& texture);

// The size of the surface a field pair is woven into; zero when no field-pair mode is set.
struct PairSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

// Makes the decode targets of `count` surfaces (one array, or with `shared` one texture with a keyed mutex each,
// opened on the renderer's device), one staging texture per surface and, for a non-zero `pair`, one pair staging
// texture per surface. Throws HardwareAccelerationException.
void make_surface_textures(const Device& decoder, const Device& renderer, bool shared,
                           const D3D11_TEXTURE2D_DESC& decode_description, uint32_t count, PairSize pair,
                           std::vector<SurfaceTextures, quorvane::memory::Allocator<SurfaceTextures>>& surfaces);

}  // namespace hevc::decoder::hardware::d3d11
