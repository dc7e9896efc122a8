// A simulated machine of graphics adapters for the Direct3D 11 backend's tests under Windows or Wine: DXGI
// factory, adapters, devices, contexts and video devices as COM objects whose every method but the few the
// backend calls traps. Objects count their references, so a test can tell that the backend left none behind.
#pragma once

#ifdef _WIN32

#include <cstdint>
#include <vector>

#include "hardware/d3d11/entry_points.h"

namespace qvr_test::simulated {

enum class Profiles { none, main, main_and_main10 };

struct AdapterSpec {
    uint32_t vendor = 0x10de;
    Profiles profiles = Profiles::main_and_main10;
    bool software = false;
    bool device_fails = false;  // D3D11CreateDevice refuses the adapter
    uint32_t feature_level = 0xb000;
    const wchar_t* name = L"Simulated adapter";
};

struct Machine {
    std::vector<AdapterSpec> adapters;
    bool factory_fails = false;
    bool enumeration_fails_at_end = false;  // past the last adapter EnumAdapters1 fails otherwise than NOT_FOUND
};

// Builds the machine's objects and returns the entry points that reach them; replaces the previous machine.
const hevc::decoder::hardware::d3d11::EntryPoints& install(const Machine& machine);
// References held on the machine's objects by anyone but the machine itself.
long outstanding_references();
// A device made on adapter `index`, as a host would hand it over (the caller owns one reference).
ID3D11Device* host_device(size_t index);
// How often D3D11CreateDevice was called.
int devices_created();

}  // namespace qvr_test::simulated

#endif
