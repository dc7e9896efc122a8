// The Direct3D 11 device records through which the backend decodes, reads pictures back and turns field pairs
// into frames, one per role, and the table of every decoder surface's textures that they make.
//
// Without shared textures all three roles use the decoder's device, and a role's view of a texture is another
// reference to it; the decode targets are then one texture array. With shared textures (the pipeline's decoder
// configuration asks for them) the renderer and the processor get devices of their own on the same adapter, every
// decode target is a texture of its own with a keyed mutex, and the other devices open it through its shared handle.
//
// Made when a pipeline is built, on the thread that feeds data; multithread protection is on for every device
// because the output tasks and the host's get-frame calls use them from other threads.
#pragma once

#include <d3d10.h>
#include <d3d11_1.h>

#include <array>
#include <cstdint>
#include <vector>

#include "hardware/com_ptr.h"
#include "runtime/memory.h"

namespace hevc::decoder::hardware::d3d11 {

class Backend;

// Who touches a texture: the decoder decodes into it, the renderer reads it back, the processor scales a field
// of it into a frame.
enum class Role : int32_t { decoder = 0, renderer = 1, processor = 2 };
constexpr size_t role_count = 3;
constexpr size_t index_of(Role role) {
    return static_cast<size_t>(role);
}

// The textures of one decoder surface, [role][i][j]: i = 0 the texture as that role's device made it, i = 1 the
// role's view of another role's texture; j = 0 the picture, j = 1 the double-height surface of a field pair.
//
// [0][0][0] decode target          [0][0][1] the processor's render target [2][0][0]
// [1][0][j] staging texture j      [1][1][j] the renderer's view of [0][0][j]
// [2][0][j] render target j        [2][1][0] the processor's view of [0][0][0]; [2][1][1] the render target j = 1
//
// Entries a pipeline does not make keep what an earlier pipeline left in them.
struct SurfaceTextures {
    ComPtr<ID3D11Texture2D> texture[role_count][2][2];

    ComPtr<ID3D11Texture2D>& at(Role role, size_t i, size_t j) { return texture[index_of(role)][i][j]; }
    const ComPtr<ID3D11Texture2D>& at(Role role, size_t i, size_t j) const { return texture[index_of(role)][i][j]; }
};
using TextureTable = std::vector<SurfaceTextures, quorvane::memory::Allocator<SurfaceTextures>>;
// The texture descriptions, [role][j].
using TextureDescriptions = std::array<std::array<D3D11_TEXTURE2D_DESC, 2>, role_count>;

class Device {
  public:
    explicit Device(Role own_role) : role(own_role) {}
    Device(const Device&) = default;
    Device& operator=(const Device&) = default;
    virtual ~Device() = default;

    // Makes (or aliases) the device and every texture of this role that the backend's current pipeline needs.
    // Throws HardwareAccelerationException.
    virtual void prepare(Backend& backend) = 0;
    // Stores this role's views of texture j of surface k. Throws HardwareAccelerationException.
    virtual void attachTexture(Backend& backend, uint32_t j, uint32_t k) = 0;

    // Makes the role's device: the decoder's is that of the selected adapter; without `shared_textures` the
    // others alias it, with them they are devices of their own on the adapter. Throws
    // HardwareAccelerationException.
    void create(Backend& backend, bool shared_textures);
    // (Re)makes texture [k][role][i][j] from description [role][j]. Throws HardwareAccelerationException.
    void createTexture(Backend& backend, uint32_t i, uint32_t j, uint32_t k) const;
    // This device's view of `source`: opened through its shared handle when the device shares textures,
    // otherwise aliased. Throws HardwareAccelerationException.
    void shareTexture(const ComPtr<ID3D11Texture2D>& source, ComPtr<ID3D11Texture2D>& target) const;
    // Another reference to `source`. Throws HardwareAccelerationException.
    static void aliasTexture(const ComPtr<ID3D11Texture2D>& source, ComPtr<ID3D11Texture2D>& target);

    Role role;
    ComPtr<ID3D11Device1> device;
    ComPtr<ID3D11DeviceContext1> context;
    ComPtr<ID3D10Multithread> multithread;
    uint32_t feature_level = D3D_FEATURE_LEVEL_9_3;
    DXGI_ADAPTER_DESC2 description{};
    bool shared = false;  // this device works with shared textures
};

class Decoder final : public Device {
  public:
    Decoder() : Device(Role::decoder) {}
    // One decode target per surface: slices of one array, or with shared textures textures of their own with a
    // keyed mutex.
    void prepare(Backend& backend) override;
    void attachTexture(Backend& backend, uint32_t j, uint32_t k) override;
};

class Renderer final : public Device {
  public:
    Renderer() : Device(Role::renderer) {}
    // A staging texture per surface and its view of the decode target; while a field-pair mode is set also the
    // pair's staging texture and its view of the pair surface.
    void prepare(Backend& backend) override;
    void attachTexture(Backend& backend, uint32_t j, uint32_t k) override;
};

// The surface's keyed mutex as one role sees it, taken from `texture` when it is set. Throws
// HardwareAccelerationException ("Failed to acquire DXGI mutex").
void acquireKeyedMutex(const ComPtr<ID3D11Texture2D>& texture, ComPtr<IDXGIKeyedMutex>& target);

}  // namespace hevc::decoder::hardware::d3d11
