// A minimal single-threaded driver of the slice decoder for tests: NAL units, parameter sets and slice headers
// through the decoder's own parsers, pictures in plain buffers, and each picture checked against the MD5
// decoded picture hash SEI that follows it. Reference lists come from the slice's reference picture set over
// every earlier picture since the last IDR picture; tiles are walked in tile scan. Wavefronts are reported as
// unsupported.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "border_flags.h"
#include "core/error_frame.h"
#include "core/format_dispatch.h"
#include "core/parameter_set_parsers.h"
#include "core/slice_header.h"
#include "md5.h"
#include "runtime/module.h"
#include "syntax/entropy.h"
#include "syntax/slice_params_builder.h"

namespace dec_hevc_core::test {

// The outcome of a run. The two flags and the first mismatch stick once set. A slice error lets
// the run go on, while an unsupported stream ends it. A fully verified stream has both flags
// false, first_mismatch at -1 and hashes_checked equal to pictures.
struct stream_report {
    int pictures = 0;
    int hashes_checked = 0;
    int first_mismatch = -1;  // picture index
    int mismatch_plane = -1;
    bool unsupported = false;
    bool slice_error = false;
};

// run() cuts the stream into NAL units and nal_unit() routes them in stream order: parameter sets
// go to sets_, a slice segment decodes into target_, and a hash SEI is compared with target_ as it
// stands at that moment. The current picture's buffers stay in planes_, motion_ and the like until
// the next picture starts, when store_current() moves them into dpb_. Nothing is reset between
// runs, so counts, parameter sets and stored pictures carry over into a second run on the same
// object.
class stream_decoder {
  public:
    // A file that cannot be opened gives an empty vector and so a report without pictures or
    // errors; a test has to look at the counts to notice.
    static std::vector<uint8_t> read_file(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    stream_report run(const std::string& path) { return run(read_file(path)); }

    // Called with each slice's parameters once its reference lists are built, so that a test may damage them.
    std::function<void(slice_params&)> adjust_lists;
    // Called with each picture but the last once it is decoded: its index from 0 and its view.
    std::function<void(int, const picture_view&)> on_picture;
    // The byte that every new picture's planes hold before it decodes, as a reused buffer holds an earlier
    // picture's samples.
    uint8_t plane_fill = 0;

    stream_report run(const std::vector<uint8_t>& stream) {
        size_t i = 0;
        std::vector<std::pair<size_t, size_t>> units;
        size_t start = std::string::npos;
        while (i + 3 <= stream.size()) {
            if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
                if (start != std::string::npos) {
                    size_t end = i;
                    // Zeros before a start code belong to no unit: they are padding or the first
                    // byte of a four-byte start code. In 00 00 01 AA 00 00 00 01 the second start
                    // code is found at index 5, and the end moves back from 5 to 4, leaving the
                    // unit as AA alone.
                    while (end > start && stream[end - 1] == 0) {
                        --end;
                    }
                    units.emplace_back(start, end);
                }
                i += 3;
                start = i;
            } else {
                ++i;
            }
        }
        // No start code follows the last unit to close it, so it runs to the end of the stream,
        // with any trailing zeros kept.
        if (start != std::string::npos) {
            units.emplace_back(start, stream.size());
        }
        for (const auto& [begin, end] : units) {
            nal_unit(&stream[begin], end - begin);
            if (report_.unsupported) {
                break;
            }
        }
        return report_;
    }

