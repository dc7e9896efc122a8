// Partition maps of a picture: how its CTBs divide into tiles, slices and slice segments, the conversions
// between raster and tile scan, and the edge codes that tell the in-loop filters where a boundary lies and
// whether filtering may cross it.
//
// Tiles belong to a PPS entry and are built when the PPS is prepared for an SPS (the feeding thread). Segments
// belong to a picture: one Segment is appended per slice segment header, and the maps are rebuilt in one pass when
// the picture is prepared for decoding. Decoding tasks only read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/aligned_buffer.h"
#include "quorvane/hevc_params.h"
#include "runtime/memory.h"

namespace dec_hevc_core {
class picture_c;
struct sps_t;
struct pps_t;
struct bitstream_s;
}  // namespace dec_hevc_core

namespace hevc::decoder::model::meta::grid {

// A partition of the picture's CTBs into parts (tiles, slices or slice segments), in decoding order.
//
// Edge codes: one byte per point of a grid with a 16-sample step, (W16 + 1) x (H16 + 1) points. The byte at
// (x, y) holds four 2-bit codes for the 16-sample edges that leave luma position (16 x, 16 y): bits 0-1 left,
// 2-3 up, 4-5 right, 6-7 down. Code 0: no edge (outside the picture); 1: inside a part; 2: a boundary that
// filtering must not cross (always at the picture border); 3: a tile or slice boundary that filtering may cross.
class Breakdown : public quorvane::memory::Object {
  public:
    template <class T>
    using array = std::vector<T, quorvane::memory::Allocator<T>>;

    explicit Breakdown(const Object& owner)
        : Object(owner), part_starts(memory()), part_ends(memory()), edge_codes(memory()), part_of_ctb(memory()) {}

    // The allocator of this object's arrays.
    quorvane::memory::Allocator<std::byte> memory() const { return quorvane::memory::Allocator<std::byte>(*this); }

    array<std::uint32_t> part_starts;  // CtbAddrRs of the first CTB of each part
    array<std::uint32_t> part_ends;    // CtbAddrRs of the next part's first CTB; PicSizeInCtbsY at the end
    array<std::uint8_t> edge_codes;
    array<std::uint16_t> part_of_ctb;  // by CtbAddrRs; entry PicSizeInCtbsY holds the part count
    std::uint16_t part_count = 0;
    std::uint16_t stride = 0;  // W16 + 1
    std::uint8_t across = 0;   // filtering across the boundaries of these parts is allowed

    std::uint8_t edge_code(unsigned x16, unsigned y16) const { return edge_codes[y16 * stride + x16]; }
};

}  // namespace hevc::decoder::model::meta::grid

namespace dec_hevc_core {

using hevc::decoder::model::meta::grid::Breakdown;

// The tile grid of one PPS version (H.265 6.5.1). With a single tile the scan maps are empty: raster scan and
// tile scan coincide.
class Tiles : public Breakdown {
  public:
    explicit Tiles(const Object& owner)
        : Breakdown(owner),
          tile_row_of_tile(memory()),
          tile_column_of_tile(memory()),
          column_widths(memory()),
          row_heights(memory()),
          column_boundaries(memory()),
          row_boundaries(memory()),
          ctb_addr_ts_to_rs(memory()),
          ctb_addr_rs_to_ts(memory()) {}
    // Maps are built in place or moved in whole; a copy would be a hidden allocation.
    Tiles(const Tiles&) = delete;
    Tiles& operator=(const Tiles&) = delete;
    Tiles& operator=(Tiles&&) = default;

    array<std::uint8_t> tile_row_of_tile;
    array<std::uint8_t> tile_column_of_tile;
    array<std::uint16_t> column_widths;  // in CTBs
    array<std::uint16_t> row_heights;
    array<std::uint16_t> column_boundaries;  // colBd, columns + 1 entries
    array<std::uint16_t> row_boundaries;     // rowBd, rows + 1 entries
    array<std::uint32_t> ctb_addr_ts_to_rs;  // PicSizeInCtbsY + 1 entries, or empty with one tile
    array<std::uint32_t> ctb_addr_rs_to_ts;
    std::uint16_t width = 0;  // picture size the maps were built for
    std::uint16_t height = 0;
    std::uint8_t columns = 0;
    std::uint8_t rows = 0;
    std::uint8_t built_across = 0;

    std::uint32_t rs_to_ts(std::uint32_t rs) const { return ctb_addr_rs_to_ts.empty() ? rs : ctb_addr_rs_to_ts[rs]; }
    std::uint32_t ts_to_rs(std::uint32_t ts) const { return ctb_addr_ts_to_rs.empty() ? ts : ctb_addr_ts_to_rs[ts]; }
    bool several() const { return part_count > 1; }
};

// Builds the tile maps of `pps` for `sps` unless they already match. Throws std::bad_alloc.
void build_tile_maps(Tiles& tiles, const sps_t& sps, const pps_t& pps);
void reset_tiles(Tiles& tiles);

// The slices of a picture (an independent slice segment with its dependent ones); its edge codes are the
// slice-boundary map of the picture.
class Slices : public Breakdown {
  public:
    using Breakdown::Breakdown;
};

// What the in-loop filters need of each slice segment.
struct SliceInfo {
    std::uint8_t dependent_slice_segment_flag;
    std::uint8_t loop_filter_across_slices;  // 0 for a dependent segment
    std::uint8_t deblocking_enabled;
    std::uint8_t sao_luma;
    std::uint8_t sao_chroma;
    std::int8_t tc_offset;    // x 2
    std::int8_t beta_offset;  // x 2
};

// One entry of a reference picture list of a slice segment, filled by the decoded picture buffer.
struct reference_entry_s {
    picture_c* picture;  // null where the list holds no picture
    std::int32_t pic_order_cnt;
    std::uint8_t long_term;
    std::uint8_t dropped;  // nonzero: emptied because the picture was decoded on the other path
};

// One slice segment of a picture: its header, its slice data and its reference picture lists. Reused from
// picture to picture.
class Segment : public quorvane::memory::Object {
  public:
    explicit Segment(const Object& owner)
        : Object(owner), data(*this), emulation_positions(quorvane::memory::Allocator<std::uint32_t>(*this)) {}

