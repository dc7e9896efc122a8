// The graphics adapters whose Direct3D 11 video device offers an HEVC decoder profile, each with the immediate
// context of a device made on it (the record's handle) and its DXGI adapter, kept side by side.
//
// Owned by the Direct3D 11 backend; enumerated from the thread that constructs the backend or lists adapters.
#pragma once

#include <d3d11.h>
#include <dxgi1_2.h>

#include <vector>

#include "hardware/adapter_selection.h"
#include "hardware/com_ptr.h"
#include "hardware/d3d11/entry_points.h"

namespace hevc::decoder::hardware::d3d11 {

class Adapters : public IAdapters {
  public:
    Adapters(const quorvane::memory::Object& owner, const EntryPoints& entries, ComPtr<IDXGIFactory2> factory);
    ~Adapters() override;

    // Lists the hardware adapters again unless the factory still reports the list current; new records are
    // appended to those found before.
    void enumerate() override;
    // Appends a record when the device decodes HEVC Main or Main10; false when the device has no video device.
    bool addAdapter(ID3D11Device* device, IDXGIAdapter2* adapter, const DXGI_ADAPTER_DESC2& description);
    // The host's own device, selected explicitly.
    void addApplicationDevice(ID3D11Device* device);

    // The immediate context the selected record owns and its DXGI adapter; checked as selected_record() is.
    ID3D11DeviceContext* selected_context() const;
    IDXGIAdapter2* selected_adapter() const;

  private:
    const EntryPoints* entries_;
    ComPtr<IDXGIFactory2> factory_;
    std::vector<ComPtr<IDXGIAdapter2>, quorvane::memory::Allocator<ComPtr<IDXGIAdapter2>>> dxgi_adapters_;
};

// The HEVC level a video device offers: 2 with the Main10 profile, 1 with Main only, else 0.
int32_t hevc_level(ID3D11VideoDevice* video);

}  // namespace hevc::decoder::hardware::d3d11
