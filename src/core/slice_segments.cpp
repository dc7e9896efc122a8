// The slice segments of a picture and the per-picture maps built from them.
#include <algorithm>
#include <cstring>
#include <limits>

#include "core/bit_reader.h"
#include "core/edge_grid.h"
#include "core/parameter_sets.h"
#include "core/partition_maps.h"

namespace dec_hevc_core {
namespace {

constexpr std::uint8_t start_code[3] = {0, 0, 1};
constexpr std::uint8_t filter_byte_deblocking = 0x55;
// Segment numbers are 16-bit and the count itself is stored as an end marker, so it has to fit as
// well.
constexpr std::size_t max_segments = std::numeric_limits<std::uint16_t>::max() - 1;

// A dependent segment gets 0 for filtering across slices, whatever its header holds. Code that
// needs that flag must read it from the slice's first segment, as build_ctb_maps_a does.
SliceInfo slice_info_of(const hevc_slice_hdr_s& header) {
    const bool dependent = header.dependent_slice_segment_flag != 0;
    return {header.dependent_slice_segment_flag,
            static_cast<std::uint8_t>(dependent ? 0 : header.slice_loop_filter_across_slices_enabled_flag),
            static_cast<std::uint8_t>(header.slice_deblocking_filter_disabled_flag == 0 ? 1 : 0),
            header.slice_sao_luma_flag,
            header.slice_sao_chroma_flag,
            header.slice_tc_offset,
            header.slice_beta_offset};
}

std::uint8_t filter_byte_of(const SliceInfo& info) {
    return static_cast<std::uint8_t>((info.deblocking_enabled != 0 ? filter_byte_deblocking : 0) |
                                     (info.sao_luma != 0 ? FILTER_SAO_LUMA : 0) |
                                     (info.sao_chroma != 0 ? FILTER_SAO_CHROMA : 0));
}

// Part starts and ends, and which segment (and slice) each CTB belongs to, walking the CTBs in tile scan.
void build_part_maps(Segments& segments, const Tiles& tiles, std::uint32_t ctbs) {
    // Needs at least one segment. Starts and ends are raster addresses, so with several tiles they
    // must go through rs_to_ts before they are compared with a scan position.
    const std::size_t count = segments.segment_count();
    Slices& slices = segments.slices;
    segments.part_starts.assign(count, 0);
    segments.part_ends.assign(count, ctbs);
    segments.slice_of_segment.assign(count + 1, 0);
    segments.first_segment_of_slice.clear();
    slices.part_starts.clear();
    slices.part_ends.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const hevc_slice_hdr_s& header = *segments.headers[i];
        segments.part_starts[i] = header.slice_segment_address;
        if (i > 0) {
            segments.part_ends[i - 1] = header.slice_segment_address;
        }
        // The first segment opens a slice even if flagged dependent; otherwise part_starts could
        // be empty and the size() - 1 below would wrap.
        if (i == 0 || header.dependent_slice_segment_flag == 0) {
            if (!slices.part_starts.empty()) {
                slices.part_ends.push_back(header.slice_segment_address);
            }
            slices.part_starts.push_back(header.slice_segment_address);
            segments.first_segment_of_slice.push_back(static_cast<std::uint16_t>(i));
        }
        segments.slice_of_segment[i] = static_cast<std::uint16_t>(slices.part_starts.size() - 1);
    }
    slices.part_ends.push_back(ctbs);
    const auto slice_count = static_cast<std::uint16_t>(slices.part_starts.size());
    // The closing entry lets first_segment_of_slice[s + 1] serve as the end of slice s, for the
    // last slice too.
    segments.first_segment_of_slice.push_back(static_cast<std::uint16_t>(count));
    segments.slice_of_segment[count] = slice_count;
    segments.part_count = static_cast<std::uint16_t>(count);
    slices.part_count = slice_count;

