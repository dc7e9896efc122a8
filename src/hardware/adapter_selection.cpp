/*
 * Turns a list of enumerated adapters into one selected record and decides whether a stream can be
 * decoded on it. A selection, automatic or by index, is stored in the list itself, and the stream
 * check later starts from that stored index, so selecting has to come first. The check works from
 * cheap facts to detailed ones: a valid selection, the aligned surface size against the device's
 * limit, then bit depth, trust, chroma format and coding tools. Its first failing step throws, so
 * a returned format has passed them all. The vendor and processor rules are pure functions of
 * their arguments, apart from the two that query the running processor.
 */
#include "hardware/adapter_selection.h"

#include <algorithm>
#include <stdexcept>

#include "colour/plan/fourcc.h"
#include "core/backend.h"
#include "runtime/cpu_features.h"

namespace hevc::decoder::hardware {
namespace {

// Both Intel identifiers have to count as one maker, since the signature tables and the output
// rule apply to either.
bool is_intel(uint32_t vendor) {
    return vendor == VENDOR_INTEL || vendor == VENDOR_INTEL_OTHER;
}

// Intel graphics generations (by processor signature) whose HEVC decoder is trusted with Main only, or not at all.
constexpr uint32_t intel_main_only[] = {0x406e0, 0x506e0, 0x406c0, 0x506d0};
constexpr uint32_t intel_untrusted[] = {0x40650, 0x40660, 0x40670, 0x306d0, 0x306c0};
// Compared with a strict less-than, so a pool of 253 still passes and one of 254 does not.
constexpr uint32_t largest_picture_pool = 254;
constexpr uint32_t intel_rank = 1;

// The match is exact, so the signature must already have its stepping cleared: 0x406e3 would miss
// the entry 0x406e0.
template <size_t N>
bool listed(const uint32_t (&signatures)[N], uint32_t signature) {
    return std::find(std::begin(signatures), std::end(signatures), signature) != std::end(signatures);
}

// The index of the first record whose `key` is largest and above 0, or 255.
template <class Key>
uint8_t first_largest(const IAdapters& adapters, Key key) {
    // Starting from a best of 0 with a strict comparison means keys of 0 or below are never chosen
    // and the earliest of equal keys wins: keys 0, 2, 2 give index 1. The loop stops before index
    // 255, because that value is the answer for "none".
    uint8_t chosen = no_adapter;
    int32_t best = 0;
    for (size_t i = 0; i < adapters.records.size() && i < no_adapter; ++i) {
        if (key(adapters.records[i]) > best) {
            best = key(adapters.records[i]);
            chosen = static_cast<uint8_t>(i);
        }
    }
    return chosen;
}

}  // namespace

uint32_t processor_signature() {
    return quorvane::cpuSignature(quorvane::hardwareProbe().cpuid(1, 0).eax);
}

uint32_t gpuVendorRank(uint32_t vendor) {
    constexpr uint32_t amd_rank = 3;
    constexpr uint32_t nvidia_rank = 2;
    constexpr uint32_t other_rank = 0;
    if (vendor == VENDOR_AMD || vendor == VENDOR_AMD_OTHER) {
        return amd_rank;
    }
    if (vendor == VENDOR_NVIDIA) {
        return nvidia_rank;
    }
    return is_intel(vendor) ? intel_rank : other_rank;
}

// AMD and NVIDIA keep the level passed in, whatever the processor. The signature matters for Intel
// alone, where the Main-only table is consulted before the untrusted one; an Intel processor in
// neither table keeps its level too.
int32_t hardwareDecodingAllowed(uint32_t vendor, int32_t level, uint32_t cpu_signature) {
    if (vendor == VENDOR_AMD || vendor == VENDOR_AMD_OTHER || vendor == VENDOR_NVIDIA) {
        return level;
    }
    if (!is_intel(vendor)) {
        return HEVC_HARDWARE_LEVEL_NONE;
    }
    if (listed(intel_main_only, cpu_signature)) {
        return HEVC_HARDWARE_LEVEL_MAIN;
    }
    return listed(intel_untrusted, cpu_signature) ? HEVC_HARDWARE_LEVEL_NONE : level;
}

bool careful_output_processor() {
    // The first two of the Main-only generations, whose output reads back reliably only while the stream reorders
    // and the picture pool stays below its largest size.
    return !quorvane::cpuCheckDisabled() && quorvane::cpuIs406e0Or506e0();
}

bool keeps_asynchronous_output(uint32_t vendor, bool careful_processor, uint32_t reorder, uint32_t pool_size) {
    // Other makers and other processors leave here, so the stream's figures count only for the
    // careful Intel case. There, a reorder of 2 with a pool of 20 stays asynchronous, while a
    // reorder of 0, or a pool of 254, does not.
    if (gpuVendorRank(vendor) != intel_rank || !careful_processor) {
        return true;
    }
    return reorder > 0 && pool_size < largest_picture_pool;
}

bool list_enumerated(IAdapters& adapters, AdapterList* out) {
    if (out == nullptr) {
        return true;
    }
    // The record receives a pointer into the list's own vector, not a copy, so it is valid only
    // until the records are next changed. Enumerating has to come before the size and pointer are
    // read, as it may reallocate the storage.
    adapters.enumerate();
    out->count = adapters.records.size();
    out->adapters = adapters.records.data();
    return true;
}

bool list_none(AdapterList* out) {
    if (out != nullptr) {
        out->count = 0;
        out->adapters = nullptr;
    }
    return true;
}

void throwVectorSubscriptError() {
    throw std::out_of_range("invalid vector<T> subscript");
}

const hevc_hardware_adapter_t& IAdapters::selected_record() const {
    if (selected < 0 || static_cast<size_t>(selected) >= records.size()) {
        throwVectorSubscriptError();
    }
    return records[static_cast<size_t>(selected)];
}

uint8_t selectBestAdapter(IAdapters& adapters) {
    // Trust is tried first, and raw capability counts only if no record has a trusted level above
    // 0. For trusted levels 0, 0 and levels 1, 2 the second pass picks index 1.
    uint8_t chosen = first_largest(adapters, [](const hevc_hardware_adapter_t& a) { return a.trusted_level; });
    if (chosen == no_adapter) {
        chosen = first_largest(adapters, [](const hevc_hardware_adapter_t& a) { return a.level; });
    }
    // With nothing found, 255 becomes -1 in the signed field, which the checks on the selection
    // read as no selection.
    adapters.selected = static_cast<int8_t>(chosen);
    return chosen;
}

uint8_t selectAdapterByIndex(IAdapters& adapters, int8_t index) {
    if (index >= 0 && static_cast<size_t>(index) < adapters.records.size()) {
        adapters.selected = index;
        adapters.selected_explicitly = 1;
        return static_cast<uint8_t>(index);
    }
    // A bad index also drops the explicit flag, so an earlier explicit choice no longer exempts
    // the stream check from the trust rule.
    adapters.selected = -1;
    adapters.selected_explicitly = 0;
    return no_adapter;
}

uint32_t max_dimension_for_feature_level(uint32_t feature_level) {
    switch (feature_level) {
        case 0x9100:  // 9_1
            return 2048;
        case 0x9200:  // 9_2
        case 0x9300:  // 9_3
            return 4096;
        case 0xa000:  // 10_0
        case 0xa100:  // 10_1
            return 8192;
        case 0xb000:  // 11_0
        case 0xb100:  // 11_1
        case 0xc000:  // 12_0
        case 0xc100:  // 12_1
            return 16384;
        default:
            return 0;
    }
}

bool uses_range_extension_tools(const hevc_sps_s& sps, const hevc_pps_s& pps) {
    const bool sps_tools = sps.transform_skip_rotation_enabled_flag != 0 ||
                           sps.transform_skip_context_enabled_flag != 0 || sps.implicit_rdpcm_enabled_flag != 0 ||
                           sps.explicit_rdpcm_enabled_flag != 0 || sps.extended_precision_processing_flag != 0 ||
                           sps.intra_smoothing_disabled_flag != 0 || sps.high_precision_offsets_enabled_flag != 0 ||
                           sps.persistent_rice_adaptation_enabled_flag != 0 ||
                           sps.cabac_bypass_alignment_enabled_flag != 0;
    // Transform skip on 4x4 blocks (log2 size 2) belongs to the base standard, so only a larger
    // maximum counts as an extension.
    const bool pps_tools = pps.log2_max_transform_skip_block_size > 2 ||
                           pps.cross_component_prediction_enabled_flag != 0 ||
                           pps.chroma_qp_offset_list_enabled_flag != 0 || pps.log2_sao_offset_scale_luma != 0 ||
                           pps.log2_sao_offset_scale_chroma != 0;
    return sps_tools || pps_tools;
}

// The bit depths come first because they set the level that the trust test compares with. Luma and
// chroma must have the same depth, 8 or 10; a mix such as 8 and 10 is refused. The format is
// filled in before the later tests, so after a throw it may hold values for a stream that was
// rejected.
void check_stream_profile(DecoderFormat& format, const hevc_sps_s& sps, const hevc_pps_s& pps,
                          const hevc_hardware_adapter_t& adapter, bool selected_explicitly) {
    int32_t needed = HEVC_HARDWARE_LEVEL_NONE;
    if (sps.bit_depth_luma == 8 && sps.bit_depth_chroma == 8) {
        format.profile = decoder_profile::main;
        format.dxgi_format = dxgi_format_nv12;
        format.fourcc = quorvane::colour::fourcc("NV12");
        needed = HEVC_HARDWARE_LEVEL_MAIN;
    } else if (sps.bit_depth_luma == 10 && sps.bit_depth_chroma == 10) {
        format.profile = decoder_profile::main10;
        format.dxgi_format = dxgi_format_p010;
        format.fourcc = quorvane::colour::fourcc("P010");
        needed = HEVC_HARDWARE_LEVEL_MAIN10;
    } else {
        throw HardwareAccelerationException("Video color bit depth is not supported by hardware HEVC decoder profile");
    }
    if (!selected_explicitly && adapter.trusted_level < needed) {
        throw HardwareAccelerationException("No stable HEVC hardware acceleration adapter found");
    }
    // NV12 and P010 both store 4:2:0 chroma, which is chroma_format_idc 1, so no other layout,
    // monochrome included, fits either surface.
    if (sps.chroma_format_idc != 1) {
        throw HardwareAccelerationException(
            "Video chroma subsampling is not supported by hardware HEVC decoder profile");
    }
    if (uses_range_extension_tools(sps, pps)) {
        throw HardwareAccelerationException("Video device doesn't support the target format");
    }
}

DecoderFormat check_stream_d3d11(const IAdapters& adapters, const hevc_sps_s& sps, const hevc_pps_s& pps,
                                 const std::function<uint32_t(const hevc_hardware_adapter_t&)>& feature_level) {
    // The sign is tested before the cast to size_t, which keeps "nothing selected" apart from
    // "index out of range" and gives each its own message.
    if (adapters.selected < 0) {
        throw HardwareAccelerationException("No adapter with stable HEVC hardware acceleration found");
    }
    if (static_cast<size_t>(adapters.selected) >= adapters.records.size()) {
        throw HardwareAccelerationException("An adapter with requested serial number doesn't exist");
    }
    const hevc_hardware_adapter_t& adapter = adapters.records[static_cast<size_t>(adapters.selected)];
    DecoderFormat format;
    // Decoder surfaces are made in whole blocks of 64 × 64 samples.
    constexpr uint32_t surface_alignment = 64;
    // Adding 63 and clearing the low six bits rounds up to a multiple of 64: 1920 x 1080 becomes
    // 1920 x 1088. The limit below is compared with these rounded sizes, so a width of 4100 counts
    // as 4160.
    format.sample_width = (uint32_t{sps.pic_width_in_luma_samples} + surface_alignment - 1) & ~(surface_alignment - 1);
    format.sample_height =
        (uint32_t{sps.pic_height_in_luma_samples} + surface_alignment - 1) & ~(surface_alignment - 1);
    const uint32_t limit = max_dimension_for_feature_level(feature_level(adapter));
    // An unknown feature level yields 0 and is caught here; otherwise it would be reported as a
    // picture that is too large.
    if (limit == 0) {
        throw HardwareAccelerationException("Unsupported D3D11 feature level requested");
    }
    if (format.sample_width > limit || format.sample_height > limit) {
        throw HardwareAccelerationException("Video dimensions are not supported by current DirectX feature level");
    }
    check_stream_profile(format, sps, pps, adapter, adapters.selected_explicitly != 0);
    return format;
}

}  // namespace hevc::decoder::hardware
