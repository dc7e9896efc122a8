// The control commands of the decoder handle (decoderControl).
#include <cstring>
#include <numeric>

#include "api/colour_presets.h"
#include "api/decoder_handle.h"
#include "colour/plan/colour_validation.h"
#include "colour/plan/fourcc.h"
#include "colour/records.h"
#include "core/picture.h"

namespace dec_hevc_core {

namespace {

// Most controls answer with one of these two codes; the two event controls return the event word
// itself instead, so their answer must not be compared with ok.
constexpr uint32_t ok = 0;
constexpr uint32_t failed = HEVC_CONTROL_FAILED;

// The bits of HEVC_CTRL_SET_FLAGS: field pairing allowed, and the picture-information overlay (all four bits).
constexpr uint32_t flag_field_pairing = 0x10;
constexpr uint32_t flag_overlay = 0x1e000;

// The ranges of the settings that name one of a few choices: speed levels 0 to 2, threading models -1 (automatic)
// to 2. A value beyond them is refused rather than taken as some default, so that a host learns that its request
// means nothing here. (Acceleration is not among them: every mode but the two Direct3D ones means software.)
constexpr uint32_t fastest_speed_level = 2;
constexpr int32_t automatic_model = -1;

// Sample aspect ratios of H.265 Table E.1, by aspect_ratio_idc 1..16.
constexpr uint16_t sample_aspect[17][2] = {{1, 1},   {1, 1},    {12, 11}, {10, 11}, {16, 11}, {40, 33},
                                           {24, 11}, {20, 11},  {32, 11}, {80, 33}, {18, 11}, {15, 11},
                                           {64, 33}, {160, 99}, {4, 3},   {3, 2},   {2, 1}};

// Picture structure words of the extended picture information, by pic_struct 0..12: structure, top field
// first, repeat first field, progressive frame.
constexpr uint8_t structure_words[13][4] = {{0, 0, 0, 1}, {1, 1, 0, 0}, {2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0},
                                            {0, 1, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 1}, {0, 1, 1, 1}, {1, 0, 0, 0},
                                            {2, 1, 0, 0}, {1, 1, 0, 0}, {2, 0, 0, 0}};

}  // namespace

// Runs change while the core's lock is held and returns its result. The bool that change returns
// decides whether the control succeeds, so a change that cannot fail has to return true
// explicitly.
template <class Change>
bool hevc_dec_wrapper::locked(Change&& change) {
    core_->lock();
    struct Unlock {
        IHevcDecoder* core;
        // The destructor unlocks when change returns and also when it throws, so an exception that
        // run_control turns into a failure does not leave the core locked. The guard is built
        // after lock(), so a lock() that throws is not followed by an unlock().
        ~Unlock() { core->unlock(); }
    } unlock{core_};
    return change();
}

// Maps the host's selector to a picture. With field mode off, or for a picture that is no field,
// only selector 0 matches. For a field in field mode, 0 and 1 give the top field and 2 the bottom
// one, whichever of the two is current: with a bottom field current, selector 1 returns its pair.
// Null means that nothing matches, and callers either fail or fall back to the last parameter
// sets.
picture_c* hevc_dec_wrapper::select_picture(picture_c* picture, uint32_t selector) const {
    if (picture == nullptr) {
        return nullptr;
    }
    const uint32_t pic_struct = picture->record().pic_struct;
    // The field mode is read through read_shared because callbacks on other threads come here too,
    // while SET_FIELD_MODE stores it through write_shared.
    if (read_shared(settings_.field_mode) == 0 || !is_field_struct(pic_struct)) {
        return selector == 0 ? picture : nullptr;
    }
    // A field without its partner yields null for every selector, even the one that would name the
    // field itself.
    picture_c* pair = picture->paired_field;
    if (pair == nullptr || selector > 2) {
        return nullptr;
    }
    if (selector <= 1) {
        return is_top_field(pic_struct) ? picture : pair;
    }
    return is_bottom_field(pic_struct) ? picture : pair;
}

// Fills info from the SPS of the selected picture, or from the last SPS when no picture matches,
// so the query can succeed before a picture is current. It returns false only when there is no SPS
// at all. The basic form stops after the size, the aspect code and the constants; the extended
// form goes on to the display aspect, timing and sub-layers.
bool hevc_dec_wrapper::fill_sequence_info(picture_c* current, uint32_t selector, bool extended, bool field_output,
                                          hevc_sequence_info_s& info) {
    picture_c* picture = select_picture(current, selector);
    const hevc_sps_s* sps = picture != nullptr ? picture->record().sps : last_sps_.load(std::memory_order_acquire);
    if (sps == nullptr) {
        return false;
    }
    // The VPS comes from the same source as the SPS, picture or last seen. It may be null, since
    // it serves only as the second choice for timing.
    const hevc_vps_s* vps = picture != nullptr ? picture->record().vps : last_vps_.load(std::memory_order_acquire);
    const uint32_t sub_w = sub_width_c(sps->chroma_format_idc);
    const uint32_t sub_h = sub_height_c(sps->chroma_format_idc);
    uint32_t width = sps->pic_width_in_luma_samples;
    uint32_t height = sps->pic_height_in_luma_samples;
    // The window offsets count chroma sample units, hence the scaling. For 4:2:0 coded at
    // 1920x1088 with a bottom offset of 4, the height becomes 1088 - 2 * 4 = 1080.
    if (sps->conformance_window_flag != 0) {
        width -= sub_w * (sps->conf_win_left_offset + sps->conf_win_right_offset);
        height -= sub_h * (sps->conf_win_top_offset + sps->conf_win_bottom_offset);
    }
    // Any selector but 0 asks for a single field, which keeps its own height. Selector 0 describes
    // the woven frame: fields of 1920x540 are reported as 1920x1080. The narrowed flag also
    // governs the tick doubling further down.
    field_output = field_output && selector == 0;
    if (field_output) {
        height *= 2;
    }
    const hevc_vui_s& vui = sps->vui;
    const bool aspect = sps->vui_parameters_present_flag != 0 && vui.aspect_ratio_info_present_flag != 0;
    info.width = width;
    info.height = height;
    info.aspect_ratio_idc = aspect ? vui.aspect_ratio_idc : 0;
    info.constant_12 = 0;
    info.constant_16 = 0x3ffff;
    info.constant_20 = 1;
    info.constant_24 = 0;
    if (!extended) {
        return true;
    }
    uint64_t sar_w = 1, sar_h = 1;
    // The bound keeps the index inside the 17 rows of the table. Code 255 carries an explicit
    // ratio in the VUI, where a zero term is replaced by 1; codes 17 to 254 leave the ratio at
    // 1:1.
    if (aspect && vui.aspect_ratio_idc <= 16) {
        sar_w = sample_aspect[vui.aspect_ratio_idc][0];
        sar_h = sample_aspect[vui.aspect_ratio_idc][1];
    } else if (aspect && vui.aspect_ratio_idc == 255) {
        sar_w = vui.sar_width != 0 ? vui.sar_width : 1;
        sar_h = vui.sar_height != 0 ? vui.sar_height : 1;
    }
    // The display aspect is picture size times sample aspect, reduced to lowest terms. For
    // 1440x1080 with code 14 (4:3) this gives 5760:3240, whose divisor is 360, so 16:9 is
    // reported. The 64-bit products keep the multiplication from wrapping before the reduction.
    uint64_t num = uint64_t{width} * sar_w;
    uint64_t den = uint64_t{height} * sar_h;
    const uint64_t divisor = std::gcd(num, den);
    // The divisor is 0 only when both terms are 0, and dividing by it must then be avoided.
    if (divisor != 0) {
        num /= divisor;
        den /= divisor;
    }
    info.display_aspect_num = static_cast<uint32_t>(num);
    info.display_aspect_den = static_cast<uint32_t>(den);
    // All ones in both timing fields means that the stream gives no timing. Timing in the VUI wins
    // over timing in the VPS.
    info.time_scale = info.units_per_tick = 0xffffffff;
    if (sps->vui_parameters_present_flag != 0 && vui.vui_timing_info_present_flag != 0) {
        info.time_scale = vui.vui_time_scale;
        info.units_per_tick = vui.vui_num_units_in_tick;
    } else if (vps != nullptr && vps->vps_timing_info_present_flag != 0) {
        info.time_scale = vps->vps_time_scale;
        info.units_per_tick = vps->vps_num_units_in_tick;
    }
    // A frame woven from two fields lasts two field periods. With a time scale of 50 and 1 unit
    // per tick, the units become 2, which is 25 frames a second. The "no timing" mark is left
    // alone, because doubling it would wrap to 0xfffffffe and look like a real value.
    if (field_output && info.units_per_tick != 0xffffffff) {
        info.units_per_tick *= 2;
    }
    info.sub_layers = sps->sps_max_sub_layers;
    return true;
}

// Fills info from the record of the selected picture. Unlike fill_sequence_info it has no
// fallback: without a matching picture it returns false and leaves info untouched.
bool hevc_dec_wrapper::fill_picture_info(picture_c* current, uint32_t selector, bool extended,
                                         hevc_picture_info_s& info) {
    picture_c* picture = select_picture(current, selector);
    if (picture == nullptr) {
        return false;
    }
    const hevc_picture_record_s& record = picture->record();
    // Each form clears just the part it reports, so fields that are not set below read as 0 and
    // not as a leftover of an earlier query into the same storage.
    std::memset(&info, 0, extended ? 116 : 32);
    info.poc = record.poc;
    // The slice type is that of the first segment and does not speak for later slices of the
    // picture. A record without segments reports 0.
    const uint32_t slice_type = record.segment_count != 0 ? record.segments[0]->slice_type : 0;
    info.slice_type = slice_type;
    info.slice_type_again = slice_type;
    if (!extended) {
        return true;
    }
    info.constant_48 = 8;
    // The check keeps the index within the 13 rows; a larger pic_struct leaves all four words at
    // 0. As an example, 5 (top, bottom, top again) gives structure 0, top field first 1, repeat
    // first field 1, progressive 0.
    if (record.pic_struct <= 12) {
        const uint8_t* words = structure_words[record.pic_struct];
        info.structure = words[0];
        info.top_field_first = words[1];
        info.repeat_first_field = words[2];
        info.progressive_frame = words[3];
    }
    const hevc_sps_s* sps = record.sps;
    info.field_seq_flag = sps != nullptr && sps->vui_parameters_present_flag != 0 ? sps->vui.field_seq_flag : 0;
    return true;
}

namespace {

// Controls that only read: any callback may use them, on whichever thread it runs.
bool is_getter(uint32_t command) {
    switch (command) {
        case HEVC_CTRL_GET_EVENTS:
        case HEVC_CTRL_GET_AND_CLEAR_EVENTS:
        case HEVC_CTRL_GET_SEQUENCE_INFO:
        case HEVC_CTRL_GET_SEQUENCE_INFO_EX:
        case HEVC_CTRL_GET_PICTURE_INFO:
        case HEVC_CTRL_GET_PICTURE_INFO_EX:
        case HEVC_CTRL_GET_PLANES:
        case HEVC_CTRL_GET_FRAME:
        case HEVC_CTRL_GET_USER_DATA_A:
        case HEVC_CTRL_GET_USER_DATA_B:
        case HEVC_CTRL_GET_VPS:
        case HEVC_CTRL_GET_SPS:
        case HEVC_CTRL_GET_PPS:
        case HEVC_CTRL_GET_PICTURE_SEI:
        case HEVC_CTRL_GET_LAST_SEI:
        case HEVC_CTRL_GET_PICTURE_FIELD:
        case HEVC_CTRL_GET_PICTURE_COLOUR:
        case HEVC_CTRL_FRAME_OBJECT_1:
        case HEVC_CTRL_FRAME_OBJECT_2:
        case HEVC_CTRL_NOP:
            return true;
        default:
            return false;
    }
}

// Controls that wait for the decoder's pipeline, or take apart the backend or output stage that the callback's
// caller is using.
bool waits_for_decoder(uint32_t command) {
    return command == HEVC_CTRL_RESET || command == HEVC_CTRL_RESET_ALT || command == HEVC_CTRL_SET_ASYNC_OUTPUT ||
           command == HEVC_CTRL_SET_ACCELERATION || command == HEVC_CTRL_SET_HARDWARE_DEVICE;
}

}  // namespace

// A frame of a FourCC (not the decoder's own planes) names a layout of the converter's table and one of the
// sample-range modes; anything else is refused with a text that says which.
bool hevc_dec_wrapper::frame_request_known(const hevc_plane_desc_s& frame) const {
    if (frame.fourcc == 0) {
        return true;
    }
    if (quorvane::colour::pxc_format_from_fourcc(frame.fourcc) == quorvane::colour::pxc_format_id::unknown) {
        say("ERROR: the frame's FourCC 0x%08x is no layout the decoder writes; the request is refused.", frame.fourcc);
        return false;
    }
    if (frame.range_mode > HEVC_RANGE_LEGAL_TO_FULL) {
        say("ERROR: the frame's sample-range mode %u is not one of HEVC_RANGE_* (0 to 6); the request is refused.",
            frame.range_mode);
        return false;
    }
    return true;
}

// Carries out one control command. It first settles whether this caller may issue the command,
// then which picture is current for the caller and where its results are stored, and only then
// dispatches. Most queries hand back the address of a record and not a copy, while value serves as
// a selector or as the new setting, depending on the command.
uint32_t hevc_dec_wrapper::run_control(Caller caller, uint32_t value, uint32_t command, void* data, uint32_t size) {
    if (core_ == nullptr) {
        return failed;
    }
    // This test comes before the getter test so that a waiting command issued from another thread
    // is refused with the message that names the real reason.
    if (caller != Caller::host && waits_for_decoder(command)) {
        say("ERROR: control 0x%x from inside one of the decoder's callbacks would wait for the decoder itself; the "
            "call is refused.",
            command);
        return failed;
    }
    // A callback on a worker or the output thread runs beside the put thread: it reads, and settings change only
    // on the host's thread. A worker's callback has no output picture; the output thread's has its own.
    const bool other_thread = caller == Caller::callback_on_other_thread;
    if (other_thread && !is_getter(command)) {
        say("ERROR: control 0x%x from a callback on a worker or output thread; settings change only on the host's "
            "thread. The call is refused.",
            command);
        return failed;
    }
    const CallbackFrame* callback = other_thread ? callback_frame_of(this) : nullptr;
    const bool on_worker = callback != nullptr && !callback->output;
    // With asynchronous output a picture is current only inside the output callback, on the thread that runs it.
    const bool output_callback = callback != nullptr && callback->output;
    // A worker's callback gets no picture, and neither does a host-side call while output is
    // asynchronous. Otherwise the current picture is loaded. Commands that need one fail on null,
    // while the sequence and parameter set queries fall back to the last sets seen.
    picture_c* const current = on_worker || (!output_callback && read_shared(settings_.async_output) != 0)
                                   ? nullptr
                                   : current_picture_.load(std::memory_order_acquire);
    // Callbacks on other threads get storage of their own, so they do not overwrite a result the
    // host is still reading through its pointer. The storage belongs to the thread and not to the
    // decoder: the next query of the same kind on that thread replaces it, even when made on
    // another decoder.
    thread_local Results other_thread_results;
    Results& results = other_thread ? other_thread_results : results_;
    // Stores the address itself in the host's buffer, not the record behind it. Copying bytes sets
    // no alignment demand on data. A null address counts as failure, which is how "nothing seen
    // yet" reaches the host.
    const auto write_pointer = [data](const void* pointer) {
        if (data == nullptr || pointer == nullptr) {
            return false;
        }
        std::memcpy(data, &pointer, sizeof pointer);
        return true;
    };
    const auto result = [](bool success) { return success ? ok : failed; };
    // A size the control does not take is the host's mistake, not a state of the decoder: it is named.
    const auto sized = [&](bool fits, const char* wanted) {
        if (!fits) {
            say("ERROR: control 0x%x takes %s bytes of data, not %u; the call is refused.", command, wanted, size);
        }
        return fits;
    };
    const auto at_least = [&](uint32_t least) {
        if (size < least) {
            say("ERROR: control 0x%x takes at least %u bytes of data, not %u; the call is refused.", command, least,
                size);
        }
        return size >= least;
    };
    try {
        switch (command) {
            case HEVC_CTRL_RESET:
            case HEVC_CTRL_RESET_ALT:
                // The fatal mark is cleared last. If the reset throws, the handler at the end
                // reports failure and the mark stays set.
                core_->reset(false);
                clear_transient();
                fatal_.store(false, std::memory_order_release);
                return ok;
            case HEVC_CTRL_SET_OUTPUT_MODE:
                // The range is tested before the lock is taken, so a refused value neither waits
                // nor changes anything. Choosing an output mode also sets stop_on_output_only,
                // which undoes an earlier ENABLE_HEADER_EVENTS.
                return result(value <= output_references_only && locked([&] {
                                  settings_.output_mode = static_cast<uint8_t>(value);
                                  settings_.stop_on_output_only = 1;
                                  return true;
                              }));
            case HEVC_CTRL_SET_FLAGS:
                // Pairing cannot be withdrawn while a field mode is in use; the host has to set
                // field mode 0 first. SET_FIELD_MODE holds the other half of this rule. The
                // refusal comes before any write, so the overlay is unchanged too.
                if ((value & flag_field_pairing) == 0 && settings_.field_mode != 0) {
                    return failed;
                }
                settings_.field_pairing_allowed = (value & flag_field_pairing) != 0;
                {
                    const std::lock_guard hold(output_lock_);
                    // Each call replaces both flags: 0x1e010 turns pairing and overlay on, while
                    // 0x10 keeps pairing and turns the overlay off. The lock is needed because the
                    // output thread copies output_ under it.
                    output_.overlay = (value & flag_overlay) == flag_overlay;
                }
                return ok;
            case HEVC_CTRL_GET_EVENTS:
                return event_word_.load(std::memory_order_relaxed);
            case HEVC_CTRL_GET_AND_CLEAR_EVENTS:
                // Reading and clearing are one atomic step, so an event raised at that moment is
                // either returned now or kept for the next call.
                return event_word_.exchange(0, std::memory_order_relaxed);
            case HEVC_CTRL_GET_SEQUENCE_INFO:
            case HEVC_CTRL_GET_SEQUENCE_INFO_EX:
                // A worker's callback judges fields by the stream alone: the delivered picture is the put
                // thread's.
                return result(at_least(8) &&
                              fill_sequence_info(current, value, command == HEVC_CTRL_GET_SEQUENCE_INFO_EX,
                                                 !on_worker && core_->is_field_output(), results.sequence) &&
                              write_pointer(&results.sequence));
            case HEVC_CTRL_GET_PICTURE_INFO:
            case HEVC_CTRL_GET_PICTURE_INFO_EX: {
                const bool extended = command == HEVC_CTRL_GET_PICTURE_INFO_EX;
                // Two kinds of size are accepted: 8 for a bare pointer, or at least the size of
                // the whole record. For example, 32 suits the basic form but is refused for the
                // extended one. In both cases only the pointer is written.
                const bool fits = sized(size == 8 || size >= (extended ? 160u : 32u),
                                        extended ? "8, or at least 160," : "8, or at least 32,");
                return result(fits && fill_picture_info(current, value, extended, results.picture) &&
                              write_pointer(&results.picture));
            }
            case HEVC_CTRL_GET_PLANES:
                // The buffer is read as a request before it is written as an answer, so its size
                // and address must be checked before the cast reads its FourCC.
                if (!at_least(sizeof(hevc_plane_desc_s)) || data == nullptr ||
                    !frame_request_known(*static_cast<const hevc_plane_desc_s*>(data)) || current == nullptr) {
                    return failed;
                }
                if (other_thread) {
                    // The output thread's own copy of the settings, which the frame retrieval writes to.
                    hevc_output_settings_s settings;
                    {
                        const std::lock_guard hold(output_lock_);
                        settings = output_;
                    }
                    settings.frame_selector = value;
                    return result(core_->get_frame(settings, static_cast<hevc_plane_desc_s*>(data), &results.scratch));
                }
                output_.frame_selector = value;
                return result(core_->get_frame(output_, static_cast<hevc_plane_desc_s*>(data), &results.scratch));
            case HEVC_CTRL_GET_FRAME: {
                if (!at_least(sizeof(hevc_frame_s)) || data == nullptr || current == nullptr) {
                    return failed;
                }
                hevc_output_settings_s own_settings;
                if (other_thread) {
                    const std::lock_guard hold(output_lock_);
                    own_settings = output_;
                }
                hevc_output_settings_s& settings = other_thread ? own_settings : output_;
                settings.frame_selector = value;
                // The request is built here and not taken from the host. Its FourCC stays 0, which
                // asks for the decoder's own planes, and the plane description is then dropped:
                // only the surface handle reaches the host.
                hevc_plane_desc_s frame{};
                frame.range_mode = 3;
                uint64_t surface = 0;
                const bool done = core_->get_frame(settings, &frame, &surface);
                std::memcpy(static_cast<uint8_t*>(data) + offsetof(hevc_frame_s, frame), &surface, sizeof surface);
                // The handle is written in either case, but success also requires it to be
                // nonzero, so a retrieval that yields no surface counts as failure.
                return result(done && surface != 0);
            }
            case HEVC_CTRL_ATTACH_USER_DATA_A:
            case HEVC_CTRL_ATTACH_USER_DATA_B: {
                UserDataAttachment attachment;
                attachment.data = static_cast<const uint8_t*>(data);
                // At most 256 bytes are attached: a size of 300 is cut to 256. A null address
                // gives length 0 whatever size was passed.
                attachment.length = data != nullptr ? std::min<uint32_t>(size, 256) : 0;
                core_->command(
                    command == HEVC_CTRL_ATTACH_USER_DATA_A ? COMMAND_ATTACH_USER_DATA_A : COMMAND_ATTACH_USER_DATA_B,
                    &attachment, nullptr);
                return ok;
            }
            case HEVC_CTRL_GET_USER_DATA_A: {
                i_picture* picture = select_picture(current, value);
                return result(picture != nullptr && write_pointer(picture->get_user_data_a()));
            }
            case HEVC_CTRL_GET_USER_DATA_B: {
                i_picture* picture = select_picture(current, value);
                if (!at_least(1) || picture == nullptr ||
                    !picture->get_user_data_b(results.user_data_b.data, results.user_data_b.size)) {
                    return failed;
                }
                return result(write_pointer(&results.user_data_b));
            }
            case HEVC_CTRL_SET_INPUT_FRAMING:
                // The trailing true is the lambda's result. Without it the assigned value would be
                // returned, and setting mode 0 would be reported as a failure.
                return result(value <= 2 && locked([&] { return settings_.input_framing = value, true; }));
            case HEVC_CTRL_SET_DEBLOCKING_MODE:
                return result(value <= 2 && locked([&] { return settings_.deblocking_mode = value, true; }));
            case HEVC_CTRL_SET_SAO_MODE:
                return result(value <= 2 && locked([&] { return settings_.sao_mode = value, true; }));
            case HEVC_CTRL_SET_LOOP_FILTER_MODE:
                return result(value <= 2 && locked([&] {
                                  settings_.deblocking_mode = settings_.sao_mode = value;
                                  return true;
                              }));
            case HEVC_CTRL_SET_ASYNC_OUTPUT:
                return result(locked([&] {
                    clear_transient();
                    uint8_t on = value != 0;
                    return core_->command(COMMAND_ASYNC_OUTPUT, &on, nullptr);
                }));
            case HEVC_CTRL_SET_FIELD_MODE:
                if (value > 4 || (value != 0 && settings_.field_pairing_allowed == 0)) {
                    return failed;
                }
                // Stored through write_shared because select_picture reads the mode from callback
                // threads without taking the core's lock.
                write_shared(settings_.field_mode, value);
                return ok;
            case HEVC_CTRL_SET_EXTRA_PICTURES:
                return result(locked([&] {
                    uint8_t extra = static_cast<uint8_t>(value);
                    return core_->command(COMMAND_EXTRA_PICTURES, &extra, nullptr);
                }));
            case HEVC_CTRL_SET_SPEED_LEVEL:
                return result(value <= fastest_speed_level &&
                              locked([&] { return settings_.speed_level = value, true; }));
            case HEVC_CTRL_FRAME_OBJECT_1:
            case HEVC_CTRL_FRAME_OBJECT_2: {
                if (!at_least(sizeof(hevc_picture_record_s)) || data == nullptr) {
                    return failed;
                }
                // The picture is the one named in the host's record, not the current one, so this
                // works after output has moved on. The record must still describe a living
                // picture, and each reference taken with the first command has to be given back
                // with the second.
                auto* picture = static_cast<picture_c*>(static_cast<hevc_picture_record_s*>(data)->picture);
                if (picture == nullptr) {
                    return failed;
                }
                command == HEVC_CTRL_FRAME_OBJECT_1 ? picture->add_ref() : picture->release();
                return ok;
            }
            case HEVC_CTRL_SET_MAX_TEMPORAL_LAYER:
                // Only the low byte counts, and it is limited to 6, the highest TemporalId of
                // H.265. 0x106 therefore sets 6, while 7 is refused.
                return result((value & 0xff) <= 6 && locked([&] {
                                  settings_.max_temporal_id = static_cast<uint8_t>(value & 0xff);
                                  return true;
                              }));
            case HEVC_CTRL_SET_QUALITY_PRESET:
                locked([&] {
                    constexpr uint32_t presets[5][2] = {{1, 0}, {2, 0}, {0, 0}, {0, 1}, {0, 2}};
                    // Any value outside 1 to 4 takes row 0 and is not refused. Preset 4 sets both
                    // filter modes to 0 and speed level 2; preset 9 falls to row 0, with filter
                    // modes 1 and speed level 0. Filter modes and speed level set earlier by their
                    // own controls are overwritten.
                    const uint32_t row = value >= 1 && value <= 4 ? value : 0;
                    settings_.deblocking_mode = settings_.sao_mode = presets[row][0];
                    settings_.speed_level = presets[row][1];
                    return true;
                });
                return ok;
            case HEVC_CTRL_GET_VPS:
            case HEVC_CTRL_GET_SPS:
            case HEVC_CTRL_GET_PPS: {
                // The size checks keep the record sizes the host once had to allocate, although only a
                // pointer is written.
                const uint32_t needed = command == HEVC_CTRL_GET_VPS   ? 67776
                                        : command == HEVC_CTRL_GET_SPS ? 12384
                                                                       : 1712;
                if (!at_least(needed)) {
                    return failed;
                }
                // When the selector matches no picture, the last parameter set seen is used, as in
                // fill_sequence_info. If there is none either, write_pointer refuses the null and
                // the control fails.
                picture_c* picture = select_picture(current, value);
                const void* record = nullptr;
                if (command == HEVC_CTRL_GET_VPS) {
                    record = picture != nullptr ? static_cast<const void*>(picture->record().vps)
                                                : last_vps_.load(std::memory_order_acquire);
                } else if (command == HEVC_CTRL_GET_SPS) {
                    record = picture != nullptr ? static_cast<const void*>(picture->record().sps)
                                                : last_sps_.load(std::memory_order_acquire);
                } else {
                    record = picture != nullptr ? static_cast<const void*>(picture->record().pps)
                                                : last_pps_.load(std::memory_order_acquire);
                }
                return result(write_pointer(record));
            }
            case HEVC_CTRL_ENABLE_HEADER_EVENTS:
                locked([&] {
                    // Events gathered so far are dropped before the stop rule changes, so that the
                    // host does not take an old event for one of those it has just enabled.
                    event_word_.store(0, std::memory_order_relaxed);
                    settings_.stop_on_output_only = 0;
                    return true;
                });
                return ok;
            case HEVC_CTRL_SET_THREAD_COUNT:
                return result(locked([&] {
                    // The low 16 bits are taken as a signed number, so 0xffff reaches the core as
                    // -1.
                    int16_t threads = static_cast<int16_t>(value & 0xffff);
                    return core_->command(COMMAND_THREADS, &threads, nullptr);
                }));
            case HEVC_CTRL_GET_PICTURE_SEI: {
                // The address of the result is written before the list is fetched, so the host's
                // buffer may already be filled when the control fails; it means something only on
                // success.
                if (!at_least(16) || !write_pointer(&results.sei)) {
                    return failed;
                }
                i_picture* picture = select_picture(current, value);
                return result(picture != nullptr && picture->get_sei_list(results.sei.first, results.sei.count));
            }
            case HEVC_CTRL_SET_THREADING_MODEL: {
                // The value is read as signed, so a host passes 0xffffffff for the automatic
                // model. The test needs the signed form, since -1 is its lower bound.
                int32_t model = static_cast<int32_t>(value);
                return result(model >= automatic_model && model <= threading_within_picture &&
                              locked([&] { return core_->command(COMMAND_THREADING_MODEL, nullptr, &model); }));
            }
            case HEVC_CTRL_NOP:
                return ok;
            case HEVC_CTRL_SET_PICTURES_IN_FLIGHT:
                return result(locked([&] {
                    int32_t count = static_cast<int32_t>(value);
                    return core_->command(COMMAND_PICTURES_IN_FLIGHT, &count, nullptr);
                }));
            case HEVC_CTRL_GET_LAST_SEI:
                return result(at_least(16) && write_pointer(last_sei_.load(std::memory_order_acquire)));
            case HEVC_CTRL_SET_HARDWARE_DEVICE:
                return result(locked([&] {
                    uint8_t adapter = static_cast<uint8_t>(value);
                    return core_->command(COMMAND_HARDWARE_DEVICE, data, &adapter);
                }));
            case HEVC_CTRL_GET_PICTURE_FIELD: {
                picture_c* picture = current;
                if (!at_least(4) || data == nullptr || picture == nullptr) {
                    return failed;
                }
                // Here the value itself is copied, four bytes of it, and not a pointer as in most
                // of the other picture queries.
                std::memcpy(data, &picture->record().fourcc, 4);
                return ok;
            }
            case HEVC_CTRL_GET_HARDWARE_ADAPTERS: {
                if (!sized(size == 16, "exactly 16") || data == nullptr) {
                    return failed;
                }
                hevc::decoder::hardware::AdapterList list;
                hevc::decoder::hardware::IBackend* backend = core_->get_backend();
                if (backend == nullptr || !backend->listAdapters(&list)) {
                    return failed;
                }
                // The copy writes sizeof list bytes, so the size of 16 demanded above has to
                // change together with AdapterList.
                std::memcpy(data, &list, sizeof list);
                return ok;
            }
            case HEVC_CTRL_SET_ACCELERATION:
                return result(locked([&] {
                    int32_t mode = static_cast<int32_t>(value);
                    return core_->command(COMMAND_ACCELERATION, nullptr, &mode);
                }));
            case HEVC_CTRL_GET_PICTURE_COLOUR: {
                picture_c* picture = current;
                // The pointer leads into the picture's own record and not into results, so it
                // holds only as long as that record does.
                return result(at_least(sizeof(hevc_colour_desc_s)) && picture != nullptr &&
                              write_pointer(&picture->record().colour));
            }
            case HEVC_CTRL_SET_OUTPUT_COLOUR_A:
            case HEVC_CTRL_SET_OUTPUT_COLOUR_B:
                if (!at_least(sizeof(hevc_colour_desc_s)) || data == nullptr) {
                    return failed;
                }
                {
                    // The converter validates the description as a source; only an accepted one is kept.
                    quorvane::colour::pxc_colour_desc_t candidate;
                    // The size was checked against hevc_colour_desc_s, yet the bytes are read as
                    // the converter's type, so the two structures must keep the same size and
                    // layout.
                    std::memcpy(&candidate, data, sizeof candidate);
                    quorvane::colour::pxc_host_callbacks callbacks;
                    callbacks.context = host_.context;
                    callbacks.error = host_.message;
                    callbacks.warning = host_.message;
                    // The check runs before the lock is taken, so the host's message callback is
                    // not called with output_lock_ held. A nonzero answer means refusal, and the
                    // stored descriptions then stay as they were.
                    if (quorvane::colour::pxc_colorimetry_set_check(&callbacks, nullptr, &candidate, 0) != 0) {
                        return failed;
                    }
                    const std::lock_guard hold(output_lock_);
                    std::memcpy(
                        command == HEVC_CTRL_SET_OUTPUT_COLOUR_A ? &output_.destination : &output_.source_override,
                        data, sizeof(hevc_colour_desc_s));
                    return ok;
                }
            default:
                return failed;
        }
    } catch (...) {
        // No exception leaves the control entry: an allocation failure inside a command makes it fail.
        return failed;
    }
}

}  // namespace dec_hevc_core