  private:
    // Takes one unit without its start code, header bytes included, and unpacks it into rbsp_,
    // which sei() and slice() then read. The next call overwrites rbsp_ and positions_, so nothing
    // may keep a pointer into them from one unit to the next.
    void nal_unit(const uint8_t* bytes, size_t length) {
        // Emulation prevention removed; the reader's buffer is a power of two above length + 4.
        rbsp_.clear();
        positions_.clear();
        for (size_t i = 0; i < length; ++i) {
            // A 3 after two zeros is dropped and its index in the coded unit noted: 00 00 03 01
            // becomes 00 00 01 with position 2. The standard's entry point offsets count the
            // dropped bytes, which is why parse_slice_header is given the positions.
            if (i >= 2 && bytes[i] == 3 && bytes[i - 1] == 0 && bytes[i - 2] == 0 && rbsp_.size() >= 2 &&
                rbsp_[rbsp_.size() - 1] == 0 && rbsp_[rbsp_.size() - 2] == 0) {
                positions_.push_back(static_cast<uint32_t>(i));
                continue;
            }
            rbsp_.push_back(bytes[i]);
        }
        const size_t used = rbsp_.size();
        // With 59 bytes used the capacity stays 64; with 60 it becomes 128, since 64 is not above
        // 60 + 4. The resize zeroes everything after the used bytes, so no byte of an earlier,
        // longer unit shows through.
        size_t capacity = 64;
        while (capacity <= used + 4) {
            capacity *= 2;
        }
        rbsp_.resize(capacity, 0);
        bitstream_s reader;
        bitstream_init(&reader, rbsp_.data(), 0, static_cast<int32_t>(used));
        hevc_nal_unit_s nal{};
        if (!parse_nal_header(nal, reader)) {
            return;
        }
        const int type = nal.nal_unit_type;
        // Types as in H.265: 32 to 34 are VPS, SPS and PPS, 39 and 40 prefix and suffix SEI, and
        // the slice segments lie within 0 to 21. Other types, such as the access unit delimiter
        // (35), fall through and are ignored.
        if (type == 32) {
            parse_vps(sets_.vps, reader);
        } else if (type == 33) {
            parse_sps(sets_.sps, reader);
        } else if (type == 34) {
            parse_pps(sets_.pps, reader);
        } else if (type == 39 || type == 40) {
            sei(used);
        } else if (type <= 21) {
            slice(reader, nal, used);
        }
    }

    void sei(size_t used) {
        // Messages start after the two-byte NAL header. The loop bound leaves out the
        // trailing-bits byte: an MD5 message for three planes has 2 header bytes, type, size, 17
        // payload bytes and the trailing byte, 22 in all, and the loop stops at 21.
        size_t at = 2;
        while (at + 2 < used) {
            int payload_type = 0;
            // Type and size are each coded as a run of 0xFF bytes worth 255 apiece plus a final
            // smaller byte, so FF 05 means 260.
            while (rbsp_[at] == 0xFF) {
                payload_type += 255;
                ++at;
            }
            payload_type += rbsp_[at++];
            size_t size = 0;
            while (rbsp_[at] == 0xFF) {
                size += 255;
                ++at;
            }
            size += rbsp_[at++];
            // Payload 132 is the decoded picture hash and its first byte names the method, 0 being
            // MD5. A CRC or checksum hash is passed over without counting in hashes_checked, so a
            // test that compares the counts sees it as a picture left unchecked.
            if (payload_type == 132 && rbsp_[at] == 0 && have_picture_) {
                check_hash(&rbsp_[at + 1]);
            }
            at += size;
        }
    }

    // Compares the current picture with the 16-byte digests that lie one after another from
    // `hashes`, luma first. Plane sizes come from params_, which the latest slice filled, so this
    // has to run before a slice of another picture is parsed.
    void check_hash(const uint8_t* hashes) {
        const int planes = params_.chroma_format_idc == 0 ? 1 : 3;
        for (int c = 0; c < planes; ++c) {
            md5 hash;
            const int depth = c == 0 ? params_.bit_depth_luma : params_.bit_depth_chroma;
            const int width = c == 0 ? params_.width : params_.width >> params_.sub_width_shift();
            const int height = c == 0 ? params_.height : params_.height >> params_.sub_height_shift();
            const size_t bytes = depth > 8 ? 2 : 1;
            for (int y = 0; y < height; ++y) {
                // Row by row, because the stride, counted in samples, also spans the borders and
                // padding, which the hash leaves out. Samples deeper than 8 bits go in as two
                // bytes in memory order, which matches the standard's low byte first on a
                // little-endian machine.
                hash.update({target_.planes[c] + size_t(y) * target_.stride[c] * bytes, size_t(width) * bytes});
            }
            const auto digest = hash.finish();
            if (std::memcmp(digest.data(), hashes + 16 * c, 16) != 0 && report_.first_mismatch < 0) {
                // new_picture() has already counted this picture, so the third picture gives index
                // 2. Later mismatches leave both fields alone, and so the plane belongs to the
                // picture named here.
                report_.first_mismatch = report_.pictures - 1;
                report_.mismatch_plane = c;
            }
        }
        // Counted once per picture, not per plane, and for a mismatch as well.
        ++report_.hashes_checked;
    }

