#include "hardware/d3d11/pipeline.h"

#include <cstring>

#include "core/decoder.h"
#include "core/dpb.h"
#include "core/picture.h"
#include "hardware/d3d11/backend.h"
#include "hardware/d3d11/buffer.h"
#include "hardware/d3d11/decoder_profiles.h"

namespace hevc::decoder::hardware::d3d11 {
namespace {

constexpr HRESULT still_pending = static_cast<HRESULT>(0x8000000a);  // E_PENDING

// Ends the frame on every way out of a submission that began one.
class FrameGuard {
  public:
    FrameGuard(ID3D11VideoContext* context, ID3D11VideoDecoder* decoder) : context_(context), decoder_(decoder) {}
    FrameGuard(const FrameGuard&) = delete;
    FrameGuard& operator=(const FrameGuard&) = delete;
    ~FrameGuard() {
        if (decoder_ != nullptr) {
            context_->DecoderEndFrame(decoder_);
        }
    }
    // Ends the frame now; the guard then has nothing left to do.
    HRESULT end() { return context_->DecoderEndFrame(std::exchange(decoder_, nullptr)); }

  private:
    ID3D11VideoContext* context_;
    ID3D11VideoDecoder* decoder_;
};

}  // namespace

Pipeline::Pipeline(Backend& backend, dec_hevc_core::picture_c& picture, uint32_t generation)
    : IGPUPipeline(picture, picture.stream_properties(), generation, PIPELINE_MODE_TOP | PIPELINE_MODE_HARDWARE),
      backend_(backend),
      slices_(quorvane::memory::Allocator<dxva::SlicePiece>(picture)),
      slice_control_(quorvane::memory::Allocator<dxva::SliceShort>(picture)) {
    const Device& device = backend.device();
    format_ =
        check_stream_d3d11(backend.adapters(), picture.sps()->record, picture.pps()->record, device.feature_level);
    description_.Guid = format_.profile == decoder_profile::main10 ? hevc_vld_main10 : hevc_vld_main;
    description_.SampleWidth = format_.sample_width;
    description_.SampleHeight = format_.sample_height;
    description_.OutputFormat = static_cast<DXGI_FORMAT>(format_.dxgi_format);

    video_context_ = device.context.query<ID3D11VideoContext>();
    if (!video_context_) {
        throw HardwareAccelerationException("Failed to create D3D11 video context");
    }
    video_device_ = device.device.query<ID3D11VideoDevice>();
    if (!video_device_) {
        throw HardwareAccelerationException("Failed to create D3D11 video device");
    }
    BOOL supported = FALSE;
    if (FAILED(video_device_->CheckVideoDecoderFormat(&description_.Guid, description_.OutputFormat, &supported)) ||
        !supported) {
        throw HardwareAccelerationException("Video device doesn't support the target format");
    }
    UINT count = 0;
    if (FAILED(video_device_->GetVideoDecoderConfigCount(&description_, &count)) || count == 0) {
        throw HardwareAccelerationException("Failed to create D3D11 HEVC decoder");
    }
    for (UINT i = 0; i < count && !decoder_; ++i) {
        D3D11_VIDEO_DECODER_CONFIG config{};
        if (FAILED(video_device_->GetVideoDecoderConfig(&description_, i, &config))) {
            continue;
        }
        if (SUCCEEDED(video_device_->CreateVideoDecoder(&description_, &config, decoder_.put()))) {
            config_ = config;
        } else {
            decoder_.reset();
        }
    }
    if (!decoder_) {
        throw HardwareAccelerationException("Failed to create D3D11 HEVC decoder");
    }
}

Pipeline::~Pipeline() = default;

uint8_t Pipeline::surfaceCount() const {
    return static_cast<uint8_t>(backend_.surface_count());
}

IBuffer* Pipeline::createBuffer(dec_hevc_core::picture_c& picture) {
    return new (picture) Buffer(backend_, backend_.surface(picture.id()), format_.fourcc, generation(), picture);
}

void Pipeline::decodePicture(dec_hevc_core::picture_c& picture, dec_hevc_core::picture_c* previous) {
    if (picture.id() >= backend_.surface_count()) {
        throw HardwareAccelerationException("Surface index out of range");
    }
    picture.prepare_planes();
    if (picture.has(dec_hevc_core::PICTURE_DAMAGED)) {
        // A picture whose slice headers failed is not handed to the accelerator.
        picture.set_flags(dec_hevc_core::PICTURE_NOT_DECODED);
        picture.mark_not_output();
    }
    auto* buffer = static_cast<Buffer*>(picture.output_buffer());
    decodeFrame(picture, *buffer);
    picture.dpb().output_ready_pictures(&picture, previous);
    picture.finish_decoding();
}

void Pipeline::decodeFrame(dec_hevc_core::picture_c& picture, Buffer& buffer) {
    buffer.host_memory = backend_.frame_has_planes;
    buffer.unmapSurface();
    picture.record().fourcc = format_.fourcc;
    picture.record().surface = &buffer.surface_record();
    if (picture.has(dec_hevc_core::PICTURE_NOT_DECODED)) {
        return;
    }
    const dxva::PictureView view = dxva::view_of(picture, slices_);
    dxva::check_describable(view);
    if (uses_range_extension_tools(*view.sps, *view.pps)) {
        throw HardwareAccelerationException("Video device doesn't support the target format");
    }
    SurfaceTextures& surface = backend_.surface(picture.id());
    {
        const DeviceLock lock(buffer.multithread());
        if (!surface.view) {
            D3D11_VIDEO_DECODER_OUTPUT_VIEW_DESC target{};
            target.DecodeProfile = description_.Guid;
            target.ViewDimension = D3D11_VDOV_DIMENSION_TEXTURE2D;
            target.Texture2D.ArraySlice = surface.slice;
            check(video_device_->CreateVideoDecoderOutputView(surface.decode.get(), &target, surface.view.put()),
                  "Failed to create a video decoder output view");
            buffer.surface_record().decoder_view = surface.view.get();
        }
        submit(picture, view, surface.view.get());
    }
    check_status(picture);
}

void Pipeline::submit(dec_hevc_core::picture_c& picture, const dxva::PictureView& view,
                      ID3D11VideoDecoderOutputView* target) {
    HRESULT begun;
    do {
        begun = video_context_->DecoderBeginFrame(decoder_.get(), target, 0, nullptr);
    } while (begun == still_pending);
    check(begun, "Failed to start DXVA decoding operation");
    FrameGuard frame(video_context_.get(), decoder_.get());

    D3D11_VIDEO_DECODER_BUFFER_DESC descriptors[4]{};
    UINT used = 0;
    // Gets the accelerator's buffer of `type`, lets `fill` write `size` bytes into it and hands it back.
    const auto commit = [&](D3D11_VIDEO_DECODER_BUFFER_TYPE type, uint64_t size, const char* failure, auto fill) {
        void* memory = nullptr;
        UINT capacity = 0;
        if (FAILED(video_context_->GetDecoderBuffer(decoder_.get(), type, &capacity, &memory)) || capacity < size) {
            throw HardwareAccelerationException(failure);
        }
        fill(static_cast<uint8_t*>(memory));
        check(video_context_->ReleaseDecoderBuffer(decoder_.get(), type), failure);
        descriptors[used].BufferType = type;
        descriptors[used].DataSize = static_cast<UINT>(size);
        ++used;
    };

    dxva::PicParams parameters{};
    dxva::fillPicParamsHevc(parameters, view);
    commit(D3D11_VIDEO_DECODER_BUFFER_PICTURE_PARAMETERS, sizeof parameters,
           "Failed to commit PICTURE_PARAMETERS DXVA buffer",
           [&](uint8_t* memory) { std::memcpy(memory, &parameters, sizeof parameters); });
    if (view.sps->scaling_list_enabled_flag != 0) {
        dxva::Qmatrix matrices{};
        dxva::fillQmatrixHevc(matrices, view);
        commit(D3D11_VIDEO_DECODER_BUFFER_INVERSE_QUANTIZATION_MATRIX, sizeof matrices,
               "Failed to commit INVERSE_QUANTIZATION_MATRIX DXVA buffer",
               [&](uint8_t* memory) { std::memcpy(memory, &matrices, sizeof matrices); });
    }
    slice_control_.resize(view.slices.size());
    dxva::fillSliceShortHevc(slice_control_, view.slices);
    const uint64_t control_bytes = slice_control_.size() * sizeof(dxva::SliceShort);
    commit(D3D11_VIDEO_DECODER_BUFFER_SLICE_CONTROL, control_bytes, "Failed to commit SLICE_CONTROL DXVA buffer",
           [&](uint8_t* memory) { std::memcpy(memory, slice_control_.data(), control_bytes); });
    const uint64_t stream_bytes = dxva::bitstream_size(view.slices);
    commit(D3D11_VIDEO_DECODER_BUFFER_BITSTREAM, stream_bytes, "Failed to commit BITSTREAM DXVA buffer",
           [&](uint8_t* memory) {
               dxva::fillBitstreamHevc({memory, stream_bytes}, view.slices);
           });

    check(video_context_->SubmitDecoderBuffers(decoder_.get(), used, descriptors),
          "Failed to submit DXVA buffers for decoding");
    check(frame.end(), "Failed to end DXVA decoding operation");
    (void)picture;
}

void Pipeline::check_status(const dec_hevc_core::picture_c& picture) {
    dxva::Status status{};
    D3D11_VIDEO_DECODER_EXTENSION query{};
    query.Function = dxva::status_function;
    query.pPrivateOutputData = &status;
    query.PrivateOutputDataSize = sizeof status;
    if (FAILED(video_context_->DecoderExtension(decoder_.get(), &query)) ||
        status.StatusReportFeedbackNumber != picture.id()) {
        return;
    }
    switch (status.bStatus) {
        case dxva::STATUS_MAJOR:
            throw HardwareAccelerationException("D3D11 decoder reported a major error");
        case dxva::STATUS_CRITICAL:
            throw HardwareAccelerationException("D3D11 decoder reported a critical error");
        case dxva::STATUS_FATAL:
            throw HardwareAccelerationException("D3D11 decoder reported a fatal error");
        default:
            break;
    }
}

}  // namespace hevc::decoder::hardware::d3d11
