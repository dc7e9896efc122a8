/*
 * Creates a DXVA HEVC decoder for one stream configuration and runs pictures through it. The
 * constructor fixes the format and takes the first decoder configuration that works, which also
 * settles whether textures are shared. For each picture, `decodeFrame` locks the surface and binds
 * a view of it, `submit` fills and sends the accelerator's buffers between the begin and end of a
 * frame, and `check_status` then asks for the outcome.
 */
#include "hardware/d3d11/pipeline.h"

#include <cstring>

#include "core/decoder.h"
#include "core/dpb.h"
#include "core/picture.h"
#include "hardware/d3d11/backend.h"
#include "hardware/d3d11/buffer.h"
#include "hardware/decoder_profiles.h"

namespace hevc::decoder::hardware::d3d11 {
namespace {

constexpr HRESULT still_pending = static_cast<HRESULT>(0x8000000a);  // E_PENDING

// Ends the frame on every way out of a submission that began one.
class FrameGuard {
  public:
    FrameGuard(ID3D11VideoContext* context, ID3D11VideoDecoder* decoder) : context_(context), decoder_(decoder) {}
    FrameGuard(const FrameGuard&) = delete;
    FrameGuard& operator=(const FrameGuard&) = delete;
    // Finds a decoder here only when the submission was left early by an exception, so the result
    // is dropped: throwing during unwinding would terminate the program. end() clears the pointer
    // before its call, so a failing end is not tried twice.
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

// Bit 14 of the configuration's decoder-specific word asks for shared textures; an adapter not trusted with the
// stream's profile (even when the host chose it) does without.
bool wants_shared_textures(const D3D11_VIDEO_DECODER_CONFIG& config, decoder_profile profile, int32_t trusted_level) {
    constexpr USHORT shared_bit = 1u << 14;
    if ((config.ConfigDecoderSpecific & shared_bit) == 0) {
        return false;
    }
    return trusted_level >=
           (profile == decoder_profile::main10 ? HEVC_HARDWARE_LEVEL_MAIN10 : HEVC_HARDWARE_LEVEL_MAIN);
}

}  // namespace

Pipeline::Pipeline(Backend& backend, dec_hevc_core::picture_c& picture, uint32_t generation)
    : IGPUPipeline(picture, picture.stream_properties(), generation, PIPELINE_MODE_TOP | PIPELINE_MODE_HARDWARE),
      backend_(backend),
      slices_(quorvane::memory::Allocator<dxva::SlicePiece>(picture)),
      slice_control_(quorvane::memory::Allocator<dxva::SliceShort>(picture)) {
    format_ = selectDecoderFormat(backend, picture);
    // The selected adapter's own device: the device records are prepared after the decoder is made.
    ID3D11DeviceContext* context = backend.adapters().selected_context();
    ComPtr<ID3D11Device> device;
    context->GetDevice(device.put());
    if (!device) {
        throw HardwareAccelerationException("Failed to create D3D11 video device");
    }
    description_.Guid = format_.profile == decoder_profile::main10 ? hevc_vld_main10 : hevc_vld_main;
    description_.SampleWidth = format_.sample_width;
    description_.SampleHeight = format_.sample_height;
    description_.OutputFormat = static_cast<DXGI_FORMAT>(format_.dxgi_format);

    video_context_ = ComPtr<ID3D11DeviceContext>::share(context).query<ID3D11VideoContext>();
    if (!video_context_) {
        throw HardwareAccelerationException("Failed to create D3D11 video context");
    }
    video_device_ = device.query<ID3D11VideoDevice>();
    if (!video_device_) {
        throw HardwareAccelerationException("Failed to create D3D11 video device");
    }
    BOOL supported = FALSE;
    // The call can succeed and still answer no, so both its result and `supported` are tested.
    if (FAILED(video_device_->CheckVideoDecoderFormat(&description_.Guid, description_.OutputFormat, &supported)) ||
        !supported) {
        throw HardwareAccelerationException("Video device doesn't support the target format");
    }
    UINT count = 0;
    if (FAILED(video_device_->GetVideoDecoderConfigCount(&description_, &count)) || count == 0) {
        throw HardwareAccelerationException("Failed to create D3D11 HEVC decoder");
    }
    // Configurations are tried in the driver's order and the first that yields a decoder ends the
    // loop. Of three, if 0 cannot be read and 1 works, 2 is not looked at. The constructor throws
    // only when none works.
    for (UINT i = 0; i < count && !decoder_; ++i) {
        D3D11_VIDEO_DECODER_CONFIG config{};
        if (FAILED(video_device_->GetVideoDecoderConfig(&description_, i, &config))) {
            continue;
        }
        if (SUCCEEDED(video_device_->CreateVideoDecoder(&description_, &config, decoder_.put()))) {
            config_ = config;
            shared_textures_ =
                wants_shared_textures(config, format_.profile, backend.adapters().selected_record().trusted_level);
        } else {
            decoder_.reset();
        }
    }
    if (!decoder_) {
        throw HardwareAccelerationException("Failed to create D3D11 HEVC decoder");
    }
}

DecoderFormat Pipeline::selectDecoderFormat(const Backend& backend, const dec_hevc_core::picture_c& picture) {
    return check_stream_d3d11(backend.adapters(), picture.sps()->record, picture.pps()->record,
                              [](const hevc_hardware_adapter_t& record) {
                                  // The record's handle is a device context. A context that gives
                                  // no device counts as level 0, below every real feature level.
                                  ComPtr<ID3D11Device> device;
                                  reinterpret_cast<ID3D11DeviceContext*>(record.handle)->GetDevice(device.put());
                                  return device ? static_cast<uint32_t>(device->GetFeatureLevel()) : 0u;
                              });
}

Pipeline::~Pipeline() = default;

void Pipeline::waitAll() {
    backend_.flush();
}

uint8_t Pipeline::surfaceCount() const {
    return static_cast<uint8_t>(backend_.surface_count());
}

IBuffer* Pipeline::createBuffer(dec_hevc_core::picture_c& picture) {
    return new (picture) Buffer(backend_, generation(), picture);
}

void Pipeline::decodePicture(dec_hevc_core::picture_c& picture, dec_hevc_core::picture_c* previous) {
    begin_gpu_picture(picture, backend_.surface_count());
    // The cast relies on the picture's buffer having been made by createBuffer. If decoding
    // throws, neither the output step nor finish_decoding below is reached.
    auto* buffer = static_cast<Buffer*>(picture.output_buffer());
    decodeFrame(picture, *buffer);
    picture.dpb().output_ready_pictures(&picture, previous);
    picture.finish_decoding();
}

void Pipeline::decodeFrame(dec_hevc_core::picture_c& picture, Buffer& buffer) {
    buffer.host_memory = backend_.frame_has_planes;
    // The staging texture may still be mapped from the surface's previous picture, and Direct3D
    // does not allow a copy into a mapped texture.
    buffer.unmapSurface();
    SurfaceRecord& record = buffer.surface_record();
    // Set before the early return, so a picture that is not decoded still names its surface. The
    // pointer refers to the buffer's own record and is valid only while the buffer lives.
    picture.record().fourcc = record.processor_fourcc;
    picture.record().surface = &record;
    if (picture.has(dec_hevc_core::PICTURE_NOT_DECODED)) {
        return;
    }
    const dxva::PictureView view = dxva::view_of(picture, slices_);
    check_gpu_picture(view);
    {
        // Held from making the view until the frame has ended. If a step throws, the destructor
        // gives the lock back silently; the normal path calls unlock() so that a keyed mutex that
        // would not be released is reported.
        Buffer::SurfaceLock held = buffer.lock(Role::decoder, Buffer::picture_surface);
        ComPtr<ID3D11VideoDecoderOutputView>& output = buffer.decoder_view();
        if (!output) {
            D3D11_VIDEO_DECODER_OUTPUT_VIEW_DESC target{};
            target.DecodeProfile = description_.Guid;
            target.ViewDimension = D3D11_VDOV_DIMENSION_TEXTURE2D;
            // Without shared textures the surfaces are slices of one array, so this index alone
            // keeps their pictures apart.
            target.Texture2D.ArraySlice = record.decode_slice;
            check(video_device_->CreateVideoDecoderOutputView(record.decode_texture, &target, output.put()),
                  "Failed to create a video decoder output view");
            record.decoder_view = output.get();
        }
        submit(picture, view, output.get());
        held.unlock();
    }
    check_status(picture);
}

void Pipeline::submit(dec_hevc_core::picture_c& picture, const dxva::PictureView& view,
                      ID3D11VideoDecoderOutputView* target) {
    HRESULT begun;
    // While the accelerator answers E_PENDING the call is repeated at once, without pause or
    // limit; any other failure goes to the check.
    do {
        begun = video_context_->DecoderBeginFrame(decoder_.get(), target, 0, nullptr);
    } while (begun == still_pending);
    check(begun, "Failed to start DXVA decoding operation");
    // Constructed only after a successful begin, since a frame that never began must not be ended.
    FrameGuard frame(video_context_.get(), decoder_.get());

    // Room for four buffers, filled from the front. The callback does not check the index, so
    // commit_picture_buffers may call it at most four times per picture.
    D3D11_VIDEO_DECODER_BUFFER_DESC descriptors[4]{};
    UINT used = 0;
    dxva::commit_picture_buffers(
        view, slice_control_, [&](uint32_t type, uint64_t size, const char* failure, auto fill) {
            const auto kind = static_cast<D3D11_VIDEO_DECODER_BUFFER_TYPE>(type);
            void* memory = nullptr;
            UINT capacity = 0;
            // The driver decides the capacity: 5000 bytes for a buffer of 4096 throw instead of
            // being written past its end.
            if (FAILED(video_context_->GetDecoderBuffer(decoder_.get(), kind, &capacity, &memory)) || capacity < size) {
                throw HardwareAccelerationException(failure);
            }
            fill(static_cast<uint8_t*>(memory));
            // The buffer must be given back before SubmitDecoderBuffers names it; `memory` is
            // invalid from here on.
            check(video_context_->ReleaseDecoderBuffer(decoder_.get(), kind), failure);
            descriptors[used].BufferType = kind;
            descriptors[used].DataSize = static_cast<UINT>(size);
            ++used;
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
    // A failed query or a report on another picture does not count as an error. For picture 12, a
    // report numbered 11 is ignored even if it tells of a fatal error.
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
