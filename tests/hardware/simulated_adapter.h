// A simulated machine of graphics adapters for the Direct3D 11 backend's tests under Windows or Wine: DXGI
// factory, adapters, devices, contexts, textures and a DXVA HEVC accelerator as COM objects whose every method
// but the ones the backend calls traps. Objects count their references, so a test can tell that the backend left
// none behind.
//
// The accelerator is an oracle: it checks that each bitstream buffer holds the stream's next slice segments as
// they stood in the stream, and that every reference surface last received the picture order count the picture
// parameters list for it; then it writes the software decoder's picture of the same decoding position into the
// target surface, so the host's frames must equal software decoding.
#pragma once

#ifdef _WIN32

#include <cstdint>
#include <string>
#include <vector>

#include "hardware/d3d11/entry_points.h"
#include "hardware/d3d9ex/entry_points.h"

namespace qvr_test::simulated {

enum class Profiles { none, main, main_and_main10 };
enum class VideoProcessor { none, decoder_formats, yuy2_only };

struct AdapterSpec {
    uint32_t vendor = 0x10de;
    Profiles profiles = Profiles::main_and_main10;
    bool software = false;
    bool device_fails = false;  // D3D11CreateDevice refuses the adapter
    uint32_t feature_level = 0xb000;
    const wchar_t* name = L"Simulated adapter";
    uint32_t card = 0;  // Direct3D 9 ordinals with the same card are outputs of one graphics card
};

// A decoded picture at its conformance window: planes Y, Cb, Cr, samples of 1 or 2 bytes.
struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t sample_bytes = 1;
    uint32_t crop_left = 0;  // luma samples
    uint32_t crop_top = 0;
    std::vector<uint8_t> planes[3];
};

struct Machine {
    std::vector<AdapterSpec> adapters;
    bool factory_fails = false;
    bool enumeration_fails_at_end = false;  // past the last adapter EnumAdapters1 fails otherwise than NOT_FOUND
    // The oracle's expectations: slice segment NAL units as they stood in the stream (without start codes), and
    // the software decoder's pictures, both in decoding order.
    std::vector<std::vector<uint8_t>> slice_units;
    std::vector<Picture> pictures;
    // Fails the n-th call (counted from 1) of a method that can fail; 0 fails none.
    int fail_call = 0;
    // The status the accelerator reports for the n-th picture it decodes (counted from 1), and whether the report
    // names that picture or another one.
    int status_picture = 0;
    uint8_t status = 0;
    bool status_names_another_picture = false;
    // The decoder configurations ask for textures shared between devices through keyed mutexes.
    bool shared_textures = false;
    // How often each map that may not wait is answered DXGI_ERROR_WAS_STILL_DRAWING before it succeeds.
    int still_drawing = 0;
    // The DXVA2 video processor the Direct3D 9Ex processor service offers: none, a bob device that renders into
    // the decoder's formats, or one that renders only YUY2 (whose blits the simulation refuses).
    VideoProcessor video_processor = VideoProcessor::none;
    // What that processor offers: ProcAmp controls (DXVA2_ProcAmp_* bits) and operations (noise and detail
    // filters); every range's default is its setting's number, which the blits must carry.
    uint32_t procamp_caps = 0;
    uint32_t processor_operations = 0;
    // The Direct3D 11 video device offers a video processor with bob deinterlacing that renders the decoder's
    // formats; otherwise the decoder's format cannot be a video processor output.
    bool d3d11_video_processor = false;
    // That processor renders only YUY2: the decoder's formats are its inputs alone.
    bool d3d11_yuy2_output_only = false;
    // Its rate conversions deinterlace by blending and by bob; without, no video processor can be made.
    bool d3d11_deinterlaces = true;
    // The filters its enumerator offers (D3D11_VIDEO_PROCESSOR_FILTER_CAPS bits).
    uint32_t d3d11_filter_caps = 0;
};

// Builds the machine's objects and returns the entry points that reach them; replaces the previous machine.
const hevc::decoder::hardware::d3d11::EntryPoints& install(const Machine& machine);
// The Direct3D 9Ex entry points of the machine installed last.
const hevc::decoder::hardware::d3d9ex::EntryPoints& entry_points_9ex();
// The machine's device manager with a device of adapter `index` reset into it, as a host would hand it over (the
// caller owns one reference).
IDirect3DDeviceManager9* host_device_manager(size_t index);
// References held on the machine's objects by anyone but the machine itself.
long outstanding_references();
// Enter calls on a multithread lock minus Leave calls.
long lock_depth();
// Map calls, including those answered that the GPU is still drawing.
int maps();
// Textures made with a keyed mutex.
int keyed_textures();
// Staging textures mapped from inside a fiber task of the decoder's workers.
int maps_in_tasks();
// A device made on adapter `index`, as a host would hand it over (the caller owns one reference).
ID3D11Device* host_device(size_t index);
int devices_created();
// Calls counted for fail_call so far.
int calls();
int pictures_decoded();
// Video processor blits that succeeded.
int blits();
// The descriptions of every Direct3D 11 texture made, in the order they were made.
std::vector<D3D11_TEXTURE2D_DESC> texture_descriptions();
// The filters set on Direct3D 11 video processors, one entry (the D3D11_VIDEO_PROCESSOR_FILTER) per call.
const std::vector<int>& stream_filters();
// What the oracle found wrong, one line each.
const std::vector<std::string>& mismatches();

}  // namespace qvr_test::simulated

#endif
