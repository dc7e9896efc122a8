#include "hardware/d3d11/backend.h"

#include <algorithm>
#include <atomic>

#include "core/core_settings.h"
#include "core/decoder.h"
#include "core/dpb.h"
#include "core/picture.h"
#include "hardware/d3d11/buffer.h"
#include "hardware/d3d11/pipeline.h"

namespace hevc::decoder::hardware::d3d11 {
namespace {

std::atomic<const EntryPoints*> replacement{nullptr};

}  // namespace

void replace_entry_points(const EntryPoints* entries) {
    replacement.store(entries, std::memory_order_release);
}

const EntryPoints* replaced_entry_points() {
    return replacement.load(std::memory_order_acquire);
}

Backend::Backend(dec_hevc_core::decoder_c& decoder, const dec_hevc_core::hevc_core_settings_s& settings, HostDevice)
    : IBackend(decoder, decoder), surfaces_(quorvane::memory::Allocator<SurfaceTextures>(decoder)) {
    load_entry_points();
    make_adapter_list();
    output_chain_.reset(new (*this) OutputChain<dec_hevc_core::picture_c>(*this, *decoder.worker_pool(), *this,
                                                                          settings.async_output != 0));
}

Backend::Backend(dec_hevc_core::decoder_c& decoder, const dec_hevc_core::hevc_core_settings_s& settings)
    : Backend(decoder, settings, HostDevice{}) {
    adapters_->enumerate();
    if (adapters_->records.empty()) {
        throw HardwareAccelerationException("HEVC hardware acceleration not found");
    }
    const int8_t index = static_cast<int8_t>(settings.adapter_index);
    if (index < 0) {
        selectBestAdapter(*adapters_);
    } else if (selectAdapterByIndex(*adapters_, index) == no_adapter) {
        throw HardwareAccelerationException("Specified adapter not found");
    }
}

Backend::~Backend() {
    // Buffers of the pictures hold the textures and the device on their own; the output tasks finish first.
    output_chain_.reset();
    pipeline_.reset();
}

IPipeline* Backend::currentPipeline() {
    return pipeline_.get();
}

void Backend::load_entry_points() {
    if (const EntryPoints* replaced = replaced_entry_points()) {
        entries_ = *replaced;
        return;
    }
    // Only the system's folder is searched, so a planted file of the same name is never loaded.
    entries_.create_device =
        reinterpret_cast<PFN_D3D11_CREATE_DEVICE>(load_entry_point(d3d11_library_, "d3d11", "D3D11CreateDevice"));
    entries_.create_factory = reinterpret_cast<decltype(entries_.create_factory)>(
        load_entry_point(dxgi_library_, "dxgi", "CreateDXGIFactory1"));
}

void Backend::make_adapter_list() {
    ComPtr<IDXGIFactory2> factory;
    check(entries_.create_factory(__uuidof(IDXGIFactory2), factory.put_void()), "Failed to create DXGI 1.1 factory");
    adapters_.reset(new (*this) Adapters(*this, entries_, std::move(factory)));
}

bool Backend::listAdapters(AdapterList* out) {
    return list_enumerated(*adapters_, out);
}

void Backend::createPipeline(dec_hevc_core::picture_c& picture) {
    uint32_t generation = 0;
    if (!retire_pipeline(pipeline_, picture, generation)) {
        return;
    }
    decoder().dpb().select_output(true);
    if (!device_) {
        device_.emplace(Device::of_selected_adapter(*adapters_));
    }
    auto* pipeline = new (picture) Pipeline(*this, picture, generation);
    pipeline_.reset(pipeline);
    const uint32_t count = surfaces_needed(picture);
    D3D11_TEXTURE2D_DESC description{};
    description.Width = pipeline->description().SampleWidth;
    description.Height = pipeline->description().SampleHeight;
    description.MipLevels = 1;
    description.ArraySize = 1;
    description.Format = pipeline->description().OutputFormat;
    description.SampleDesc = {1, 0};
    description.Usage = D3D11_USAGE_DEFAULT;
    description.BindFlags = D3D11_BIND_DECODER;
    try {
        const bool shared = usesSharedTextures();
        if (shared) {
            renderer_.emplace(Device::on_adapter(entries_, adapters_->adapter(static_cast<size_t>(adapters_->selected)),
                                                 device_->feature_level));
        } else {
            renderer_.emplace(*device_);
        }
        // Field pairs are woven on the CPU into a staging texture of the cropped width and twice its height.
        PairSize pair;
        if (dec_hevc_core::read_shared(decoder().settings().field_mode) != 0) {
            const CroppedSize cropped = cropped_size(picture.sps()->record);
            pair = {cropped.width, 2 * cropped.height};
        }
        make_surface_textures(*device_, *renderer_, shared, description, count, pair, surfaces_);
        prepare_processor(picture, description, shared);
    } catch (...) {
        pipeline_.reset();
        throw;
    }
    const hevc_sps_s& sps = picture.sps()->record;
    const uint32_t layer = std::clamp<uint32_t>(sps.sps_max_sub_layers, 1, 7) - 1;
    if (!keeps_asynchronous_output(device_->description.VendorId, processor_signature(),
                                   sps.sps_max_num_reorder_pics[layer], decoder().dpb().capacity())) {
        output_chain_->make_synchronous();
    }
}

void Backend::prepare_processor(const dec_hevc_core::picture_c& picture, const D3D11_TEXTURE2D_DESC& decode,
                                bool shared) {
    Processor& made = processor_;
    made.bob.reset();
    made.blend.reset();
    made.video_device.reset();
    made.video_context.reset();
    made.enumerator.reset();
    made.decoder_format_output = false;
    made.device.reset();
    if (dec_hevc_core::read_shared(decoder().settings().field_mode) == 0) {
        return;
    }
    if (shared) {
        made.device.emplace(Device::on_adapter(entries_, adapters_->adapter(static_cast<size_t>(adapters_->selected)),
                                               device_->feature_level));
    } else {
        made.device.emplace(*device_);
    }
    const Device& device = *made.device;
    D3D11_TEXTURE2D_DESC target = decode;
    target.Height *= 2;
    target.BindFlags = D3D11_BIND_RENDER_TARGET;
    target.MiscFlags = shared ? D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX : 0;
    UINT support = 0;
    if (FAILED(device.device->CheckFormatSupport(target.Format, &support)) ||
        (support & D3D11_FORMAT_SUPPORT_VIDEO_PROCESSOR_OUTPUT) == 0) {
        return;
    }
    // The render targets, which the decoder role aliases and the renderer opens, and the processor's view of each
    // decode target; with shared textures each view has its keyed mutex.
    for (SurfaceTextures& surface : surfaces_) {
        check(device.device->CreateTexture2D(&target, nullptr, surface.processor_target.put()),
              "Failed to create D3D11 texture");
        surface.processor_view = view_on(device, shared, surface.decode);
        surface.pair_renderer_view = view_on(*renderer_, shared, surface.processor_target);
        if (shared) {
            surface.keyed_mutex[2] = keyed_mutex_of(surface.processor_view);
            surface.pair_keyed_mutex[0] = keyed_mutex_of(surface.processor_target);
            surface.pair_keyed_mutex[1] = keyed_mutex_of(surface.pair_renderer_view);
        }
    }
    made.video_context = device.context.query<ID3D11VideoContext>();
    if (!made.video_context) {
        throw HardwareAccelerationException("Failed to create D3D11 video context");
    }
    made.video_device = device.device.query<ID3D11VideoDevice>();
    if (!made.video_device) {
        throw HardwareAccelerationException("Failed to create D3D11 video device");
    }
    made.output_format = target.Format;
    made.feature_level = device.feature_level;

    // Rates from the stream's timing; without timing those of the previous stream stay.
    D3D11_VIDEO_PROCESSOR_CONTENT_DESC& content = made.content;
    content.InputFrameFormat = D3D11_VIDEO_FRAME_FORMAT_INTERLACED_TOP_FIELD_FIRST;
    const hevc_sps_s& sps = picture.sps()->record;
    if (sps.vui_parameters_present_flag != 0 && sps.vui.vui_timing_info_present_flag != 0) {
        content.InputFrameRate = {sps.vui.vui_time_scale, sps.vui.vui_num_units_in_tick};
        content.OutputFrameRate = content.InputFrameRate;
    }
    content.InputWidth = content.OutputWidth = target.Width;
    content.InputHeight = content.OutputHeight = target.Height;
    content.Usage = D3D11_VIDEO_USAGE_OPTIMAL_SPEED;
    if (FAILED(made.video_device->CreateVideoProcessorEnumerator(&content, made.enumerator.put()))) {
        return;
    }
    UINT flags = 0;
    if (FAILED(made.enumerator->CheckVideoProcessorFormat(target.Format, &flags)) ||
        (flags & D3D11_VIDEO_PROCESSOR_FORMAT_SUPPORT_INPUT) == 0) {
        return;
    }
    made.decoder_format_output = (flags & D3D11_VIDEO_PROCESSOR_FORMAT_SUPPORT_OUTPUT) != 0;
    if (!made.decoder_format_output || FAILED(made.enumerator->GetVideoProcessorCaps(&made.caps))) {
        return;
    }
    // Each processor is made for the last rate conversion that offers its way of deinterlacing.
    for (UINT index = 0; index < made.caps.RateConversionCapsCount; ++index) {
        D3D11_VIDEO_PROCESSOR_RATE_CONVERSION_CAPS rates{};
        if (FAILED(made.enumerator->GetVideoProcessorRateConversionCaps(index, &rates))) {
            continue;
        }
        for (const auto& [capability, processor] :
             {std::pair{D3D11_VIDEO_PROCESSOR_PROCESSOR_CAPS_DEINTERLACE_BLEND, &made.blend},
              std::pair{D3D11_VIDEO_PROCESSOR_PROCESSOR_CAPS_DEINTERLACE_BOB, &made.bob}}) {
            if ((rates.ProcessorCaps & capability) == 0) {
                continue;
            }
            processor->reset();
            if (SUCCEEDED(made.video_device->CreateVideoProcessor(made.enumerator.get(), index, processor->put()))) {
                made.video_context->VideoProcessorSetStreamAutoProcessingMode(processor->get(), 0, FALSE);
                D3D11_VIDEO_PROCESSOR_COLOR_SPACE space{};
                space.Usage = 1;
                made.video_context->VideoProcessorSetOutputColorSpace(processor->get(), &space);
            } else {
                processor->reset();
            }
        }
    }
    constexpr std::pair<UINT, D3D11_VIDEO_PROCESSOR_FILTER> filters[6] = {
        {1, D3D11_VIDEO_PROCESSOR_FILTER_BRIGHTNESS},       {8, D3D11_VIDEO_PROCESSOR_FILTER_SATURATION},
        {2, D3D11_VIDEO_PROCESSOR_FILTER_CONTRAST},         {4, D3D11_VIDEO_PROCESSOR_FILTER_HUE},
        {16, D3D11_VIDEO_PROCESSOR_FILTER_NOISE_REDUCTION}, {32, D3D11_VIDEO_PROCESSOR_FILTER_EDGE_ENHANCEMENT}};
    for (size_t k = 0; k < 6; ++k) {
        const auto& [bit, filter] = filters[k];
        if ((made.caps.FilterCaps & bit) == 0 ||
            FAILED(made.enumerator->GetVideoProcessorFilterRange(filter, &made.filters[k]))) {
            continue;
        }
        for (ID3D11VideoProcessor* processor : {made.blend.get(), made.bob.get()}) {
            if (processor != nullptr) {
                made.video_context->VideoProcessorSetStreamFilter(processor, 0, filter, TRUE, made.filters[k].Default);
            }
        }
    }
}

bool Backend::usesSharedTextures() {
    return pipeline_ && static_cast<const Pipeline&>(*pipeline_).shared_textures();
}

void Backend::outputPicture(dec_hevc_core::picture_c& picture) {
    output_chain_->hand_over(picture, output_on_workers());
}

bool Backend::output_on_workers() const {
    return !retired_.load(std::memory_order_acquire) &&
           dec_hevc_core::read_shared(decoder().settings().async_output) != 0 && decoder().workers().worker_count() > 0;
}

void Backend::read_back(dec_hevc_core::picture_c& picture) {
    auto* buffer = static_cast<Buffer*>(picture.output_buffer());
    if (buffer != nullptr && buffer->kind() == Buffer::kind_d3d11 && !picture.has(dec_hevc_core::PICTURE_NOT_OUTPUT) &&
        buffer->host_memory != 0) {
        buffer->copySurface();
    }
}

void Backend::deliver(dec_hevc_core::picture_c& picture) {
    IBackend::outputPicture(picture);
}

void Backend::flush() {
    output_chain_->drain();
}

void Backend::retire() {
    retired_.store(true, std::memory_order_release);
}

MediaSessionBackend::MediaSessionBackend(dec_hevc_core::decoder_c& decoder,
                                         const dec_hevc_core::hevc_core_settings_s& settings)
    : Backend(decoder, settings, HostDevice{}) {
    ComPtr<ID3D11Device> device = ComPtr<ID3D11Device>::share(static_cast<ID3D11Device*>(settings.device));
    adapters().addApplicationDevice(device.get());
}

bool MediaSessionBackend::listAdapters(AdapterList* out) {
    return list_none(out);
}

}  // namespace hevc::decoder::hardware::d3d11
