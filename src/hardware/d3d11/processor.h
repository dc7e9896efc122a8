// The Direct3D 11 video processor that turns one field of a pair into a frame of twice its height. It exists
// only while a field-pair mode is set; without video processors (no such mode, or an adapter that cannot) field
// pairs are woven on the CPU. When the processor cannot render the decoder's format, a field goes through a YUY2
// render target first and is then copied into the pair surface.
//
// Made with the pipeline on the thread that feeds data; its blits run on the host's get-frame thread under the
// output buffer's locks.
#pragma once

#include <d3d11.h>

#include "hardware/d3d11/device.h"

namespace hevc::decoder::hardware::d3d11 {

class Buffer;

class Processor final : public Device {
  public:
    Processor() : Device(Role::processor) {}
    Processor(const Processor&) = default;
    Processor& operator=(const Processor&) = default;

    // Nothing without a field-pair mode. Otherwise the device, its render targets and whatever video
    // processors the adapter offers; a step the adapter cannot do leaves the processor without them. Throws
    // HardwareAccelerationException.
    void prepare(Backend& backend) override;
    void attachTexture(Backend& backend, uint32_t j, uint32_t k) override;
    // Makes render target j of every surface; false when the device cannot render into its format (the targets
    // are then made without binding).
    bool createTextures(Backend& backend, uint32_t j);
    void releaseInterfaces();

    bool has_video_processors() const { return blend || bob; }

    // Scales the field the field-pair mode names (2 top, 3 bottom) into the buffer's render target `surface`.
    bool processSurface(Buffer& buffer, uint32_t surface) const;
    // One bob blit of the source's picture into the target's render target `surface`.
    bool blit(Buffer& source, Buffer& target, uint32_t surface) const;
    bool createInputView(Buffer& buffer, uint32_t surface) const;
    bool createOutputView(Buffer& buffer, uint32_t surface) const;
    // The bob blit of the intermediate YUY2 target (surface 1) into the pair surface (surface 0).
    bool copy_intermediate(Buffer& buffer) const;

    ComPtr<ID3D11VideoProcessorEnumerator> enumerator;
    ComPtr<ID3D11VideoContext> video_context;
    ComPtr<ID3D11VideoDevice> video_device;
    ComPtr<ID3D11VideoProcessor> blend;  // made for a rate conversion that deinterlaces by blending
    ComPtr<ID3D11VideoProcessor> bob;    // and for one that deinterlaces by bob, which the blits use
    D3D11_VIDEO_PROCESSOR_CONTENT_DESC content{};
    D3D11_VIDEO_PROCESSOR_CAPS caps{};
    uint32_t output_format = 0;
    // Brightness, saturation, contrast, noise reduction, edge enhancement, hue.
    D3D11_VIDEO_PROCESSOR_FILTER_RANGE filters[6]{};
    bool decoder_format_output = false;  // the decoder's format can be a processor output
    bool yuy2_intermediate = false;

  private:
    void setStreamFilter(UINT capability, D3D11_VIDEO_PROCESSOR_FILTER filter,
                         D3D11_VIDEO_PROCESSOR_FILTER_RANGE& range);
    void make_video_processors();
    bool run_blit(ID3D11VideoProcessorInputView* input, ID3D11VideoProcessorOutputView* output) const;
};

}  // namespace hevc::decoder::hardware::d3d11
