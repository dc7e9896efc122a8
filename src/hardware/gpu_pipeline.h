// The base of the graphics-adapter pipelines: a pipeline made for a number of decoder surfaces, which must be
// rebuilt when the decoded picture buffer needs more pictures than it has surfaces, or when a stream starts or
// stops reordering.
#pragma once

#include "core/backend.h"
#include "hardware/dxva_hevc_buffers.h"

namespace hevc::decoder::hardware {

class IGPUPipeline : public IPipeline {
  public:
    using IPipeline::IPipeline;

    bool needsRebuild(const dec_hevc_core::picture_c& picture) const override;
    virtual uint8_t surfaceCount() const = 0;
};

// The start of a picture's decoding on an adapter with `surfaces` decoder surfaces: a picture whose surface does
// not exist fails ("Surface index out of range"); then the picture is prepared, and one whose slice headers failed
// is marked to be passed on without decoding. Throws HardwareAccelerationException.
void begin_gpu_picture(dec_hevc_core::picture_c& picture, uint32_t surfaces);
// Whether the picture can go to the accelerator; throws HardwareAccelerationException when its buffers cannot
// describe it (surface index, reference tables, range-extension tools).
void check_gpu_picture(const dxva::PictureView& view);

// Keeps the pipeline when the picture does not need another one (false); otherwise deletes it and gives the next
// pipeline's generation.
bool retire_pipeline(quorvane::memory::Owned<IPipeline>& pipeline, const dec_hevc_core::picture_c& picture,
                     uint32_t& generation);

// The surfaces a pipeline needs for the decoded picture buffer as it stands: the larger of the pool size it is
// set to and the pictures it has made, at most surface_index_limit.
uint32_t surfaces_needed(const dec_hevc_core::picture_c& picture);
// surfaces_needed for a pipeline being built, which warns the host when the pool keeps fewer pictures than the
// settings ask for, so that every picture it decodes has a surface that the picture entries can name.
uint32_t surfaces_for_new_pipeline(const dec_hevc_core::picture_c& picture);

// The conformance window's size and origin in luma samples, from the SPS (H.265 7.4.3.2.1).
struct CroppedSize {
    uint32_t width = 0;
    uint32_t height = 0;
    // Where the window starts in the decoded picture, in luma samples.
    uint32_t left = 0;
    uint32_t top = 0;
};
CroppedSize cropped_size(const hevc_sps_s& sps);

// Describes a whole mapped surface of `width` × `height` samples in the FourCC's layout, with the surface's byte
// pitch; false when the layout refuses the FourCC or the size.
bool whole_surface_planes(uint32_t fourcc, uint32_t width, uint32_t height, uint8_t* data, uint32_t pitch,
                          hevc_plane_desc_s& planes);

// The frame descriptor of every adapter buffer: the picture's own record, whose surface field names the decoder
// surface, goes to *surface; the frame record is not used. True.
bool describe_gpu_picture(const IBuffer& buffer, uint64_t* surface);

// The range mode of a frame record that takes the samples as they are: full range on both sides.
inline constexpr uint32_t range_mode_full_to_full = 3;

// Writes the buffer's field pair through the default output path (both fields woven, or the one field the
// field-combine mode names, scaled) into a surface mapped for writing, of `width` × `height` samples in the
// FourCC's layout with the surface's byte pitch. False when the layout refuses the surface or a field fails.
bool combine_fields_into_surface(IBuffer& buffer, dec_hevc_core::hevc_output_settings_s& settings, uint32_t fourcc,
                                 uint32_t width, uint32_t height, uint8_t* data, uint32_t pitch);

}  // namespace hevc::decoder::hardware
