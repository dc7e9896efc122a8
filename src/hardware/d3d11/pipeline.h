// The Direct3D 11 pipeline: the video decoder made for one stream configuration on the selected adapter, which
// decodes each picture by handing the accelerator the DXVA HEVC buffers for the picture's surface. Decoding runs
// in the thread that feeds data, under the core's lock.
#pragma once

#include <d3d11.h>

#include <vector>

#include "hardware/adapter_selection.h"
#include "hardware/com_ptr.h"
#include "hardware/dxva_hevc_buffers.h"
#include "hardware/gpu_pipeline.h"

namespace hevc::decoder::hardware::d3d11 {

class Backend;
class Buffer;

class Pipeline final : public IGPUPipeline {
  public:
    // Throws HardwareAccelerationException.
    Pipeline(Backend& backend, dec_hevc_core::picture_c& picture, uint32_t generation);
    ~Pipeline() override;

    // The stream check on the selected adapter: profile, surface size and output format. Throws
    // HardwareAccelerationException.
    static DecoderFormat selectDecoderFormat(const Backend& backend, const dec_hevc_core::picture_c& picture);

    IBuffer* createBuffer(dec_hevc_core::picture_c& picture) override;
    void decodePicture(dec_hevc_core::picture_c& picture, dec_hevc_core::picture_c* previous) override;
    // Decoding never runs asynchronously; the output tasks are waited for, since the worker pool may change.
    void waitAll() override;
    uint8_t surfaceCount() const override;

    const D3D11_VIDEO_DECODER_DESC& description() const { return description_; }
    const DecoderFormat& format() const { return format_; }
    // Whether the decoder configuration asks for decode targets shared with the renderer's device through keyed
    // mutexes, and the adapter is trusted with the stream's profile.
    bool shared_textures() const { return shared_textures_; }

  private:
    void decodeFrame(dec_hevc_core::picture_c& picture, Buffer& buffer);
    void submit(dec_hevc_core::picture_c& picture, const dxva::PictureView& view, ID3D11VideoDecoderOutputView* target);
    void check_status(const dec_hevc_core::picture_c& picture);

    Backend& backend_;
    DecoderFormat format_;
    D3D11_VIDEO_DECODER_DESC description_{};
    D3D11_VIDEO_DECODER_CONFIG config_{};
    bool shared_textures_ = false;
    ComPtr<ID3D11VideoDevice> video_device_;
    ComPtr<ID3D11VideoDecoder> decoder_;
    ComPtr<ID3D11VideoContext> video_context_;
    std::vector<dxva::SlicePiece, quorvane::memory::Allocator<dxva::SlicePiece>> slices_;
    std::vector<dxva::SliceShort, quorvane::memory::Allocator<dxva::SliceShort>> slice_control_;
};

}  // namespace hevc::decoder::hardware::d3d11