    // The extra place at index ctbs gets a number that no real segment or slice has, so it
    // compares unequal to all of them.
    segments.part_of_ctb.assign(ctbs + 1, 0);
    slices.part_of_ctb.assign(ctbs + 1, 0);
    std::size_t segment = 0;
    for (std::uint32_t ts = 0; ts < ctbs; ++ts) {
        // Take a picture 4 CTBs wide and 2 high with two tiles of 2 columns, and segments starting
        // at 0 and 2. Address 2 is scan position 4, so CTBs 0, 1, 4, 5 belong to segment 0 and 2,
        // 3, 6, 7 to segment 1. The loop also steps over segments that share a start address.
        while (segment + 1 < count && ts >= tiles.rs_to_ts(segments.part_starts[segment + 1])) {
            ++segment;
        }
        const std::uint32_t rs = tiles.ts_to_rs(ts);
        segments.part_of_ctb[rs] = static_cast<std::uint16_t>(segment);
        slices.part_of_ctb[rs] = segments.slice_of_segment[segment];
    }
    segments.part_of_ctb[ctbs] = static_cast<std::uint16_t>(count);
    slices.part_of_ctb[ctbs] = slice_count;
}

// The substreams of a segment from CTB first_rs to last_rs.
std::uint32_t substreams_covered(const Tiles& tiles, bool wavefront, std::uint32_t width, std::uint32_t first_rs,
                                 std::uint32_t last_rs) {
    // Wavefront has one substream per CTB row touched: at width 10, CTBs 7 to 23 touch rows 0 to
    // 2, which makes 3.
    if (wavefront) {
        return last_rs / width - first_rs / width + 1;
    }
    return tiles.several() ? tiles.part_of_ctb[last_rs] - tiles.part_of_ctb[first_rs] + 1u : 1u;
}

// True when the offsets number one less than the substreams, rise strictly and stay inside the
// data. An offset that correct_entry_points clamped to the end fails here: data_start 20 plus 80
// reaches data_end 100. The sum is 64-bit so that it cannot wrap.
bool entry_points_fit(const Segment& segment, std::uint32_t substreams) {
    const hevc_slice_hdr_s& header = segment.header;
    if (header.num_entry_point_offsets + 1u != substreams) {
        return false;
    }
    for (unsigned i = 1; i <= header.num_entry_point_offsets; ++i) {
        if (header.entry_point[i] <= header.entry_point[i - 1] ||
            std::uint64_t{segment.data_start} + header.entry_point[i] >= segment.data_end) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Flags the segments whose entry points do not match the substreams their CTBs span, and returns
// whether there was one. Each segment ends where the next one starts in tile scan, so all segments
// of the picture must be in the list first.
bool mark_substreams_in_order(Segments& segments, const Tiles& tiles, bool wavefront, std::uint32_t width_in_ctbs,
                              std::uint32_t ctbs) {
    bool marked = false;
    const std::size_t count = segments.segment_count();
    for (std::size_t i = 0; i < count; ++i) {
        Segment& segment = segments.segment(i);
        const std::uint32_t first_ts = tiles.rs_to_ts(segment.header.slice_segment_address);
        const std::uint32_t end_ts =
            i + 1 < count ? tiles.rs_to_ts(segments.segment(i + 1).header.slice_segment_address) : ctbs;
        // Segment addresses rise in tile scan (the header parser checks it); an empty segment is left to the walk.
        segment.substreams_in_order =
            end_ts > first_ts && end_ts <= ctbs &&
            !entry_points_fit(segment,
                              substreams_covered(tiles, wavefront, width_in_ctbs, segment.header.slice_segment_address,
                                                 tiles.ts_to_rs(end_ts - 1)));
        marked = marked || segment.substreams_in_order;
    }
    return marked;
}

// Makes the segment independent of the parser's reader and header record, which may then be
// reused. Segment objects are themselves reused between pictures, so every field set here must be
// overwritten, including the cleared reference lists.
void Segment::assign(const hevc_slice_hdr_s& parsed, const bitstream_s& reader, const pps_t& pps,
                     std::span<const std::uint32_t> positions) {
    const std::uint32_t length = reader.end;
    // The substream readers bind to this copy with the NAL unit's mask: every word they can reach lies inside.
    const std::size_t block = std::size_t{reader.offset_mask} + 5;
    data.reserve(block);
    std::memcpy(data.data(), start_code, sizeof start_code);
    std::memcpy(data.data() + 3, reader.data, length);
    // Zeroes the rest of the block, so reads past the payload see zeros and not bytes of an
    // earlier segment. The length must not exceed offset_mask + 2, or the size wraps.
    std::memset(data.data() + 3 + length, 0, block - 3 - length);
    std::memcpy(&header, &parsed, sizeof header);
    // A header using its own set points into `parsed`; the copy must point to its own member
    // instead. Any other pointer is kept, so that set has to outlive the segment.
    if (parsed.rps == &parsed.st_ref_pic_set) {
        header.rps = &header.st_ref_pic_set;
    }
    // data_start and data_end count from the NAL unit's first byte; data_end_in_buffer also counts
    // the 3 start code bytes.
    data_start = bitstream_byte_position(&reader);
    data_end = length;
    data_end_in_buffer = length + 3;
    // Uses the place after the last offset, so the array needs num_entry_point_offsets + 2 places.
    // entry_points_fit stops before it.
    header.entry_point[header.num_entry_point_offsets + 1] = data_end_in_buffer;
    emulation_positions.assign(positions.begin(), positions.end());
    slice_type = header.slice_type;
    slice_qp_y = header.slice_qp_y;
    const bool swap_tables = pps.record.cabac_init_present_flag != 0 && header.cabac_init_flag != 0;
    cabac_table = slice_type < HEVC_SLICE_I && swap_tables ? static_cast<std::uint8_t>(1 - slice_type) : slice_type;
    std::memset(ref_list, 0, sizeof ref_list);
    std::memset(ref_count, 0, sizeof ref_count);
    substreams_in_order = false;
}

// The size of `headers` is the number of segments in use, while segment_objects may hold more from
// earlier pictures. The header is listed after assign, so if assign throws, the count is unchanged
// and the object is taken again next time. Returns false once the limit is reached.
bool build_segments(Segments& segments, picture_c* picture, const hevc_slice_hdr_s& header, const bitstream_s& reader,
                    const pps_t& pps, std::span<const std::uint32_t> positions) {
    const std::size_t index = segments.headers.size();
    if (index >= max_segments) {
        return false;
    }
    if (index >= segments.segment_objects.size()) {
        // Grow the list first: a push that failed after the segment was made would lose it.
        segments.segment_objects.reserve(index + 1);
        segments.segment_objects.emplace_back(new (segments) Segment(segments));
    }
    Segment& segment = *segments.segment_objects[index];
    segment.picture = picture;
    segment.assign(header, reader, pps, positions);
    segments.headers.push_back(&segment.header);
    segments.slice_infos.push_back(slice_info_of(segment.header));
    return true;
}

// Leaves segment_objects alone, so build_segments can reuse the objects and their buffers.
void reset_grid(Segments& segments) {
    segments.headers.clear();
    segments.slice_infos.clear();
}

// Needs the maps from build_part_maps. If segment 2 opens a slice and segment 3 depends on it, a
// CTB in segment 3 takes the flag of segment 2. The PPS flag can only forbid filtering, not force
// it.
void build_ctb_maps_a(Breakdown& slice_grid, const Segments& segments, const sps_t& sps, const pps_t& pps) {
    const bool across_allowed = pps.record.pps_loop_filter_across_slices_enabled_flag != 0;
    build_edge_grid(slice_grid, sps, [&](std::uint32_t ctb) {
        const std::uint16_t slice = segments.slices.part_of_ctb[ctb];
        const std::uint16_t first = segments.first_segment_of_slice[slice];
        return across_allowed && segments.slice_infos[first].loop_filter_across_slices != 0;
    });
}

// `switches` is read and written: on entry its word holds the filters wanted, on return those that
// some segment also enables. With no segments, the maps and the word stay untouched.
void update_tile_maps(Segments& segments, const sps_t& sps, const pps_t& pps, std::span<std::uint32_t> deblock_words,
                      std::span<std::uint8_t> filter_bytes, filter_switches_s& switches) {
    const std::uint32_t ctbs = sps.derived.pic_size_in_ctbs;
    const std::size_t count = segments.segment_count();
    if (count == 0) {
        switches.varying = 0;
        return;
    }
    build_part_maps(segments, *pps.tiles, ctbs);
    segments.across = pps.record.pps_loop_filter_across_slices_enabled_flag;
    segments.slices.across = segments.across;
    build_ctb_maps_a(segments.slices, segments, sps, pps);

    const std::uint32_t written = static_cast<std::uint32_t>(std::min<std::size_t>(ctbs, deblock_words.size()));
    if ((switches.word & FILTER_DEBLOCKING) != 0) {
        for (std::uint32_t ctb = 0; ctb < written; ++ctb) {
            const hevc_slice_hdr_s& header = *segments.headers[segments.part_of_ctb[ctb]];
            // The casts to 8 bits stop a negative offset from spreading its sign into the other
            // bytes: tc -2, beta 4, cb 0 and cr 1 pack to 0x010004FE.
            deblock_words[ctb] =
                static_cast<std::uint8_t>(header.slice_tc_offset) |
                static_cast<std::uint32_t>(static_cast<std::uint8_t>(header.slice_beta_offset)) << 8 |
                static_cast<std::uint32_t>(static_cast<std::uint8_t>(pps.record.pps_cb_qp_offset)) << 16 |
                static_cast<std::uint32_t>(static_cast<std::uint8_t>(pps.record.pps_cr_qp_offset)) << 24;
        }
    }
    constexpr std::uint8_t all_switches = FILTER_DEBLOCKING | FILTER_SAO_LUMA | FILTER_SAO_CHROMA;
    if ((switches.word & all_switches) == 0) {
        switches.varying = 0;
        return;
    }
    std::uint8_t union_bytes = 0;
    std::uint8_t differing = 0;
    const std::uint8_t first_byte = filter_byte_of(segments.slice_infos[0]);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t byte = filter_byte_of(segments.slice_infos[i]);
        union_bytes |= byte;
        // Comparing with the first segment is enough, since two segments that differ in a bit
        // cannot both equal it there. If the first has luma SAO alone and another has luma and
        // chroma, the chroma bit is set.
        differing |= byte ^ first_byte;
    }
    const std::uint32_t bytes_written = static_cast<std::uint32_t>(std::min<std::size_t>(ctbs, filter_bytes.size()));
    for (std::uint32_t ctb = 0; ctb < bytes_written; ++ctb) {
        filter_bytes[ctb] = filter_byte_of(segments.slice_infos[segments.part_of_ctb[ctb]]);
    }
    // Narrowed last, because the deblocking words above depend on the word as it came in. A
    // `varying` of 0 means one filter byte holds for the whole picture.
    switches.word &= union_bytes;
    switches.varying = differing;
}

}  // namespace dec_hevc_core
