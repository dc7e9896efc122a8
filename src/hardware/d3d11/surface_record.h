// The record of one decoder surface that hosts reach through the surface pointer of a hardware picture's record:
// its textures, views and, while it is mapped for reading, the mapped memory. Its layout is fixed for hosts.
#pragma once

#include <d3d11.h>
#include <dxgi1_2.h>

#include <cstddef>
#include <cstdint>

namespace hevc::decoder::hardware::d3d11 {

struct SurfaceRecord {
    ID3D11Texture2D* decode_texture = nullptr;
    uint32_t decode_slice = 0;
    uint8_t reserved_12[52] = {};
    ID3D11VideoDecoderOutputView* decoder_view = nullptr;
    uint16_t width = 0;  // of the decode texture
    uint16_t height = 0;
    uint8_t reserved_76[4] = {};
    ID3D11Texture2D* processor_target = nullptr;
    uint32_t reserved_88 = 0;
    uint8_t reserved_92[52] = {};
    ID3D11VideoProcessorInputView* processor_input_view = nullptr;
    ID3D11VideoProcessorOutputView* processor_output_view = nullptr;
    uint32_t processor_fourcc = 0;  // "NV12" or "P010"
    uint8_t reserved_164[4] = {};
    ID3D11Texture2D* staging_texture = nullptr;
    uint32_t staging_slice = 0;  // slice of the renderer's view to copy from
    uint8_t reserved_180[52] = {};
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    IDXGIKeyedMutex* keyed_mutex[3] = {};
    uint8_t is_mapped = 0;
    uint8_t reserved_273[7] = {};
};

static_assert(sizeof(SurfaceRecord) == 280);
static_assert(offsetof(SurfaceRecord, decoder_view) == 64);
static_assert(offsetof(SurfaceRecord, width) == 72);
static_assert(offsetof(SurfaceRecord, processor_target) == 80);
static_assert(offsetof(SurfaceRecord, processor_input_view) == 144);
static_assert(offsetof(SurfaceRecord, processor_output_view) == 152);
static_assert(offsetof(SurfaceRecord, processor_fourcc) == 160);
static_assert(offsetof(SurfaceRecord, staging_texture) == 168);
static_assert(offsetof(SurfaceRecord, staging_slice) == 176);
static_assert(offsetof(SurfaceRecord, mapped) == 232);
static_assert(offsetof(SurfaceRecord, mapped) + offsetof(D3D11_MAPPED_SUBRESOURCE, RowPitch) == 240);
static_assert(offsetof(SurfaceRecord, keyed_mutex) == 248);
static_assert(offsetof(SurfaceRecord, is_mapped) == 272);

}  // namespace hevc::decoder::hardware::d3d11
