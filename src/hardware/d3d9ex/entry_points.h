// The system entry points the Direct3D 9Ex backend starts from. The backend loads them from d3d9.dll, dxva2.dll and
// user32.dll; tests put a simulated adapter in their place.
#pragma once

// clang-format off
#include <windows.h>
#include <d3d9.h>
#include <dxva2api.h>
// clang-format on

namespace hevc::decoder::hardware::d3d9ex {

struct EntryPoints {
    HRESULT(WINAPI* create_direct3d)(UINT, IDirect3D9Ex**) = nullptr;
    HRESULT(WINAPI* create_device_manager)(UINT*, IDirect3DDeviceManager9**) = nullptr;
    BOOL(WINAPI* enum_display_devices)(LPCSTR, DWORD, PDISPLAY_DEVICEA, DWORD) = nullptr;
};

// Makes every backend built from now on use `entries` instead of the system's libraries; null restores them.
void replace_entry_points(const EntryPoints* entries);
const EntryPoints* replaced_entry_points();

}  // namespace hevc::decoder::hardware::d3d9ex
