// The DXVA2 extended format word that describes a video's sampling, range and colorimetry to a Direct3D 9Ex
// decoder and video processor, made from the ITU-T H.273 code points of the stream's colour description.
#pragma once

#include <cstdint>

namespace hevc::decoder::hardware::dxva {

// The fields of DXVA2_ExtendedFormat, from the lowest bits up, and the 32-bit word they pack into.
struct ExtendedFormat {
    uint32_t sample_format = 0;             // 8 bits
    uint32_t video_chroma_subsampling = 0;  // 4 bits
    uint32_t nominal_range = 0;             // 3 bits
    uint32_t video_transfer_matrix = 0;     // 3 bits
    uint32_t video_lighting = 0;            // 4 bits
    uint32_t video_primaries = 0;           // 5 bits
    uint32_t video_transfer_function = 0;   // 5 bits

    uint32_t pack() const;
    static ExtendedFormat unpack(uint32_t word);
};

inline constexpr uint32_t sample_progressive_frame = 2;  // DXVA2_SampleProgressiveFrame

// H.273 code points of a colour description; signal range 1 full, 2 legal, 0 unset.
struct ColourCodePoints {
    int32_t primaries = 2;
    int32_t transfer = 2;
    int32_t matrix = 2;
    uint32_t signal_range = 0;
};

// Updates lighting, nominal range, transfer matrix, primaries and transfer function; the sample format and the
// chroma subsampling stay as they are. Code points without a DXVA2 (or Media Foundation) value give 0, unknown.
void dxva2ExtendedFormat(ExtendedFormat& format, const ColourCodePoints& colour);

}  // namespace hevc::decoder::hardware::dxva
