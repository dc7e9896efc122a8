// Which graphics adapters the decoder trusts with HEVC, which one it picks, and whether a stream fits the chosen
// one. The rules are platform-neutral: the backends enumerate their adapters into an IAdapters list and pass in
// what only the platform knows (the processor's signature, a device's largest texture size).
//
// A list belongs to one backend and is used by the thread that feeds data.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/backend.h"
#include "quorvane/hevc_hardware.h"
#include "quorvane/hevc_params.h"
#include "runtime/memory.h"

namespace hevc::decoder::hardware {

// PCI vendor identifiers of the adapter makers the trust rule knows.
enum pci_vendor : uint32_t {
    VENDOR_AMD = 0x1002,
    VENDOR_AMD_OTHER = 0x1022,
    VENDOR_NVIDIA = 0x10de,
    VENDOR_INTEL = 0x8086,
    VENDOR_INTEL_OTHER = 0x8087,
};

// This processor's signature: CPUID leaf 1 EAX with stepping and type removed.
uint32_t processor_signature();

// 3 AMD, 2 NVIDIA, 1 Intel, 0 any other maker.
uint32_t gpuVendorRank(uint32_t vendor);

// The profile level the decoder uses on an adapter without the host's explicit choice. For an Intel adapter the
// processor's signature (CPUID leaf 1 EAX with stepping and type removed) names the graphics generation built
// into it, some of which decode only Main, or nothing, reliably.
int32_t hardwareDecodingAllowed(uint32_t vendor, int32_t level, uint32_t cpu_signature);

// Whether a Direct3D 11 output chain may stay asynchronous on the decoder device's adapter: the graphics built
// into the processor generations 0x406e0 and 0x506e0 (`careful_processor`: the processor is one of them and the
// processor checks are on) keep it only for streams that reorder pictures and a picture pool below 254 (the
// highest sub-layer's sps_max_num_reorder_pics, the pool size).
bool keeps_asynchronous_output(uint32_t vendor, bool careful_processor, uint32_t reorder, uint32_t pool_size);
// Whether the running processor is one of those generations, unless the processor checks are off.
bool careful_output_processor();

inline constexpr uint8_t no_adapter = 255;

class IAdapters : public quorvane::memory::Object {
  public:
    explicit IAdapters(const quorvane::memory::Object& owner)
        : Object(owner), records(quorvane::memory::Allocator<hevc_hardware_adapter_t>(owner)) {}
    virtual void enumerate() = 0;

    // The selected record. A selection that names no record raises std::out_of_range ("invalid vector<T>
    // subscript"); the decoder's entry points report that as a fatal status.
    const hevc_hardware_adapter_t& selected_record() const;

    std::vector<hevc_hardware_adapter_t, quorvane::memory::Allocator<hevc_hardware_adapter_t>> records;
    int8_t selected = -1;
    // The host named the adapter (by index or by its device): the trust rule is not applied.
    uint8_t selected_explicitly = 0;
};

// The failure of a subscript that names no element, in the words the host's runtime uses for it.
[[noreturn]] void throwVectorSubscriptError();

// The answers of listAdapters: the list after a new enumeration (nothing for a null record), or no adapters at
// all for a backend on the host's device.
bool list_enumerated(IAdapters& adapters, AdapterList* out);
bool list_none(AdapterList* out);

// Picks the most trusted adapter, the first among equals; with none trusted, the most capable one. Returns the
// index (also stored as the selection) or 255 for an empty list.
uint8_t selectBestAdapter(IAdapters& adapters);
// Selects the adapter at `index` explicitly; 255 and no selection when the index names no record.
uint8_t selectAdapterByIndex(IAdapters& adapters, int8_t index);

// Largest texture dimension of a Direct3D feature level (D3D_FEATURE_LEVEL values); 0 for an unknown level.
uint32_t max_dimension_for_feature_level(uint32_t feature_level);

// The decoder profile and surface format a stream needs.
enum class decoder_profile : uint8_t { main, main10 };

struct DecoderFormat {
    decoder_profile profile = decoder_profile::main;
    uint32_t sample_width = 0;
    uint32_t sample_height = 0;
    uint32_t dxgi_format = 0;  // DXGI_FORMAT_NV12 or DXGI_FORMAT_P010
    uint32_t fourcc = 0;       // "NV12" or "P010"
};

inline constexpr uint32_t dxgi_format_nv12 = 103;
inline constexpr uint32_t dxgi_format_p010 = 104;

// True when the SPS or PPS switches on a range-extension tool, which the DXVA HEVC buffers cannot carry.
bool uses_range_extension_tools(const hevc_sps_s& sps, const hevc_pps_s& pps);

// Checks a stream's bit depths, trust and chroma format against an adapter record, in that order, and the
// range-extension tools last; fills the profile and formats. Throws HardwareAccelerationException.
void check_stream_profile(DecoderFormat& format, const hevc_sps_s& sps, const hevc_pps_s& pps,
                          const hevc_hardware_adapter_t& adapter, bool selected_explicitly);

// The Direct3D 11 stream check: a selected adapter, surface sizes aligned to 64 within the limit of the feature
// level of the selected record's device (asked only once the selection names a record), then
// check_stream_profile. Throws HardwareAccelerationException with the failing step's text.
DecoderFormat check_stream_d3d11(const IAdapters& adapters, const hevc_sps_s& sps, const hevc_pps_s& pps,
                                 const std::function<uint32_t(const hevc_hardware_adapter_t&)>& feature_level);

}  // namespace hevc::decoder::hardware
