// The Direct3D 9Ex pipeline: the decoder surfaces and the DXVA2 video decoder made for one stream, which decodes
// each picture in the thread that feeds data by handing the accelerator the DXVA HEVC buffers under the pipeline's
// mutex, which the output buffers also hold while they read a surface.
#pragma once

#include <vector>

#include "hardware/com_ptr.h"
#include "hardware/d3d9ex/buffer.h"
#include "hardware/d3d9ex/entry_points.h"
#include "hardware/d3d9ex/textures.h"
#include "hardware/dxva_hevc_buffers.h"
#include "hardware/gpu_pipeline.h"

namespace hevc::decoder::hardware::d3d9ex {

class Backend;

// The DXVA2 sample format of a progressive frame with the colour description's code points.
DXVA2_ExtendedFormat progressive_sample_format(const hevc_colour_desc_s& colour);

class Pipeline final : public IGPUPipeline {
  public:
    // Throws HardwareAccelerationException.
    Pipeline(Backend& backend, dec_hevc_core::picture_c& picture, uint32_t generation);
    ~Pipeline() override;

    IBuffer* createBuffer(dec_hevc_core::picture_c& picture) override;
    void decodePicture(dec_hevc_core::picture_c& picture, dec_hevc_core::picture_c* previous) override;
    void waitAll() override {}
    uint8_t surfaceCount() const override { return static_cast<uint8_t>(surfaces_.count()); }

    const DXVA2_VideoDesc& description() const { return description_; }
    const Textures& surfaces() const { return surfaces_; }
    const ProcessorRecord& processor() const { return processor_; }

    // The decoder description and profile of the picture's stream on the backend's adapter: its size, sample
    // format and rate, and the profile and surface format of its bit depths. Throws
    // HardwareAccelerationException when the adapter cannot take the stream.
    static DXVA2_VideoDesc selectDecoderFormat(const Backend& backend, const dec_hevc_core::picture_c& picture,
                                               GUID& profile);

  private:
    // Makes the record's video processor for the device GUID; false (and no processor) when the device is
    // refused or a call fails. The record keeps the service and the output size in any case.
    bool chooseVideoProcessor(ProcessorRecord& record, Backend& backend, const GUID& device,
                              const dec_hevc_core::picture_c& picture);
    void submit(const dxva::PictureView& view, IDirect3DSurface9* target);

    Backend& backend_;
    // Filled with the description.
    GUID profile_{};
    DXVA2_VideoDesc description_;
    Textures surfaces_;
    ProcessorRecord processor_;
    ComPtr<IDirectXVideoDecoder> decoder_;
    std::vector<dxva::SlicePiece, quorvane::memory::Allocator<dxva::SlicePiece>> slices_;
    std::vector<dxva::SliceShort, quorvane::memory::Allocator<dxva::SliceShort>> slice_control_;
};

}  // namespace hevc::decoder::hardware::d3d9ex