    // A finished picture that owns its buffers, with `view` pointing into them. It is held by
    // unique_ptr because the mutex can be neither moved nor copied and the view keeps its address,
    // so the object has to stay put while dpb_ grows.
    struct stored_picture {
        std::vector<uint8_t> planes[3];
        std::vector<motion_entry> motion;
        std::vector<motion_entry> collocated;  // every 16th entry: the top-left unit of each 16x16 block
        std::vector<uint32_t> unit_words;
        std::vector<uint8_t> border_flags;
        std::mutex border_lock;
        picture_view view;
        int32_t poc = 0;
        uint64_t format = 0;
    };

    // Pictures of another size, chroma format, depth or CTB size are never references (the decoder drops them
    // from the lists): their planes and borders do not fit the current picture's.
    static uint64_t format_key(const slice_params& p) {
        // Six fields packed side by side: width from bit 0, height from 16, chroma format from 32,
        // luma depth from 36, chroma depth from 42 and CTB size from 48. As long as each value
        // fits its field, equal keys mean that all six agree.
        return uint64_t{p.width} | uint64_t{p.height} << 16 | uint64_t{p.chroma_format_idc} << 32 |
               uint64_t{p.bit_depth_luma} << 36 | uint64_t{p.bit_depth_chroma} << 42 | uint64_t{p.ctb_log2} << 48;
    }

    // RefPicList0 and RefPicList1 (H.265 8.3.4) from the RPS of the slice and the pictures decoded so far.
    void build_reference_lists(const hevc_sps_s& sps) {
        const hevc_st_ref_pic_set_s& rps = *header_.rps;
        const int32_t poc = header_.pic_order_cnt;
        std::vector<reference_entry> before;
        std::vector<reference_entry> after;
        std::vector<reference_entry> long_term;
        // Returns the earliest stored picture of the current format that matches, or null. With
        // lsb_only just the low POC bits are compared: for a log2 of 4 the mask is 15, and a
        // stored POC of 18 matches a wanted 2.
        auto find = [&](int32_t wanted, bool lsb_only) -> const picture_view* {
            const int32_t mask = (1 << sps.log2_max_pic_order_cnt_lsb) - 1;
            for (const auto& stored : dpb_) {
                if (stored->format != format_key(params_)) {
                    continue;
                }
                if (lsb_only ? (stored->poc & mask) == (wanted & mask) : stored->poc == wanted) {
                    return &stored->view;
                }
            }
            return nullptr;
        };
        const int short_term = rps.num_negative_pics + rps.num_positive_pics;
        // The set is ordered as earlier pictures, later pictures, then long-term ones, and k
        // decides the group. Entries the current picture does not use are skipped. A picture that
        // is not found still takes its place with a null view, so the indexes of the others do not
        // shift.
        for (int k = 0; k < rps.num_delta_pocs && k < 17; ++k) {
            if (!rps.used_by_curr_pic[k]) {
                continue;
            }
            const int32_t wanted = poc + rps.delta_poc[k];
            if (k < rps.num_negative_pics) {
                before.push_back({find(wanted, false), wanted, false});
            } else if (k < short_term) {
                after.push_back({find(wanted, false), wanted, false});
            } else {
                const bool lsb_only = !rps.delta_poc_msb_present_flag[k];
                const picture_view* view = find(wanted, lsb_only);
                int32_t found_poc = wanted;
                // After a match on low bits the wanted value may not be the picture's POC, so the
                // real one is looked up by the view's address: in the example of 2 matching 18,
                // the entry carries 18.
                for (const auto& stored : dpb_) {
                    if (&stored->view == view) {
                        found_poc = stored->poc;
                    }
                }
                long_term.push_back({view, found_poc, true});
            }
        }
        const size_t total = before.size() + after.size() + long_term.size();
        // A first answer from the short-term set alone, whether or not its pictures were found.
        // The loops at the end clear it too when a list holds a found picture with a later POC, as
        // a long-term reference may be.
        params_.no_backward_prediction = after.empty();
        for (int list = 0; list < 2; ++list) {
            std::vector<reference_entry> temp;
            const auto& first = list == 0 ? before : after;
            const auto& second = list == 0 ? after : before;
            // At least `total` entries are needed even for a shorter active list, because
            // list_entry may pick any of them.
            const size_t wanted = std::max<size_t>(header_.num_ref_idx_active[list], total);
            const std::vector<reference_entry>* groups[] = {&first, &second, &long_term};
            // The groups repeat until the list is full. With earlier POCs 8 and 4, a later one of
            // 16 and four active entries, list 0 becomes 8, 4, 16, 8 and list 1 becomes 16, 8, 4,
            // 16. Without the test on total an empty set would loop for good.
            while (total > 0 && temp.size() < wanted) {
                for (const auto* group : groups) {
                    for (const auto& entry : *group) {
                        if (temp.size() < wanted) {
                            temp.push_back(entry);
                        }
                    }
                }
            }
            for (int i = 0; i < header_.num_ref_idx_active[list] && i < 16; ++i) {
                // A modified list takes its position from the slice header. One beyond the
                // candidates, or an empty set, yields a default entry.
                const size_t index = header_.ref_pic_list_modification_flag[list] ? header_.list_entry[list][i] : i;
                reference_entry entry = index < temp.size() ? temp[index] : reference_entry{};
                // Each entry gets a view of its own, as the library's lists do, so that nothing may tell two
                // entries of one picture apart by the view's address.
                if (entry.picture) {
                    list_views_[list][i] = *entry.picture;
                    entry.picture = &list_views_[list][i];
                }
                params_.ref_list[list][i] = entry;
            }
        }
        for (const auto& entry : params_.ref_list[0]) {
            if (entry.picture && entry.poc > poc) {
                params_.no_backward_prediction = false;
            }
        }
        for (const auto& entry : params_.ref_list[1]) {
            if (entry.picture && entry.poc > poc) {
                params_.no_backward_prediction = false;
            }
        }
    }

