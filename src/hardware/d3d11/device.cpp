/*
 * Gives each role a Direct3D device and fills that role's entries in the backend's texture table.
 * The decoder has to be prepared first: the other roles alias its device or take over its feature
 * level, and the renderer attaches to decode targets that must already be in the table. `create`
 * comes before the texture calls, since it sets the `device` and `shared` members they read. A
 * step that fails throws and leaves the entries filled so far in the table.
 */
#include "hardware/d3d11/device.h"

#include <dxgi1_2.h>

#include "hardware/d3d11/backend.h"

namespace hevc::decoder::hardware::d3d11 {
namespace {

constexpr UINT sdk_version = 7;

// The decoder's device is the one the selected adapter record's immediate context belongs to.
void take_selected_device(const Adapters& adapters, Device& made) {
    ID3D11DeviceContext* context = adapters.selected_context();
    ComPtr<ID3D11Device> device;
    context->GetDevice(device.put());
    made.device = device.query<ID3D11Device1>();
    made.context = ComPtr<ID3D11DeviceContext>::share(context).query<ID3D11DeviceContext1>();
    if (!made.device || !made.context) {
        throw HardwareAccelerationException("Failed to create D3D11 device");
    }
    made.feature_level = made.device->GetFeatureLevel();
}

// A device of its own on the selected adapter, at the decoder device's feature level.
void make_own_device(const Backend& backend, Device& made) {
    IDXGIAdapter2* adapter = backend.adapters().selected_adapter();
    const auto level = static_cast<D3D_FEATURE_LEVEL>(backend.decoder_device().feature_level);
    D3D_FEATURE_LEVEL reached = level;
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
    // Direct3D requires the UNKNOWN driver type when an adapter is passed. Only one level is
    // offered, so the call fails rather than settling for a lower one: a decoder at 11_0 gives a
    // device at 11_0 or an exception.
    if (adapter == nullptr ||
        FAILED(backend.entries().create_device(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, &level, 1, sdk_version,
                                               device.put(), &reached, context.put()))) {
        throw HardwareAccelerationException("Failed to create D3D11 device");
    }
    made.device = device.query<ID3D11Device1>();
    made.context = context.query<ID3D11DeviceContext1>();
    if (!made.device || !made.context) {
        throw HardwareAccelerationException("Failed to create D3D11 device");
    }
    made.feature_level = static_cast<uint32_t>(reached);
}

void alias_decoder_device(const Device& decoder, Device& made) {
    made.device = decoder.device.query<ID3D11Device1>();
    made.context = decoder.context.query<ID3D11DeviceContext1>();
    if (!made.device || !made.context) {
        throw HardwareAccelerationException("Failed to create D3D11 device alias");
    }
}

}  // namespace

void Device::create(Backend& backend, bool shared_textures) {
    shared = shared_textures;
    if (role == Role::decoder) {
        take_selected_device(backend.adapters(), *this);
    } else if (!shared) {
        alias_decoder_device(backend.decoder_device(), *this);
    } else {
        make_own_device(backend, *this);
    }

    // The adapter is reached through the device itself, so this works the same for a selected,
    // aliased or newly made device.
    ComPtr<IDXGIDevice1> dxgi_device = device.query<IDXGIDevice1>();
    ComPtr<IDXGIAdapter> parent;
    if (!dxgi_device || FAILED(dxgi_device->GetAdapter(parent.put()))) {
        throw HardwareAccelerationException("Failed to get DXGI 1.2 adapter description");
    }
    ComPtr<IDXGIAdapter2> adapter = parent.query<IDXGIAdapter2>();
    description = {};
    if (!adapter || FAILED(adapter->GetDesc2(&description))) {
        throw HardwareAccelerationException("Failed to get DXGI 1.2 adapter description");
    }

    multithread = device.query<ID3D10Multithread>();
    if (!multithread) {
        throw HardwareAccelerationException("Failed to enable multithreaded access to D3D11 device");
    }
    multithread->SetMultithreadProtected(TRUE);
}

// `j` picks both the description and the slot, `i` only the slot. The old texture is released
// first, so a failure leaves the slot empty rather than stale.
void Device::createTexture(Backend& backend, uint32_t i, uint32_t j, uint32_t k) const {
    ComPtr<ID3D11Texture2D>& slot = backend.textures()[k].at(role, i, j);
    slot.reset();
    check(device->CreateTexture2D(&backend.descriptions()[index_of(role)][j], nullptr, slot.put()),
          "Failed to create D3D11 texture");
}

void Device::shareTexture(const ComPtr<ID3D11Texture2D>& source, ComPtr<ID3D11Texture2D>& target) const {
    if (!shared) {
        aliasTexture(source, target);
        return;
    }
    ComPtr<IDXGIResource1> resource = source.query<IDXGIResource1>();
    if (!resource) {
        throw HardwareAccelerationException("Failed to get a corresponding DXGI resource for D3D11 texture");
    }
    // GetSharedHandle does not return an NT handle, so it must not be closed. It works only for a
    // texture created with a sharing flag, which Decoder::prepare sets.
    HANDLE handle = nullptr;
    check(resource->GetSharedHandle(&handle), "Failed to get a shared handle for a DXGI resource");
    target.reset();
    check(device->OpenSharedResource(handle, __uuidof(ID3D11Texture2D), target.put_void()),
          "Failed to share D3D11 texture");
}

void Device::aliasTexture(const ComPtr<ID3D11Texture2D>& source, ComPtr<ID3D11Texture2D>& target) {
    target = source.query<ID3D11Texture2D>();
    if (!target) {
        throw HardwareAccelerationException("Failed to create D3D11 texture alias");
    }
}

void Decoder::prepare(Backend& backend) {
    create(backend, backend.usesSharedTextures());
    D3D11_TEXTURE2D_DESC& target = backend.descriptions()[index_of(role)][0];
    const uint32_t count = backend.surface_count();
    if (shared) {
        // Has to be set before the first texture is made: shareTexture needs it to get a handle
        // and acquireKeyedMutex to find a mutex.
        target.MiscFlags = D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX;
        for (uint32_t k = 0; k < count; ++k) {
            createTexture(backend, 0, 0, k);
        }
        return;
    }
    // One array with a slice per surface. With four surfaces, table entry 0 holds a texture with
    // slices 0 to 3, and entries 1 to 3 refer to that same texture.
    target.ArraySize = count;
    createTexture(backend, 0, 0, 0);
    for (uint32_t k = 1; k < count; ++k) {
        attachTexture(backend, 0, k);
    }
}

void Decoder::attachTexture(Backend& backend, uint32_t j, uint32_t k) {
    // Surface 0 holds the original and j = 1 has no decode target, so neither needs a reference
    // here.
    if (j == 0 && k != 0) {
        TextureTable& table = backend.textures();
        aliasTexture(table[0].at(Role::decoder, 0, 0), table[k].at(Role::decoder, 0, 0));
    }
}

void Renderer::prepare(Backend& backend) {
    create(backend, backend.usesSharedTextures());
    const uint32_t count = backend.surface_count();
    // With four surfaces, a field-pair mode makes eight staging textures instead of four.
    const uint32_t surfaces = backend.field_pair_mode() != 0 ? 2 : 1;
    for (uint32_t j = 0; j < surfaces; ++j) {
        for (uint32_t k = 0; k < count; ++k) {
            createTexture(backend, 0, j, k);
            attachTexture(backend, j, k);
        }
    }
}

void Renderer::attachTexture(Backend& backend, uint32_t j, uint32_t k) {
    SurfaceTextures& surface = backend.textures()[k];
    // The pair surface j = 1 exists only while the processor has render targets.
    if (surface.at(Role::decoder, 0, j)) {
        shareTexture(surface.at(Role::decoder, 0, j), surface.at(Role::renderer, 1, j));
    }
}

// Fetches the interface only and locks nothing. An unset texture leaves `target` as it was; a
// texture created without a keyed mutex throws.
void acquireKeyedMutex(const ComPtr<ID3D11Texture2D>& texture, ComPtr<IDXGIKeyedMutex>& target) {
    if (!texture) {
        return;
    }
    target = texture.query<IDXGIKeyedMutex>();
    if (!target) {
        throw HardwareAccelerationException("Failed to acquire DXGI mutex");
    }
}

}  // namespace hevc::decoder::hardware::d3d11
