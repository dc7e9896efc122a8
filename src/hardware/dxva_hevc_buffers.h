// Builders of the DXVA HEVC buffers that the graphics-adapter pipelines hand to the accelerator for one picture:
// picture parameters, inverse quantisation matrices, short slice control entries and the bitstream. Both
// Direct3D pipelines use them, so they submit byte-identical buffers.
//
// The builders are pure functions of a read-only view of the picture; they keep no state, take no lock and may
// run on any thread while nothing changes the picture.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "hardware/dxva_hevc_structures.h"
#include "quorvane/hevc_params.h"
#include "runtime/memory.h"

namespace dec_hevc_core {
class picture_c;
struct reference_tables_s;
}  // namespace dec_hevc_core

namespace hevc::decoder::hardware::dxva {

// One slice segment as the decoder stored it: 00 00 01 and the NAL unit with its emulation-prevention bytes
// removed, and the positions of those bytes in the NAL unit as received (ascending, counted from the NAL unit
// header).
struct SlicePiece {
    const hevc_slice_hdr_s* header = nullptr;
    std::span<const uint8_t> bytes;
    std::span<const uint32_t> removed;

    // The bytes the slice segment takes in the bitstream buffer: start code and the NAL unit as received.
    uint64_t stream_size() const { return bytes.size() + removed.size(); }
};

// What the builders read of a picture.
struct PictureView {
    const hevc_sps_s* sps = nullptr;
    const hevc_pps_s* pps = nullptr;
    const hevc_scaling_lists_s* scaling_lists = nullptr;  // the lists in force
    const uint8_t* scaling_dc = nullptr;                  // 24 DC values, ordered as the lists
    const dec_hevc_core::reference_tables_s* references = nullptr;
    std::span<const SlicePiece> slices;  // decoding order
    uint32_t id = 0;                     // picture identifier, also its decoder surface
    int32_t poc = 0;
    bool irap = false;
    bool no_reordering = false;
};

// Surface indices from here on do not fit the seven bits of a picture entry; 127 also reads as an empty entry.
inline constexpr uint32_t surface_index_limit = 127;
inline constexpr uint32_t bitstream_alignment = 128;

// Describes a picture for the builders; `slices` is refilled (its storage is reused from picture to picture).
PictureView view_of(const dec_hevc_core::picture_c& picture,
                    std::vector<SlicePiece, quorvane::memory::Allocator<SlicePiece>>& slices);

// Throws HardwareAccelerationException when the adapter's buffers cannot describe the picture: a surface index
// from 127 up ("Surface index out of range") or a reference picture set larger than the tables.
void check_describable(const PictureView& picture);

void fillPicParamsHevc(PicParams& out, const PictureView& picture);
void fillQmatrixHevc(Qmatrix& out, const PictureView& picture);
// Writes one entry per slice segment; `out` holds at least as many entries as there are slice segments.
void fillSliceShortHevc(std::span<SliceShort> out, std::span<const SlicePiece> slices);

// The padded size of the bitstream buffer: the slice segments as received, rounded up to 128 bytes.
uint64_t bitstream_size(std::span<const SlicePiece> slices);
// Writes the slice segments back to back with their emulation-prevention bytes restored and zeros up to the
// padded size; `out` holds at least bitstream_size bytes. Returns the padded size.
uint64_t fillBitstreamHevc(std::span<uint8_t> out, std::span<const SlicePiece> slices);

}  // namespace hevc::decoder::hardware::dxva