    static void copy_borders(const picture_view& from, picture_view& to) {
        to.band_flags = from.band_flags;
        to.group_flags = from.group_flags;
        to.border_w = from.border_w;
        to.border_h = from.border_h;
        to.chroma_border_w = from.chroma_border_w;
        to.chroma_border_h = from.chroma_border_h;
    }

    // Moves the current picture into dpb_. By now params_ and header_ already describe the next
    // picture, so the format, POC and CTB width come from the copies kept when this one began. It
    // does nothing before the first picture.
    void store_current() {
        if (!have_picture_) {
            return;
        }
        if (on_picture) {
            on_picture(report_.pictures - 1, target_);
        }
        auto stored = std::make_unique<stored_picture>();
        for (int c = 0; c < 3; ++c) {
            stored->planes[c] = std::move(planes_[c]);
            stored->view.planes[c] = target_.planes[c];  // the buffer moves without changing its address
            stored->view.stride[c] = target_.stride[c];
        }
        // Moving a vector hands over its heap block, so the flag pointers copied from target_ stay
        // valid. The same holds for the planes above.
        stored->border_flags = std::move(border_flags_);
        copy_borders(target_, stored->view);
        stored->view.border_lock = &stored->border_lock;
        stored->motion = std::move(motion_);
        stored->unit_words = std::move(unit_words_);
        stored->view.motion = stored->motion.data();
        stored->view.unit_words = stored->unit_words.data();
        for (size_t i = 0; i < stored->motion.size(); i += 16) {
            stored->collocated.push_back(stored->motion[i]);
        }
        stored->view.collocated = stored->collocated.data();
        stored->view.width_in_ctbs = static_cast<uint16_t>(width_in_ctbs_);
        stored->view.id = static_cast<uint8_t>(dpb_.size());
        stored->poc = current_poc_;
        stored->format = target_format_;
        dpb_.push_back(std::move(stored));
    }

