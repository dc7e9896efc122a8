/*
 * Sets up a DXVA2 decoder for one stream and feeds it picture by picture. Construction settles the
 * description and profile, allocates surfaces from them, takes the first configuration that yields
 * a decoder and, when a field mode is set, looks for a video processor. Buffers copy that
 * processor record, so the choice is finished before createBuffer can run. decodePicture submits
 * each picture under the mutex shared with the buffers and then releases pictures for output. A
 * failed decoder call throws, while a failed processor call only costs the hardware scaling.
 */
#include "hardware/d3d9ex/pipeline.h"

#include <d3d11.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>

#include "core/decoder.h"
#include "core/dpb.h"
#include "core/picture.h"
#include "hardware/adapter_selection.h"
#include "hardware/d3d9ex/backend.h"
#include "hardware/d3d9ex/buffer.h"
#include "hardware/decoder_profiles.h"
#include "hardware/dxva2_extended_format.h"

namespace hevc::decoder::hardware::d3d9ex {
namespace {

constexpr uint32_t largest_dimension = 16384;
// Noise and detail filters have six settings each (level, threshold and radius for luma, then chroma), numbered
// from 1 on.
constexpr UINT filter_settings = 12;

// Windows hands out DXVA2_ConfigPictureDecode records of 100 bytes; the toolchain declares a larger one, so the
// array is walked by the size of the identical Direct3D 11 record.
constexpr size_t configuration_stride = sizeof(D3D11_VIDEO_DECODER_CONFIG);
// With another size, the records after the first would be read from wrong offsets, so the build
// stops instead.
static_assert(configuration_stride == 100);

// Frees a block the video services allocated.
struct TaskMemory {
    void* block = nullptr;
    // CoTaskMemFree ignores null, so the guard also suits calls that failed or returned nothing.
    ~TaskMemory() { CoTaskMemFree(block); }
};

}  // namespace

DXVA2_ExtendedFormat progressive_sample_format(const hevc_colour_desc_s& colour) {
    dxva::ExtendedFormat format;
    dxva::dxva2ExtendedFormat(format, {colour.colour_primaries, colour.transfer_characteristics,
                                       colour.matrix_coefficients, colour.signal_range});
    format.sample_format = dxva::sample_progressive_frame;
    DXVA2_ExtendedFormat packed{};
    // The DXVA2 structure is a union of bit fields and one 32-bit value, so the packed number sets
    // all the fields at once.
    packed.value = format.pack();
    return packed;
}

DXVA2_VideoDesc Pipeline::selectDecoderFormat(const Backend& backend, const dec_hevc_core::picture_c& picture,
                                              GUID& profile) {
    const hevc_sps_s& sps = picture.sps()->record;
    DXVA2_VideoDesc description{};
    // This is the coded size, before conformance cropping: a picture coded as 1920 × 1088 and
    // shown with 1080 lines gives 1088 here.
    description.SampleWidth = sps.pic_width_in_luma_samples;
    description.SampleHeight = sps.pic_height_in_luma_samples;
    description.SampleFormat = progressive_sample_format(picture.record().colour);
    if (sps.vui_parameters_present_flag != 0 && sps.vui.vui_timing_info_present_flag != 0) {
        // The rate is a fraction: a time scale of 60000 over 1001 units gives about 59.94. Without
        // timing information it stays 0/0.
        description.InputSampleFreq = {sps.vui.vui_time_scale, sps.vui.vui_num_units_in_tick};
    }
    // 16384 itself still passes. chooseVideoProcessor depends on this limit when it stores sizes
    // in 16 bits.
    if (description.SampleWidth > largest_dimension || description.SampleHeight > largest_dimension) {
        throw HardwareAccelerationException("Video dimensions are not supported by current DirectX feature level");
    }
    // On the host's device manager there is no record, and the host's choice is explicit.
    const hevc_hardware_adapter_t* adapter = backend.selectedAdapter();
    const hevc_hardware_adapter_t host_device{};
    DecoderFormat format;
    check_stream_profile(format, sps, picture.pps()->record, adapter != nullptr ? *adapter : host_device,
                         backend.adapterSelectedExplicitly());
    profile = format.profile == decoder_profile::main10 ? hevc_vld_main10 : hevc_vld_main;
    description.Format = static_cast<D3DFORMAT>(format.fourcc);
    return description;
}

// Members are initialised in the order the class declares them, whatever this list says. profile_
// has to come before description_, because selectDecoderFormat writes the GUID into it and a later
// default initialiser would wipe it; surfaces_ needs the finished description_.
Pipeline::Pipeline(Backend& backend, dec_hevc_core::picture_c& picture, uint32_t generation)
    : IGPUPipeline(picture, picture.stream_properties(), generation, PIPELINE_MODE_TOP | PIPELINE_MODE_HARDWARE),
      backend_(backend),
      description_(selectDecoderFormat(backend, picture, profile_)),
      surfaces_(picture, *backend.decoder_service(), description_, surfaces_for_new_pipeline(picture)),
      slices_(quorvane::memory::Allocator<dxva::SlicePiece>(picture)),
      slice_control_(quorvane::memory::Allocator<dxva::SliceShort>(picture)) {
    UINT configurations = 0;
    TaskMemory list;
    if (FAILED(backend.decoder_service()->GetDecoderConfigurations(
            profile_, &description_, nullptr, &configurations,
            reinterpret_cast<DXVA2_ConfigPictureDecode**>(&list.block)))) {
        throw HardwareAccelerationException("Failed to create Direct3D 9Ex video decoder");
    }
    // Configurations are tried in the order listed, and the first that creates a decoder wins. The
    // decoder is tied to the surface array passed here, so pictures can only be decoded into these
    // surfaces.
    for (UINT i = 0; i < configurations && !decoder_; ++i) {
        // Record 2 starts at byte 200; ordinary indexing would step by the larger declared size
        // and miss it.
        auto* configuration =
            reinterpret_cast<DXVA2_ConfigPictureDecode*>(static_cast<uint8_t*>(list.block) + i * configuration_stride);
        if (FAILED(backend.decoder_service()->CreateVideoDecoder(
                profile_, &description_, configuration, surfaces_.data(), surfaces_.count(), decoder_.put()))) {
            decoder_.reset();
        }
    }
    if (!decoder_) {
        throw HardwareAccelerationException("Failed to create Direct3D 9Ex video decoder");
    }

    // Field pairs go to render targets of the cropped width and twice its height, through a video processor when
    // the service offers a usable one; not finding one only leaves the weaving to the CPU.
    if (dec_hevc_core::read_shared(picture.decoder().settings().field_mode) != 0 &&
        !chooseVideoProcessor(processor_, backend, video_processor_bob, picture)) {
        UINT listed = 0;
        TaskMemory guids;
        if (SUCCEEDED(backend.processor_service()->GetVideoProcessorDeviceGuids(
                &description_, &listed, reinterpret_cast<GUID**>(&guids.block)))) {
            // `device` is written only once a processor was made, so it ends the search and the
            // return value can be ignored.
            for (UINT i = 0; i < listed && IsEqualGUID(processor_.device, GUID_NULL); ++i) {
                chooseVideoProcessor(processor_, backend, static_cast<const GUID*>(guids.block)[i], picture);
            }
        }
    }
}

bool Pipeline::chooseVideoProcessor(ProcessorRecord& record, Backend& backend, const GUID& device,
                                    const dec_hevc_core::picture_c& picture) {
    // Filled in before the first refusal, because Buffer::getFrame needs the service and the size
    // to make a target even when the CPU does the weaving.
    record.service = ComPtr<IDirectXVideoProcessorService>::share(backend.processor_service());
    // Set anew for each candidate, as a refused one may have left its packed format here.
    record.render_target_format = description_.Format;
    const CroppedSize cropped = cropped_size(picture.sps()->record);
    record.output_width = static_cast<uint16_t>(cropped.width);
    // Fields of 540 lines give a target of 1080. With coded heights capped at 16384, the product
    // is at most 32768 and fits.
    record.output_height = static_cast<uint16_t>(2 * cropped.height);
    if (IsEqualGUID(device, video_processor_software) || IsEqualGUID(device, video_processor_progressive)) {
        return false;
    }
    IDirectXVideoProcessorService& service = *record.service.get();
    if (FAILED(service.GetVideoProcessorCaps(device, &description_, record.render_target_format, &record.caps))) {
        return false;
    }
    {
        UINT count = 0;
        TaskMemory formats;
        if (FAILED(service.GetVideoProcessorRenderTargets(device, &description_, &count,
                                                          reinterpret_cast<D3DFORMAT**>(&formats.block)))) {
            return false;
        }
        const auto* listed = static_cast<const D3DFORMAT*>(formats.block);
        const D3DFORMAT* end = listed + count;
        record.decoder_format_accepted = std::find(listed, end, description_.Format) != end;
        record.render_target_found = record.decoder_format_accepted;
        if (!record.decoder_format_accepted) {
            // The first packed 4:2:2 format in the device's list is taken: YUY2 listed before UYVY
            // means YUY2. Buffer::getFrame then goes through an intermediate target.
            const D3DFORMAT* packed = std::find_if(listed, end, [](D3DFORMAT format) {
                return format == static_cast<D3DFORMAT>(MAKEFOURCC('U', 'Y', 'V', 'Y')) ||
                       format == static_cast<D3DFORMAT>(MAKEFOURCC('Y', 'U', 'Y', '2'));
            });
            if (packed == end) {
                return false;
            }
            record.render_target_format = *packed;
            record.render_target_found = true;
        }
    }
    // The capabilities are asked for again because the target format may have changed. A
    // technology of 0 means unknown, and DeviceCaps must be the hardware flag alone.
    if (FAILED(service.GetVideoProcessorCaps(device, &description_, record.render_target_format, &record.caps)) ||
        record.caps.DeinterlaceTechnology == 0 || record.caps.DeviceCaps != DXVA2_VPDev_HardwareDevice) {
        return false;
    }
    record.processor.reset();
    if (FAILED(service.CreateVideoProcessor(device, &description_, record.render_target_format, 0,
                                            record.processor.put()))) {
        return false;
    }
    record.device = device;

    // The processor's default settings: the ProcAmp controls, then the noise and detail filters it offers.
    struct ProcAmp {
        UINT bit;
        DXVA2_Fixed32 DXVA2_ProcAmpValues::*value;
    };
    // Range entries follow from the bits, so the table's order is free: hue is bit value 4, with
    // two trailing zeros, and goes to entry 12 + 2 = 14.
    const ProcAmp controls[] = {{DXVA2_ProcAmp_Brightness, &DXVA2_ProcAmpValues::Brightness},
                                {DXVA2_ProcAmp_Saturation, &DXVA2_ProcAmpValues::Saturation},
                                {DXVA2_ProcAmp_Contrast, &DXVA2_ProcAmpValues::Contrast},
                                {DXVA2_ProcAmp_Hue, &DXVA2_ProcAmpValues::Hue}};
    for (const ProcAmp& control : controls) {
        if ((record.caps.ProcAmpControlCaps & control.bit) == 0) {
            continue;
        }
        // After the twelve filter settings, one range per control in the order of their bits.
        DXVA2_ValueRange& range = record.ranges[filter_settings + std::countr_zero(control.bit)];
        if (SUCCEEDED(record.processor->GetProcAmpRange(control.bit, &range))) {
            record.blit.ProcAmpValues.*control.value = range.DefaultValue;
        }
    }
    struct Filter {
        UINT operation;
        UINT first;
        DXVA2_FilterValues DXVA2_VideoProcessBltParams::*luma;
        DXVA2_FilterValues DXVA2_VideoProcessBltParams::*chroma;
    };
    const Filter filters[] = {{DXVA2_VideoProcess_NoiseFilter, 1, &DXVA2_VideoProcessBltParams::NoiseFilterLuma,
                               &DXVA2_VideoProcessBltParams::NoiseFilterChroma},
                              {DXVA2_VideoProcess_DetailFilter, 7, &DXVA2_VideoProcessBltParams::DetailFilterLuma,
                               &DXVA2_VideoProcessBltParams::DetailFilterChroma}};
    for (const Filter& filter : filters) {
        if ((record.caps.VideoProcessorOperations & filter.operation) == 0) {
            continue;
        }
        for (UINT k = 0; k < filter_settings / 2; ++k) {
            // For the detail filter with k = 4 this is setting 7 + 4 = 11 in entry 10. It belongs
            // to chroma, as k is at least 3, and to part 4 % 3 = 1, the threshold. A setting that
            // cannot be read is skipped and the others are still filled.
            DXVA2_ValueRange& range = record.ranges[filter.first - 1 + k];
            if (FAILED(record.processor->GetFilterPropertyRange(filter.first + k, &range))) {
                continue;
            }
            DXVA2_FilterValues& values = record.blit.*(k < 3 ? filter.luma : filter.chroma);
            DXVA2_Fixed32 DXVA2_FilterValues::*const part[] = {
                &DXVA2_FilterValues::Level, &DXVA2_FilterValues::Threshold, &DXVA2_FilterValues::Radius};
            values.*part[k % 3] = range.DefaultValue;
        }
    }

    record.blit.DestFormat = progressive_sample_format(picture.record().colour);
    record.blit.TargetFrame = 0;
    // Buffer::blit uses this as the destination, and Buffer::getFrame as the source rectangle when
    // it copies the intermediate target.
    record.blit.TargetRect = {0, 0, record.output_width, record.output_height};
    record.blit.ConstrictionSize = {record.output_width, record.output_height};
    record.blit.BackgroundColor = {0, 0, 0, 0xffff};
    // A fixed-point 1.0, fully opaque; Buffer::blit passes it as the sample's planar alpha as
    // well.
    record.blit.Alpha.Value = 1;
    record.blit.Alpha.Fraction = 0;
    return true;
}

Pipeline::~Pipeline() = default;

IBuffer* Pipeline::createBuffer(dec_hevc_core::picture_c& picture) {
    return new (picture) Buffer(backend_, *this, picture);
}

void Pipeline::decodePicture(dec_hevc_core::picture_c& picture, dec_hevc_core::picture_c* previous) {
    begin_gpu_picture(picture, surfaces_.count());
    auto* buffer = static_cast<Buffer*>(picture.output_buffer());
    // A picture marked as not decoded skips the accelerator but still gets its record, output and
    // completion below.
    if (!picture.has(dec_hevc_core::PICTURE_NOT_DECODED)) {
        const dxva::PictureView view = dxva::view_of(picture, slices_);
        check_gpu_picture(view);
        // Held only for the submission. It is released before output starts, when a reader may
        // want the same mutex.
        const std::lock_guard hold(*lock());
        submit(view, buffer->surface());
    }
    picture.record().fourcc = static_cast<uint32_t>(description_.Format);
    picture.record().surface = buffer->surface();
    picture.dpb().output_ready_pictures(&picture, previous);
    picture.finish_decoding();
}

void Pipeline::submit(const dxva::PictureView& view, IDirect3DSurface9* target) {
    // A failure here throws before the guard exists, so no frame is ended that was not begun.
    check(decoder_->BeginFrame(target, nullptr), "Failed to start DXVA decoding operation");
    // Ends the frame on every way out; an end that fails after a successful submission is reported.
    struct FrameGuard {
        IDirectXVideoDecoder* decoder;
        ~FrameGuard() {
            if (decoder != nullptr) {
                decoder->EndFrame(nullptr);
            }
        }
    } frame{decoder_.get()};

    DXVA2_DecodeBufferDesc descriptors[4]{};
    UINT used = 0;
    dxva::commit_picture_buffers(view, slice_control_,
                                 [&](uint32_t type, uint64_t size, const char* failure, auto fill) {
                                     void* memory = nullptr;
                                     UINT capacity = 0;
                                     // The capacity is compared before fill() writes, so a short
                                     // buffer is an error and not an overrun. It also means the
                                     // later cast to UINT loses nothing, as the size is no larger
                                     // than a UINT capacity.
                                     if (FAILED(decoder_->GetBuffer(type, &memory, &capacity)) || capacity < size) {
                                         throw HardwareAccelerationException(failure);
                                     }
                                     fill(static_cast<uint8_t*>(memory));
                                     // The buffer has to be given back before Execute refers to
                                     // it.
                                     check(decoder_->ReleaseBuffer(type), failure);
                                     descriptors[used].CompressedBufferType = type;
                                     descriptors[used].DataSize = static_cast<UINT>(size);
                                     ++used;
                                 });

    const DXVA2_DecodeExecuteParams execute{used, descriptors, nullptr};
    check(decoder_->Execute(&execute), "Failed to submit DXVA buffers for decoding");
    // Disarms the guard first, so a failing EndFrame is reported by check() and not called a
    // second time.
    frame.decoder = nullptr;
    check(decoder_->EndFrame(nullptr), "Failed to end DXVA decoding operation");
}

}  // namespace hevc::decoder::hardware::d3d9ex
