/*
 * Gives the host a decoded picture, either as planes in its own memory or as a surface that holds
 * a field pair. For planes, copySurface brings the texture into a staging texture and maps it,
 * renderSurface converts from the mapping, and the surface is unmapped again. For a pair, getFrame
 * first tries the video processor and then falls back to weaving on the CPU, and remembers the
 * result until reset. Work on the device context runs under a SurfaceLock, which takes the device
 * locks and, with shared textures, a keyed mutex as well. The mapped flag in the surface record
 * tells the steps whether a copy or an unmap is still due.
 */
#include "hardware/d3d11/buffer.h"

#include "colour/plan/fourcc.h"
#include "core/decoder.h"
#include "core/picture.h"
#include "hardware/d3d11/backend.h"
#include "hardware/gpu_pipeline.h"

namespace hevc::decoder::hardware::d3d11 {
namespace {

constexpr HRESULT still_drawing = static_cast<HRESULT>(0x887a000a);  // DXGI_ERROR_WAS_STILL_DRAWING

// The FourCC a processor texture format is known by to the host.
uint32_t fourcc_of(DXGI_FORMAT format) {
    switch (format) {
        case DXGI_FORMAT_NV12:
            return quorvane::colour::fourcc("NV12");
        case DXGI_FORMAT_P010:
            return quorvane::colour::fourcc("P010");
        case DXGI_FORMAT_YUY2:
            return quorvane::colour::fourcc("YUY2");
        default:
            // Zero stands for a format without a FourCC here.
            return 0;
    }
}

}  // namespace

Buffer::Buffer(Backend& backend, uint32_t generation, dec_hevc_core::picture_c& picture)
    : IBuffer(backend, backend.shared_from_this(), picture, generation, kind_d3d11),
      renderer_context_(backend.renderer_device().context),
      textures_(backend.textures()[picture.id()]),
      decoder_(backend.decoder_device()),
      processor_(backend.processor_device()),
      renderer_(backend.renderer_device()) {
    // The order must be that of index_of(role), because SurfaceLock picks its lock from
    // multithread_ by that index.
    const Device* devices[role_count] = {&decoder_, &renderer_, &processor_};
    for (size_t role = 0; role < role_count; ++role) {
        multithread_[role] = devices[role]->multithread;
    }
    const TextureDescriptions& descriptions = backend.descriptions();
    // Without sharing, the picture's identifier selects its slice: picture 5 uses slice 5 for the
    // single picture and slice 0 for the pair surface. With shared textures both use slice 0.
    const uint32_t slice = shared() ? 0 : picture.id();
    for (const uint32_t j : {picture_surface, pair_surface}) {
        SurfaceRecord& record = records_[j];
        const D3D11_TEXTURE2D_DESC& decode = descriptions[index_of(Role::decoder)][j];
        record.decode_texture = textures_.at(Role::decoder, 0, j).get();
        record.decode_slice = j == picture_surface ? slice : 0;
        record.width = static_cast<uint16_t>(decode.Width);
        record.height = static_cast<uint16_t>(decode.Height);
        record.processor_target = textures_.at(Role::processor, 0, j).get();
        record.processor_fourcc = fourcc_of(descriptions[index_of(Role::processor)][j].Format);
        record.staging_texture = staging(j);
        record.staging_slice = record.decode_slice;
        // Without sharing no mutex is fetched, and SurfaceLock returns before it would use one.
        if (shared()) {
            acquireKeyedMutex(textures_.at(Role::decoder, 0, j), keyed_mutexes_[j][index_of(Role::decoder)]);
            acquireKeyedMutex(textures_.at(Role::renderer, 1, j), keyed_mutexes_[j][index_of(Role::renderer)]);
            acquireKeyedMutex(textures_.at(Role::processor, 1, j), keyed_mutexes_[j][index_of(Role::processor)]);
            for (size_t role = 0; role < role_count; ++role) {
                record.keyed_mutex[role] = keyed_mutexes_[j][role].get();
            }
        }
    }
    host_memory = backend.frame_has_planes;
}

Buffer::~Buffer() {
    for (const uint32_t surface : {picture_surface, pair_surface}) {
        // Unmapping takes a lock that can fail, and an exception that left the destructor would
        // end the program.
        try {
            unmapSurface(surface);
        } catch (const HardwareAccelerationException&) {
            // The staging textures go with the buffer in any case.
        }
    }
}

// Locks are taken in one order, the decoder's first, then the role's own, then the keyed mutex, so
// two threads cannot each hold what the other waits for. Without shared textures the decoder's
// lock is enough. For the decoder role with sharing, the same lock is entered twice, which it
// permits, and give_back leaves it twice.
Buffer::SurfaceLock::SurfaceLock(Buffer& buffer, Role role, uint32_t surface)
    : buffer_(&buffer),
      own_lock_(buffer.multithread_[index_of(role)].get()),
      keyed_mutex_(buffer.records_[surface].keyed_mutex[index_of(role)]) {
    ID3D10Multithread* decoder_lock = buffer.multithread_[index_of(Role::decoder)].get();
    decoder_lock->Enter();
    if (!buffer.shared()) {
        return;
    }
    own_lock_->Enter();
    if (keyed_mutex_ != nullptr && FAILED(keyed_mutex_->AcquireSync(0, INFINITE))) {
        // The destructor does not run for an object whose constructor throws, so both locks are
        // given back by hand.
        own_lock_->Leave();
        decoder_lock->Leave();
        held_ = false;
        throw HardwareAccelerationException("Failed to acquire frame buffer lock");
    }
}

// Covers the ways out through an exception; a failed release goes unreported, as a destructor must
// not throw.
Buffer::SurfaceLock::~SurfaceLock() {
    if (held_) {
        give_back();
    }
}

// Called on the normal path so that a failed release reaches the caller.
void Buffer::SurfaceLock::unlock() {
    if (FAILED(give_back())) {
        throw HardwareAccelerationException("Failed to release frame buffer lock");
    }
}

HRESULT Buffer::SurfaceLock::give_back() {
    // Cleared first, so that the destructor does not release a second time after unlock has
    // thrown. The rest undoes the constructor's steps in reverse order.
    held_ = false;
    HRESULT result = S_OK;
    if (buffer_->shared()) {
        if (keyed_mutex_ != nullptr) {
            result = keyed_mutex_->ReleaseSync(0);
        }
        own_lock_->Leave();
    }
    buffer_->multithread_[index_of(Role::decoder)]->Leave();
    return result;
}

// Forgets the combined pair, so the next request for a surface combines again and fills in pair_
// anew. Mappings are left alone.
void Buffer::reset() {
    pair_.complete = 0;
    pair_.surface = nullptr;
    pair_.picture = nullptr;
    pair_combined_ = false;
    pair_on_gpu_ = false;
    cpu_combined_ = false;
}

bool Buffer::frameDescriptor(hevc_plane_desc_s*, uint64_t* surface) {
    return describe_gpu_picture(*this, surface);
}

bool Buffer::copySurface(uint32_t surface) {
    if (surface != picture_surface) {
        // A pair woven by the CPU is already in the staging texture, and a copy from the GPU would
        // overwrite it. With neither kind of pair there is nothing to copy.
        if (cpu_combined_) {
            return ensureMapped(surface, D3D11_MAP_READ);  // the CPU wove the pair into the staging texture
        }
        if (!pair_on_gpu_) {
            return false;
        }
    }
    SurfaceRecord& record = records_[surface];
    SurfaceLock held = lock(Role::renderer, surface);
    // Tested under the lock, because an output task and the host may both ask for the picture: the
    // one that waited finds the other's mapping and skips the copy.
    if (record.is_mapped != 0) {
        held.unlock();
        return true;
    }
    ID3D11Texture2D* view = textures_.at(Role::renderer, 1, surface).get();
    // CopyResource needs two textures of the same size and layout. The other cases take one slice
    // or a cropped window, so they go through a region copy.
    if (surface == picture_surface && shared()) {
        renderer_context_->CopyResource(staging(surface), view);
    } else {
        // The picture surface goes whole. The pair's is the conformance window of the processor's render target,
        // which holds the whole field scaled to the decode target's width and twice its height, so the window's
        // top is in lines of the pair.
        D3D11_BOX box{0, 0, 0, record.width, record.height, 1};
        if (surface == pair_surface) {
            const CroppedSize window = cropped_size(picture().sps()->record);
            box.left = window.left;
            box.top = 2 * window.top;
            box.right += box.left;
            box.bottom += box.top;
        }
        renderer_context_->CopySubresourceRegion(staging(surface), 0, 0, 0, 0, view, record.staging_slice, &box);
    }
    // Mapping under the same lock keeps another thread from copying into the staging texture in
    // between. A failed map does not throw; it shows in the returned flag.
    mapSurface(surface, D3D11_MAP_READ);
    held.unlock();
    return record.is_mapped != 0;
}

// Maps the staging texture as it stands, without a copy from the GPU. A surface that is mapped
// already counts as success whatever type it was mapped with, so a change from writing to reading
// needs an unmap first.
bool Buffer::ensureMapped(uint32_t surface, D3D11_MAP type) {
    SurfaceRecord& record = records_[surface];
    if (record.is_mapped != 0) {
        return true;
    }
    SurfaceLock held = lock(Role::renderer, surface);
    mapSurface(surface, type);
    held.unlock();
    return record.is_mapped != 0;
}

// With shared textures the map must not wait for the GPU while the device locks are held: it is asked again for
// as long as the GPU is still drawing.
void Buffer::mapSurface(uint32_t surface, D3D11_MAP type) {
    SurfaceRecord& record = records_[surface];
    HRESULT result;
    if (shared()) {
        do {
            result = renderer_context_->Map(staging(surface), 0, type, D3D11_MAP_FLAG_DO_NOT_WAIT, &record.mapped);
        } while (result == still_drawing);
    } else {
        result = renderer_context_->Map(staging(surface), 0, type, 0, &record.mapped);
    }
    record.is_mapped = SUCCEEDED(result);
    if (!record.is_mapped) {
        record.mapped = {};
    }
    // The host is told after a failed map too, then with a zeroed mapping. The callback runs while
    // the caller's surface lock is held.
    picture().decoder().callbacks().on_texture_mapped(&picture(), staging(surface), &record.mapped);
}

void Buffer::unmapSurface(uint32_t surface) {
    SurfaceRecord& record = records_[surface];
    // Makes the call harmless on a surface that is not mapped, so cleanup code can call it without
    // asking.
    if (record.is_mapped == 0) {
        return;
    }
    SurfaceLock held = lock(Role::renderer, surface);
    renderer_context_->Unmap(staging(surface), 0);
    record.mapped = {};
    record.is_mapped = 0;
    // The record is already marked as unmapped here, so an exception from unlock does not lead to
    // a second Unmap.
    held.unlock();
}

bool Buffer::renderFrame(dec_hevc_core::hevc_output_settings_s& settings, hevc_plane_desc_s* frame, bool plain) {
    return renderSurface(settings, picture_surface, *frame, plain);
}

bool Buffer::renderSurface(dec_hevc_core::hevc_output_settings_s& settings, uint32_t surface, hevc_plane_desc_s& frame,
                           bool plain) {
    SurfaceRecord& record = records_[surface];
    bool done = false;
    try {
        // For host memory the read-back at output has usually left the surface mapped, and the
        // copy is skipped. If that read-back failed, copySurface tries again here.
        if ((host_memory != 0 && record.is_mapped != 0) || copySurface(surface)) {
            hevc_plane_desc_s source{};
            if (whole_surface_planes(records_[picture_surface].processor_fourcc, record.width, record.height,
                                     static_cast<uint8_t*>(record.mapped.pData), record.mapped.RowPitch, source)) {
                // The pair surface is already at the conformance window.
                if (surface == picture_surface) {
                    picture().gpu_lock_planes(source);
                }
                done = renderPictureToFrame(*this, settings, source, frame, plain);
            }
        }
    } catch (const HardwareAccelerationException&) {
        done = false;
    }
    // Has a block of its own so that a failed render still unmaps. A failure to unmap turns even a
    // finished render into false.
    try {
        unmapSurface(surface);
    } catch (const HardwareAccelerationException&) {
        done = false;
    }
    return done;
}

// Weaves both fields (or scales the one the field-combine mode names) into the pair staging texture through the
// default output path. False when there is no such texture, because the field-pair mode was set after the
// pipeline was made.
bool Buffer::combine_on_cpu(dec_hevc_core::hevc_output_settings_s& settings) {
    SurfaceRecord& pair = records_[pair_surface];
    if (pair.staging_texture == nullptr) {
        return false;
    }
    // Tells copySurface to map the staging texture directly when the pair is read later.
    cpu_combined_ = true;
    if (!ensureMapped(pair_surface, D3D11_MAP_WRITE)) {
        throw HardwareAccelerationException("Failed to lock GPU memory for writing");
    }
    bool done = false;
    try {
        done = combine_fields_into_surface(*this, settings, records_[picture_surface].processor_fourcc, pair.width,
                                           pair.height, static_cast<uint8_t*>(pair.mapped.pData), pair.mapped.RowPitch);
    } catch (...) {
        // A mapping left behind would make the next ensureMapped return the old write mapping, so
        // it is removed before the exception goes on.
        unmapSurface(pair_surface);
        throw;
    }
    unmapSurface(pair_surface);
    return done;
}

// False sends getFrame to the CPU path. A processor that writes the decoder's format needs one
// pass; otherwise the field goes through a YUY2 surface, and without that surface the GPU path is
// given up.
bool Buffer::combine_on_gpu() {
    if (!processor_.has_video_processors() || !textures_.at(Role::processor, 0, picture_surface)) {
        return false;
    }
    if (processor_.decoder_format_output) {
        SurfaceLock held = lock(Role::decoder, pair_surface);
        const bool done = processor_.processSurface(*this, picture_surface);
        held.unlock();
        return done;
    }
    if (!processor_.yuy2_intermediate) {
        return false;
    }
    // The field into the YUY2 render target, then that whole surface into the pair surface.
    SurfaceLock held = lock(Role::processor, pair_surface);
    // The copy runs only if the first pass succeeded, so a stale intermediate does not reach the
    // pair surface.
    const bool done = processor_.processSurface(*this, pair_surface) && processor_.copy_intermediate(*this);
    held.unlock();
    return done;
}

bool Buffer::getFrame(dec_hevc_core::hevc_output_settings_s& settings, hevc_plane_desc_s* frame, void* extra) {
    try {
        if (frame != nullptr && frame->fourcc != 0) {
            // The combined pair serves only a request in its own format. After an NV12 pair, an
            // NV12 frame is rendered from the pair, while a P010 frame takes the ordinary path for
            // a single picture.
            if (pair_combined_ && pair_.fourcc == frame->fourcc) {
                return renderSurface(settings, pair_surface, *frame, true);
            }
            return IBuffer::getFrame(settings, frame, extra);
        }
        // Combining runs once until reset. An unsuccessful result is remembered too, but an
        // exception skips the assignment to complete, so the next call tries again.
        if (pair_.complete == 0) {
            pair_on_gpu_ = combine_on_gpu();
            pair_combined_ = pair_on_gpu_ || combine_on_cpu(settings);
            pair_.complete = 1;
        }
        // Without a pair combined since the last decode there is no surface to name.
        if (!pair_combined_ || extra == nullptr) {
            return false;
        }
        // The host gets the address of the record's texture pointer, not the texture itself. That
        // address and the one of pair_ written to extra point into this buffer and end with it.
        pair_.surface = pair_on_gpu_ ? static_cast<void*>(&records_[picture_surface].processor_target)
                                     : static_cast<void*>(&records_[pair_surface].staging_texture);
        // Filled in once per pair: reset clears picture, which makes the next call describe the
        // new one.
        if (pair_.picture == nullptr) {
            const hevc_picture_record_s& own = picture().record();
            pair_.fourcc = records_[picture_surface].processor_fourcc;
            pair_.width = records_[pair_surface].width;
            pair_.height = records_[pair_surface].height;
            pair_.colour = own.colour;
            pair_.picture = own.picture;
        }
        *static_cast<uint64_t*>(extra) = reinterpret_cast<uint64_t>(&pair_);
        return true;
    } catch (const HardwareAccelerationException&) {
        return false;
    }
}

}  // namespace hevc::decoder::hardware::d3d11