    // Sets up buffers for the picture that params_ and header_ now describe. The previous picture
    // has to be stored first, since the lines below replace its POC, sizes and buffers.
    void new_picture() {
        store_current();
        current_poc_ = header_.pic_order_cnt;
        const slice_params& p = params_;
        const int ctb = 1 << p.ctb_log2;
        width_in_ctbs_ = (p.width + ctb - 1) / ctb;
        height_in_ctbs_ = (p.height + ctb - 1) / ctb;
        // One entry per 4x4 luma unit, counted over whole CTBs: a 416x240 picture with 64x64 CTBs
        // has 7 x 4 CTBs of 256 units, 7168 in all.
        const size_t units = size_t(width_in_ctbs_) * height_in_ctbs_ << (2 * (p.ctb_log2 - 2));
        motion_.assign(units, motion_entry{});
        unit_words_.assign(units, 0xFFFFFFFFu);
        // -1 marks a CTB not yet decoded in this picture. It equals no slice address, so such a
        // CTB is unavailable as a neighbour.
        slice_of_ctb_.assign(size_t(width_in_ctbs_) * height_in_ctbs_, -1);
        left_line_.assign(size_t(height_in_ctbs_) * ctb / 8 + 8, 0);
        top_line_.assign(size_t(width_in_ctbs_) * ctb / 8 + 8, 0);
        decode_target target;
        // Borders as the decoder's pictures have them: CtbSizeY + 16 rows, and as many columns rounded up to 16.
        const int border_h = ctb + 16;
        // For 64x64 CTBs both luma borders are 80. In 4:2:0 the chroma border is 40 rows high, but
        // its width rounds up from 40 to 48.
        target.border_w = static_cast<uint8_t>((border_h + 15) & ~15);
        target.border_h = static_cast<uint8_t>(border_h);
        target.chroma_border_w = static_cast<uint8_t>(((border_h >> p.sub_width_shift()) + 15) & ~15);
        target.chroma_border_h = static_cast<uint8_t>(border_h >> p.sub_height_shift());
        for (int c = 0; c < 3; ++c) {
            const int depth = c == 0 ? p.bit_depth_luma : p.bit_depth_chroma;
            const int width = c == 0 ? p.width : (p.chroma_format_idc ? p.width >> p.sub_width_shift() : 0);
            const int height = c == 0 ? p.height : (p.chroma_format_idc ? p.height >> p.sub_height_shift() : 0);
            const size_t bw = c == 0 ? target.border_w : target.chroma_border_w;
            const size_t bh = c == 0 ? target.border_h : target.chroma_border_h;
            // Rows wider than the plane and its borders, so that a stride mistaken for a width shows.
            const size_t stride = size_t(width) + 2 * bw + plane_padding;
            const size_t bytes = depth > 8 ? 2 : 1;
            planes_[c].assign(stride * (height + 2 * bh) * bytes + 64, plane_fill);
            // The plane pointer is the picture's top-left sample, past the top and left borders.
            // For 8-bit luma 416 wide with borders of 80 the stride is 416 + 160 + 40 = 616, and
            // the pointer lies 80 * 616 + 80 = 49360 bytes in.
            target.planes[c] = planes_[c].data() + (bh * stride + bw) * bytes;
            target.stride[c] = static_cast<uint32_t>(stride);
        }
        lay_out_border_flags(border_flags_, target, p.width, p.height);
        target.motion = motion_.data();
        target.unit_words = unit_words_.data();
        target.width_in_ctbs = static_cast<uint16_t>(width_in_ctbs_);
        target.id = static_cast<uint8_t>(dpb_.size());
        target_ = target;
        target_format_ = format_key(p);
        decoder_.bind_picture(target);
        have_picture_ = true;
        ++report_.pictures;
    }

