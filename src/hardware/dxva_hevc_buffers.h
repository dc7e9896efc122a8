// Builders of the DXVA HEVC buffers that the graphics-adapter pipelines hand to the accelerator for one picture:
// picture parameters, inverse quantisation matrices, short slice control entries and the bitstream. Both
// Direct3D pipelines use them, so they submit byte-identical buffers.
//
// The builders are pure functions of a read-only view of the picture; they keep no state, take no lock and may
// run on any thread while nothing changes the picture.
#pragma once

#include <cstdint>
#include <cstring>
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

// The buffer types of a picture; Direct3D 11 and DXVA2 number them alike.
enum buffer_type : uint32_t {
    BUFFER_PICTURE_PARAMETERS = 0,
    BUFFER_INVERSE_QUANTIZATION_MATRIX = 4,
    BUFFER_SLICE_CONTROL = 5,
    BUFFER_BITSTREAM = 6,
};

// Hands the accelerator the buffers of one picture in their order: `commit` (type, bytes, failure text, fill)
// obtains the accelerator's buffer of the type, lets fill(memory) write the bytes and returns the buffer, throwing
// the failure text when any of that fails. `staging` holds the slice control entries and is reused.
template <class Commit, class Staging>
void commit_picture_buffers(const PictureView& view, Staging& staging, Commit&& commit) {
    PicParams parameters{};
    fillPicParamsHevc(parameters, view);
    commit(BUFFER_PICTURE_PARAMETERS, sizeof parameters, "Failed to commit PICTURE_PARAMETERS DXVA buffer",
           [&](uint8_t* memory) { std::memcpy(memory, &parameters, sizeof parameters); });
    if (view.sps->scaling_list_enabled_flag != 0) {
        Qmatrix matrices{};
        fillQmatrixHevc(matrices, view);
        commit(BUFFER_INVERSE_QUANTIZATION_MATRIX, sizeof matrices,
               "Failed to commit INVERSE_QUANTIZATION_MATRIX DXVA buffer",
               [&](uint8_t* memory) { std::memcpy(memory, &matrices, sizeof matrices); });
    }
    // Never shrunk: a picture may hold any number of slice segments.
    if (staging.size() < view.slices.size()) {
        staging.resize(view.slices.size());
    }
    fillSliceShortHevc(staging, view.slices);
    const uint64_t control_bytes = view.slices.size() * sizeof(SliceShort);
    commit(BUFFER_SLICE_CONTROL, control_bytes, "Failed to commit SLICE_CONTROL DXVA buffer",
           [&](uint8_t* memory) { std::memcpy(memory, staging.data(), control_bytes); });
    const uint64_t stream_bytes = bitstream_size(view.slices);
    commit(BUFFER_BITSTREAM, stream_bytes, "Failed to commit BITSTREAM DXVA buffer", [&](uint8_t* memory) {
        fillBitstreamHevc({memory, stream_bytes}, view.slices);
    });
}

}  // namespace hevc::decoder::hardware::dxva
