// The route planner.
#include "colour/plan/route.h"

#include <cmath>
#include <cstring>

#include "colour/plan/colour_validation.h"
#include "colour/plan/kernel_cells.h"

namespace quorvane::colour {
namespace {

using id = pxc_format_id;

enum need : std::uint32_t {
    need_unpack = 0x1,
    need_matrix = 0x4,
    need_brightness = 0x8,
    need_sharpness = 0x10,
    need_overlay = 0x20,
    need_size = 0x80,
    need_deinterlace = 0x100,
    need_pack = 0x200,
    need_direct = 0x400,
    need_model_change = 0x800,
    need_field_swap = 0x1000,
    need_hdr = 0x2000,
    need_depth = 0x4000,
    need_resample = 0x8000,
    need_copy = 0x10000,
};

// Why a request is refused, for the host.
constexpr const char* no_planar_format =
    "Frame conversion was refused: no planar format holds the samples of the picture as the route needs them.";
constexpr const char* overlay_not_yuv = "Frame conversion was refused: overlays are blended into planar YUV only.";
constexpr const char* adjustment_not_yuv = "Frame conversion was refused: brightness and sharpness change YUV only.";

constexpr std::uint32_t processing_needs = need_matrix | need_brightness | need_sharpness | need_overlay | need_size |
                                           need_deinterlace | need_hdr | need_depth | need_resample;

bool has_plane(const pxc_format_desc_t& f, int k) {
    return k < 4 && f.planes[k] != plane_code::none;
}

bool subsampled(const pxc_format_desc_t& f) {
    for (int k = 0; k < 3; ++k) {
        if (f.sampling[k].vertical != 1 || f.sampling[k].horizontal != 1) {
            return true;
        }
    }
    return false;
}

constexpr sampling_factors f11{1, 1}, f12{1, 2}, f14{1, 4}, f22{2, 2}, f24{2, 4}, f44{4, 4};

// Slot 0 samples at `luma`, slots 1 and 2 at `chroma`.
bool sampling_is(const pxc_format_desc_t& f, sampling_factors luma, sampling_factors chroma) {
    const auto equal = [](sampling_factors a, sampling_factors b) {
        return a.vertical == b.vertical && a.horizontal == b.horizontal;
    };
    return equal(f.sampling[0], luma) && equal(f.sampling[1], chroma) && equal(f.sampling[2], chroma);
}

bool colour_matrix_differs(const pxc_colour_desc_t& s, const pxc_colour_desc_t& d) {
    if (s.colour_primaries != d.colour_primaries || s.matrix_coefficients != d.matrix_coefficients) {
        return true;
    }
    for (int i = 0; i < 8; ++i) {
        if (!(s.chromaticities[i] == d.chromaticities[i])) {
            return true;
        }
    }
    return !(s.kr == d.kr);
}

id id_for_depth(std::uint32_t bits, std::initializer_list<id> nine_to_sixteen) {
    const id* list = nine_to_sixteen.begin();
    return bits >= 9 && bits <= 16 ? list[bits - 9] : id::unknown;
}

id w0(std::uint32_t b) {
    return id_for_depth(b, {id::W009, id::W010, id::W011, id::W012, id::W013, id::W014, id::W015, id::W016});
}
id w2(std::uint32_t b) {
    return id_for_depth(b, {id::W209, id::W210, id::W211, id::W212, id::W213, id::W214, id::W215, id::W216});
}
id w4(std::uint32_t b) {
    return id_for_depth(b, {id::W409, id::W410, id::W411, id::W412, id::W413, id::W414, id::W415, id::W416});
}
id rp(std::uint32_t b) {
    return id_for_depth(b, {id::R27P, id::R30P, id::R33P, id::R36P, id::R39P, id::R42P, id::R45P, id::R48P});
}
id plxyz(std::uint32_t b) {
    return id_for_depth(
        b, {id::PLXYZ9, id::PLXYZ10, id::PLXYZ11, id::PLXYZ12, id::PLXYZ13, id::PLXYZ14, id::PLXYZ15, id::PLXYZ16});
}

// Takes over the layout of `picked` and keeps the state's sampling and sizes.
pxc_format_desc_t with_layout(const pxc_format_desc_t& state, const pxc_format_desc_t& picked) {
    pxc_format_desc_t out = picked;
    for (int k = 0; k < 4; ++k) {
        out.sampling[k] = state.sampling[k];
        out.plane_width[k] = state.plane_width[k];
        out.plane_height[k] = state.plane_height[k];
    }
    return out;
}

struct planner {
    const route_request& r;
    pxc_route_t& out;
    pxc_format_desc_t state;
    bool full;
    bool after_hdr = false;