    // Decodes one slice segment: header, parameters, a new picture if it is the first segment,
    // reference lists, then the CTUs in tile scan. The order matters, as new_picture() sizes its
    // buffers from params_ and the lists are filtered by the format of the current params_.
    void slice(bitstream_s& reader, const hevc_nal_unit_s& nal, size_t used) {
        header_.nal_unit = nal;
        slice_picture_view view;
        view.starts_after_reset = report_.pictures == 0;
        view.segment_count = segments_;
        // header_ still holds the previous segment's values here, so the POC, PPS id and segment
        // address describe that segment. They have to be read before parse_slice_header writes to
        // header_.
        view.pic_order_cnt = header_.pic_order_cnt;
        view.nal_unit_type = nal.nal_unit_type;
        view.pps_id = header_.slice_pic_parameter_set_id;
        view.last_segment_address = header_.slice_segment_address;
        slice_header_result result;
        if (!parse_slice_header(header_, reader, sets_, positions_, view, result)) {
            report_.slice_error = true;
            return;
        }
        if (result.pps->record.entropy_coding_sync_enabled_flag) {
            report_.unsupported = true;
            return;
        }
        const bool deblocking = !result.pps->record.pps_deblocking_filter_disabled_flag;
        fill_slice_params(params_, *result.sps, *result.pps, header_, deblocking);
        if (header_.first_slice_segment_in_pic_flag) {
            if (nal.nal_unit_type == 19 || nal.nal_unit_type == 20) {
                dpb_.clear();
            }
            new_picture();
            segments_ = 0;
        }
        build_reference_lists(result.sps->record);
        if (adjust_lists) {
            adjust_lists(params_);
        }
        ++segments_;
        // Dependent segments keep the address of the independent one they continue, so CTBs across
        // them count as one slice in ctu_at().
        if (!header_.dependent_slice_segment_flag) {
            slice_address_ = static_cast<int>(header_.slice_segment_address);
        }
        tiles_ = result.pps->record.tiles_enabled_flag ? result.pps->tiles.get() : nullptr;
        // The slice decoder raises stream errors through the current decode-error frame; nothing in here owns a
        // resource across a call that can raise.
        const bool decoded = run_in_error_frame([&] {
            decoder_.start_substream(rbsp_.data(), result.data_start, static_cast<uint32_t>(used));
            const uint32_t first_ts = ts_of(header_.slice_segment_address);
            // True when the segment's first CTB opens a tile. Contexts start afresh there even for
            // a dependent segment, which elsewhere carries on from the state the segment before it
            // left.
            const bool tile_start =
                tiles_ && (first_ts == 0 || tile_of(header_.slice_segment_address) != tile_of(rs_of(first_ts - 1)));
            if (header_.dependent_slice_segment_flag && !tile_start) {
                decoder_.continue_slice(params_);
            } else {
                decoder_.begin_slice_segment(params_);
            }
            const uint32_t total = uint32_t(width_in_ctbs_ * height_in_ctbs_);
            // The segment must end where the next one starts, or at the end of the picture.
            if (!header_.first_slice_segment_in_pic_flag && first_ts != next_ts_) {
                report_.slice_error = true;
            }
            // A value no valid end can give. With 28 CTBs it is 29, while a segment ending on the
            // last CTB leaves 28. If the loop runs out, or a tile end fails, the 29 remains and
            // the check after the loop or the next segment's start reports it.
            next_ts_ = total + 1;
            uint32_t substream = 0;
            for (uint32_t ts = first_ts; ts < total; ++ts) {
                const uint32_t address = rs_of(ts);
                if (ts != first_ts && tile_of(address) != tile_of(rs_of(ts - 1))) {
                    // A new tile: end_of_subset_one_bit, then the next substream with fresh contexts, at its
                    // entry point or, where the segment has none for it, right after the one before.
                    if (!decoder_.end_of_subset()) {
                        report_.slice_error = true;
                        return;
                    }
                    // The segment's first substream began at data_start, so the first tile change
                    // uses entry 1. Entry points are relative to data_start.
                    if (++substream <= header_.num_entry_point_offsets) {
                        decoder_.start_substream(rbsp_.data(), result.data_start + header_.entry_point[substream],
                                                 static_cast<uint32_t>(used));
                    } else {
                        decoder_.restart_engine();
                    }
                    decoder_.begin_slice_segment(params_);
                }
                // Set before ctu_at(), which compares neighbours against this slice address.
                slice_of_ctb_[address] = slice_address_;
                if (decode_ctu(ctu_at(int(address)))) {
                    next_ts_ = ts + 1;
                    break;
                }
            }
            if (next_ts_ > total) {
                report_.slice_error = true;
            }
        });
        if (!decoded) {
            report_.slice_error = true;
        }
    }

    // The decoder's CTU operation for the format of the bound slice.
    bool decode_ctu(const CodingTreeUnit& ctu) {
        using Operation = bool (Entropy::*)(const CodingTreeUnit&);
        // A table of member functions built at compile time, one slot per format index, so the
        // format is chosen once per CTU by a lookup. Indexes that SampleFormat maps to the same
        // variant share one instantiation. The result is true when the CTU ends its slice segment.
        static constexpr auto by_variant = []<uint32_t... V>(std::integer_sequence<uint32_t, V...>) {
            return std::array<Operation, format_variant_count>{
                &Entropy::decode_ctu<hevc::decoder::model::dispatch::SampleFormat<
                    hevc::decoder::model::dispatch::SampleFormat<V>::variant>>...};
        }
        (std::make_integer_sequence<uint32_t, format_variant_count>{});
        const uint32_t variant =
            format_variant_index(params_.bit_depth_luma, params_.bit_depth_chroma, params_.chroma_format_idc);
        return (decoder_.*by_variant[variant])(ctu);
    }

