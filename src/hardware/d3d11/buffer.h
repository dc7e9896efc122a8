// The output buffer of a picture decoded by the Direct3D 11 pipeline: it reads the picture's decoder surface back
// through a staging texture and converts it into the host's frame, or describes the surface to the host.
//
// Used by the decoding thread (decoding, and unmapping before a new decode), the output tasks and the host's
// get-frame thread. Every texture access holds the decoder device's multithread lock; with shared textures also
// the accessing device's lock and the surface's keyed mutex (key 0), taken in that order.
#pragma once

#include "core/backend.h"
#include "hardware/d3d11/device.h"
#include "hardware/d3d11/surface_record.h"

namespace hevc::decoder::hardware::d3d11 {

class Backend;

class Buffer final : public IBuffer {
  public:
    static constexpr uint32_t kind_d3d11 = 2;

    Buffer(Backend& backend, const SurfaceTextures& textures, uint32_t fourcc, uint32_t generation,
           dec_hevc_core::picture_c& picture);

    // Holds the locks of one role's access to the surface. release() gives them back and reports a keyed mutex
    // that would not be released; the destructor gives back what is still held, silently.
    class SurfaceLock {
      public:
        // Throws HardwareAccelerationException ("Failed to acquire frame buffer lock") holding nothing.
        SurfaceLock(Buffer& buffer, Role role);
        SurfaceLock(const SurfaceLock&) = delete;
        SurfaceLock& operator=(const SurfaceLock&) = delete;
        ~SurfaceLock();
        void release();

      private:
        HRESULT give_back();

        Buffer* buffer_;
        Role role_;
        bool held_ = true;
    };
    ~Buffer() override;

    bool frameDescriptor(hevc_plane_desc_s* frame, uint64_t* surface) override;
    bool renderFrame(dec_hevc_core::hevc_output_settings_s& settings, hevc_plane_desc_s* frame, bool plain) override;

    // Copies the decoded slice into the staging texture and maps it; true when mapped. Throws
    // HardwareAccelerationException on a lock failure.
    bool copySurface();
    void unmapSurface();

    SurfaceRecord& surface_record() { return record_; }
    // Whether the host's frames come with their own plane memory, copied from the backend before each decode.
    uint8_t host_memory = 0;

  private:
    const Device& device_of(Role role) const { return role == Role::decoder ? device_ : renderer_; }
    void map_staging();

    Device device_;
    Device renderer_;
    bool shared_;
    SurfaceTextures textures_;
    SurfaceRecord record_;
};

}  // namespace hevc::decoder::hardware::d3d11
