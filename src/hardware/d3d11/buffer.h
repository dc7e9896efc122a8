// The output buffer of a picture decoded by the Direct3D 11 pipeline: it reads the picture's decoder surface back
// through a staging texture and converts it into the host's frame, or describes the surface to the host. A field
// pair becomes one surface of twice the field height: one field scaled by the video processor into its render
// target, or both woven on the CPU into a second staging texture; that surface is then described to the host or
// converted into its frame.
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
    // Surface 0 holds the picture; surface 1 the woven field pair.
    static constexpr uint32_t picture_surface = 0;
    static constexpr uint32_t pair_surface = 1;

    Buffer(Backend& backend, const SurfaceTextures& textures, uint32_t fourcc, uint32_t generation,
           dec_hevc_core::picture_c& picture);

    // Holds the locks of one role's access to a surface. release() gives them back and reports a keyed mutex
    // that would not be released; the destructor gives back what is still held, silently.
    class SurfaceLock {
      public:
        // Throws HardwareAccelerationException ("Failed to acquire frame buffer lock") holding nothing.
        SurfaceLock(Buffer& buffer, Role role, uint32_t surface = picture_surface);
        SurfaceLock(const SurfaceLock&) = delete;
        SurfaceLock& operator=(const SurfaceLock&) = delete;
        ~SurfaceLock();
        void release();

      private:
        HRESULT give_back();

        Buffer* buffer_;
        Role role_;
        // Null for a texture only the renderer's device knows (the pair staging texture).
        IDXGIKeyedMutex* keyed_mutex_;
        bool held_ = true;
    };
    ~Buffer() override;

    // A new decode into the picture: the field pair has to be woven again.
    void reset() override;
    bool frameDescriptor(hevc_plane_desc_s* frame, uint64_t* surface) override;
    bool renderFrame(dec_hevc_core::hevc_output_settings_s& settings, hevc_plane_desc_s* frame, bool plain) override;
    // With a FourCC: the woven pair, when it is in that FourCC, converted directly; else the fields through the
    // default weave. Without: weaves the pair into the pair staging texture once per decode and stores in
    // *extra (a uint64_t) the address of a picture record describing it. False when nothing could be woven.
    bool getFrame(dec_hevc_core::hevc_output_settings_s& settings, hevc_plane_desc_s* frame, void* extra) override;

    // Copies the decoded slice into the staging texture and maps it; true when mapped. Throws
    // HardwareAccelerationException on a lock failure.
    bool copySurface(uint32_t surface = picture_surface);
    void unmapSurface(uint32_t surface = picture_surface);

    SurfaceRecord& surface_record(uint32_t surface = picture_surface) { return records_[surface]; }
    // The record that describes the woven field pair to the host.
    const hevc_picture_record_s& pair_record() const { return pair_; }
    // Whether the host's frames come with their own plane memory, copied from the backend before each decode.
    uint8_t host_memory = 0;

  private:
    const Device& device_of(Role role) const {
        return role == Role::renderer                         ? renderer_
               : role == Role::processor && processor_.device ? *processor_.device
                                                              : device_;
    }
    ID3D11Texture2D* staging(uint32_t surface) const {
        return surface == picture_surface ? textures_.staging.get() : textures_.pair_staging.get();
    }
    void map_staging(uint32_t surface, D3D11_MAP type);
    bool ensure_mapped(uint32_t surface, D3D11_MAP type);
    bool render_surface(dec_hevc_core::hevc_output_settings_s& settings, uint32_t surface, hevc_plane_desc_s& frame,
                        bool plain);
    bool weave_into_pair_surface(dec_hevc_core::hevc_output_settings_s& settings);
    // The field the mode names (2 top, 3 bottom) scaled by the bob processor into the processor's render
    // target; false for other modes, without a processor, or when the field's buffer is not one of this
    // pipeline's.
    bool process_surface(const dec_hevc_core::hevc_output_settings_s& settings);
    bool blit(Buffer& source);

    Device device_;
    Device renderer_;
    bool shared_;
    SurfaceTextures textures_;
    Processor processor_;
    ComPtr<ID3D11VideoProcessorInputView> input_view_;
    ComPtr<ID3D11VideoProcessorOutputView> output_view_;
    SurfaceRecord records_[2];
    // Set by a CPU weave into the pair staging texture; both cleared by reset().
    bool cpu_combined_ = false;
    bool pair_woven_ = false;
    bool pair_on_gpu_ = false;  // the processor's render target holds the pair
    // Its `complete` byte says that the pair was combined since the last reset.
    hevc_picture_record_s pair_{};
};

}  // namespace hevc::decoder::hardware::d3d11
