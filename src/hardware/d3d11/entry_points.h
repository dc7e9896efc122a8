// The two system entry points the Direct3D 11 backend starts from. The backend loads them from the system's
// d3d11.dll and dxgi.dll; tests put a simulated adapter in their place.
#pragma once

#include <d3d11.h>

namespace hevc::decoder::hardware::d3d11 {

struct EntryPoints {
    PFN_D3D11_CREATE_DEVICE create_device = nullptr;
    HRESULT(WINAPI* create_factory)(REFIID, void**) = nullptr;
};

// Makes every backend built from now on use `entries` instead of the system's libraries; null restores them.
// The table must outlive those backends.
void replace_entry_points(const EntryPoints* entries);
const EntryPoints* replaced_entry_points();

}  // namespace hevc::decoder::hardware::d3d11
