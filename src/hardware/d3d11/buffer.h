// The output buffer of a picture decoded by the Direct3D 11 pipeline: it reads the picture's decoder surface back
// through a staging texture and converts it into the host's frame, or describes the surface to the host. A field
// pair becomes one surface of twice the field height: one field scaled by the video processor into its render
// target (through a YUY2 render target when the processor cannot render the decoder's format), or both woven on
// the CPU into a second staging texture; that surface is then described to the host or converted into its frame.
// The buffer holds references to the twelve textures of its picture's surface, so a later pipeline's table does
// not take them away.
//
// Used by the decoding thread (decoding, and unmapping before a new decode), the output tasks and the host's
// get-frame thread. Every texture access holds the decoder device's multithread lock; with shared textures also
// the accessing device's lock and the surface's keyed mutex (key 0), taken in that order.
#pragma once

#include "core/backend.h"
#include "hardware/d3d11/device.h"
#include "hardware/d3d11/processor.h"
#include "hardware/d3d11/surface_record.h"

namespace hevc::decoder::hardware::d3d11 {

class Backend;

class Buffer final : public IBuffer {
  public:
    static constexpr uint32_t kind_d3d11 = 2;
    // Surface 0 holds the picture; surface 1 the double-height field pair.
    static constexpr uint32_t picture_surface = 0;
    static constexpr uint32_t pair_surface = 1;

    // References the textures of the picture's surface in every role and copies the backend's device records.
    Buffer(Backend& backend, uint32_t generation, dec_hevc_core::picture_c& picture);

    // Holds the locks of one role's access to a surface: the decoder device's multithread lock and, with shared
    // textures, the role's own and the surface's keyed mutex (key 0). unlock() gives them back and reports a
    // keyed mutex that would not be released; the destructor gives back what is still held, silently.
    class SurfaceLock {
      public:
        // Throws HardwareAccelerationException ("Failed to acquire frame buffer lock") holding nothing.
        SurfaceLock(Buffer& buffer, Role role, uint32_t surface);
        SurfaceLock(const SurfaceLock&) = delete;
        SurfaceLock& operator=(const SurfaceLock&) = delete;
        ~SurfaceLock();
        // Throws HardwareAccelerationException ("Failed to release frame buffer lock").
        void unlock();

      private:
        HRESULT give_back();

        Buffer* buffer_;
        ID3D10Multithread* own_lock_;
        // Null for a texture only the renderer's device knows (the pair staging texture).
        IDXGIKeyedMutex* keyed_mutex_;
        bool held_ = true;
    };
    ~Buffer() override;

    // Every access to one of the surface's textures by a role's device happens while this is held.
    [[nodiscard]] SurfaceLock lock(Role role, uint32_t surface) { return SurfaceLock(*this, role, surface); }

    // A new decode into the picture: the field pair has to be combined again.
    void reset() override;
    bool frameDescriptor(hevc_plane_desc_s* frame, uint64_t* surface) override;
    bool renderFrame(dec_hevc_core::hevc_output_settings_s& settings, hevc_plane_desc_s* frame, bool plain) override;
    // With a FourCC: the combined pair, when it is in that FourCC, converted directly; else the fields through the
    // default weave. Without: combines the pair once per decode (on the GPU where the processor can, else on the
    // CPU into the pair staging texture) and stores in *extra (a uint64_t) the address of a picture record
    // describing it. False when nothing could be combined.
    bool getFrame(dec_hevc_core::hevc_output_settings_s& settings, hevc_plane_desc_s* frame, void* extra) override;

    // Copies the decoded slice into the staging texture and maps it; true when mapped. Throws
    // HardwareAccelerationException on a lock failure.
    bool copySurface(uint32_t surface = picture_surface);
    void unmapSurface(uint32_t surface = picture_surface);

    SurfaceRecord& surface_record(uint32_t surface = picture_surface) { return records_[surface]; }
    // The decoder output view of the decode target, made by the first decode into the surface.
    ComPtr<ID3D11VideoDecoderOutputView>& decoder_view() { return decoder_view_; }
    // The record that describes the combined field pair to the host.
    const hevc_picture_record_s& pair_record() const { return pair_; }
    // Whether the host's frames come with their own plane memory, copied from the backend before each decode.
    uint8_t host_memory = 0;

  private:
    friend class Processor;

    bool shared() const { return renderer_.shared; }
    ID3D11Texture2D* staging(uint32_t surface) const { return textures_.at(Role::renderer, 0, surface).get(); }
    void mapSurface(uint32_t surface, D3D11_MAP type);
    bool ensureMapped(uint32_t surface, D3D11_MAP type);
    bool renderSurface(dec_hevc_core::hevc_output_settings_s& settings, uint32_t surface, hevc_plane_desc_s& frame,
                       bool plain);
    // The GPU route: the field the mode names scaled into the pair surface, through the YUY2 target when the
    // processor cannot render the decoder's format.
    bool combine_on_gpu();
    bool combine_on_cpu(dec_hevc_core::hevc_output_settings_s& settings);

    ComPtr<ID3D11DeviceContext1> renderer_context_;
    ComPtr<ID3D10Multithread> multithread_[role_count];
    SurfaceTextures textures_;
    Decoder decoder_;
    Processor processor_;
    Renderer renderer_;
    SurfaceRecord records_[2];
    ComPtr<ID3D11VideoDecoderOutputView> decoder_view_;
    ComPtr<ID3D11VideoProcessorInputView> input_views_[2];
    ComPtr<ID3D11VideoProcessorOutputView> output_views_[2];
    ComPtr<IDXGIKeyedMutex> keyed_mutexes_[2][role_count];
    // Set by a CPU combination into the pair staging texture; cleared by reset().
    bool cpu_combined_ = false;
    bool pair_combined_ = false;  // the last combination since reset() succeeded
    bool pair_on_gpu_ = false;    // the processor's render target holds the pair
    // Its `complete` byte says that the pair was combined since the last reset.
    hevc_picture_record_s pair_{};
};

}  // namespace hevc::decoder::hardware::d3d11
