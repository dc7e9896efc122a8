// The output buffer of a picture decoded by the Direct3D 9Ex pipeline: it locks the picture's decoder surface and
// converts it into the host's frame, or describes the surface to the host. Surface reads hold the pipeline's
// mutex, so no surface is read while the accelerator is being fed. A field pair is combined into a render target
// of its own, of the cropped width and twice the cropped height: one field scaled by the pipeline's video
// processor where there is one (through a render target in the processor's format when it cannot render ours),
// else the fields written on the CPU. That target is then described to the host or converted into its frame.
#pragma once

#include "core/backend.h"
#include "hardware/com_ptr.h"
#include "hardware/d3d9ex/entry_points.h"

namespace hevc::decoder::hardware::d3d9ex {

// How a pipeline's buffers turn field pairs into frames: render targets of the cropped width and twice the cropped
// height made on the processor service, and the DXVA2 video processor that scales one field into them, when one
// was found. Without a field-pair mode when the pipeline was made, the record is empty.
struct ProcessorRecord {
    ComPtr<IDirectXVideoProcessorService> service;
    ComPtr<IDirectXVideoProcessor> processor;  // null when none was chosen
    GUID device{};
    DXVA2_VideoProcessBltParams blit{};
    DXVA2_VideoProcessorCaps caps{};
    D3DFORMAT render_target_format = D3DFMT_UNKNOWN;
    // Filter settings 1 to 12, then brightness, contrast, hue and saturation.
    DXVA2_ValueRange ranges[16]{};
    uint16_t output_width = 0;
    uint16_t output_height = 0;
    bool decoder_format_accepted = false;  // the processor renders into the decoder's surface format
    bool render_target_found = false;
};

class Pipeline;

class Buffer final : public IBuffer {
  public:
    static constexpr uint32_t kind_d3d9ex = 1;

    // Takes the pipeline's mutex, its surface for the picture's identifier, its surface size and format, and a
    // copy of its processor record. Throws std::bad_weak_ptr when the backend is being destroyed.
    Buffer(IBackend& backend, const Pipeline& pipeline, dec_hevc_core::picture_c& picture);
    ~Buffer() override;

    // A new decode into the picture: the field pair has to be combined again.
    void reset() override;
    bool frameDescriptor(hevc_plane_desc_s* frame, uint64_t* surface) override;
    // Reads the decoder surface under the pipeline's mutex.
    bool renderFrame(dec_hevc_core::hevc_output_settings_s& settings, hevc_plane_desc_s* frame, bool plain) override;
    // With a FourCC: the combined pair, when it is in that FourCC, converted directly; else the fields through the
    // default weave. Without: combines the pair in the buffer's render target once per decode (a second request
    // answers false) and stores in *extra (a uint64_t) the address of a picture record describing it.
    bool getFrame(dec_hevc_core::hevc_output_settings_s& settings, hevc_plane_desc_s* frame, void* extra) override;

    IDirect3DSurface9* surface() const { return surface_.get(); }
    // The record that describes the combined field pair to the host.
    const hevc_picture_record_s& pair_record() const { return pair_; }

  private:
    // Locks `surface` (`width` × `height` samples) for reading and converts it into the frame; the decoder surface
    // is moved to the picture's conformance window, the pair target is the picture as it is. Throws
    // HardwareAccelerationException ("Failed to lock GPU memory for reading").
    bool renderSurface(dec_hevc_core::hevc_output_settings_s& settings, IDirect3DSurface9* surface, uint32_t width,
                       uint32_t height, hevc_plane_desc_s& frame, bool plain);
    // The CPU route: the fields written into the locked output target. Throws HardwareAccelerationException.
    bool combine_on_cpu(dec_hevc_core::hevc_output_settings_s& settings);
    // The field the mode names (2 top, 3 bottom) scaled by the processor into `target`; false for other modes,
    // without a processor or when the field's buffer is not one of this pipeline's.
    bool processSurface(const dec_hevc_core::hevc_output_settings_s& settings, IDirect3DSurface9* target);
    // One VideoProcessBlt of the rectangle `from` of `source` onto the whole of `target`: a field's conformance
    // window scaled to the pair, or a whole pair surface copied.
    bool blit(uint32_t sample_format, IDirect3DSurface9* source, IDirect3DSurface9* target, const RECT& from);
    // A render target of the pair's size. Throws HardwareAccelerationException.
    void createRenderTarget(D3DFORMAT format, ComPtr<IDirect3DSurface9>& out);

    ComPtr<IDirect3DSurface9> surface_;
    uint32_t sample_width_;
    uint32_t sample_height_;
    uint32_t fourcc_;  // of the decoder surfaces: "NV12" or "P010"
    ProcessorRecord processor_;
    ComPtr<IDirect3DSurface9> intermediate_target_;  // in the processor's format, when it cannot render ours
    ComPtr<IDirect3DSurface9> output_target_;
    bool pair_combined_ = false;  // the last combination since reset() succeeded
    // Its `complete` byte says that the pair was combined since the last reset.
    hevc_picture_record_s pair_{};
};

}  // namespace hevc::decoder::hardware::d3d9ex
