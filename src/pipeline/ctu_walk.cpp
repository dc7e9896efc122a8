/*
 * Walks the CTUs of slice segments in raster order and builds the record that the decoder gets for
 * each one. decode_segments checks that each segment starts at the running CTU address and passes
 * its range to decode_segment_ctus, which builds a record and decodes it, CTU by CTU. The address
 * c is shared by reference through both loops, so after a failure the caller knows where the
 * undecoded CTUs begin. Edge flags are worked out before availability, which is derived from them.
 */
#include "pipeline/ctu_walk.h"

#include <algorithm>
#include <cstring>

#include "core/ctu_decoder.h"
#include "core/partition_maps.h"
#include "core/picture.h"

namespace hevc::decoder::pipeline {

using dec_hevc_core::Breakdown;

namespace {

uint8_t corner(const Breakdown* map, uint32_t x, uint32_t y) {
    // A map without edge codes is one part: every edge inside it.
    if (map == nullptr || map->edge_codes.empty()) {
        return 0x55;
    }
    return map->edge_code(x, y);
}

// Addresses outside the map count as part 0. ctu_row_info relies on this, because its neighbour
// addresses can wrap below zero in the first row; callers that must tell a missing CTU from part 0
// check the range themselves.
uint16_t part_of(const Breakdown* map, uint32_t address) {
    if (map == nullptr || address >= map->part_of_ctb.size()) {
        return 0;
    }
    return map->part_of_ctb[address];
}

bool same_part(const dec_hevc_core::PictureGeometry& g, uint32_t a, uint32_t b) {
    return part_of(g.tiles, a) == part_of(g.tiles, b) && part_of(g.slices, a) == part_of(g.slices, b);
}

}  // namespace

void ctu_row_info(uint8_t (&out)[16], const dec_hevc_core::PictureGeometry& geometry, uint32_t address, uint32_t x,
                  uint32_t y, uint32_t x1, uint32_t y1, bool sao) {
    std::fill(std::begin(out), std::end(out), uint8_t{0});
    std::fill(out + 4, out + 8, uint8_t{1});
    const uint32_t xs[4] = {x, x1, x, x1};
    const uint32_t ys[4] = {y, y, y1, y1};
    uint8_t t[4], s[4];
    for (uint32_t i = 0; i < 4; ++i) {
        t[i] = corner(geometry.tiles, xs[i], ys[i]);
        s[i] = corner(geometry.slices, xs[i], ys[i]);
        // The byte holds four 2-bit fields. An upper bit, which marks an edge, is kept if either
        // map has it; a lower bit needs both maps. A tile code of 0x55 with a slice code of 0xDD
        // therefore gives 0xDD.
        out[i] = static_cast<uint8_t>((t[i] & s[i] & 0x55) | ((t[i] | s[i]) & 0xAA));
    }
    // Bytes 8 to 15 stay 0 on this return, as there is no slice border for SAO to consider.
    if (!sao || geometry.slices == nullptr || geometry.slices->part_count < 2) {
        return;
    }
    const uint32_t w = geometry.width_in_ctbs;
    // The two CTUs whose slice indices decide a corner shared by two slices.
    const uint32_t pairs[4][2] = {
        {address - 1, address - w}, {address, address - w + 1}, {address, address + w - 1}, {address + 1, address + w}};
    for (uint32_t i = 0; i < 4; ++i) {
        uint8_t& first = out[8 + 2 * i];
        uint8_t& second = out[9 + 2 * i];
        // Here the pair copies bits 3 and 2 of the slice code: 0x55 gives 0 and 1, 0xDD gives 1
        // and 1. Tile codes other than the two tested leave both bytes 0.
        if (t[i] == 0xDD) {
            first = (s[i] & 8) != 0;
            second = (s[i] & 4) != 0;
        } else if (t[i] == 0x55) {
            // Edges on all four sides of the corner: unless bit 0 is set, the second byte depends
            // on whether the two CTUs of the pair belong to the same slice. A code of 0xAA takes
            // that comparison, while 0x55 goes to the branch below and sets both bytes.
            if ((s[i] & 0xAA) == 0xAA) {
                first = 1;
                second =
                    (s[i] & 1) != 0 || part_of(geometry.slices, pairs[i][0]) == part_of(geometry.slices, pairs[i][1]);
            } else if ((s[i] & 1) != 0 || (s[i] & 0xAA) == 0x0A) {
                first = second = 1;
            }
        }
    }
}

void build_coding_tree_unit(dec_hevc_core::CodingTreeUnit& ctu, dec_hevc_core::picture_c& picture,
                            const dec_hevc_core::PictureGeometry& g, const Lines& lines, uint32_t address) {
    dec_hevc_core::Position& p = ctu.position;
    const uint32_t shift = g.ctb_log2_minus4;
    p.address = address;
    // Positions count 16-sample units. With 64-sample CTBs the shift is 2, so address 31 in a
    // picture 30 CTBs wide lies at x = 4, y = 4.
    p.x = static_cast<uint16_t>((address % g.width_in_ctbs) << shift);
    p.y = static_cast<uint16_t>((address / g.width_in_ctbs) << shift);
    p.size = static_cast<uint16_t>(1u << shift);
    p.width = static_cast<uint8_t>(std::min<uint32_t>(p.size, g.width_in_16s - p.x));
    // Clipped at the picture's end: a height of 720 is 45 units, so the CTU row at y = 44 is 1
    // unit high although its size is 4.
    p.height = static_cast<uint8_t>(std::min<uint32_t>(p.size, g.height_in_16s - p.y));
    ctu_row_info(ctu.edge_flags, g, address, p.x, p.y, p.x + p.width, p.y + p.height,
                 (g.loop_filter & (dec_hevc_core::FILTER_SAO_LUMA | dec_hevc_core::FILTER_SAO_CHROMA)) != 0);

    dec_hevc_core::CodingTree& tree = *picture.coding_tree();
    ctu.motion = tree.ctu_motion(address);
    ctu.unit_words = tree.ctu_unit_words(address);
    ctu.slice_word = tree.slice_words != nullptr ? tree.slice_words + address : nullptr;
    ctu.filter_byte = tree.filter_bytes != nullptr ? tree.filter_bytes + address : nullptr;
    ctu.grid = &tree;
    ctu.geometry = &g;
    // Line entries cover 8 samples, two for each 16-sample unit, hence the factor 2.
    ctu.left_line = lines.left != nullptr ? lines.left + p.y * 2 : nullptr;
    ctu.top_line = lines.top != nullptr ? lines.top + p.x * 2 : nullptr;

    // Availability from the corner bytes e0..e3 (H.265 6.4.1 through the slice and tile maps).
    const uint8_t* e = ctu.edge_flags;
    uint8_t* a = ctu.availability;
    const uint32_t w = g.width_in_ctbs;
    // A neighbour across one side is available when the corner byte shows no edge on that side; a
    // diagonal one needs a corner without edges. With e[0] = 0xDD the CTU above is available, but
    // the left and upper-left ones are not.
    a[dec_hevc_core::neighbour_up] = (e[0] & 0x20) == 0;
    a[dec_hevc_core::neighbour_right] = (e[1] & 0x80) == 0;
    a[dec_hevc_core::neighbour_left] = (e[0] & 0x80) == 0;
    a[dec_hevc_core::neighbour_down] = (e[2] & 0x20) == 0;
    a[dec_hevc_core::neighbour_up_left] = (e[0] & 0xAA) == 0;
    a[dec_hevc_core::neighbour_down_right] = (e[3] & 0xAA) == 0;
    // Edges at the corner do not prove that the diagonal CTU is in another part, so for some codes
    // the maps are compared directly. The range test comes first because part_of would report a
    // CTU outside the picture as part 0, which could match.
    a[dec_hevc_core::neighbour_up_right] =
        (e[1] & 0xAA) == 0 ||
        ((e[0] & 0x0C) != 0 && (e[1] & 0x30) != 0 && address >= w && same_part(g, address, address - w + 1));
    a[dec_hevc_core::neighbour_down_left] =
        (e[2] & 0xAA) == 0 ||
        ((e[2] & 0xC0) != 0 && (e[0] & 0x03) != 0 && address + w - 1 < g.width_in_ctbs * g.height_in_ctbs &&
         same_part(g, address, address + w - 1));
    // These need the finished availability array. They only add to what ctu_row_info set, and
    // apply even when it returned before the SAO bytes.
    ctu.edge_flags[10] |= a[6] && !a[0] && !a[1];
    ctu.edge_flags[11] |= a[6];
    ctu.edge_flags[12] |= a[7] && !a[3] && !a[2];
    ctu.edge_flags[13] |= a[7];
}

// The last segment has no successor to bound it and runs to the end of the picture.
uint32_t segment_end(const dec_hevc_core::Segments& segments, uint32_t index, uint32_t picture_size) {
    return index + 1 < segments.segment_count() ? segments.segment(index + 1).header.slice_segment_address
                                                : picture_size;
}

bool decode_segment_ctus(dec_hevc_core::ICtuDecoder& decoder, dec_hevc_core::picture_c& picture,
                         const dec_hevc_core::PictureGeometry& geometry, const Lines& lines, uint32_t end,
                         uint32_t& c) {
    using dec_hevc_core::CtuOutcome;
    // Starting from `more` makes an empty range fail: if two segments both start at CTU 5, the
    // first one has end == c, the loop is skipped and the result is false.
    CtuOutcome outcome = CtuOutcome::more;
    while (c < end) {
        dec_hevc_core::CodingTreeUnit ctu;
        build_coding_tree_unit(ctu, picture, geometry, lines, c);
        outcome = decoder.decode(ctu);
        // end_of_slice_segment_flag must be 1 exactly at the segment's last CTU. When it is not, CTU c itself
        // is whole and its filters have run, so the failure starts after it.
        if ((outcome == CtuOutcome::end_of_segment) != (c + 1 == end)) {
            ++c;
            return false;
        }
        ++c;
    }
    return outcome == CtuOutcome::end_of_segment;
}

bool decode_segments(dec_hevc_core::ICtuDecoder& decoder, dec_hevc_core::picture_c& picture,
                     const dec_hevc_core::PictureGeometry& geometry, const Lines& lines, uint32_t first, uint32_t last,
                     uint32_t& c) {
    const dec_hevc_core::Segments& segments = *picture.segments();
    const uint32_t size = picture.size_in_ctbs();
    for (uint32_t k = first; k < last; ++k) {
        const dec_hevc_core::Segment& segment = segments.segment(k);
        // The address test catches gaps and overlaps between segments before any state is touched.
        // On a false return here c still names the first CTU not decoded.
        if (segment.header.slice_segment_address != c || !decoder.start_substream(segment, 0)) {
            return false;
        }
        // A dependent segment carries on the slice begun before it, so only an independent one
        // begins a new slice, and only after its substream has started.
        if (segment.header.dependent_slice_segment_flag == 0) {
            decoder.begin_slice_segment(segment, 0);
        }
        // The end is taken from the next segment's header, so it is capped at the picture size to
        // keep the walk inside the picture's arrays.
        if (!decode_segment_ctus(decoder, picture, geometry, lines, std::min(segment_end(segments, k, size), size),
                                 c)) {
            return false;
        }
    }
    return true;
}

}  // namespace hevc::decoder::pipeline
