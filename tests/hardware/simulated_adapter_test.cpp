// The simulated adapters' COM objects, written against the C form of the Direct3D declarations so that each
// vtable can be filled slot by slot. No test lives here; the tests that use the machine include
// simulated_adapter.h.
#ifdef _WIN32

#define CINTERFACE
#define COBJMACROS
// clang-format off
#include <windows.h>
#include <d3d11.h>
#include <dxgi1_2.h>
// clang-format on

#include <cstdlib>
#include <cstring>
#include <deque>

#include "simulated_adapter.h"

namespace qvr_test::simulated {
namespace {

const GUID main_profile = {0x5b11d51b, 0x2f4c, 0x4452, {0xbc, 0xc3, 0x09, 0xf2, 0xa1, 0x16, 0x0c, 0xc0}};
const GUID main10_profile = {0x107af0e0, 0xef1a, 0x4d19, {0xab, 0xa8, 0x67, 0xa1, 0x63, 0x07, 0x3d, 0x13}};
const GUID other_profile = {0x1b81be68, 0xa0c7, 0x11d3, {0xb9, 0x84, 0x00, 0xc0, 0x4f, 0x2e, 0x73, 0xc5}};

// Any slot the backend should never call.
void __stdcall trap() {
    std::abort();
}

template <class Vtbl>
void fill_with_trap(Vtbl& vtbl) {
    void (*slot)() = reinterpret_cast<void (*)()>(&trap);
    auto* slots = reinterpret_cast<void (**)()>(&vtbl);
    for (size_t i = 0; i < sizeof(Vtbl) / sizeof(void*); ++i) {
        slots[i] = slot;
    }
}

struct Adapter;

// Every simulated object: the vtable pointer first, as COM lays it out, then its state.
struct Node {
    const void* vtbl = nullptr;
    LONG references = 1;  // the machine's own
    Adapter* adapter = nullptr;
};

struct Adapter {
    AdapterSpec spec;
    Node dxgi;
    Node device;
    Node context;
    Node video;
    Node dxgi_device;
};

struct World {
    Machine machine;
    Node factory;
    std::deque<Adapter> adapters;
    int devices_created = 0;
} world;

Node* node(void* object) {
    return static_cast<Node*>(object);
}

ULONG __stdcall add_ref(void* self) {
    return static_cast<ULONG>(InterlockedIncrement(&node(self)->references));
}

ULONG __stdcall release(void* self) {
    const LONG left = InterlockedDecrement(&node(self)->references);
    if (left < 1) {
        std::abort();  // released more often than referenced
    }
    return static_cast<ULONG>(left);
}

void* share(Node& target) {
    add_ref(&target);
    return &target;
}

// Answers for the interfaces in `ids` with `target`, and IUnknown always.
HRESULT answer(Node& target, REFIID id, std::initializer_list<const IID*> ids, void** out) {
    if (IsEqualIID(id, IID_IUnknown)) {
        *out = share(target);
        return S_OK;
    }
    for (const IID* candidate : ids) {
        if (IsEqualIID(id, *candidate)) {
            *out = share(target);
            return S_OK;
        }
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

// Factory
HRESULT __stdcall factory_query(IDXGIFactory2* self, REFIID id, void** out) {
    return answer(*node(self), id, {&IID_IDXGIFactory, &IID_IDXGIFactory1, &IID_IDXGIFactory2}, out);
}
HRESULT __stdcall enum_adapters(IDXGIFactory2*, UINT n, IDXGIAdapter1** out) {
    *out = nullptr;
    if (n >= world.adapters.size()) {
        return world.machine.enumeration_fails_at_end ? E_FAIL : DXGI_ERROR_NOT_FOUND;
    }
    *out = static_cast<IDXGIAdapter1*>(share(world.adapters[n].dxgi));
    return S_OK;
}
WINBOOL __stdcall is_current(IDXGIFactory2*) {
    return TRUE;
}

// DXGI adapter
HRESULT __stdcall adapter_query(IDXGIAdapter2* self, REFIID id, void** out) {
    return answer(*node(self), id, {&IID_IDXGIAdapter, &IID_IDXGIAdapter1, &IID_IDXGIAdapter2}, out);
}
HRESULT __stdcall get_desc2(IDXGIAdapter2* self, DXGI_ADAPTER_DESC2* description) {
    const AdapterSpec& spec = node(self)->adapter->spec;
    std::memset(description, 0, sizeof *description);
    wcsncpy(description->Description, spec.name, 127);
    description->VendorId = spec.vendor;
    description->Flags = spec.software ? UINT{DXGI_ADAPTER_FLAG_SOFTWARE} : 0u;
    return S_OK;
}

// Device
HRESULT __stdcall device_query(ID3D11Device* self, REFIID id, void** out) {
    Adapter& adapter = *node(self)->adapter;
    if (IsEqualIID(id, IID_ID3D11VideoDevice)) {
        *out = share(adapter.video);
        return S_OK;
    }
    if (IsEqualIID(id, IID_IDXGIDevice)) {
        *out = share(adapter.dxgi_device);
        return S_OK;
    }
    return answer(adapter.device, id, {&IID_ID3D11Device}, out);
}
void __stdcall get_immediate_context(ID3D11Device* self, ID3D11DeviceContext** out) {
    *out = static_cast<ID3D11DeviceContext*>(share(node(self)->adapter->context));
}
D3D_FEATURE_LEVEL __stdcall get_feature_level(ID3D11Device* self) {
    return static_cast<D3D_FEATURE_LEVEL>(node(self)->adapter->spec.feature_level);
}

// Immediate context
HRESULT __stdcall context_query(ID3D11DeviceContext* self, REFIID id, void** out) {
    return answer(*node(self), id, {&IID_ID3D11DeviceContext, &IID_ID3D11DeviceChild}, out);
}
void __stdcall context_get_device(ID3D11DeviceContext* self, ID3D11Device** out) {
    *out = static_cast<ID3D11Device*>(share(node(self)->adapter->device));
}

// Video device
HRESULT __stdcall video_query(ID3D11VideoDevice* self, REFIID id, void** out) {
    return answer(*node(self), id, {&IID_ID3D11VideoDevice}, out);
}
UINT __stdcall profile_count(ID3D11VideoDevice* self) {
    switch (node(self)->adapter->spec.profiles) {
        case Profiles::none:
            return 1;
        case Profiles::main:
            return 2;
        default:
            return 3;
    }
}
HRESULT __stdcall profile(ID3D11VideoDevice* self, UINT index, GUID* out) {
    const GUID listed[] = {other_profile, main_profile, main10_profile};
    if (index >= profile_count(self)) {
        return E_INVALIDARG;
    }
    *out = listed[index];
    return S_OK;
}

// DXGI device of a host's device
HRESULT __stdcall dxgi_device_query(IDXGIDevice* self, REFIID id, void** out) {
    return answer(*node(self), id, {&IID_IDXGIDevice, &IID_IDXGIObject}, out);
}
HRESULT __stdcall dxgi_device_adapter(IDXGIDevice* self, IDXGIAdapter** out) {
    *out = static_cast<IDXGIAdapter*>(share(node(self)->adapter->dxgi));
    return S_OK;
}

// A vtable of traps but for the IUnknown slots.
template <class Vtbl, class Query>
void as_unknown(Vtbl& vtbl, Query query) {
    fill_with_trap(vtbl);
    vtbl.QueryInterface = query;
    vtbl.AddRef = reinterpret_cast<decltype(vtbl.AddRef)>(add_ref);
    vtbl.Release = reinterpret_cast<decltype(vtbl.Release)>(release);
}

struct Vtables {
    IDXGIFactory2Vtbl factory;
    IDXGIAdapter2Vtbl adapter;
    ID3D11DeviceVtbl device;
    ID3D11DeviceContextVtbl context;
    ID3D11VideoDeviceVtbl video;
    IDXGIDeviceVtbl dxgi_device;

    Vtables() {
        as_unknown(factory, factory_query);
        factory.EnumAdapters1 = enum_adapters;
        factory.IsCurrent = is_current;

        as_unknown(adapter, adapter_query);
        adapter.GetDesc2 = get_desc2;

        as_unknown(device, device_query);
        device.GetImmediateContext = get_immediate_context;
        device.GetFeatureLevel = get_feature_level;

        as_unknown(context, context_query);
        context.GetDevice = context_get_device;

        as_unknown(video, video_query);
        video.GetVideoDecoderProfileCount = profile_count;
        video.GetVideoDecoderProfile = profile;

        as_unknown(dxgi_device, dxgi_device_query);
        dxgi_device.GetAdapter = dxgi_device_adapter;
    }
};

const Vtables vtables;

HRESULT WINAPI create_factory(REFIID id, void** out) {
    if (world.machine.factory_fails) {
        *out = nullptr;
        return E_FAIL;
    }
    return factory_query(static_cast<IDXGIFactory2*>(static_cast<void*>(&world.factory)), id, out);
}

HRESULT WINAPI create_device(IDXGIAdapter* adapter, D3D_DRIVER_TYPE, HMODULE, UINT flags, const D3D_FEATURE_LEVEL*,
                             UINT, UINT, ID3D11Device** out, D3D_FEATURE_LEVEL*, ID3D11DeviceContext**) {
    ++world.devices_created;
    *out = nullptr;
    Adapter& owner = *node(adapter)->adapter;
    if (owner.spec.device_fails || (flags & D3D11_CREATE_DEVICE_VIDEO_SUPPORT) == 0) {
        return E_FAIL;
    }
    *out = static_cast<ID3D11Device*>(share(owner.device));
    return S_OK;
}

const hevc::decoder::hardware::d3d11::EntryPoints entry_points{create_device, create_factory};

void bind(Node& target, const void* vtbl, Adapter* adapter) {
    target.vtbl = vtbl;
    target.references = 1;
    target.adapter = adapter;
}

}  // namespace

const hevc::decoder::hardware::d3d11::EntryPoints& install(const Machine& machine) {
    world.machine = machine;
    world.adapters.clear();
    world.devices_created = 0;
    bind(world.factory, &vtables.factory, nullptr);
    for (const AdapterSpec& spec : machine.adapters) {
        Adapter& adapter = world.adapters.emplace_back();
        adapter.spec = spec;
        bind(adapter.dxgi, &vtables.adapter, &adapter);
        bind(adapter.device, &vtables.device, &adapter);
        bind(adapter.context, &vtables.context, &adapter);
        bind(adapter.video, &vtables.video, &adapter);
        bind(adapter.dxgi_device, &vtables.dxgi_device, &adapter);
    }
    return entry_points;
}

long outstanding_references() {
    long total = world.factory.references - 1;
    for (const Adapter& adapter : world.adapters) {
        for (const Node* part :
             {&adapter.dxgi, &adapter.device, &adapter.context, &adapter.video, &adapter.dxgi_device}) {
            total += part->references - 1;
        }
    }
    return total;
}

ID3D11Device* host_device(size_t index) {
    return static_cast<ID3D11Device*>(share(world.adapters.at(index).device));
}

int devices_created() {
    return world.devices_created;
}

}  // namespace qvr_test::simulated

#endif