    CodingTreeUnit ctu_at(int address) {
        CodingTreeUnit ctu;
        // Positions count in units of 16 luma samples: with 64x64 CTBs the shift is 2, and column
        // 3 gives x = 12. This relies on CTBs of at least 16x16, the smallest H.265 allows.
        const int shift = params_.ctb_log2 - 4;
        const int cx = address % width_in_ctbs_;
        const int cy = address / width_in_ctbs_;
        ctu.position.address = static_cast<uint32_t>(address);
        ctu.position.x = static_cast<uint16_t>(cx << shift);
        ctu.position.y = static_cast<uint16_t>(cy << shift);
        // A neighbour is available if it lies in the picture, was reached in this slice and shares
        // the tile. The bounds are tested before slice_of_ctb_ is read, since `other` may be
        // negative or wrap into another row.
        auto same_slice = [&](int x, int y) {
            const int other = y * width_in_ctbs_ + x;
            return x >= 0 && y >= 0 && x < width_in_ctbs_ && y < height_in_ctbs_ &&
                   slice_of_ctb_[size_t(other)] == slice_address_ &&
                   tile_of(uint32_t(other)) == tile_of(uint32_t(address));
        };
        ctu.availability[neighbour_up] = same_slice(cx, cy - 1);
        ctu.availability[neighbour_left] = same_slice(cx - 1, cy);
        ctu.availability[neighbour_up_left] = same_slice(cx - 1, cy - 1);
        ctu.availability[neighbour_up_right] = same_slice(cx + 1, cy - 1);
        // One word per 8 luma rows, or columns for top_line: CTB row 2 of 64x64 CTBs starts at 128
        // >> 3 = 16.
        ctu.left_line = left_line_.data() + ((size_t(cy) << params_.ctb_log2) >> 3);
        ctu.top_line = top_line_.data() + ((size_t(cx) << params_.ctb_log2) >> 3);
        return ctu;
    }

    // Raster to tile scan and back. Without tiles the two orders are the same and tile_of() gives
    // 0 everywhere, so the CTU loop needs no separate path.
    uint32_t ts_of(uint32_t rs) const { return tiles_ ? tiles_->rs_to_ts(rs) : rs; }
    uint32_t rs_of(uint32_t ts) const { return tiles_ ? tiles_->ts_to_rs(ts) : ts; }
    uint32_t tile_of(uint32_t rs) const {
        return tiles_ && rs < tiles_->part_of_ctb.size() ? tiles_->part_of_ctb[rs] : 0;
    }

    static constexpr size_t plane_padding = 40;
    const Tiles* tiles_ = nullptr;
    // The tile-scan address at which the next segment of the picture has to start.
    uint32_t next_ts_ = 0;
    // Copies that the current slice's lists point to. They share planes, motion and lock with the
    // stored picture, and the next slice overwrites them.
    picture_view list_views_[2][16];
    std::vector<std::unique_ptr<stored_picture>> dpb_;
    decode_target target_;
    uint64_t target_format_ = 0;
    int32_t current_poc_ = 0;
    parameter_sets sets_{quorvane::software::Process::instance()};
    hevc_slice_hdr_s header_{};
    slice_params params_;
    Entropy decoder_;
    std::vector<uint8_t> rbsp_;
    std::vector<uint32_t> positions_;
    std::vector<uint8_t> planes_[3];
    std::vector<uint8_t> border_flags_;
    std::vector<motion_entry> motion_;
    std::vector<uint32_t> unit_words_;
    std::vector<int> slice_of_ctb_;
    std::vector<uint32_t> left_line_;
    std::vector<uint32_t> top_line_;
    int width_in_ctbs_ = 0;
    int height_in_ctbs_ = 0;
    int slice_address_ = 0;
    uint32_t segments_ = 0;
    bool have_picture_ = false;
    stream_report report_;
};

}  // namespace dec_hevc_core::test
