#include "hardware/gpu_pipeline.h"

#include <algorithm>
#include <cstdint>

#include "core/decoder.h"
#include "core/dpb.h"
#include "core/frame_layout.h"
#include "core/parameter_sets.h"
#include "core/picture.h"
#include "hardware/adapter_selection.h"

namespace hevc::decoder::hardware {

void begin_gpu_picture(dec_hevc_core::picture_c& picture, uint32_t surfaces) {
    if (picture.id() >= surfaces) {
        throw HardwareAccelerationException("Surface index out of range");
    }
    picture.prepare_planes();
    if (picture.has(dec_hevc_core::PICTURE_DAMAGED)) {
        // A picture whose slice headers failed is not handed to the accelerator.
        picture.set_flags(dec_hevc_core::PICTURE_NOT_DECODED);
        picture.mark_not_output();
    }
}

void check_gpu_picture(const dxva::PictureView& view) {
    dxva::check_describable(view);
    if (uses_range_extension_tools(*view.sps, *view.pps)) {
        throw HardwareAccelerationException("Video device doesn't support the target format");
    }
}

bool retire_pipeline(quorvane::memory::Owned<IPipeline>& pipeline, const dec_hevc_core::picture_c& picture,
                     uint32_t& generation) {
    generation = 0;
    if (pipeline) {
        if (!pipeline->needsRebuild(picture)) {
            return false;
        }
        generation = pipeline->generation() + 1;
        pipeline.reset();
    }
    return true;
}

uint32_t surfaces_needed(const dec_hevc_core::picture_c& picture) {
    const dec_hevc_core::dpb_c& dpb = picture.dpb();
    // Pool pictures past the limit were made by software decoding before; the adapter never decodes into them.
    return std::min(std::max(dpb.capacity(), dpb.pool_count()), surface_index_limit);
}

uint32_t surfaces_for_new_pipeline(const dec_hevc_core::picture_c& picture) {
    const dec_hevc_core::dpb_c& dpb = picture.dpb();
    if (dpb.wanted_capacity() > dpb.capacity()) {
        picture.decoder().message(
            "Warning: decoder surfaces limited to %u of the %u pictures asked for (7-bit surface index)",
            dpb.capacity(), dpb.wanted_capacity());
    }
    return surfaces_needed(picture);
}

bool IGPUPipeline::needsRebuild(const dec_hevc_core::picture_c& picture) const {
    if (IPipeline::needsRebuild(picture)) {
        return true;
    }
    if (static_cast<uint8_t>(surfaces_needed(picture)) > surfaceCount()) {
        return true;
    }
    // Each side reads the reorder count of its own highest sub-layer.
    const hevc_sps_s& sps = picture.sps()->record;
    const StreamProperties& built = properties();
    const uint32_t built_layer = dec_hevc_core::highest_sub_layer(built.max_sub_layers);
    const uint32_t layer = dec_hevc_core::highest_sub_layer(sps.sps_max_sub_layers);
    return (built.reorder[built_layer] > 0) != (sps.sps_max_num_reorder_pics[layer] > 0);
}

CroppedSize cropped_size(const hevc_sps_s& sps) {
    CroppedSize size{sps.pic_width_in_luma_samples, sps.pic_height_in_luma_samples};
    if (sps.conformance_window_flag == 0) {
        return size;
    }
    const uint32_t sub_width = sps.chroma_format_idc == 1 || sps.chroma_format_idc == 2 ? 2 : 1;
    const uint32_t sub_height = sps.chroma_format_idc == 1 ? 2 : 1;
    const uint32_t across = sub_width * (uint32_t{sps.conf_win_left_offset} + sps.conf_win_right_offset);
    const uint32_t down = sub_height * (uint32_t{sps.conf_win_top_offset} + sps.conf_win_bottom_offset);
    size.width = across < size.width ? size.width - across : 0;
    size.height = down < size.height ? size.height - down : 0;
    size.left = sub_width * sps.conf_win_left_offset;
    size.top = sub_height * sps.conf_win_top_offset;
    return size;
}

bool whole_surface_planes(uint32_t fourcc, uint32_t width, uint32_t height, uint8_t* data, uint32_t pitch,
                          hevc_plane_desc_s& planes) {
    dec_hevc_core::hevc_frame_layout_s layout{};
    if (pitch > INT32_MAX ||
        dec_hevc_core::fourccFrameLayout(&layout, width, height, fourcc, static_cast<int32_t>(pitch)) != 0) {
        return false;
    }
    planes = {};
    planes.width = layout.width;
    planes.height = layout.height;
    planes.fourcc = layout.fourcc;
    for (uint32_t k = 0; k < layout.plane_count && k < 3; ++k) {
        planes.plane[k] = data + layout.offset[k];
        planes.stride[k] = layout.pitch[k];
    }
    return true;
}

bool describe_gpu_picture(const IBuffer& buffer, uint64_t* surface) {
    *surface = reinterpret_cast<uint64_t>(buffer.picture().get_output_record());
    return true;
}

bool combine_fields_into_surface(IBuffer& buffer, dec_hevc_core::hevc_output_settings_s& settings, uint32_t fourcc,
                                 uint32_t width, uint32_t height, uint8_t* data, uint32_t pitch) {
    hevc_plane_desc_s target{};
    if (!whole_surface_planes(fourcc, width, height, data, pitch, target)) {
        return false;
    }
    target.range_mode = range_mode_full_to_full;
    // The default output path, whatever the buffer's own getFrame does with a frame record.
    uint64_t unused = 0;
    return buffer.IBuffer::getFrame(settings, &target, &unused);
}

}  // namespace hevc::decoder::hardware
