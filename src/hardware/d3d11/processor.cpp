/*
 * Sets up a Direct3D 11 video processor with its render targets and uses its bob deinterlacer to
 * blit one field of a pair into a full frame. prepare runs first, in a fixed order: device,
 * targets, video interfaces, enumerator, format checks, capabilities, processors, filters. A step
 * the adapter refuses before the processors are made ends it early, with both of them null. Later
 * processSurface picks the buffer that holds the wanted field and hands it to blit, which makes
 * both views and runs the blit under the source's lock.
 */
#include "hardware/d3d11/processor.h"

#include <utility>

#include "core/core_settings.h"
#include "core/decoder.h"
#include "core/parameter_sets.h"
#include "core/picture.h"
#include "hardware/d3d11/backend.h"
#include "hardware/d3d11/buffer.h"

namespace hevc::decoder::hardware::d3d11 {
namespace {

// The filters a processor may offer, in the order they are set, with their capability bit and the slot of their
// range in the processor record.
struct FilterChoice {
    UINT capability;
    D3D11_VIDEO_PROCESSOR_FILTER filter;
    size_t range;
};
// Table order and range slot differ: hue is set fourth but keeps its range in slot 5, while noise
// reduction is set fifth and uses slot 3.
constexpr FilterChoice filter_choices[] = {
    {D3D11_VIDEO_PROCESSOR_FILTER_CAPS_BRIGHTNESS, D3D11_VIDEO_PROCESSOR_FILTER_BRIGHTNESS, 0},
    {D3D11_VIDEO_PROCESSOR_FILTER_CAPS_SATURATION, D3D11_VIDEO_PROCESSOR_FILTER_SATURATION, 1},
    {D3D11_VIDEO_PROCESSOR_FILTER_CAPS_CONTRAST, D3D11_VIDEO_PROCESSOR_FILTER_CONTRAST, 2},
    {D3D11_VIDEO_PROCESSOR_FILTER_CAPS_HUE, D3D11_VIDEO_PROCESSOR_FILTER_HUE, 5},
    {D3D11_VIDEO_PROCESSOR_FILTER_CAPS_NOISE_REDUCTION, D3D11_VIDEO_PROCESSOR_FILTER_NOISE_REDUCTION, 3},
    {D3D11_VIDEO_PROCESSOR_FILTER_CAPS_EDGE_ENHANCEMENT, D3D11_VIDEO_PROCESSOR_FILTER_EDGE_ENHANCEMENT, 4},
};

constexpr UINT output_colour_usage = 1;

// Remakes the view in `slot` and names it in the surface record's `field`; false (and both empty) when it cannot
// be made.
template <class View, class Make>
bool keep_view(ComPtr<View>& slot, View*& field, Make make) {
    // The record only borrows the pointer that the slot owns, so it is cleared before the slot
    // changes and cannot name a view that is being replaced.
    field = nullptr;
    if (FAILED(make(slot.put()))) {
        slot.reset();
        return false;
    }
    field = slot.get();
    return true;
}

}  // namespace

// Once this has run, has_video_processors is false and processSurface declines every request until
// prepare makes new processors.
void Processor::releaseInterfaces() {
    blend.reset();
    bob.reset();
    video_device.reset();
    video_context.reset();
    enumerator.reset();
}

void Processor::prepare(Backend& backend) {
    // Video processors of an earlier pipeline would blit into that pipeline's render targets.
    releaseInterfaces();
    // Cleared ahead of the first return, so a pipeline without a field-pair mode does not inherit
    // the answers of an earlier one.
    decoder_format_output = false;
    yuy2_intermediate = false;
    if (backend.field_pair_mode() == 0) {
        return;
    }
    create(backend, backend.usesSharedTextures());
    TextureDescriptions& descriptions = backend.descriptions();
    descriptions[index_of(role)][0].MiscFlags = shared ? D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX : 0;
    if (!createTextures(backend, 0)) {
        return;
    }
    // A missing video interface throws, whereas a refused format or capability further down just
    // returns and leaves the pipeline without processors.
    video_context = context.query<ID3D11VideoContext>();
    if (!video_context) {
        throw HardwareAccelerationException("Failed to create D3D11 video context");
    }
    video_device = device.query<ID3D11VideoDevice>();
    if (!video_device) {
        throw HardwareAccelerationException("Failed to create D3D11 video device");
    }

    // Rates from the stream's timing; without timing those of the previous preparation stay.
    const D3D11_TEXTURE2D_DESC& pair = descriptions[index_of(role)][1];
    output_format = descriptions[index_of(role)][0].Format;
    content.InputFrameFormat = D3D11_VIDEO_FRAME_FORMAT_INTERLACED_TOP_FIELD_FIRST;
    const hevc_sps_s& sps = backend.building_sps();
    if (sps.vui_parameters_present_flag != 0 && sps.vui.vui_timing_info_present_flag != 0) {
        // The rate is time scale over units per tick: 24000 and 1001 give 24000/1001, about 23.98
        // per second. Input and output get the same rate.
        content.InputFrameRate = {sps.vui.vui_time_scale, sps.vui.vui_num_units_in_tick};
        content.OutputFrameRate = content.InputFrameRate;
    }
    content.InputWidth = content.OutputWidth = pair.Width;
    content.InputHeight = content.OutputHeight = pair.Height;
    content.Usage = D3D11_VIDEO_USAGE_OPTIMAL_SPEED;
    if (FAILED(video_device->CreateVideoProcessorEnumerator(&content, enumerator.put()))) {
        return;
    }

    UINT support = 0;
    // The format has to be readable as input in either case; whether it can also be written
    // decides if a YUY2 target is needed.
    if (FAILED(enumerator->CheckVideoProcessorFormat(static_cast<DXGI_FORMAT>(output_format), &support)) ||
        (support & D3D11_VIDEO_PROCESSOR_FORMAT_SUPPORT_INPUT) == 0) {
        return;
    }
    decoder_format_output = (support & D3D11_VIDEO_PROCESSOR_FORMAT_SUPPORT_OUTPUT) != 0;
    if (!decoder_format_output) {
        UINT yuy2 = 0;
        if (FAILED(enumerator->CheckVideoProcessorFormat(DXGI_FORMAT_YUY2, &yuy2)) ||
            (yuy2 & D3D11_VIDEO_PROCESSOR_FORMAT_SUPPORT_OUTPUT) == 0) {
            return;
        }
        yuy2_intermediate = true;
        // The format changes before createTextures runs, because that call checks the format found
        // in this description.
        descriptions[index_of(role)][1].Format = DXGI_FORMAT_YUY2;
        if (!createTextures(backend, 1)) {
            return;
        }
    }
    // The capabilities are needed by both steps below: the count of rate conversions by the first,
    // the filter bits by the second.
    if (FAILED(enumerator->GetVideoProcessorCaps(&caps))) {
        return;
    }
    // Processors come before filters, since setStreamFilter applies a filter only to processors
    // that already exist.
    make_video_processors();
    for (const FilterChoice& choice : filter_choices) {
        setStreamFilter(choice.capability, choice.filter, filters[choice.range]);
    }
}

// Each processor is made for the last rate conversion that offers its way of deinterlacing.
void Processor::make_video_processors() {
    // If conversions 0 and 2 both offer bob, the processor made for 2 replaces the one made for 0.
    for (UINT index = 0; index < caps.RateConversionCapsCount; ++index) {
        D3D11_VIDEO_PROCESSOR_RATE_CONVERSION_CAPS rates{};
        if (FAILED(enumerator->GetVideoProcessorRateConversionCaps(index, &rates))) {
            continue;
        }
        for (const auto& [capability, processor] :
             {std::pair{D3D11_VIDEO_PROCESSOR_PROCESSOR_CAPS_DEINTERLACE_BLEND, &blend},
              std::pair{D3D11_VIDEO_PROCESSOR_PROCESSOR_CAPS_DEINTERLACE_BOB, &bob}}) {
            if ((rates.ProcessorCaps & capability) == 0) {
                continue;
            }
            if (FAILED(video_device->CreateVideoProcessor(enumerator.get(), index, processor->put()))) {
                processor->reset();
                continue;
            }
            // With the driver's automatic enhancements off, the stream is changed only by the
            // filters set explicitly in prepare.
            video_context->VideoProcessorSetStreamAutoProcessingMode(processor->get(), 0, FALSE);
            D3D11_VIDEO_PROCESSOR_COLOR_SPACE space{};
            space.Usage = output_colour_usage;
            video_context->VideoProcessorSetOutputColorSpace(processor->get(), &space);
        }
    }
}

void Processor::setStreamFilter(UINT capability, D3D11_VIDEO_PROCESSOR_FILTER filter,
                                D3D11_VIDEO_PROCESSOR_FILTER_RANGE& range) {
    // A filter the adapter lacks is skipped before its range is queried, so its slot in filters is
    // left as it was.
    if ((caps.FilterCaps & capability) == 0 || FAILED(enumerator->GetVideoProcessorFilterRange(filter, &range))) {
        return;
    }
    for (ID3D11VideoProcessor* processor : {blend.get(), bob.get()}) {
        if (processor != nullptr) {
            video_context->VideoProcessorSetStreamFilter(processor, 0, filter, TRUE, range.Default);
        }
    }
}

bool Processor::createTextures(Backend& backend, uint32_t j) {
    // This is a reference into the backend's own descriptions, so bind flags cleared below stay
    // cleared there too.
    D3D11_TEXTURE2D_DESC& target = backend.descriptions()[index_of(role)][j];
    UINT support = 0;
    if (FAILED(device->CheckFormatSupport(target.Format, &support)) ||
        (support & D3D11_FORMAT_SUPPORT_VIDEO_PROCESSOR_OUTPUT) == 0) {
        target.BindFlags = 0;
    }
    if (shared) {
        target.MiscFlags = D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX;
    }
    // The textures are made and attached even when the format cannot be rendered to; only the
    // result tells the caller so.
    for (uint32_t k = 0; k < backend.surface_count(); ++k) {
        createTexture(backend, 0, j, k);
        attachTexture(backend, j, k);
    }
    return target.BindFlags == D3D11_BIND_RENDER_TARGET;
}

void Processor::attachTexture(Backend& backend, uint32_t j, uint32_t k) {
    // Output views render into the textures at (role, 0, j) and input views read those at (role,
    // 1, j). For a j other than 0 the two are tied together, so what one blit writes the next can
    // read.
    SurfaceTextures& surface = backend.textures()[k];
    if (j != 0) {
        aliasTexture(surface.at(role, 0, j), surface.at(role, 1, j));
        return;
    }
    aliasTexture(surface.at(role, 0, 0), surface.at(Role::decoder, 0, 1));
    // Ties the decoder's texture to the one the processor reads as input for j = 0.
    shareTexture(surface.at(Role::decoder, 0, 0), surface.at(role, 1, 0));
}

bool Processor::createInputView(Buffer& buffer, uint32_t surface) const {
    SurfaceRecord& record = buffer.surface_record(surface);
    D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC input{};
    // A FourCC of zero makes the driver go by the texture's own DXGI format.
    input.FourCC = feature_level == D3D_FEATURE_LEVEL_9_3 ? 0 : record.processor_fourcc;
    input.ViewDimension = D3D11_VPIV_DIMENSION_TEXTURE2D;
    // The slice of this surface's own texture: only the decode targets form an array.
    input.Texture2D.ArraySlice = record.decode_slice;
    return keep_view(buffer.input_views_[surface], record.processor_input_view, [&](auto** out) {
        return video_device->CreateVideoProcessorInputView(buffer.textures_.at(role, 1, surface).get(),
                                                           enumerator.get(), &input, out);
    });
}

bool Processor::createOutputView(Buffer& buffer, uint32_t surface) const {
    // The zeroed description selects mip level 0 of the target.
    D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC output{};
    output.ViewDimension = D3D11_VPOV_DIMENSION_TEXTURE2D;
    return keep_view(buffer.output_views_[surface], buffer.surface_record(surface).processor_output_view,
                     [&](auto** out) {
                         return video_device->CreateVideoProcessorOutputView(
                             buffer.textures_.at(role, 0, surface).get(), enumerator.get(), &output, out);
                     });
}

bool Processor::run_blit(ID3D11VideoProcessorInputView* input, ID3D11VideoProcessorOutputView* output) const {
    // One stream with no past or future frames: bob works from the given field alone, so no
    // reference surfaces are supplied.
    D3D11_VIDEO_PROCESSOR_STREAM stream{};
    stream.Enable = TRUE;
    stream.pInputSurface = input;
    return SUCCEEDED(video_context->VideoProcessorBlt(bob.get(), output, 0, 1, &stream));
}

bool Processor::blit(Buffer& source, Buffer& target, uint32_t surface) const {
    // Both views are remade for each blit, and nothing is locked or rendered unless both succeed.
    if (!createInputView(source, Buffer::picture_surface) || !createOutputView(target, surface)) {
        return false;
    }
    // Only the source is locked here, and only for the blit itself.
    Buffer::SurfaceLock held = source.lock(Role::processor, Buffer::picture_surface);
    const bool done = run_blit(source.input_views_[Buffer::picture_surface].get(), target.output_views_[surface].get());
    held.unlock();
    return done;
}

bool Processor::copy_intermediate(Buffer& buffer) const {
    // The chain stops at the first failure, so the blit does not run with a missing view. Source
    // and target are two surfaces of the same buffer.
    return createInputView(buffer, Buffer::pair_surface) && createOutputView(buffer, Buffer::picture_surface) &&
           run_blit(buffer.input_views_[Buffer::pair_surface].get(),
                    buffer.output_views_[Buffer::picture_surface].get());
}

bool Processor::processSurface(Buffer& buffer, uint32_t surface) const {
    // The setting is read once, so the tests below work with the same mode even if it is changed
    // meanwhile.
    const uint32_t mode = dec_hevc_core::read_shared(buffer.picture().decoder().settings().field_mode);
    if (!bob || !delivers_one_field(mode)) {
        return false;
    }
    dec_hevc_core::picture_c& own = buffer.picture();
    IBuffer* field = &buffer;
    // The partner is used when the parity of this picture differs from the one wanted. With mode 2
    // (top) and a bottom-field picture, false differs from true and the partner is taken; with
    // mode 3 and the same picture, both are false and the buffer serves itself.
    if (dec_hevc_core::is_top_field(own.record().pic_struct) != (mode == field_mode_top_only)) {
        field = own.paired_field != nullptr ? own.paired_field->output_buffer() : nullptr;
    }
    // The partner's buffer must be one of this pipeline's for its texture to be the processor's to read.
    if (field == nullptr || field->kind() != Buffer::kind_d3d11 || field->generation() != buffer.generation() ||
        &field->backend() != &buffer.backend()) {
        return false;
    }
    // The cast relies on the kind check above. The frame lands in this buffer even when the field
    // came from its partner.
    return blit(static_cast<Buffer&>(*field), buffer, surface);
}

}  // namespace hevc::decoder::hardware::d3d11