    picture_c* picture = nullptr;
    // Copy of the header; its rps points at this copy's own set when the header used its own, and the entry point
    // table ends with an end marker (the data end in the buffer) at num_entry_point_offsets + 1.
    hevc_slice_hdr_s header{};
    // 00 00 01, then the NAL unit without emulation prevention; readers bind to data() + 3.
    aligned_buffer_c<std::uint8_t, 16> data;
    std::vector<std::uint32_t, quorvane::memory::Allocator<std::uint32_t>> emulation_positions;
    std::uint32_t data_start = 0;          // offset of the slice segment data in the NAL unit
    std::uint32_t data_end = 0;            // length of the NAL unit
    std::uint32_t data_end_in_buffer = 0;  // length + 3
    std::uint8_t slice_type = 0xFF;
    std::int8_t slice_qp_y = 0;
    // slice_type with B and P exchanged when cabac_init_flag applies: 2 - initType of H.265 9.3.2.2.
    std::uint8_t cabac_table = 0xFF;
    reference_entry_s ref_list[2][16] = {};
    std::uint8_t ref_count[2] = {};
    // The entry points do not mark the substreams the segment covers: they are read one after another, each
    // from where the one before ended (mark_substreams_in_order).
    bool substreams_in_order = false;

    const std::uint8_t* nal_bytes() const { return data.data() + 3; }

    // Fills the segment from the header just parsed and the reader over its NAL unit. Throws std::bad_alloc.
    void assign(const hevc_slice_hdr_s& parsed, const bitstream_s& reader, const pps_t& pps,
                std::span<const std::uint32_t> positions);
};

// The slice segments of one picture and the maps built from them.
class Segments : public Breakdown {
  public:
    // The maps draw on the owner's memory; a picture passes itself.
    explicit Segments(const Object& owner)
        : Breakdown(owner),
          slices(*this),
          first_segment_of_slice(memory()),
          slice_of_segment(memory()),
          headers(memory()),
          slice_infos(memory()),
          segment_objects(memory()) {}

    Slices slices;
    array<std::uint16_t> first_segment_of_slice;  // slices + 1; the last entry holds the segment count
    array<std::uint16_t> slice_of_segment;        // segments + 1; the last entry holds the slice count
    array<const hevc_slice_hdr_s*> headers;       // each segment's header copy, in decoding order
    array<SliceInfo> slice_infos;                 // one per segment
    array<quorvane::memory::Owned<Segment>> segment_objects;

    std::uint16_t segment_count() const { return static_cast<std::uint16_t>(headers.size()); }
    Segment& segment(std::size_t index) { return *segment_objects[index]; }
    const Segment& segment(std::size_t index) const { return *segment_objects[index]; }
};

// Appends a segment for the slice segment just parsed. Returns false when the picture already holds the most
// segments a count can number (the segment is refused); throws std::bad_alloc.
bool build_segments(Segments& segments, picture_c* picture, const hevc_slice_hdr_s& header, const bitstream_s& reader,
                    const pps_t& pps, std::span<const std::uint32_t> positions);

// Entry points only locate substreams for parallel decoding, and some encoders write more or fewer than the
// segment holds. Marks each segment whose entry points do not give exactly one substream per CTU row under
// wavefront parallel processing or per tile with several tiles, each at least a byte long and inside the slice
// data. Returns whether any segment is marked.
bool mark_substreams_in_order(Segments& segments, const Tiles& tiles, bool wavefront, std::uint32_t width_in_ctbs,
                              std::uint32_t ctbs);

// The picture's filter switches: bit 0 deblocking, bit 1 SAO luma, bit 3 SAO chroma.
enum : std::uint8_t {
    FILTER_DEBLOCKING = 0x01,
    FILTER_SAO_LUMA = 0x02,
    FILTER_SAO_CHROMA = 0x08,
};

struct filter_switches_s {
    std::uint8_t word;     // in: the switches the picture asks for; out: those on in at least one segment
    std::uint8_t varying;  // out: the bits that differ between segments
};

// Rebuilds the segment and slice maps, the slice edge codes and the per-CTB filter parameters of a picture:
// deblock_words[ctb] = {tc offset, beta offset, pps_cb_qp_offset, pps_cr_qp_offset} (bytes 0 to 3) when
// deblocking is on, filter_bytes[ctb] = 0x55 with deblocking, | 0x02 SAO luma, | 0x08 SAO chroma.
void update_tile_maps(Segments& segments, const sps_t& sps, const pps_t& pps, std::span<std::uint32_t> deblock_words,
                      std::span<std::uint8_t> filter_bytes, filter_switches_s& switches);

// Forgets the segments of the previous picture; the objects stay for reuse.
void reset_grid(Segments& segments);

// Edge-code grids: the picture border pattern plus the boundaries between parts.
void build_ctb_maps_a(Breakdown& slice_grid, const Segments& segments, const sps_t& sps, const pps_t& pps);
void build_ctb_maps_b(Breakdown& tile_grid, const Tiles& tiles, const sps_t& sps, const pps_t& pps);

}  // namespace dec_hevc_core
