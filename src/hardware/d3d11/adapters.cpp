/*
 * Finds the graphics adapters that can decode HEVC through Direct3D 11 and keeps a record and a
 * DXGI adapter for each. Both ways in, enumeration of the system's adapters and the host's own
 * device, end in addAdapter, which grades the device with hevc_level and appends to the two lists
 * in step. The record's handle is an immediate context stored as an integer, so its reference is
 * counted by hand: addAdapter puts it in and the destructor releases it. A selection must have
 * been made before the selected_ accessors are used, because one index serves both lists.
 */
#include "hardware/d3d11/adapters.h"

#include <cstring>

#include "hardware/decoder_profiles.h"

namespace hevc::decoder::hardware::d3d11 {
namespace {

constexpr D3D_FEATURE_LEVEL requested_levels[] = {
    D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0,
    D3D_FEATURE_LEVEL_9_3,  D3D_FEATURE_LEVEL_9_2,  D3D_FEATURE_LEVEL_9_1,
};

}  // namespace

// The result does not depend on the order in which the driver lists its profiles. Main10 sets the
// level outright, while Main raises it only from none: a list of Main10 then Main gives 2 and
// stays at 2, and Main then Main10 goes from 1 to 2. A profile that cannot be read is passed over.
int32_t hevc_level(ID3D11VideoDevice* video) {
    int32_t level = HEVC_HARDWARE_LEVEL_NONE;
    const UINT count = video->GetVideoDecoderProfileCount();
    for (UINT i = 0; i < count; ++i) {
        GUID profile{};
        if (FAILED(video->GetVideoDecoderProfile(i, &profile))) {
            continue;
        }
        if (IsEqualGUID(profile, hevc_vld_main10)) {
            level = HEVC_HARDWARE_LEVEL_MAIN10;
        } else if (IsEqualGUID(profile, hevc_vld_main) && level < HEVC_HARDWARE_LEVEL_MAIN) {
            level = HEVC_HARDWARE_LEVEL_MAIN;
        }
    }
    return level;
}

Adapters::Adapters(const quorvane::memory::Object& owner, const EntryPoints& entries, ComPtr<IDXGIFactory2> factory)
    : IAdapters(owner),
      entries_(&entries),
      factory_(std::move(factory)),
      dxgi_adapters_(quorvane::memory::Allocator<ComPtr<IDXGIAdapter2>>(owner)) {}

Adapters::~Adapters() {
    for (const hevc_hardware_adapter_t& record : records) {
        if (record.handle != 0) {
            reinterpret_cast<ID3D11DeviceContext*>(record.handle)->Release();
        }
    }
}

// The pointer is borrowed: the record keeps its reference, so a caller that stores the context
// must add one of its own.
ID3D11DeviceContext* Adapters::selected_context() const {
    return reinterpret_cast<ID3D11DeviceContext*>(selected_record().handle);
}

// Records and adapters are appended together, so the selection names both or neither.
IDXGIAdapter2* Adapters::selected_adapter() const {
    // Called for its check alone, before the selection is used as an index.
    selected_record();
    return dxgi_adapters_[static_cast<size_t>(selected)].get();
}

void Adapters::enumerate() {
    if (!records.empty() && factory_->IsCurrent()) {
        return;
    }
    // Any failure of the enumeration ends it, as does the first adapter on which no device can be made.
    for (UINT n = 0;; ++n) {
        ComPtr<IDXGIAdapter1> listed;
        if (FAILED(factory_->EnumAdapters1(n, listed.put()))) {
            return;
        }
        ComPtr<IDXGIAdapter2> adapter = listed.query<IDXGIAdapter2>();
        if (!adapter) {
            continue;
        }
        DXGI_ADAPTER_DESC2 description{};
        if (FAILED(adapter->GetDesc2(&description)) || (description.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0) {
            continue;
        }
        ComPtr<ID3D11Device> device;
        // Direct3D requires the unknown driver type when an adapter is given. The context is not
        // asked for here, because addAdapter takes it from the device.
        if (FAILED(entries_->create_device(
                adapter.get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_VIDEO_SUPPORT, requested_levels,
                static_cast<UINT>(std::size(requested_levels)), D3D11_SDK_VERSION, device.put(), nullptr, nullptr))) {
            return;
        }
        addAdapter(device.get(), adapter.get(), description);
    }
}

// True does not promise a new record: a device with a video interface but no HEVC profile also
// returns true and leaves both lists as they were.
bool Adapters::addAdapter(ID3D11Device* device, IDXGIAdapter2* adapter, const DXGI_ADAPTER_DESC2& description) {
    ComPtr<ID3D11DeviceContext> context;
    device->GetImmediateContext(context.put());
    ComPtr<ID3D11VideoDevice> video = ComPtr<ID3D11Device>::share(device).query<ID3D11VideoDevice>();
    if (!context || !video) {
        return false;
    }
    const int32_t level = hevc_level(video.get());
    if (level > HEVC_HARDWARE_LEVEL_NONE) {
        // Both vectors grow before the record takes the context, so a failed allocation leaks nothing.
        dxgi_adapters_.reserve(dxgi_adapters_.size() + 1);
        records.reserve(records.size() + 1);
        hevc_hardware_adapter_t record{};
        static_assert(sizeof description.Description <= sizeof record.description);
        std::memcpy(record.description, description.Description, sizeof description.Description);
        record.level = level;
        record.trusted_level = hardwareDecodingAllowed(description.VendorId, level, processor_signature());
        // From here the record owns the context's reference, and the destructor's Release balances
        // it.
        record.handle = reinterpret_cast<uint64_t>(context.release());
        dxgi_adapters_.push_back(ComPtr<IDXGIAdapter2>::share(adapter));
        records.push_back(record);
    }
    return true;
}

// Walks from the device to its DXGI device, then to the parent adapter and its newer interface. A
// null device ends in the first exception, since share and query both pass null through.
void Adapters::addApplicationDevice(ID3D11Device* device) {
    ComPtr<IDXGIDevice> dxgi_device = ComPtr<ID3D11Device>::share(device).query<IDXGIDevice>();
    ComPtr<IDXGIAdapter> parent;
    if (!dxgi_device || FAILED(dxgi_device->GetAdapter(parent.put()))) {
        throw HardwareAccelerationException("Failed to query IDXGIAdapter2 interface");
    }
    ComPtr<IDXGIAdapter2> adapter = parent.query<IDXGIAdapter2>();
    if (!adapter) {
        throw HardwareAccelerationException("Failed to query IDXGIAdapter2 interface");
    }
    DXGI_ADAPTER_DESC2 description{};
    adapter->GetDesc2(&description);
    if (!addAdapter(device, adapter.get(), description)) {
        throw HardwareAccelerationException("Failed to initialize D3D11 device");
    }
    // Index 0 is the host's device because MediaSessionBackend adds it to a list that was not
    // enumerated.
    selected = 0;
    selected_explicitly = 1;
}

}  // namespace hevc::decoder::hardware::d3d11
