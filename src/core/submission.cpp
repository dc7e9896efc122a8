// Submission of a completed picture: carries persistent SEI over, decides what may reference it, applies the
// host's skip and loop-filter modes, and hands it to the backend's pipeline.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>

#include "core/decoder.h"
#include "core/frame_layout.h"
#include "core/nal_unit_types.h"
#include "core/picture.h"
#include "core/picture_layout.h"
#include "core/sei_messages.h"

namespace dec_hevc_core {

namespace {

// The fields of hevc_colour_desc_s that one SEI message fills lie side by side, from `display_primaries_x` for
// the mastering display and from `max_content_light_level` for the content light level up to the two flags.
constexpr std::size_t mastering_bytes =
    offsetof(hevc_colour_desc_s, max_content_light_level) - offsetof(hevc_colour_desc_s, display_primaries_x);
constexpr std::size_t light_level_bytes =
    offsetof(hevc_colour_desc_s, light_level_present) - offsetof(hevc_colour_desc_s, max_content_light_level);

// Keeps the fields of a picture that has the message, or gives the kept ones to a picture without it.
void carry_fields(uint8_t& present, void* fields, std::span<uint8_t> kept, bool& kept_valid) {
    if (present != 0) {
        std::memcpy(kept.data(), fields, kept.size());
        kept_valid = true;
    } else if (kept_valid) {
        std::memcpy(fields, kept.data(), kept.size());
        present = 1;
    }
}

// Carries the mastering display, content light level and preferred transfer characteristics from the IRAP picture
// that brought them to every later picture without them.
template <class State>
void carry_persistent_sei(State& saved, picture_c& picture) {
    hevc_picture_record_s& record = picture.record();
    if (picture.has(PICTURE_IRAP)) {
        saved = State{};
        saved.transfer = -1;
    }
    const auto& entries = picture.sei().entries();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->payload_type == sei_alternative_transfer_characteristics && it->data != nullptr &&
            it->payload_size >= 1) {
            saved.transfer = it->data[0];
            break;
        }
    }
    if (saved.transfer >= 0) {
        record.colour.transfer_characteristics = saved.transfer;
    }
    hevc_colour_desc_s& colour = record.colour;
    static_assert(sizeof saved.mastering == mastering_bytes && sizeof saved.light == light_level_bytes);
    carry_fields(colour.mastering_display_present, colour.display_primaries_x, saved.mastering, saved.mastering_valid);
    carry_fields(colour.light_level_present, &colour.max_content_light_level, saved.light, saved.light_valid);
}

}  // namespace

void decoder_c::submit_picture() {
    picture_c& picture = *pictures_.completed_picture;
    picture_c* previous = pictures_.submitted_picture;
    carry_persistent_sei(persistent_sei_, picture);

    const hevc_sps_s& sps = picture.sps()->record;
    if (sps.sps_max_sub_layers == 1 && is_sub_layer_non_reference(picture.nal_unit_type)) {
        picture.non_reference = 1;
    }
    // An intra picture followed by one that starts afresh is referenced by nothing: an IDR picture, or an intra
    // picture of a stream whose DPB holds one picture.
    const picture_c* successor = pictures_.successor_picture;
    // Only a successor whose first slice segment has been read says anything: one taken from the pool at an
    // access unit delimiter still carries what its last use left.
    const bool successor_started = successor != nullptr && successor == pictures_.open_picture &&
                                   successor->sps() != nullptr && successor->segments() != nullptr;
    if (picture.is_intra() && successor_started) {
        const hevc_sps_s& next = successor->sps()->record;
        const bool idr = is_idr(successor->nal_unit_type);
        const bool one_picture_dpb =
            next.sps_max_sub_layers == 1 && next.sps_max_dec_pic_buffering[0] == 1 && successor->is_intra();
        if (idr || one_picture_dpb) {
            picture.non_reference = 1;
        }
    }

    if (picture.has(PICTURE_IRAP)) {
        dpb_.load_limits(picture.output_limits());
    }

    const uint32_t mode = settings_.output_mode;
    bool skip = settings_.stop_on_output_only == 0 || mode == output_none ||
                (mode == output_no_b && picture.coding_type == HEVC_SLICE_B) ||
                (mode == output_intra_only && picture.coding_type != HEVC_SLICE_I) ||
                (mode == output_references_only && is_sub_layer_non_reference(picture.nal_unit_type));
    if (!skip && picture.coding_type != HEVC_SLICE_I && picture.segments() != nullptr) {
        const Segments& segments = *picture.segments();
        for (uint32_t k = 0; k < segments.segment_count() && !skip; ++k) {
            for (const auto& list : segments.segment(k).ref_list) {
                for (const reference_entry_s& entry : list) {
                    skip = skip || (entry.picture != nullptr && entry.picture->has(PICTURE_NOT_DECODED));
                }
            }
        }
    }
    if (skip) {
        picture.set_flags(PICTURE_NOT_DECODED);
        picture.mark_not_output();
    }

    const hevc_pps_s& pps = picture.pps()->record;
    const bool reference = picture.non_reference == 0;
    const bool deblocking =
        (picture.deblocking_mode == 1 || (picture.deblocking_mode == 2 && reference)) &&
        (pps.pps_deblocking_filter_disabled_flag == 0 || pps.deblocking_filter_override_enabled_flag != 0);
    const bool sao =
        (picture.sao_mode == 1 || (picture.sao_mode == 2 && reference)) && sps.sample_adaptive_offset_enabled_flag != 0;
    picture.filter_word =
        static_cast<uint8_t>((deblocking ? FILTER_DEBLOCKING : 0) | (sao ? FILTER_SAO_LUMA | FILTER_SAO_CHROMA : 0));

    std::lock_guard lock(mutex_);
    hevc::decoder::hardware::IBackend* backend = ensure_backend();
    backend->createPipeline(picture);
    // The output limits follow every activated SPS, not only those that rebuild the pipeline.
    dpb_.load_limits(picture.output_limits());
    hevc::decoder::hardware::IPipeline* pipeline = backend->currentPipeline();
    if (pipeline == nullptr) {
        throw std::bad_alloc();
    }
    apply_worker_count(*pipeline);
    prepare_field_pair_frame(picture);
    pipeline->decodePicture(picture, previous);
}

// The thread count follows the settings from one submission to the next. The pool changes only once the pipeline
// has no work left, and while no conversion into a host frame borrows the workers.
void decoder_c::apply_worker_count(hevc::decoder::hardware::IPipeline& pipeline) {
    std::unique_lock<std::mutex> exports(output_mutex_, std::defer_lock);
    workers_.apply(workers_.wanted_workers(settings_), [&] {
        pipeline.waitAll();
        exports.lock();
    });
}

void decoder_c::prepare_field_pair_frame(const picture_c& picture) {
    if (!is_field_struct(picture.record().pic_struct)) {
        return;
    }
    // Pairing two fields at output time must not allocate: the double-height frame is made ready now.
    const PictureFormat& format = picture.format();
    hevc_frame_layout_s layout;
    if (fourccFrameLayout(&layout, picture.record().width, 2 * uint32_t{picture.record().height},
                          plane_format_tag(format.chroma_format, format.depth_luma), 0) == 0) {
        pictures_.buffers.ensure(BUFFER_STACK_FIELD_PAIR, layout.total, picture);
    }
}

}  // namespace dec_hevc_core
