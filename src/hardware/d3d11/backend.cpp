/*
 * Runs HEVC decoding on a Direct3D 11 device, from finding the entry points to delivering
 * pictures. Construction loads the entry points, makes the adapter list from them and then the
 * output chain; the public constructor goes on to enumerate and select an adapter, while
 * MediaSessionBackend adds the host's device instead. createPipeline replaces the pipeline and
 * clears the texture table, then describes the new textures and lets the three device records
 * prepare from that. Finished pictures enter through outputPicture and come back from the output
 * chain through read_back and deliver, possibly on a worker thread, so the chain must be gone
 * before the rest of the backend is.
 */
#include "hardware/d3d11/backend.h"

#include <algorithm>
#include <atomic>
#include <initializer_list>

#include "core/core_settings.h"
#include "core/decoder.h"
#include "core/dpb.h"
#include "core/parameter_sets.h"
#include "core/picture.h"
#include "hardware/d3d11/buffer.h"
#include "hardware/d3d11/pipeline.h"

namespace hevc::decoder::hardware::d3d11 {
namespace {

std::atomic<const EntryPoints*> replacement{nullptr};

}  // namespace

// The release store pairs with the acquire load below, so a thread that sees the pointer also sees
// the table's contents. A backend copies the table while it is constructed, so the table must stay
// alive until then; null brings back the system libraries.
void replace_entry_points(const EntryPoints* entries) {
    replacement.store(entries, std::memory_order_release);
}

const EntryPoints* replaced_entry_points() {
    return replacement.load(std::memory_order_acquire);
}

// The part both kinds of backend share; it leaves the adapter list empty and nothing selected. The
// texture table gets its full size here, since buffers index it by picture identifier.
Backend::Backend(dec_hevc_core::decoder_c& decoder, const dec_hevc_core::hevc_core_settings_s& settings, HostDevice)
    : IBackend(decoder, decoder), textures_(quorvane::memory::Allocator<SurfaceTextures>(decoder)) {
    textures_.resize(dec_hevc_core::pool_limit);
    load_entry_points();
    make_adapter_list();
    output_chain_.reset(new (*this) OutputChain<dec_hevc_core::picture_c>(*this, *decoder.worker_pool(), *this,
                                                                          settings.async_output != 0));
}

// The delegated constructor has completed by the time the body runs, so an exception thrown below
// still runs the destructor and takes down the output chain.
Backend::Backend(dec_hevc_core::decoder_c& decoder, const dec_hevc_core::hevc_core_settings_s& settings)
    : Backend(decoder, settings, HostDevice{}) {
    adapters_->enumerate();
    if (adapters_->records.empty()) {
        throw HardwareAccelerationException("HEVC hardware acceleration not found");
    }
    // A negative index, such as -1, leaves the choice to selectBestAdapter. An index such as 2
    // must name an adapter, and there is no falling back to another one when it does not.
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
    // A replacement table is taken whole, and neither library is loaded then.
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
    // Adapters keeps the address of entries_ and uses it in enumerate, so entries_ must outlive
    // the list; the order of the members in the class sees to that.
    adapters_.reset(new (*this) Adapters(*this, entries_, std::move(factory)));
}

bool Backend::listAdapters(AdapterList* out) {
    return list_enumerated(*adapters_, out);
}

void Backend::createPipeline(dec_hevc_core::picture_c& picture) {
    uint32_t generation = 0;
    // On false the current pipeline, its textures and the output mode stay as they are. On true
    // the generation filled in here goes to the new pipeline.
    if (!retire_pipeline(pipeline_, picture, generation)) {
        return;
    }
    decoder().dpb().select_output(true);
    // The pipeline must exist before describe_textures runs, because the texture sizes and format
    // come from its decoder description.
    pipeline_.reset(new (picture) Pipeline(*this, picture, generation));
    surface_count_ = surfaces_for_new_pipeline(picture);
    const hevc_sps_s& sps = picture.sps()->record;
    building_sps_ = &sps;
    // Textures an earlier pipeline made for a role this one leaves out would otherwise reach its buffers: a render
    // target of another size in the surface record, or a texture without the keyed mutex shared textures need.
    // Buffers of earlier pipelines hold references of their own.
    std::fill(textures_.begin(), textures_.end(), SurfaceTextures{});
    try {
        describe_textures(sps);
        for (Device* device : std::initializer_list<Device*>{&decoder_device_, &processor_device_, &renderer_device_}) {
            device->prepare(*this);
        }
    } catch (...) {
        // A failure in any device drops the half-built pipeline, so currentPipeline gives null
        // instead of one without its textures. The SPS pointer is cleared on both ways out, as it
        // points into the picture's own parameter set.
        building_sps_ = nullptr;
        pipeline_.reset();
        throw;
    }
    building_sps_ = nullptr;
    const uint32_t layer = dec_hevc_core::highest_sub_layer(sps.sps_max_sub_layers);
    // The reordering depth is that of the stream's highest sub-layer, which covers the whole
    // stream.
    if (!keeps_asynchronous_output(decoder_device_.description.VendorId, careful_output_processor(),
                                   sps.sps_max_num_reorder_pics[layer], decoder().dpb().capacity())) {
        output_chain_->make_synchronous();
    }
}

void Backend::describe_textures(const hevc_sps_s& sps) {
    const D3D11_VIDEO_DECODER_DESC& decoder = static_cast<const Pipeline&>(*pipeline_).description();
    D3D11_TEXTURE2D_DESC base{};
    base.Width = decoder.SampleWidth;
    base.Height = decoder.SampleHeight;
    base.MipLevels = 1;
    base.ArraySize = 1;
    base.Format = decoder.OutputFormat;
    base.SampleDesc = {1, 0};
    base.Usage = D3D11_USAGE_DEFAULT;
    base.BindFlags = D3D11_BIND_DECODER;
    for (auto& role : descriptions_) {
        role.fill(base);
    }
    // Both processor entries are doubled, not just the one for field pairs: a decoder surface of
    // 1920x1088 gives two render targets of 1920x2176.
    for (D3D11_TEXTURE2D_DESC& target : descriptions_[index_of(Role::processor)]) {
        target.Height *= 2;
        target.BindFlags = D3D11_BIND_RENDER_TARGET;
    }
    // Direct3D allows no bind flags on a staging texture. Write access is needed besides read
    // access because the CPU may weave a field pair into it.
    for (D3D11_TEXTURE2D_DESC& staging : descriptions_[index_of(Role::renderer)]) {
        staging.Usage = D3D11_USAGE_STAGING;
        staging.BindFlags = 0;
        staging.CPUAccessFlags = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
    }
    // The field pair at the conformance window: the cropped width and twice the cropped height.
    const CroppedSize cropped = cropped_size(sps);
    // With 1920x1088 decoded and 1920x1080 shown, the pair entries become 1920x2160. The
    // processor's targets keep the uncropped 2176 lines, which is why Buffer::copySurface cuts the
    // window out when it copies a pair.
    for (const Role role : {Role::decoder, Role::renderer}) {
        D3D11_TEXTURE2D_DESC& pair = descriptions_[index_of(role)][1];
        pair.Width = cropped.width;
        pair.Height = 2 * cropped.height;
    }
}

uint32_t Backend::field_pair_mode() const {
    return dec_hevc_core::read_shared(decoder().settings().field_mode);
}

bool Backend::usesSharedTextures() {
    return pipeline_ && static_cast<const Pipeline&>(*pipeline_).shared_textures();
}

void Backend::outputPicture(dec_hevc_core::picture_c& picture) {
    output_chain_->hand_over(picture, output_on_workers());
}

// Asked anew for each picture, so a change of the setting or a call to retire takes effect with
// the next one. Without worker threads nothing would pick the task up.
bool Backend::output_on_workers() const {
    return !retired_.load(std::memory_order_acquire) &&
           dec_hevc_core::read_shared(decoder().settings().async_output) != 0 && decoder().workers().worker_count() > 0;
}

void Backend::read_back(dec_hevc_core::picture_c& picture) {
    auto* buffer = static_cast<Buffer*>(picture.output_buffer());
    // The kind is tested before host_memory is read. The mapping made here stays in place, and a
    // later renderSurface for host memory uses it without another copy.
    if (buffer != nullptr && buffer->kind() == Buffer::kind_d3d11 && !picture.has(dec_hevc_core::PICTURE_NOT_OUTPUT) &&
        buffer->host_memory != 0) {
        buffer->copySurface();
    }
}

void Backend::deliver(dec_hevc_core::picture_c& picture) {
    // Names the base class, since the override in this class would hand the picture to the output
    // chain again.
    IBackend::outputPicture(picture);
}

void Backend::flush() {
    output_chain_->drain();
}

void Backend::retire() {
    // Changes just where later pictures are output; tasks already handed over are neither
    // cancelled nor waited for here.
    retired_.store(true, std::memory_order_release);
}

MediaSessionBackend::MediaSessionBackend(dec_hevc_core::decoder_c& decoder,
                                         const dec_hevc_core::hevc_core_settings_s& settings)
    : Backend(decoder, settings, HostDevice{}) {
    // Adds a reference for the duration of the call, so the one behind settings.device stays with
    // the host.
    ComPtr<ID3D11Device> device = ComPtr<ID3D11Device>::share(static_cast<ID3D11Device*>(settings.device));
    adapters().addApplicationDevice(device.get());
}

bool MediaSessionBackend::listAdapters(AdapterList* out) {
    return list_none(out);
}

}  // namespace hevc::decoder::hardware::d3d11