    void append(step_kind kind, int plane, const pxc_format_desc_t& next) {
        route_step step{kind, plane, state, next};
        step.after_hdr = after_hdr;
        out.steps.push_back(step);
        state = next;
    }

    // Appends the step into the planar format picked for the current state; pxc_refused when there is none. The
    // new format keeps the state's range: X'Y'Z' turned into YUV has full-range codes, and a legal destination gets
    // them from the final range step rather than clipped to its limits.
    int to_planar(colour_model preferred, bool use_preference) {
        pxc_format_desc_t picked{};
        const int result = pxc_pick_planar_format(state, r.destination, picked, preferred, use_preference);
        if (result != pxc_ok) {
            out.refusal = result == pxc_refused ? no_planar_format : nullptr;
            return result;
        }
        if (picked.plane_count == 0) {
            out.refusal = no_planar_format;
            return pxc_refused;
        }
        pxc_format_desc_t next = with_layout(state, picked);
        pxc_set_limits(next, full, -1);
        append(step_kind::format_pair, -1, next);
        return pxc_ok;
    }

    // Re-derives the id after a per-plane change of depth or sampling.
    void relabel(pxc_format_desc_t& f) { f.format = static_cast<id>(pxc_format_id_of(f)); }
};

}  // namespace

bool pxc_is_444_sampling(const pxc_format_desc_t& f) {
    return sampling_is(f, f11, f11);
}
bool pxc_is_422_sampling(const pxc_format_desc_t& f) {
    return sampling_is(f, f11, f12);
}
bool pxc_is_420_sampling(const pxc_format_desc_t& f) {
    return sampling_is(f, f11, f22);
}
bool pxc_is_411_sampling(const pxc_format_desc_t& f) {
    return sampling_is(f, f11, f14);
}
bool pxc_is_410_sampling(const pxc_format_desc_t& f) {
    return sampling_is(f, f11, f24);
}
bool pxc_is_211_sampling(const pxc_format_desc_t& f) {
    return sampling_is(f, f12, f14);
}

int pxc_pick_planar_format(const pxc_format_desc_t& state, const pxc_format_desc_t& destination,
                           pxc_format_desc_t& picked, colour_model preferred, bool use_preference) {
    const std::uint32_t bits = state.defers_to_other_side != 0 ? destination.bits[0] : state.bits[0];
    id chosen = id::unknown;
    if (pxc_is_444_sampling(state)) {
        id yuv, rgb, xyz;
        if (bits >= 5 && bits <= 8) {
            yuv = id::YV24, rgb = id::R24P, xyz = id::PLXYZ8;
        } else if (bits >= 9 && bits <= 16) {
            yuv = w4(bits), rgb = rp(bits), xyz = plxyz(bits);
        } else {
            return pxc_ok;
        }
        // The preferred model's format when a kernel cell leads there, else the one the state's model can reach.
        const id from = state.format;
        const colour_model m = use_preference ? preferred : state.model;
        if (m == colour_model::rgb) {
            chosen = pxc_cell_supported(from, rgb) ? rgb : (state.model != colour_model::yuv ? xyz : yuv);
        } else if (m == colour_model::xyz) {
            chosen = pxc_cell_supported(from, xyz) ? xyz : (state.model != colour_model::yuv ? rgb : yuv);
        } else {
            chosen = pxc_cell_supported(from, yuv) ? yuv : (state.model != colour_model::rgb ? xyz : rgb);
        }
    } else if (pxc_is_422_sampling(state) || pxc_is_420_sampling(state)) {
        const bool is422 = pxc_is_422_sampling(state);
        if (bits == 8) {
            chosen = is422 ? id::YV16 : id::YV12;
        } else if (bits >= 9 && bits <= 16) {
            chosen = is422 ? w2(bits) : w0(bits);
        } else {
            return pxc_ok;
        }
    } else if (pxc_is_411_sampling(state)) {
        chosen = id::fmt411P;
    } else if (pxc_is_410_sampling(state)) {
        chosen = id::fmt410P;
    } else if (pxc_is_211_sampling(state)) {
        chosen = id::fmt211P;
    } else {
        return pxc_refused;
    }
    return pxc_format_describe(picked, static_cast<std::uint32_t>(chosen), describe_role::check, false);
}

int pxc_ranges_differ(const pxc_format_desc_t& a, const pxc_format_desc_t& b) {
    for (int k = 0; k < 4; ++k) {
        if (a.bits[k] == 0 || b.bits[k] == 0) {
            continue;
        }
        const bool a_full = a.upper[k] == (1u << a.bits[k]) - 1;
        const bool b_full = b.upper[k] == (1u << b.bits[k]) - 1;
        if (a_full != b_full || a.lower[k] != b.lower[k]) {
            return 1;
        }
    }
    return 0;
}

std::uint32_t pxc_format_id_of(const pxc_format_desc_t& f) {
    const std::uint32_t b = f.bits[0];
    if (f.bits[1] != b || f.bits[2] != b || b < 5 || b > 16) {
        return static_cast<std::uint32_t>(id::unknown);
    }
    const bool planar = f.interleaved == 0;
    const bool is444 = pxc_is_444_sampling(f);
    id result = id::unknown;
    if (b == 8) {
        if (pxc_is_211_sampling(f)) {
            result = planar ? id::fmt211P : id::Y211;
        } else if (pxc_is_410_sampling(f)) {
            result = planar ? id::fmt410P : id::unknown;
        } else if (sampling_is(f, f11, f44) && planar) {
            // Chroma quartered both ways is YVU9's layout: a state that reaches it is the destination's planes
            // already, which no pair step must relabel (the pair cell of an unknown id would be an auxiliary one).
            result = id::YVU9;
        } else if (pxc_is_411_sampling(f)) {
            result = planar ? id::fmt411P : id::Y41P;
        } else if (pxc_is_420_sampling(f)) {
            result = id::YV12;
        } else if (pxc_is_422_sampling(f) && planar) {
            result = id::YV16;
        } else if (is444 && planar) {
            result = f.model == colour_model::yuv ? id::YV24 : (f.model == colour_model::rgb ? id::R24P : id::PLXYZ8);
        }
    } else if (b >= 9 && planar) {
        if (pxc_is_420_sampling(f)) {
            result = w0(b);
        } else if (pxc_is_422_sampling(f)) {
            result = w2(b);
        } else if (is444) {
            result = f.model == colour_model::yuv ? w4(b) : (f.model == colour_model::rgb ? rp(b) : plxyz(b));
        }
    }
    return static_cast<std::uint32_t>(result);
}

int pxc_plan_route(const route_request& r, pxc_route_t& out) {
    out.steps.clear();
    out.plain_copy = false;
    out.refusal = nullptr;
    const pxc_format_desc_t& s = r.source;
    const pxc_format_desc_t& d = r.destination;
    const pxc_colour_desc_t& sc = r.source_frame->colour;
    const pxc_colour_desc_t& dc = r.destination_frame->colour;
    const pxc_settings_t& settings = *r.settings;
    std::uint32_t needs = 0;
    if (pxc_transfer_mode(sc.transfer_characteristics, dc.transfer_characteristics) != 0) {
        needs |= need_hdr;
    }
    if (settings.deinterlacing != 0) {
        needs |= need_deinterlace;
    }
    if (colour_matrix_differs(sc, dc) && !(s.model == colour_model::xyz && d.model == colour_model::xyz)) {
        needs |= need_matrix;
    }
    if (settings.overlays != nullptr) {
        needs |= need_overlay;
    }
    if (settings.sharpness != 0) {
        needs |= need_sharpness;
    }
    if (settings.brightness != 0) {
        needs |= need_brightness;
    }
    if (pxc_ranges_differ(s, d) != 0) {
        needs |= need_depth;
    } else if (s.defers_to_other_side == 0 && d.defers_to_other_side == 0) {
        for (int k = 0; k < 4; ++k) {
            if (s.bits[k] >= 8 && d.bits[k] >= 8 && s.bits[k] != d.bits[k]) {
                needs |= need_depth;
            }
        }
    }
    if (r.source_width != r.destination_width || r.source_height != r.destination_height) {
        needs |= need_size;
    }
    for (int k = 0; k < 4; ++k) {
        const sampling_factors a = s.sampling[k], b = d.sampling[k];
        if ((a.vertical != 0 && b.vertical != 0 && a.vertical != b.vertical) ||
            (a.horizontal != 0 && b.horizontal != 0 && a.horizontal != b.horizontal)) {
            needs |= need_resample;
        }
    }
    if ((needs & (need_matrix | need_brightness | need_sharpness)) != 0 && subsampled(s)) {
        needs |= need_resample;
    }
    // P010 and P210 hold 10-bit codes at the top of 16-bit words, the low six bits zero: a source with more
    // significant bits than that is lowered to 10 bits on the way into them, and shifted into the container last.
    // So is a P010 or P210 source that a step filters, since filtered 16-bit values fill the low bits.
    const bool container = d.format == id::P010 || d.format == id::P210;
    // Whether a step computes new sample values: a filter, a matrix or a change of colour model.
    const bool filtered = (needs & (need_matrix | need_brightness | need_sharpness | need_overlay | need_size |
                                    need_deinterlace | need_resample | need_model_change)) != 0 ||
                          s.model != d.model;
    bool deeper_than_container = false;
    if (container && (filtered || (s.format != id::P010 && s.format != id::P210))) {
        for (int k = 0; k < 4; ++k) {
            deeper_than_container = deeper_than_container || (s.bits[k] > 10 && d.bits[k] == 16);
        }
    }
    if (deeper_than_container) {
        needs |= need_depth;
    }
    // The depth a plane has once the route's range and depth steps are done.
    const auto route_bits = [&](int k) -> std::uint32_t { return container && d.bits[k] == 16 ? 10 : d.bits[k]; };
    if (s.interleaved != 0 && ((needs & processing_needs) != 0 || d.interleaved == 0)) {
        needs |= need_unpack;
    }
    if (d.interleaved != 0 && (s.interleaved == 0 || (needs & need_unpack) != 0)) {
        needs |= need_pack;
    }
    if (s.interleaved != 0 && d.interleaved != 0 && (needs & processing_needs) == 0 && s.format != d.format) {
        needs |= need_direct;
    }
    if (s.interleaved == 0 && d.interleaved == 0 && s.model != d.model) {
        needs |= need_model_change;
    }
    if ((settings.flags & pxc_flag_field_swap) != 0) {
        needs |= need_field_swap;
    }
    if (s.model != d.model) {
        needs &= ~need_matrix;
    }
    const bool cell = pxc_cell_supported(s.format, d.format);
    if (needs == (need_pack | need_unpack) && cell) {
        needs = need_direct;
    }
    // A cell that copies samples cannot change their depth (Y216 into Y210 would keep 16 significant bits).
    if (pxc_ranges_differ(s, d) == 0 && needs == (need_pack | need_unpack | need_depth) && cell &&
        !deeper_than_container && pxc_cell_kind(s.format, d.format) != cell_kind::memory_copy) {
        needs = need_direct;
    }
    if ((needs & ~need_field_swap) == need_direct) {
        const std::uint32_t swap = needs & need_field_swap;
        if (!cell) {
            needs = need_pack | need_unpack | swap;
        } else if (pxc_cell_kind(s.format, d.format) == cell_kind::memory_copy) {
            needs = need_copy | swap;
        }
    }

    planner p{r, out, s, r.source_frame->colour.signal_range == pxc_range_full};
    const bool processing_yuv = (needs & (need_brightness | need_sharpness | need_overlay)) != 0;
    const bool destination_full = r.destination_frame->colour.signal_range == pxc_range_full;

    // 1. Unpack into the planar format of the same sampling.
    if ((needs & need_unpack) != 0) {
        const colour_model preferred = processing_yuv ? colour_model::yuv : d.model;
        const int result = p.to_planar(preferred, s.model != d.model || processing_yuv);
        if (result != pxc_ok) {
            return result;
        }
    }
    // 2. Overlays on planar data go in early.
    if ((needs & need_overlay) != 0 && p.state.interleaved == 0) {
        if (p.state.model != colour_model::yuv) {
            out.refusal = overlay_not_yuv;
            return pxc_refused;
        }
        p.append(step_kind::overlay, -1, p.state);
        p.out.steps.back().osd_bits = r.source.bits[0];
        needs &= ~need_overlay;
    }
    // 3. The HDR curves need 16-bit full-range samples; a legal 16-bit source is expanded too.
    if ((needs & need_hdr) != 0) {
        for (int k = 0; k < 4; ++k) {
            if (!(p.state.bits[k] == 16 || !has_plane(p.state, k)) || !p.full) {
                needs |= need_depth;
            }
        }
        if (subsampled(s)) {
            needs |= need_resample;
        }
    }
    // 4. Depth increase.
    if ((needs & need_depth) != 0) {
        bool raised = false;
        for (int k = 0; k < 4 && k < static_cast<int>(p.state.plane_count); ++k) {
            // Into P010 or P210 a plane of 10 bits or fewer whose range is kept and that nothing filters goes
            // straight to 16 bits, its codes moved by a power of two; any other is brought to 10 bits first, filtered
            // there, and shifted into its container last, so that no filtered value reaches the low six bits.
            const bool straight = (needs & need_hdr) != 0 || !container ||
                                  (p.state.bits[k] <= 10 && p.full == destination_full && !filtered);
            const std::uint32_t target = (needs & need_hdr) != 0 ? 16 : (straight ? d.bits[k] : route_bits(k));
            const bool legal_16_before_hdr = (needs & need_hdr) != 0 && p.state.bits[k] == 16 && !p.full;
            if ((target > p.state.bits[k] && p.state.bits[k] >= 8) || legal_16_before_hdr) {
                pxc_format_desc_t next = p.state;
                next.bits[k] = static_cast<std::uint8_t>(target);
                next.storage[k] = {static_cast<std::uint8_t>(target > 8 ? 2 : 1), 1};
                const bool full_after = (needs & need_hdr) != 0 ? true : destination_full;
                pxc_set_limits(next, full_after, k);
                p.relabel(next);
                p.append(step_kind::depth_increase, k, next);
                p.out.steps.back().exact_shift =
                    target - p.out.steps.back().in.bits[k] == 6 && p.full == destination_full &&
                    (d.format == id::P010 || d.format == id::P210) && (needs & need_hdr) == 0;
                raised = true;
            }
        }
        if (raised) {
            p.full = (needs & need_hdr) != 0 ? true : destination_full;
            needs &= ~need_depth;
        }
    }
    // Chroma resampling of planes 0 to 2, vertical then horizontal: upsampling lowers a sampling factor to the
    // destination's (or to 1 for 4:4:4 work), downsampling raises it. A vertical step deinterlaces its plane on the way
    // when deinterlacing is asked for.
    const auto resample_chroma = [&](bool upsample, bool to_444) {
        for (int pass = 0; pass < 2; ++pass) {
            const bool vertical = pass == 0;
            for (int k = 0; k < static_cast<int>(p.state.plane_count) && k < 3; ++k) {
                const std::uint8_t current = vertical ? p.state.sampling[k].vertical : p.state.sampling[k].horizontal;
                const std::uint8_t wanted = to_444 ? 1 : (vertical ? d.sampling[k].vertical : d.sampling[k].horizontal);
                if (wanted == 0 || current == 0 || (upsample ? wanted >= current : wanted <= current)) {
                    continue;
                }
                pxc_format_desc_t next = p.state;
                (vertical ? next.sampling[k].vertical : next.sampling[k].horizontal) = wanted;
                p.relabel(next);
                const step_kind upward = vertical ? step_kind::upsample_v : step_kind::upsample_h;
                const step_kind downward = vertical ? step_kind::downsample_v : step_kind::downsample_h;
                p.append(upsample ? upward : downward, k, next);
                p.out.steps.back().deinterlace_here = vertical && (needs & need_deinterlace) != 0;
            }
        }
    };
    // 5. Chroma upsampling.
    if ((needs & need_resample) != 0) {
        resample_chroma(true, (needs & (need_hdr | need_matrix)) != 0 && subsampled(s));
    }
    // 6. HDR transfer conversion; afterwards the picture is in the destination's colorimetry.
    if ((needs & need_hdr) != 0) {
        p.append(step_kind::hdr, -1, p.state);
        p.after_hdr = true;
        for (int k = 0; k < 4; ++k) {
            if ((route_bits(k) != 16 && has_plane(p.state, k)) || destination_full != p.full) {
                needs |= need_depth;
            }
        }
    }
    // 7. Primaries and matrix within one colour model.
    if ((needs & need_matrix) != 0 && (needs & need_hdr) == 0) {
        p.append(step_kind::primaries, -1, p.state);
    }
    const auto luma_planes = [&](step_kind kind) {
        if (p.state.model != colour_model::yuv) {
            return false;
        }
        for (int k = 0; k < static_cast<int>(p.state.plane_count); ++k) {
            if (p.state.planes[k] == plane_code::y) {
                p.append(kind, k, p.state);
            }
        }
        return true;
    };
    if ((needs & need_brightness) != 0 && !luma_planes(step_kind::brightness)) {
        out.refusal = adjustment_not_yuv;
        return pxc_refused;
    }
    if ((needs & need_sharpness) != 0 && !luma_planes(step_kind::sharpness)) {
        out.refusal = adjustment_not_yuv;
        return pxc_refused;
    }
    // 10. Model change between planar formats.
    if (p.state.model != d.model &&
        !(((needs & (need_pack | need_direct)) != 0) && pxc_cell_supported(p.state.format, d.format))) {
        needs |= need_model_change;
    }
    if ((needs & need_model_change) != 0 && p.state.model != d.model) {
        const int result = p.to_planar(d.model, true);
        if (result != pxc_ok) {
            return result;
        }
    }
    // 11. Late overlay.
    if ((needs & need_overlay) != 0) {
        if (p.state.model != colour_model::yuv || p.state.interleaved != 0) {
            out.refusal = overlay_not_yuv;
            return pxc_refused;
        }
        p.append(step_kind::overlay, -1, p.state);
        p.out.steps.back().osd_bits = r.source.bits[0];
    }
    // 12. Chroma downsampling.
    if ((needs & need_resample) != 0) {
        resample_chroma(false, false);
    }
    // 13. Field swap.
    if ((needs & need_field_swap) != 0) {
        for (int k = 0; k < static_cast<int>(p.state.plane_count); ++k) {
            p.append(step_kind::field_swap, k, p.state);
        }
    }
    // 14. Deinterlacing of the planes that no vertical resampling step has deinterlaced.
    if ((needs & need_deinterlace) != 0) {
        bool done[4] = {};
        for (const route_step& step : out.steps) {
            if (step.deinterlace_here && step.plane >= 0) {
                done[step.plane] = true;
            }
        }
        for (int k = 0; k < static_cast<int>(p.state.plane_count); ++k) {
            if (!done[k]) {
                p.append(step_kind::deinterlace, k, p.state);
            }
        }
        // A plane is deinterlaced once, by its last vertical step: one that upsamples its chroma for a matrix or
        // the HDR curves on 4:4:4 filters it as a whole picture, and the step that brings it back down deinterlaces.
        bool later[4] = {};
        for (auto step = out.steps.rbegin(); step != out.steps.rend(); ++step) {
            if (step->deinterlace_here && step->plane >= 0 && step->plane < 4) {
                step->deinterlace_here = !later[step->plane];
                later[step->plane] = true;
            }
        }
    }
    // 15. Size scaling; each reduction step at most halves the size at speed level 0. Intermediate sizes that are
    // not larger than the final size are left out, so none can reach 0.
    if ((needs & need_size) != 0) {
        const bool vertical_first = r.source_height > r.destination_height;
        for (int pass = 0; pass < 2; ++pass) {
            const bool vertical = (pass == 0) == vertical_first;
            const std::uint32_t from = vertical ? r.source_height : r.source_width;
            const std::uint32_t to = vertical ? r.destination_height : r.destination_width;
            if (from == to) {
                continue;
            }
            const step_kind kind = vertical ? step_kind::scale_v : step_kind::scale_h;
            for (int k = 0; k < static_cast<int>(p.state.plane_count); ++k) {
                const double ratio = static_cast<double>(to) / from;
                const auto set_size = [&](pxc_format_desc_t& f, std::uint32_t size) {
                    (vertical ? f.plane_height[k] : f.plane_width[k]) = size;
                };
                if (ratio < 1.0) {
                    const int halvings = static_cast<int>(std::ceil(std::log(1.0 / ratio) / std::log(2.0)));
                    const int n =
                        halvings +
                        static_cast<int>(std::ceil((1.0 - halvings) / 10.0 * settings.scaling_speed_level - 0.5));
                    const double f = std::pow(ratio, 1.0 / std::max(n, 1));
                    for (int i = 1; i < n; ++i) {
                        const auto size = static_cast<std::uint32_t>(std::trunc(from * std::pow(f, i) + 0.5)) / 4 * 4;
                        if (size <= to) {
                            break;
                        }
                        pxc_format_desc_t next = p.state;
                        set_size(next, size);
                        p.append(kind, k, next);
                    }
                }
                pxc_format_desc_t next = p.state;
                set_size(next, to);
                p.append(kind, k, next);
            }
        }
    }
    // 16. Final range and depth.
    if ((needs & need_depth) != 0) {
        for (int k = 0; k < 4 && k < static_cast<int>(p.state.plane_count); ++k) {
            const std::uint32_t wanted = route_bits(k);
            const bool reduce = wanted < p.state.bits[k] && wanted >= 8 && p.state.bits[k] != 0;
            // A P010 or P210 plane ends this step with the limits of 10-bit codes, which its last shift moves.
            pxc_format_desc_t goal = d;
            if (wanted != d.bits[k]) {
                goal = p.state;
                goal.bits[k] = static_cast<std::uint8_t>(wanted);
                pxc_set_limits(goal, destination_full, k);
            }
            const bool limits = (goal.upper[k] != 0 && p.state.upper[k] != 0 && goal.upper[k] != p.state.upper[k]) ||
                                goal.lower[k] != p.state.lower[k];
            if (!reduce && !limits) {
                continue;
            }
            pxc_format_desc_t next = p.state;
            const std::uint32_t bits = std::max<std::uint32_t>(wanted, 8);
            next.bits[k] = static_cast<std::uint8_t>(bits);
            next.storage[k] = {static_cast<std::uint8_t>(wanted > 8 ? 2 : 1), 1};
            pxc_set_limits(next, destination_full, k);
            p.relabel(next);
            p.append(step_kind::range_remap, k, next);
            p.out.steps.back().exact_shift = p.out.steps.back().in.bits[k] - bits == 6 && p.full == destination_full &&
                                             (s.format == id::P010 || s.format == id::P210) && (needs & need_hdr) == 0;
        }
    }
    // The 10-bit codes of a P010 or P210 destination move into the top of their words, exactly.
    if (container) {
        for (int k = 0; k < 4 && k < static_cast<int>(p.state.plane_count); ++k) {
            if (p.state.bits[k] != 10 || d.bits[k] != 16) {
                continue;
            }
            pxc_format_desc_t next = p.state;
            next.bits[k] = 16;
            pxc_set_limits(next, destination_full, k);
            p.relabel(next);
            p.append(step_kind::depth_increase, k, next);
            p.out.steps.back().exact_shift = true;
        }
    }
    // 17. Pack into the destination; 18. or convert directly. Planar to planar of another layout (planes in the
    // same order) needs the final write too, which relabels.
    const bool relabel = p.state.interleaved == 0 && d.interleaved == 0 && !out.steps.empty() &&
                         p.state.format != d.format && p.state.model == d.model;
    if ((needs & (need_pack | need_direct)) != 0 || relabel) {
        p.append(step_kind::format_pair, -1, d);
    }
    if ((needs & need_copy) != 0 || out.steps.empty()) {
        out.plain_copy = true;
    }
    return pxc_ok;
}

}  // namespace quorvane::colour
