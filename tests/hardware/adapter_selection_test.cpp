// Adapter trust, automatic and explicit choice, and the stream check with its failure texts.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "core/backend.h"
#include "hardware/adapter_selection.h"
#include "runtime/cpu_features.h"
#include "runtime/module.h"

namespace hevc::decoder::hardware {
namespace {

// The function returns the level to be trusted, from 0 for none up to the adapter's own level. For
// the NVIDIA and AMD rows the level comes back unchanged; signature 0x306c0 leaves NVIDIA at 2 but
// takes Intel to 0. Intel rows can also be lowered from 2 to 1, and an unknown vendor gets 0 even
// with a signature that gives Intel the full level.
TEST(AdapterTrust, FollowsVendorAndIntelGeneration) {
    struct Case {
        uint32_t vendor;
        int32_t level;
        uint32_t signature;
        int32_t trusted;
    };
    const Case cases[] = {
        {VENDOR_NVIDIA, 2, 0x306c0, 2},
        {VENDOR_AMD, 1, 0, 1},
        {VENDOR_AMD_OTHER, 2, 0, 2},
        {VENDOR_INTEL, 2, 0x406e0, 1},
        {VENDOR_INTEL_OTHER, 2, 0x506d0, 1},
        {VENDOR_INTEL, 2, 0x306c0, 0},
        {VENDOR_INTEL, 1, 0x40670, 0},
        {VENDOR_INTEL, 2, 0x906e0, 2},
        {0x1234, 2, 0x906e0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hardwareDecodingAllowed(c.vendor, c.level, c.signature), c.trusted)
            << std::hex << c.vendor << " " << c.signature;
    }
    EXPECT_EQ(gpuVendorRank(VENDOR_AMD_OTHER), 3u);
    EXPECT_EQ(gpuVendorRank(VENDOR_NVIDIA), 2u);
    EXPECT_EQ(gpuVendorRank(VENDOR_INTEL_OTHER), 1u);
    EXPECT_EQ(gpuVendorRank(0x5333), 0u);
}

// Enumeration does nothing, so the list holds exactly the records that add() appends, and an
// adapter's index is the order in which it was added. Fields other than the two levels stay zero.
class TestAdapters : public IAdapters {
  public:
    TestAdapters() : IAdapters(quorvane::software::Process::instance()) {}
    void enumerate() override {}
    void add(int32_t level, int32_t trusted) {
        hevc_hardware_adapter_t record{};
        record.level = level;
        record.trusted_level = trusted;
        records.push_back(record);
    }
};

TEST(AdapterTrust, SomeIntelGenerationsOutputSynchronouslyUnlessTheStreamReorders) {
    struct Case {
        uint32_t vendor;
        uint32_t signature;
        uint32_t reorder;
        uint32_t pool_size;
        bool asynchronous;
    };
    // Vendor, signature, reordering and pool size all matter. Intel with 0x406e0 keeps
    // asynchronous output when the stream reorders by 2 and the pool has 20 pictures, but loses it
    // with a pool of 254. NVIDIA keeps it even with a signature that counts as careful.
    const Case cases[] = {
        {VENDOR_INTEL, 0x506e0, 0, 20, false},  {VENDOR_INTEL_OTHER, 0x406e0, 2, 20, true},
        {VENDOR_INTEL, 0x406e0, 2, 254, false}, {VENDOR_INTEL, 0x906e0, 0, 20, true},
        {VENDOR_NVIDIA, 0x506e0, 0, 254, true},
    };
    for (const Case& c : cases) {
        const bool careful = quorvane::is406e0Or506e0(c.signature);
        EXPECT_EQ(keeps_asynchronous_output(c.vendor, careful, c.reorder, c.pool_size), c.asynchronous)
            << std::hex << c.vendor << " " << c.signature << std::dec << " " << c.reorder << " " << c.pool_size;
    }
}

TEST(AdapterChoice, PrefersTheFirstMostTrustedThenTheMostCapable) {
    struct Case {
        std::vector<std::pair<int32_t, int32_t>> adapters;  // level, trusted level
        uint8_t chosen;
    };
    // Trust is compared first, then level, and a tie goes to the lower index. For {2, 0} and {1,
    // 1} the second wins on trust although its level is lower; two equal adapters give index 0.
    const Case cases[] = {
        {{}, no_adapter},      {{{1, 1}, {2, 2}}, 1},
        {{{2, 2}, {2, 2}}, 0}, {{{2, 0}, {1, 1}}, 1},  // a trusted adapter beats a more capable untrusted one
        {{{1, 0}, {2, 0}}, 1},                         // none trusted: the most capable
    };
    for (const Case& c : cases) {
        TestAdapters adapters;
        for (const auto& [level, trusted] : c.adapters) {
            adapters.add(level, trusted);
        }
        EXPECT_EQ(selectBestAdapter(adapters), c.chosen);
        // The choice is returned as uint8_t but stored as int8_t. Without the cast, no_adapter and
        // the stored value would compare as different integers.
        EXPECT_EQ(adapters.selected, static_cast<int8_t>(c.chosen));
        EXPECT_EQ(adapters.selected_explicitly, 0);
    }

    TestAdapters adapters;
    // Neither adapter is trusted, which does not stop an explicit choice from succeeding.
    adapters.add(1, 0);
    adapters.add(2, 0);
    EXPECT_EQ(selectAdapterByIndex(adapters, 1), 1);
    EXPECT_EQ(adapters.selected_explicitly, 1);
    EXPECT_EQ(&adapters.selected_record(), &adapters.records[1]);
    // Index 2 is one past the end. A failed choice does not keep the earlier one: both the
    // selection and its explicit flag are cleared.
    EXPECT_EQ(selectAdapterByIndex(adapters, 2), no_adapter);
    EXPECT_EQ(adapters.selected, -1);
    EXPECT_EQ(adapters.selected_explicitly, 0);
    EXPECT_EQ(selectAdapterByIndex(adapters, -1), no_adapter);
}

TEST(AdapterChoice, TheSelectedRecordIsLookedUpChecked) {
    TestAdapters adapters;
    adapters.add(1, 0);
    // With a single record only index 0 is valid, so these are the nearest values on either side
    // of the range.
    for (const int8_t selection : {int8_t{-1}, int8_t{1}}) {
        adapters.selected = selection;
        try {
            adapters.selected_record();
            ADD_FAILURE() << "selection " << int{selection} << " named a record";
        } catch (const std::out_of_range& failure) {
            // The wording is compared exactly, and the message of a standard library's own range
            // check differs between implementations.
            EXPECT_STREQ(failure.what(), "invalid vector<T> subscript");
        }
    }
}

// The same values as D3D_FEATURE_LEVEL_9_3 and D3D_FEATURE_LEVEL_11_0, written out because no
// Direct3D header is included here.
constexpr uint32_t level_9_3 = 0x9300;
constexpr uint32_t level_11_0 = 0xb000;

// Returns the text of the refusal, or an empty string when the stream is accepted. Only
// HardwareAccelerationException is caught; another exception type would fail the calling test. The
// callback answers with a fixed feature level whichever record it is given.
std::string stream_check_failure(const IAdapters& adapters, const hevc_sps_s& sps, const hevc_pps_s& pps,
                                 uint32_t feature_level) {
    try {
        check_stream_d3d11(adapters, sps, pps, [&](const hevc_hardware_adapter_t&) { return feature_level; });
    } catch (const HardwareAccelerationException& failure) {
        return failure.what();
    }
    return {};
}

TEST(StreamCheck, GivesTheFirstFailingStepsText) {
    struct Case {
        uint16_t width, height;
        uint8_t depth_luma, depth_chroma, chroma;
        int32_t trusted;
        bool explicit_choice;
        uint32_t feature_level;
        const char* failure;
    };
    // Level 9.3 accepts a width of 4096 and refuses 4100. A 10-bit stream needs a trusted level of
    // 2, so an adapter trusted at 1 is refused unless the host chose it explicitly. Luma and
    // chroma of different depths are refused even when 8 and 10 bits would each be supported
    // alone.
    const Case cases[] = {
        {4096, 2160, 8, 8, 1, 1, false, level_9_3, ""},
        {4100, 2160, 8, 8, 1, 1, false, level_9_3,
         "Video dimensions are not supported by current DirectX feature level"},
        {1920, 1080, 8, 8, 1, 1, false, 0x1234, "Unsupported D3D11 feature level requested"},
        {1920, 1080, 10, 10, 1, 1, false, level_11_0, "No stable HEVC hardware acceleration adapter found"},
        {1920, 1080, 10, 10, 1, 1, true, level_11_0, ""},
        {1920, 1080, 8, 10, 1, 2, false, level_11_0,
         "Video color bit depth is not supported by hardware HEVC decoder profile"},
        {1920, 1080, 12, 12, 1, 2, false, level_11_0,
         "Video color bit depth is not supported by hardware HEVC decoder profile"},
        // Trust is checked before the chroma format.
        {1920, 1080, 8, 8, 3, 0, false, level_11_0, "No stable HEVC hardware acceleration adapter found"},
        {1920, 1080, 10, 10, 2, 2, false, level_11_0,
         "Video chroma subsampling is not supported by hardware HEVC decoder profile"},
    };
    for (const Case& c : cases) {
        TestAdapters adapters;
        // The adapter can always do level 2, so the cases differ only in how far it is trusted.
        adapters.add(2, c.trusted);
        if (c.explicit_choice) {
            selectAdapterByIndex(adapters, 0);
        } else {
            selectBestAdapter(adapters);
        }
        // Zeroed parameter sets leave the range extension tools off, so they cannot be the reason
        // for a refusal here.
        hevc_sps_s sps{};
        hevc_pps_s pps{};
        sps.pic_width_in_luma_samples = c.width;
        sps.pic_height_in_luma_samples = c.height;
        sps.bit_depth_luma = c.depth_luma;
        sps.bit_depth_chroma = c.depth_chroma;
        sps.chroma_format_idc = c.chroma;
        EXPECT_EQ(stream_check_failure(adapters, sps, pps, c.feature_level), c.failure) << c.width << " " << c.trusted;
    }
}

TEST(StreamCheck, AlignsSurfacesAndNamesTheProfile) {
    TestAdapters adapters;
    adapters.add(2, 2);
    selectBestAdapter(adapters);
    hevc_sps_s sps{};
    hevc_pps_s pps{};
    sps.pic_width_in_luma_samples = 1920;
    sps.pic_height_in_luma_samples = 1080;
    sps.bit_depth_luma = sps.bit_depth_chroma = 10;
    sps.chroma_format_idc = 1;
    const DecoderFormat format =
        check_stream_d3d11(adapters, sps, pps, [](const hevc_hardware_adapter_t&) { return level_11_0; });
    EXPECT_EQ(format.sample_width, 1920u);
    // The height 1080 is not a multiple of 16 and grows to 68 * 16 = 1088, while 1920 = 120 * 16
    // stays as it is.
    EXPECT_EQ(format.sample_height, 1088u);
    EXPECT_EQ(format.profile, decoder_profile::main10);
    EXPECT_EQ(format.dxgi_format, dxgi_format_p010);
}

TEST(StreamCheck, RefusesRangeExtensionTools) {
    TestAdapters adapters;
    adapters.add(2, 2);
    hevc_sps_s sps{};
    hevc_pps_s pps{};
    sps.pic_width_in_luma_samples = 64;
    sps.pic_height_in_luma_samples = 64;
    sps.bit_depth_luma = sps.bit_depth_chroma = 8;
    sps.chroma_format_idc = 1;
    // A log2 size of 2, a 4x4 block, is the limit for transform skip without the range extension,
    // so it has to pass. The value 3 set further down needs the extension.
    pps.log2_max_transform_skip_block_size = 2;
    // No selection has been made yet, and that has a text of its own, different from the one for
    // an adapter that is not trusted enough.
    EXPECT_EQ(stream_check_failure(adapters, sps, pps, level_11_0),
              "No adapter with stable HEVC hardware acceleration found");
    selectBestAdapter(adapters);
    EXPECT_EQ(stream_check_failure(adapters, sps, pps, level_11_0), "");
    sps.implicit_rdpcm_enabled_flag = 1;
    EXPECT_EQ(stream_check_failure(adapters, sps, pps, level_11_0), "Video device doesn't support the target format");
    // Cleared so that the larger transform skip size alone has to cause the next refusal.
    sps.implicit_rdpcm_enabled_flag = 0;
    pps.log2_max_transform_skip_block_size = 3;
    EXPECT_EQ(stream_check_failure(adapters, sps, pps, level_11_0), "Video device doesn't support the target format");

    // Only index 0 exists, so this selection names no record. The transform skip size is still 3,
    // so getting the adapter's text shows that the selection is checked before the tools.
    adapters.selected = 1;
    EXPECT_EQ(stream_check_failure(adapters, sps, pps, level_11_0),
              "An adapter with requested serial number doesn't exist");
}

}  // namespace
}  // namespace hevc::decoder::hardware
