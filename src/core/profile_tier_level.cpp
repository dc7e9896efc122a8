// profile_tier_level() (H.265 7.3.3).
#include "core/parameter_set_parsers.h"
#include "core/syntax_reads.h"

namespace dec_hevc_core {
namespace {

// Reads the general profile, tier and level, then the optional ones of each sub-layer, using
// parse_sub_layer_ptl for both. That function leaves the level to its caller, because a
// sub-layer's level has its own presence flag. Compatibility flags stay in one 32-bit word with
// flag 0 in the top bit, so idc 2 tests bit 29.
bool compatible_with(const hevc_profile_s& profile, int idc) {
    return (profile.profile_compatibility_flags >> (31 - idc) & 1) != 0;
}

}  // namespace

void parse_sub_layer_ptl(hevc_profile_s& profile, bitstream_s& reader) {
    using namespace syntax_reads;
    profile.profile_space = u8(reader, 2);
    profile.tier_flag = flag(reader);
    profile.profile_idc = u8(reader, 5);
    profile.profile_compatibility_flags = u(reader, 32);
    profile.progressive_source_flag = flag(reader);
    profile.interlaced_source_flag = flag(reader);
    profile.non_packed_constraint_flag = flag(reader);
    profile.frame_only_constraint_flag = flag(reader);
    // The 43 constraint bits that follow are profile-specific (range extensions, still pictures, 14-bit): they
    // constrain the stream but do not change how it is decoded, so they are skipped whatever they hold.
    bitstream_skip_bits(&reader, 32);
    bitstream_skip_bits(&reader, 11);
    bool inbld_coded = profile.profile_idc >= 1 && profile.profile_idc <= 5;
    for (int idc = 1; idc <= 5; ++idc) {
        inbld_coded = inbld_coded || compatible_with(profile, idc);
    }
    // The bit is consumed in either case to keep the reader in step, but its value counts only for
    // profiles 1 to 5 or streams compatible with them.
    const std::uint8_t bit = flag(reader);
    profile.inbld_flag = inbld_coded ? bit : 0;
}

void parse_profile_tier_level(hevc_profile_tier_level_s& ptl, int max_sub_layers_minus1, bitstream_s& reader) {
    using namespace syntax_reads;
    parse_sub_layer_ptl(ptl.general, reader);
    ptl.general.level_idc = u8(reader, 8);
    for (int i = 0; i < max_sub_layers_minus1; ++i) {
        ptl.sub_layer_profile_present_flag[i] = flag(reader);
        ptl.sub_layer_level_present_flag[i] = flag(reader);
    }
    if (max_sub_layers_minus1 > 0) {
        // The flags are padded to eight pairs: two sub-layers read 4 bits and skip 12. With no
        // sub-layers the padding is absent too.
        bitstream_skip_bits(&reader, 2 * (8 - max_sub_layers_minus1));
    }
    for (int i = 0; i < max_sub_layers_minus1; ++i) {
        if (ptl.sub_layer_profile_present_flag[i] != 0) {
            parse_sub_layer_ptl(ptl.sub_layer[i], reader);
        }
        if (ptl.sub_layer_level_present_flag[i] != 0) {
            ptl.sub_layer[i].level_idc = u8(reader, 8);
        }
    }
}

}  // namespace dec_hevc_core
