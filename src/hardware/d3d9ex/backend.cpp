/*
 * Opens Direct3D 9Ex and obtains the DXVA2 services that HEVC decoding needs, either on an adapter
 * chosen here or on the host's device manager. The source-reader path probes each adapter with a
 * temporary device, keeps one record per graphics card, selects a record and then makes the
 * lasting device on it. The media-session path opens a handle on the host's manager instead. Both
 * finish in open_services, which requires a usable HEVC profile, and pipelines are made later on
 * request. Failures release what was acquired and throw, and releaseServices can be called
 * repeatedly.
 */
#include "hardware/d3d9ex/backend.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/core_settings.h"
#include "core/decoder.h"
#include "core/dpb.h"
#include "core/picture.h"
#include "hardware/d3d9ex/pipeline.h"
#include "hardware/decoder_profiles.h"

namespace hevc::decoder::hardware::d3d9ex {
namespace {

// Null means the entry points are loaded from the system libraries.
std::atomic<const EntryPoints*> replacement{nullptr};

constexpr HRESULT not_initialized = static_cast<HRESULT>(0x80041000);  // DXVA2_E_NOT_INITIALIZED
constexpr HRESULT bad_handle = static_cast<HRESULT>(0x80070006);       // E_HANDLE
// The multithreaded flag makes Direct3D guard the device with its own lock, which a device shared
// through a device manager needs.
constexpr DWORD video_device_behaviour = D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED;

template <class Function>
Function load(DynamicLibrary& library, const char* name, const char* entry) {
    return reinterpret_cast<Function>(load_entry_point(library, name, entry));
}

D3DPRESENT_PARAMETERS presentation(const D3DDISPLAYMODE& mode) {
    // A zero display mode is valid here: for a windowed device, zero width and height take the
    // size of the window and format 0 takes the current display format. The adapter probes depend
    // on this, as they run before the mode has been queried.
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = mode.Width;
    parameters.BackBufferHeight = mode.Height;
    parameters.BackBufferFormat = mode.Format;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.Windowed = TRUE;
    parameters.Flags = D3DPRESENTFLAG_VIDEO;
    return parameters;
}

// A display device attached to the desktop and the registry key of the graphics card behind it.
struct DisplayDevice {
    std::string name;
    std::string card;  // empty when the key is too short to name a card: it then matches no other device
};

std::vector<DisplayDevice> listDisplayDevices(const EntryPoints& entries) {
    // A key needs at least 58 + 36 = 94 characters to yield a card; with 93 the card stays empty.
    constexpr size_t key_start = 58;
    constexpr size_t key_length = 36;
    std::vector<DisplayDevice> devices;
    DISPLAY_DEVICEA device{};
    device.cb = sizeof device;
    for (DWORD i = 0; entries.enum_display_devices(nullptr, i, &device, 0); ++i) {
        if ((device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) != 0 &&
            (device.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER) == 0) {
            // The fixed arrays need not end in a zero, so strnlen bounds each read by the size of
            // its array.
            const std::string key(device.DeviceKey, strnlen(device.DeviceKey, sizeof device.DeviceKey));
            devices.push_back({std::string(device.DeviceName, strnlen(device.DeviceName, sizeof device.DeviceName)),
                               key.size() >= key_start + key_length ? key.substr(key_start, key_length) : ""});
        }
        // The structure is cleared so that no text of the previous device remains, and its size
        // must be set again because the call depends on it.
        device = {};
        device.cb = sizeof device;
    }
    return devices;
}

}  // namespace

// The release store pairs with the acquire load below, so a thread that sees the pointer also sees
// the table filled in before it. The table is not copied here and must outlive its use.
void replace_entry_points(const EntryPoints* entries) {
    replacement.store(entries, std::memory_order_release);
}

const EntryPoints* replaced_entry_points() {
    return replacement.load(std::memory_order_acquire);
}

bool findDecoderGuid(IDirectXVideoDecoderService* service, const GUID& profile) {
    UINT count = 0;
    GUID* guids = nullptr;
    // On success the service allocates the array, and this function has to free it with
    // CoTaskMemFree.
    if (FAILED(service->GetDecoderDeviceGuids(&count, &guids))) {
        return false;
    }
    bool found = false;
    for (UINT i = 0; i < count && !found; ++i) {
        if (!IsEqualGUID(guids[i], profile)) {
            continue;
        }
        UINT formats_count = 0;
        D3DFORMAT* formats = nullptr;
        // A profile whose formats cannot be listed, or include neither NV12 nor P010, does not end
        // the search; the outer loop goes on to the next entry.
        if (SUCCEEDED(service->GetDecoderRenderTargets(guids[i], &formats_count, &formats))) {
            for (UINT k = 0; k < formats_count && !found; ++k) {
                found = formats[k] == static_cast<D3DFORMAT>(MAKEFOURCC('N', 'V', '1', '2')) ||
                        formats[k] == static_cast<D3DFORMAT>(MAKEFOURCC('P', '0', '1', '0'));
            }
            // Freed for each matching profile, whether or not a format was found, since the next
            // match would overwrite the pointer.
            CoTaskMemFree(formats);
        }
    }
    CoTaskMemFree(guids);
    return found;
}

Backend::Backend(dec_hevc_core::decoder_c& decoder) : IBackend(decoder, decoder) {
    if (const EntryPoints* replaced = replaced_entry_points()) {
        // The whole table is copied, so replacing it later does not alter the functions this
        // backend already holds.
        entries_ = *replaced;
    } else {
        // Only the system's folder is searched, so a planted file of the same name is never loaded.
        entries_.create_direct3d = load<decltype(entries_.create_direct3d)>(d3d9_library_, "d3d9", "Direct3DCreate9Ex");
    }
    check(entries_.create_direct3d(D3D_SDK_VERSION, direct3d_.put()), "Failed to initialize Direct3D 9Ex environment");
}

Backend::~Backend() {
    releaseServices();
}

// The pipeline goes first because it works with the services, and the manager goes last because
// the handle is closed through it. Every member is left empty, so a second call, such as the one
// from the base destructor, does nothing.
void Backend::releaseServices() {
    pipeline_.reset();
    if (device_manager_ && device_handle_ != nullptr) {
        // The handle is closed only if the manager still recognises it; a manager without a device
        // or a handle it does not know leaves nothing to close.
        const HRESULT state = device_manager_->TestDevice(device_handle_);
        if (state != not_initialized && state != bad_handle) {
            device_manager_->CloseDeviceHandle(device_handle_);
        }
    }
    device_handle_ = nullptr;
    decoder_service_.reset();
    processor_service_.reset();
    device_manager_.reset();
}

void Backend::open_services(const char* decoder_failure) {
    // The source-reader path arrives with the decoder service from createDevice and skips this
    // request; the media-session path obtains it here.
    if (!decoder_service_ && FAILED(device_manager_->GetVideoService(
                                 device_handle_, __uuidof(IDirectXVideoDecoderService), decoder_service_.put_void()))) {
        releaseServices();
        throw HardwareAccelerationException(decoder_failure);
    }
    if (FAILED(device_manager_->GetVideoService(device_handle_, __uuidof(IDirectXVideoProcessorService),
                                                processor_service_.put_void()))) {
        releaseServices();
        throw HardwareAccelerationException("Failed to create Direct3D 9Ex image processing service");
    }
    // Either profile is enough. The check comes last because it needs the decoder service.
    if (!findDecoderGuid(decoder_service_.get(), hevc_vld_main) &&
        !findDecoderGuid(decoder_service_.get(), hevc_vld_main10)) {
        releaseServices();
        throw HardwareAccelerationException("HEVC hardware acceleration not found");
    }
}

void Backend::createPipeline(dec_hevc_core::picture_c& picture) {
    uint32_t generation = 0;
    // A false result leaves the present pipeline in place. Otherwise the generation number set
    // here is passed on to the new pipeline.
    if (!retire_pipeline(pipeline_, picture, generation)) {
        return;
    }
    decoder().dpb().select_output(false);
    pipeline_.reset(new (picture) Pipeline(*this, picture, generation));
}

SourceReaderBackend::SourceReaderBackend(dec_hevc_core::decoder_c& decoder,
                                         const dec_hevc_core::hevc_core_settings_s& settings)
    : Backend(decoder), adapters_(new (decoder) Adapters(decoder, *this)) {
    // With a replaced table the base constructor has already copied these two functions, so
    // neither library is loaded.
    if (replaced_entry_points() == nullptr) {
        entries_.create_device_manager = load<decltype(entries_.create_device_manager)>(
            dxva2_library_, "dxva2", "DXVA2CreateDirect3DDeviceManager9");
        entries_.enum_display_devices =
            load<decltype(entries_.enum_display_devices)>(user32_library_, "user32", "EnumDisplayDevicesA");
    }
    // The reset token received here must accompany each ResetDevice call on this manager, so
    // createDevice cannot run before this step.
    check(entries_.create_device_manager(&reset_token_, device_manager_.put()),
          "Failed to create Direct3D 9Ex device manager");

    // Adapters are listed before the display mode is read, so the probes run with a zeroed mode.
    adapters_->enumerate();
    if (adapters_->records.empty()) {
        releaseServices();
        throw HardwareAccelerationException("HEVC hardware acceleration not found");
    }
    // The setting is narrowed to a signed byte, so both -1 and 255 ask for automatic selection,
    // and explicit indices reach 127 at most.
    const int8_t index = static_cast<int8_t>(settings.adapter_index);
    if (index < 0) {
        selectBestAdapter(*adapters_);
    } else if (selectAdapterByIndex(*adapters_, index) == no_adapter) {
        releaseServices();
        throw HardwareAccelerationException("Specified adapter not found");
    }
    // The record's handle is the Direct3D ordinal that enumerate stored, not a position in the
    // list.
    const UINT ordinal = static_cast<UINT>(selectedAdapter()->handle);
    if (FAILED(direct3d_->GetAdapterIdentifier(ordinal, 0, &adapter_identifier_)) ||
        FAILED(direct3d_->GetAdapterDisplayMode(ordinal, &display_mode_))) {
        releaseServices();
        throw HardwareAccelerationException("Failed to query Direct3D 9Ex adapter properties");
    }
    // Each probe put its own device into the manager, so the chosen adapter needs a fresh device
    // here, this time with its real display mode.
    if (!createDevice(ordinal, device_, device_handle_, decoder_service_)) {
        releaseServices();
        throw HardwareAccelerationException("Failed to create Direct3D 9Ex video decoding service");
    }
    open_services("Failed to create Direct3D 9Ex video decoding service");
}

// Releases the pipeline and services while device_ still exists. Left to the base destructor, this
// would happen only after the members of this class were gone.
SourceReaderBackend::~SourceReaderBackend() {
    releaseServices();
}

bool SourceReaderBackend::createDevice(UINT ordinal, ComPtr<IDirect3DDevice9Ex>& device, HANDLE& handle,
                                       ComPtr<IDirectXVideoDecoderService>& service) {
    D3DPRESENT_PARAMETERS parameters = presentation(display_mode_);
    if (FAILED(direct3d_->CreateDeviceEx(ordinal, D3DDEVTYPE_HAL, GetDesktopWindow(), video_device_behaviour,
                                         &parameters, nullptr, device.put())) ||
        FAILED(device_manager_->ResetDevice(device.get(), reset_token_)) ||
        FAILED(device_manager_->OpenDeviceHandle(&handle))) {
        return false;
    }
    // The handle is closed here because callers treat false as having nothing to close; a handle
    // left open would also outlast the probe.
    if (FAILED(device_manager_->GetVideoService(handle, __uuidof(IDirectXVideoDecoderService), service.put_void()))) {
        device_manager_->CloseDeviceHandle(handle);
        handle = nullptr;
        return false;
    }
    return true;
}

bool SourceReaderBackend::listAdapters(AdapterList* out) {
    return list_enumerated(*adapters_, out);
}

const hevc_hardware_adapter_t* SourceReaderBackend::selectedAdapter() const {
    return &adapters_->selected_record();
}

void Adapters::enumerate() {
    // Adapters are probed once; later calls keep the existing records, so a selection made from
    // them stays valid.
    if (!records.empty()) {
        return;
    }
    const std::vector<DisplayDevice> displays = listDisplayDevices(backend_->entries_);
    struct Candidate {
        hevc_hardware_adapter_t record;
        std::string device_name;
    };
    std::vector<Candidate> candidates;
    const UINT count = backend_->direct3d_->GetAdapterCount();
    for (UINT ordinal = 0; ordinal < count; ++ordinal) {
        ComPtr<IDirect3DDevice9Ex> probe;
        HANDLE handle = nullptr;
        ComPtr<IDirectXVideoDecoderService> service;
        // An adapter that cannot make a device or a decoder service is passed over without an
        // error. Only a successful probe leaves a handle to close.
        if (!backend_->createDevice(ordinal, probe, handle, service)) {
            continue;
        }
        // Main 10 is tested first, so an adapter that offers both profiles gets the higher level.
        const int32_t level = findDecoderGuid(service.get(), hevc_vld_main10) ? HEVC_HARDWARE_LEVEL_MAIN10
                              : findDecoderGuid(service.get(), hevc_vld_main) ? HEVC_HARDWARE_LEVEL_MAIN
                                                                              : HEVC_HARDWARE_LEVEL_NONE;
        D3DADAPTER_IDENTIFIER9 identifier{};
        if (level > HEVC_HARDWARE_LEVEL_NONE &&
            SUCCEEDED(backend_->direct3d_->GetAdapterIdentifier(ordinal, 0, &identifier))) {
            Candidate candidate{};
            // The ordinal is stored because list positions can differ from it: if ordinal 0 offers
            // no HEVC, the first record holds ordinal 1.
            candidate.record.handle = ordinal;
            candidate.record.level = level;
            candidate.record.trusted_level = hardwareDecodingAllowed(identifier.VendorId, level, processor_signature());
            const std::string text(identifier.Description,
                                   strnlen(identifier.Description, sizeof identifier.Description));
            // The buffer starts zeroed and at most its size less one is converted, so a long
            // description is cut short but still ends in a zero.
            wchar_t wide[sizeof candidate.record.description / sizeof(wchar_t)] = {};
            std::mbstowcs(wide, text.c_str(), std::size(wide) - 1);
            std::memcpy(candidate.record.description, wide, sizeof wide);
            candidate.device_name.assign(identifier.DeviceName,
                                         strnlen(identifier.DeviceName, sizeof identifier.DeviceName));
            candidates.push_back(std::move(candidate));
        }
        // Runs for adapters without HEVC as well, since their probe opened a handle too.
        backend_->device_manager_->CloseDeviceHandle(handle);
    }
    // Several ordinals can be outputs of one graphics card: keep the first of each card.
    for (size_t i = 0; i < candidates.size(); ++i) {
        records.push_back(candidates[i].record);
        std::string card;
        for (const DisplayDevice& display : displays) {
            if (display.name == candidates[i].device_name) {
                card = display.card;
                break;
            }
        }
        // Without a known card no duplicates can be recognised, so the record is kept and nothing
        // is removed.
        if (card.empty()) {
            continue;
        }
        // Finds the other candidate's display by name and compares cards, because a candidate
        // itself carries only a device name.
        const auto same_card = [&](const Candidate& other) {
            for (const DisplayDevice& display : displays) {
                if (display.card == card && display.name == other.device_name) {
                    return true;
                }
            }
            return false;
        };
        // Going backwards keeps the indices still to be visited valid after an erase. With
        // candidates 0, 1 and 2, where 0 and 2 share a card, i = 0 visits 2 and erases it, then
        // visits 1 and keeps it, leaving records 0 and 1.
        for (size_t k = candidates.size(); k-- > i + 1;) {
            if (same_card(candidates[k])) {
                candidates.erase(candidates.begin() + static_cast<ptrdiff_t>(k));
            }
        }
    }
}

MediaSessionBackend::MediaSessionBackend(dec_hevc_core::decoder_c& decoder,
                                         const dec_hevc_core::hevc_core_settings_s& settings)
    : Backend(decoder) {
    device_manager_ = ComPtr<IDirect3DDeviceManager9>::share(static_cast<IDirect3DDeviceManager9*>(settings.device));
    // The host's manager may hold a device on any adapter; the identifier is only informative.
    direct3d_->GetAdapterIdentifier(0, 0, &adapter_identifier_);
    if (FAILED(device_manager_->OpenDeviceHandle(&device_handle_))) {
        // Nulled so that releaseServices does not test or close a handle that was never opened.
        device_handle_ = nullptr;
        releaseServices();
        throw HardwareAccelerationException("Failed to get Direct3D 9Ex device handle");
    }
    open_services("Failed to create Direct3D 9Ex video decoding service");
}

MediaSessionBackend::~MediaSessionBackend() = default;

// The host has already chosen the device, so there is no adapter list to offer.
bool MediaSessionBackend::listAdapters(AdapterList* out) {
    return list_none(out);
}

}  // namespace hevc::decoder::hardware::d3d9ex
