// The Direct3D 11 backend on a simulated machine: which adapters it lists and picks, the failures that send the
// decoder back to software, and that every COM reference it took is released with the decoder.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../api/decode_harness.h"
#include "../syntax/support/md5.h"
#include "field_stream.h"
#include "fixture_output.h"
#include "hardware/d3d11/entry_points.h"
#include "hardware/d3d11/surface_record.h"
#include "hardware/d3d9ex/entry_points.h"
#include "host_reports.h"
#include "quorvane/hevc.h"
#include "simulated_adapter.h"

namespace {

using qvr_test::expected_md5;
using qvr_test::hex;
using qvr_test::read_fixture;
using qvr_test::simulated::AdapterSpec;
using qvr_test::simulated::Machine;
using qvr_test::simulated::Profiles;

using Session = qvr_test::HostReports;

constexpr uint32_t direct3d9ex = 1;
constexpr uint32_t direct3d11 = 2;

// A decoder set to Direct3D 11 (or 9Ex) on the simulated machine; releasing it must leave no reference behind.
class SimulatedDecoder {
  public:
    // With `host_adapter` the host hands over a device (Direct3D 9Ex: a device manager) made on that adapter and
    // drops its own reference.
    // With `async_output` pictures reach it from the decoder's threads, asynchronous output switched on.
    explicit SimulatedDecoder(const Machine& machine, int adapter_index = -1, int host_adapter = -1,
                              uint32_t acceleration = direct3d11,
                              void (*async_output)(void*, hevc_picture_record_s*) = nullptr) {
        hevc::decoder::hardware::d3d11::replace_entry_points(&qvr_test::simulated::install(machine));
        hevc::decoder::hardware::d3d9ex::replace_entry_points(&qvr_test::simulated::entry_points_9ex());
        IUnknown* host = nullptr;
        if (host_adapter >= 0 && acceleration == direct3d11) {
            host = qvr_test::simulated::host_device(static_cast<size_t>(host_adapter));
        } else if (host_adapter >= 0) {
            host = qvr_test::simulated::host_device_manager(static_cast<size_t>(host_adapter));
        }
        std::memset(&host_, 0, sizeof host_);
        host_.context = &session;
        host_.message = Session::message;
        std::memset(&events_, 0, sizeof events_);
        events_.status = Session::status;
        events_.picture_output = async_output;
        api = createDecoderHEVC(&host_, &events_, nullptr);
        if (async_output != nullptr) {
            api->control(api, 1, HEVC_CTRL_SET_ASYNC_OUTPUT, nullptr, 0);
        }
        api->control(api, acceleration, HEVC_CTRL_SET_ACCELERATION, nullptr, 0);
        if (adapter_index >= 0 || host != nullptr) {
            api->control(api, static_cast<uint32_t>(adapter_index), HEVC_CTRL_SET_HARDWARE_DEVICE, host, 0);
        }
        if (host != nullptr) {
            host->Release();
        }
    }
    ~SimulatedDecoder() {
        api->release(api);
        hevc::decoder::hardware::d3d11::replace_entry_points(nullptr);
        hevc::decoder::hardware::d3d9ex::replace_entry_points(nullptr);
        EXPECT_EQ(qvr_test::simulated::outstanding_references(), 0);
    }

    // The listed adapters, or an empty list when the backend could not be made.
    std::vector<hevc_hardware_adapter_t> adapters() {
        struct {
            uint64_t count;
            const hevc_hardware_adapter_t* records;
        } list{};
        if (api->control(api, 0, HEVC_CTRL_GET_HARDWARE_ADAPTERS, &list, sizeof list) != 0) {
            return {};
        }
        return {list.records, list.records + list.count};
    }

    void decode(const char* fixture) { decode_stream(read_fixture(fixture)); }
    void decode_stream(const std::vector<uint8_t>& stream) {
        size_t offset = 0;
        while (offset < stream.size()) {
            const uint32_t taken = api->put(api, stream.data() + offset, static_cast<uint32_t>(stream.size() - offset));
            offset += taken;
            api->control(api, 0, HEVC_CTRL_GET_EVENTS, nullptr, 0);
        }
        for (int guard = 0; guard < 10000 && api->put(api, nullptr, 0) != 0; ++guard) {
            api->control(api, 0, HEVC_CTRL_GET_EVENTS, nullptr, 0);
        }
    }

    hevc_dec_api_s* api = nullptr;
    Session session;

  private:
    hevc_host_callbacks_s host_;
    hevc_event_callbacks_s events_;
};

std::string name_of(const hevc_hardware_adapter_t& record) {
    std::string name;
    for (size_t i = 0; i + 1 < 256 && record.description[i] != 0; i += 2) {
        name += static_cast<char>(record.description[i]);
    }
    return name;
}

TEST(D3d11Adapters, ListsHardwareAdaptersThatDecodeHevc) {
    Machine machine;
    machine.adapters = {
        {.vendor = 0x1414, .software = true, .name = L"Software"},
        {.vendor = 0x10de, .profiles = Profiles::main_and_main10, .name = L"Main10"},
        {.vendor = 0x1002, .profiles = Profiles::none, .name = L"No HEVC"},
        {.vendor = 0x1002, .profiles = Profiles::main, .name = L"Main"},
    };
    SimulatedDecoder decoder(machine);
    const std::vector<hevc_hardware_adapter_t> adapters = decoder.adapters();
    ASSERT_EQ(adapters.size(), 2u);
    EXPECT_EQ(name_of(adapters[0]), "Main10");
    EXPECT_EQ(adapters[0].level, HEVC_HARDWARE_LEVEL_MAIN10);
    EXPECT_EQ(adapters[0].trusted_level, HEVC_HARDWARE_LEVEL_MAIN10);
    EXPECT_EQ(name_of(adapters[1]), "Main");
    EXPECT_EQ(adapters[1].level, HEVC_HARDWARE_LEVEL_MAIN);
    EXPECT_NE(adapters[1].handle, 0u);
    // The list is kept while the factory is current.
    EXPECT_EQ(decoder.adapters().size(), 2u);
    EXPECT_TRUE(decoder.session.messages.empty());
}

TEST(D3d11Adapters, AFailedDeviceOrEnumerationEndsTheList) {
    Machine machine;
    machine.adapters = {{.name = L"First"}, {.device_fails = true}, {.name = L"Never examined"}};
    {
        SimulatedDecoder decoder(machine);
        EXPECT_EQ(decoder.adapters().size(), 1u);
        EXPECT_EQ(qvr_test::simulated::devices_created(), 2);
    }
    machine.adapters = {{.name = L"Only"}};
    machine.enumeration_fails_at_end = true;
    SimulatedDecoder decoder(machine);
    EXPECT_EQ(decoder.adapters().size(), 1u);
}

TEST(D3d11Adapters, MachinesWithoutAUsableAdapterFallBack) {
    struct Case {
        Machine machine;
        const char* warning;
    };
    Machine software_only;
    software_only.adapters = {{.software = true}};
    Machine no_factory;
    no_factory.adapters = {{}};
    no_factory.factory_fails = true;
    const Case cases[] = {
        {software_only, "Warning: HEVC hardware acceleration not found (fallback to CPU)"},
        {no_factory, "Warning: Failed to create DXGI 1.1 factory (fallback to CPU)"},
    };
    for (const Case& c : cases) {
        SimulatedDecoder decoder(c.machine);
        EXPECT_TRUE(decoder.adapters().empty());  // the software backend lists none
        ASSERT_EQ(decoder.session.messages.size(), 1u);
        EXPECT_EQ(decoder.session.messages[0], c.warning);
        EXPECT_EQ(decoder.session.statuses, std::vector<uint32_t>{HEVC_STATUS_FALLBACK});
    }
}

TEST(D3d11Adapters, TheHostPicksByIndexOrByDevice) {
    Machine machine;
    machine.adapters = {{.name = L"A"}, {.name = L"B"}};
    {
        SimulatedDecoder decoder(machine, 1);
        EXPECT_EQ(decoder.adapters().size(), 2u);
        EXPECT_TRUE(decoder.session.messages.empty());
    }
    {
        SimulatedDecoder decoder(machine, 5);
        EXPECT_TRUE(decoder.adapters().empty());
        ASSERT_FALSE(decoder.session.messages.empty());
        EXPECT_EQ(decoder.session.messages[0], "Warning: Specified adapter not found (fallback to CPU)");
    }
    SimulatedDecoder decoder(machine, 0, 1);
    // A host's device leaves nothing to list.
    EXPECT_TRUE(decoder.adapters().empty());
    EXPECT_TRUE(decoder.session.messages.empty());
}

TEST(D3d11Backend, StreamsTheAdapterCannotTakeAreDecodedInSoftware) {
    struct Case {
        const char* fixture;
        const char* warning;
    };
    const Case cases[] = {
        {"format_422_y8c8.hevc",
         "Warning: Video chroma subsampling is not supported by hardware HEVC decoder profile "
         "(fallback to CPU)"},
        {"format_422_y11c8.hevc",
         "Warning: Video color bit depth is not supported by hardware HEVC decoder profile (fallback to CPU)"},
    };
    Machine machine;
    machine.adapters = {{}};
    for (const Case& c : cases) {
        SimulatedDecoder decoder(machine);
        decoder.decode(c.fixture);
        ASSERT_FALSE(decoder.session.messages.empty()) << c.fixture;
        EXPECT_EQ(decoder.session.messages[0], c.warning);
        EXPECT_EQ(std::count(decoder.session.statuses.begin(), decoder.session.statuses.end(), HEVC_STATUS_FALLBACK),
                  1);
    }
}

// The slice segment NAL units of an Annex B stream, in order, without their start codes.
std::vector<std::vector<uint8_t>> slice_units(const std::vector<uint8_t>& stream) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    }
    std::vector<std::vector<uint8_t>> units;
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : stream.size();
        if (starts[k] < end && ((stream[starts[k]] >> 1) & 0x3f) < 32) {
            units.emplace_back(stream.begin() + static_cast<ptrdiff_t>(starts[k]),
                               stream.begin() + static_cast<ptrdiff_t>(end));
        }
    }
    return units;
}

// The pictures software decoding gives, in decoding order, as the simulated accelerator is to write them.
struct SoftwareReference {
    std::vector<qvr_test::simulated::Picture> pictures;

    static void decoded(void* context, hevc_picture_record_s* record) {
        const hevc_sps_s& sps = *record->sps;
        qvr_test::simulated::Picture picture;
        picture.width = record->width;
        picture.height = record->height;
        picture.sample_bytes = sps.bit_depth_luma > 8 ? 2 : 1;
        picture.crop_left = sps.conformance_window_flag != 0 ? 2u * sps.conf_win_left_offset : 0;
        picture.crop_top = sps.conformance_window_flag != 0 ? 2u * sps.conf_win_top_offset : 0;
        for (int c = 0; c < 3; ++c) {
            const uint32_t width = (c == 0 ? picture.width : picture.width / 2) * picture.sample_bytes;
            const uint32_t height = c == 0 ? picture.height : picture.height / 2;
            for (uint32_t y = 0; y < height; ++y) {
                const uint8_t* row = record->plane[c] + size_t{y} * record->stride[c];
                picture.planes[c].insert(picture.planes[c].end(), row, row + width);
            }
        }
        static_cast<SoftwareReference*>(context)->pictures.push_back(std::move(picture));
    }
};

std::vector<qvr_test::simulated::Picture> software_pictures(const std::vector<uint8_t>& stream) {
    SoftwareReference reference;
    hevc_host_callbacks_s host{};
    host.context = &reference;
    hevc_event_callbacks_s events{};
    events.picture_decoded = SoftwareReference::decoded;
    hevc_dec_api_s* api = createDecoderHEVC(&host, &events, nullptr);
    // One thread: pictures are reported decoded one after another, in decoding order.
    api->control(api, 0, HEVC_CTRL_SET_THREADING_MODEL, nullptr, 0);
    size_t offset = 0;
    while (offset < stream.size()) {
        offset += api->put(api, stream.data() + offset, static_cast<uint32_t>(stream.size() - offset));
        api->control(api, 0, HEVC_CTRL_GET_EVENTS, nullptr, 0);
    }
    for (int guard = 0; guard < 10000 && api->put(api, nullptr, 0) != 0; ++guard) {
    }
    api->release(api);
    return reference.pictures;
}

// One simulated adapter whose oracle expects the stream's slices and software decoding's pictures.
Machine machine_for(const std::vector<uint8_t>& stream) {
    Machine machine;
    machine.adapters = {{}};
    machine.slice_units = slice_units(stream);
    machine.pictures = software_pictures(stream);
    return machine;
}

constexpr uint32_t fourcc_i420 = 'I' | '4' << 8 | '2' << 16 | '0' << 24;
constexpr uint32_t fourcc_p010 = 'P' | '0' << 8 | '1' << 16 | '0' << 24;

struct Frames {
    dec_hevc_core::test::md5 hash;
    std::string md5;
    int taken = 0;
    int failed = 0;  // get-frame refused
};

// Converts the current picture into the host's own frame, I420 for 8-bit pictures and P010, the adapter's own
// format, for 10-bit ones, and hashes its planes.
void take_planes(hevc_dec_api_s* api, const hevc_sps_s& sps, Frames& frames) {
    const uint32_t width =
        sps.pic_width_in_luma_samples -
        (sps.conformance_window_flag ? 2u * (sps.conf_win_left_offset + sps.conf_win_right_offset) : 0);
    const uint32_t height =
        sps.pic_height_in_luma_samples -
        (sps.conformance_window_flag ? 2u * (sps.conf_win_top_offset + sps.conf_win_bottom_offset) : 0);
    const bool deep = sps.bit_depth_luma > 8;
    const size_t luma_bytes = size_t{width} * height * (deep ? 2 : 1);
    std::vector<uint8_t> frame(luma_bytes * 3 / 2);
    hevc_plane_desc_s planes{};
    planes.width = width;
    planes.height = height;
    planes.fourcc = deep ? fourcc_p010 : fourcc_i420;
    planes.plane[0] = frame.data();
    planes.plane[1] = frame.data() + luma_bytes;
    planes.plane[2] = deep ? nullptr : planes.plane[1] + luma_bytes / 4;
    planes.stride[0] = static_cast<int32_t>(deep ? 2 * width : width);
    planes.stride[1] = static_cast<int32_t>(deep ? 2 * width : width / 2);
    planes.stride[2] = deep ? 0 : static_cast<int32_t>(width / 2);
    // Full range on both sides: the samples are copied as they are, with no range conversion.
    planes.range_mode = 3;
    if (api->control(api, 0, HEVC_CTRL_GET_PLANES, &planes, sizeof planes) != 0) {
        ++frames.failed;
        return;
    }
    frames.hash.update(frame);
    ++frames.taken;
}

// Takes a shown picture as a host with its own frames does.
void take_frame(hevc_dec_api_s* api, Frames& frames) {
    const uint32_t events = api->control(api, 0, HEVC_CTRL_GET_EVENTS, nullptr, 0);
    const uint32_t shown = HEVC_EVENT_PICTURE | HEVC_EVENT_PICTURE_SHOWN;
    if ((events & shown) != shown) {
        return;
    }
    const hevc_picture_info_s* info = nullptr;
    ASSERT_EQ(api->control(api, 0, HEVC_CTRL_GET_PICTURE_INFO, &info, 8), 0u);
    const hevc_sps_s* sps = nullptr;
    ASSERT_EQ(api->control(api, 0, HEVC_CTRL_GET_SPS, &sps, sizeof(hevc_sps_s)), 0u);
    take_planes(api, *sps, frames);
}

// Decodes a stream as a host with its own frames does.
Frames frames_of(hevc_dec_api_s* api, const std::vector<uint8_t>& stream) {
    Frames frames;
    size_t offset = 0;
    while (offset < stream.size()) {
        offset += api->put(api, stream.data() + offset, static_cast<uint32_t>(stream.size() - offset));
        take_frame(api, frames);
    }
    for (int guard = 0; guard < 10000 && api->put(api, nullptr, 0) != 0; ++guard) {
        take_frame(api, frames);
    }
    frames.md5 = hex(frames.hash.finish());
    return frames;
}

Frames decode_to_frames(SimulatedDecoder& decoder, const std::vector<uint8_t>& stream) {
    return frames_of(decoder.api, stream);
}

// The same frames from software decoding.
std::string software_frames(const std::vector<uint8_t>& stream) {
    hevc_dec_api_s* api = createDecoderHEVC(nullptr, nullptr, nullptr);
    const std::string md5 = frames_of(api, stream).md5;
    api->release(api);
    return md5;
}

// A hardware device the backend cannot be made on fails the control once it has warned and reported the fall back;
// the settings are software's again, so the stream decodes in software, and a second device command is refused.
TEST(D3d11Adapters, AFailedHardwareDeviceFailsItsControlAndLeavesSoftwareDecoding) {
    const std::vector<uint8_t> stream = read_fixture("b_deblocked.hevc");
    Machine machine = machine_for(stream);
    machine.adapters = {{.name = L"A"}, {.name = L"B"}};
    for (const uint32_t acceleration : {direct3d11, direct3d9ex}) {
        SCOPED_TRACE(acceleration == direct3d11 ? "Direct3D 11" : "Direct3D 9Ex");
        SimulatedDecoder decoder(machine, -1, -1, acceleration);
        hevc_dec_api_s* api = decoder.api;
        EXPECT_NE(api->control(api, 5, HEVC_CTRL_SET_HARDWARE_DEVICE, nullptr, 0), 0u);
        EXPECT_EQ(decoder.session.messages,
                  std::vector<std::string>{"Warning: Specified adapter not found (fallback to CPU)"});
        EXPECT_EQ(decoder.session.statuses, std::vector<uint32_t>{HEVC_STATUS_FALLBACK});
        EXPECT_NE(api->control(api, 0, HEVC_CTRL_SET_HARDWARE_DEVICE, nullptr, 0), 0u);
        EXPECT_EQ(frames_of(api, stream).md5, software_frames(stream));
        EXPECT_EQ(qvr_test::simulated::pictures_decoded(), 0);
        EXPECT_EQ(decoder.session.messages.size(), 1u);
    }
}

// A host's device whose adapter offers no HEVC profile leaves the list empty with the host's choice; the first
// picture's stream check refuses it before anything asks that device for more, and the stream decodes in software.
TEST(D3d11Adapters, AHostsDeviceWithoutHevcFailsTheFirstPipeline) {
    const std::vector<uint8_t> stream = read_fixture("b_deblocked.hevc");
    Machine machine = machine_for(stream);
    machine.adapters = {{.profiles = Profiles::none}};
    SimulatedDecoder decoder(machine, 0, 0);
    EXPECT_TRUE(decoder.session.messages.empty());
    EXPECT_EQ(frames_of(decoder.api, stream).md5, software_frames(stream));
    EXPECT_EQ(
        decoder.session.messages,
        std::vector<std::string>{"Warning: An adapter with requested serial number doesn't exist (fallback to CPU)"});
    EXPECT_EQ(qvr_test::simulated::pictures_decoded(), 0);
}

TEST(D3d11Decoding, PicturesThroughTheSimulatedAcceleratorEqualSoftwareDecoding) {
    for (const char* name : {"b_deblocked.hevc", "cropped.hevc", "slices.hevc", "scaling_custom.hevc", "long_term.hevc",
                             "tiles.hevc", "tiles_uneven_slices.hevc", "wavefront.hevc", "size_change.hevc",
                             "new_sps_same_size.hevc", "scaling_default.hevc", "size_4104_wide.hevc",
                             "format_420_y10c10.hevc", "weighted_10bit.hevc", "streaming_hlg_10bit.hevc"}) {
        const std::vector<uint8_t> stream = read_fixture(name);
        Machine machine = machine_for(stream);
        SimulatedDecoder decoder(machine);
        const Frames frames = decode_to_frames(decoder, stream);
        EXPECT_EQ(frames.failed, 0) << name;
        EXPECT_TRUE(decoder.session.messages.empty()) << name << ": " << decoder.session.messages[0];
        EXPECT_EQ(qvr_test::simulated::mismatches(), std::vector<std::string>{}) << name;
        EXPECT_EQ(qvr_test::simulated::pictures_decoded(), static_cast<int>(machine.pictures.size())) << name;
        EXPECT_EQ(frames.md5, software_frames(stream)) << name;
        EXPECT_EQ(qvr_test::simulated::lock_depth(), 0) << name;
    }
}

// A configuration that asks for shared textures: every decode target has a keyed mutex, and the accelerator
// and the read-back each touch a target only while they hold it (the simulator checks that); maps that may not
// wait are asked again while the GPU is still drawing. The host's device never shares.
TEST(D3d11Decoding, SharedTexturesGuardEveryAccessWithTheirKeyedMutex) {
    for (const char* name : {"b_deblocked.hevc", "cropped.hevc", "format_420_y10c10.hevc", "size_change.hevc"}) {
        const std::vector<uint8_t> stream = read_fixture(name);
        for (const bool hosts_device : {false, true}) {
            Machine machine = machine_for(stream);
            machine.shared_textures = true;
            machine.still_drawing = 3;
            SimulatedDecoder decoder(machine, hosts_device ? 0 : -1, hosts_device ? 0 : -1);
            const Frames frames = decode_to_frames(decoder, stream);
            EXPECT_EQ(frames.failed, 0) << name;
            EXPECT_EQ(frames.md5, software_frames(stream)) << name;
            EXPECT_TRUE(decoder.session.messages.empty()) << name << ": " << decoder.session.messages[0];
            EXPECT_EQ(qvr_test::simulated::mismatches(), std::vector<std::string>{}) << name;
            EXPECT_EQ(qvr_test::simulated::lock_depth(), 0) << name;
            if (hosts_device) {
                EXPECT_EQ(qvr_test::simulated::keyed_textures(), 0) << name;
            } else {
                EXPECT_GT(qvr_test::simulated::keyed_textures(), 0) << name;
                // Three answers of "still drawing", then the map: four calls for each picture read back.
                EXPECT_EQ(qvr_test::simulated::maps(), 4 * frames.taken) << name;
            }
        }
    }
}

TEST(D3d11Decoding, TheHostsDeviceDecodesLikeTheLibrarysOwn) {
    for (const char* name : {"format_420_y10c10.hevc", "cropped.hevc"}) {
        const std::vector<uint8_t> stream = read_fixture(name);
        Machine machine;
        machine.adapters = {{.name = L"Other"}, {.name = L"Host's"}};
        machine.slice_units = slice_units(stream);
        machine.pictures = software_pictures(stream);
        SimulatedDecoder decoder(machine, 0, 1);
        EXPECT_EQ(decode_to_frames(decoder, stream).md5, software_frames(stream)) << name;
        EXPECT_TRUE(decoder.session.messages.empty()) << name;
        EXPECT_EQ(qvr_test::simulated::mismatches(), std::vector<std::string>{}) << name;
    }
}

TEST(D3d11Decoding, AcceleratorErrorReportsFallBack) {
    struct Case {
        uint8_t status;
        bool another_picture;
        const char* warning;  // null: decoding stays on the adapter
    };
    const Case cases[] = {
        {1, false, nullptr},
        {2, false, "Warning: D3D11 decoder reported a major error (fallback to CPU)"},
        {3, false, "Warning: D3D11 decoder reported a critical error (fallback to CPU)"},
        {4, false, "Warning: D3D11 decoder reported a fatal error (fallback to CPU)"},
        {4, true, nullptr},  // a report of another picture is ignored
    };
    const std::vector<uint8_t> stream = read_fixture("b_deblocked.hevc");
    for (const Case& c : cases) {
        Machine machine = machine_for(stream);
        machine.status_picture = 3;
        machine.status = c.status;
        machine.status_names_another_picture = c.another_picture;
        SimulatedDecoder decoder(machine);
        const Frames frames = decode_to_frames(decoder, stream);
        EXPECT_EQ(frames.taken, 9);
        if (c.warning == nullptr) {
            EXPECT_TRUE(decoder.session.messages.empty()) << int{c.status};
            EXPECT_EQ(qvr_test::simulated::pictures_decoded(), 9);
        } else {
            ASSERT_EQ(decoder.session.messages.size(), 1u);
            EXPECT_EQ(decoder.session.messages[0], c.warning);
            EXPECT_EQ(qvr_test::simulated::pictures_decoded(), 3);
        }
    }
}

TEST(D3d11Decoding, FieldPicturesReachTheHostOneByOne) {
    for (const char* name : {"fields_top_first.hevc", "fields_bottom_first.hevc"}) {
        const std::vector<uint8_t> stream = read_fixture(name);
        Machine machine = machine_for(stream);
        SimulatedDecoder decoder(machine);
        EXPECT_EQ(decode_to_frames(decoder, stream).md5, software_frames(stream)) << name;
        EXPECT_TRUE(decoder.session.messages.empty()) << name;
        EXPECT_EQ(qvr_test::simulated::mismatches(), std::vector<std::string>{}) << name;
    }
}

constexpr uint32_t fourcc_nv12 = 'N' | 'V' << 8 | '1' << 16 | '2' << 24;

// A field pair fetched as one frame: the picture record the decoder names for it (GET_FRAME), and the pair
// converted into the host's NV12 frame, hashed.
struct PairFrames {
    dec_hevc_core::test::md5 hash;
    int described = 0;
    int converted = 0;
    std::vector<std::string> wrong;
};

// Asks for the pair as a surface first (when `acceleration` names a backend), then for NV12 planes of twice the
// field height.
// A Direct3D 11 pair scaled by the video processor names the processor's render target instead of the staging
// texture (`processor_target`).
void take_pair(hevc_dec_api_s* api, PairFrames& frames, uint32_t acceleration, bool processor_target = false) {
    if (!qvr_test::picture_shown(api)) {
        return;
    }
    const hevc_sps_s* sps = nullptr;
    ASSERT_EQ(api->control(api, 0, HEVC_CTRL_GET_SPS, &sps, sizeof(hevc_sps_s)), 0u);
    const uint32_t width =
        sps->pic_width_in_luma_samples -
        (sps->conformance_window_flag ? 2u * (sps->conf_win_left_offset + sps->conf_win_right_offset) : 0);
    const uint32_t height =
        2 * (sps->pic_height_in_luma_samples -
             (sps->conformance_window_flag ? 2u * (sps->conf_win_top_offset + sps->conf_win_bottom_offset) : 0));
    if (acceleration != 0) {
        hevc_frame_s described{};
        if (api->control(api, 0, HEVC_CTRL_GET_FRAME, &described, sizeof described) == 0) {
            const auto* pair = static_cast<const hevc_picture_record_s*>(described.frame);
            bool right = pair->fourcc == fourcc_nv12 && pair->width == width && pair->height == height &&
                         pair->surface != nullptr;
            if (acceleration == direct3d11 && !processor_target) {
                // The staging sub-record of the buffer's second surface record, which holds the pair's size.
                const auto* surface = static_cast<const uint8_t*>(pair->surface) - 168;
                uint16_t size[2];
                std::memcpy(size, surface + 72, sizeof size);
                right = right && size[0] == width && size[1] == height &&
                        *static_cast<void* const*>(pair->surface) != nullptr;
            }
            // Direct3D 9Ex weaves once per decode and answers a second request false; Direct3D 11 names the
            // woven pair again.
            hevc_frame_s again{};
            const bool repeated = api->control(api, 0, HEVC_CTRL_GET_FRAME, &again, sizeof again) == 0;
            right = right && repeated == (acceleration == direct3d11) && (!repeated || again.frame == pair);
            if (!right) {
                frames.wrong.push_back("pair record " + std::to_string(frames.described));
            }
            ++frames.described;
        }
    }
    std::vector<uint8_t> frame(size_t{width} * height * 3 / 2);
    hevc_plane_desc_s planes{};
    planes.width = width;
    planes.height = height;
    planes.fourcc = fourcc_nv12;
    planes.plane[0] = frame.data();
    planes.plane[1] = frame.data() + size_t{width} * height;
    planes.stride[0] = planes.stride[1] = static_cast<int32_t>(width);
    planes.range_mode = 3;
    if (api->control(api, 0, HEVC_CTRL_GET_PLANES, &planes, sizeof planes) == 0) {
        frames.hash.update(frame);
        ++frames.converted;
    }
}

PairFrames pair_frames(hevc_dec_api_s* api, const std::vector<uint8_t>& stream, uint32_t acceleration) {
    // Mode 4 weaves without asking the converter to deinterlace.
    EXPECT_EQ(api->control(api, 4, HEVC_CTRL_SET_FIELD_MODE, nullptr, 0), 0u);
    PairFrames frames;
    qvr_test::feed_and_drain(api, stream, [&] { take_pair(api, frames, acceleration); });
    return frames;
}

// Field pairs woven on the CPU into a surface of their own (Direct3D 11: a staging texture; Direct3D 9Ex: a render
// target): the host is handed a record of the pair surface, and the NV12 frame converted from that surface equals
// software decoding's woven pair. A new decode into the slot weaves again, so no earlier pair is delivered.
TEST(D3d11Decoding, FieldPairsAreWovenIntoASurfaceOfTheirOwn) {
    struct api_case {
        uint32_t acceleration;
        bool shared;
    };
    for (const char* name : {"fields_top_first.hevc", "fields_bottom_first.hevc"}) {
        const std::vector<uint8_t> stream = qvr_test::with_field_seq_flag(read_fixture(name));
        ASSERT_FALSE(stream.empty());
        hevc_dec_api_s* software = createDecoderHEVC(nullptr, nullptr, nullptr);
        PairFrames expected = pair_frames(software, stream, 0);
        software->release(software);
        ASSERT_EQ(expected.converted, 9);
        const std::string expected_md5 = hex(expected.hash.finish());
        for (const api_case c : {api_case{direct3d11, false}, {direct3d11, true}, {direct3d9ex, false}}) {
            SCOPED_TRACE(std::string(name) + (c.acceleration == direct3d11 ? " Direct3D 11" : " Direct3D 9Ex") +
                         (c.shared ? ", shared textures" : ""));
            Machine machine = machine_for(stream);
            machine.shared_textures = c.shared;
            {
                SimulatedDecoder decoder(machine, -1, -1, c.acceleration);
                PairFrames frames = pair_frames(decoder.api, stream, c.acceleration);
                EXPECT_EQ(frames.described, 9);
                EXPECT_EQ(frames.converted, 9);
                EXPECT_EQ(frames.wrong, std::vector<std::string>{});
                EXPECT_EQ(hex(frames.hash.finish()), expected_md5);
                EXPECT_TRUE(decoder.session.messages.empty());
                EXPECT_GT(qvr_test::simulated::pictures_decoded(), 0);
                EXPECT_EQ(qvr_test::simulated::mismatches(), std::vector<std::string>{});
            }
            EXPECT_EQ(qvr_test::simulated::lock_depth(), 0);
        }
    }
}

// The fields of a stream one by one (no field-pair mode), as NV12 frames of the field height.
struct Nv12Fields {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<std::vector<uint8_t>> frames;
};

Nv12Fields nv12_fields(const std::vector<uint8_t>& stream) {
    hevc_dec_api_s* api = createDecoderHEVC(nullptr, nullptr, nullptr);
    Nv12Fields fields;
    qvr_test::feed_and_drain(api, stream, [&] {
        if (!qvr_test::picture_shown(api)) {
            return;
        }
        hevc_plane_desc_s own{};
        ASSERT_EQ(api->control(api, 0, HEVC_CTRL_GET_PLANES, &own, sizeof own), 0u);
        fields.width = own.width;
        fields.height = own.height;
        std::vector<uint8_t> frame(size_t{own.width} * own.height * 3 / 2);
        hevc_plane_desc_s planes{};
        planes.width = own.width;
        planes.height = own.height;
        planes.fourcc = fourcc_nv12;
        planes.plane[0] = frame.data();
        planes.plane[1] = frame.data() + size_t{own.width} * own.height;
        planes.stride[0] = planes.stride[1] = static_cast<int32_t>(own.width);
        planes.range_mode = 3;
        ASSERT_EQ(api->control(api, 0, HEVC_CTRL_GET_PLANES, &planes, sizeof planes), 0u);
        fields.frames.push_back(std::move(frame));
    });
    api->release(api);
    return fields;
}

// An NV12 field with every line repeated, as a bob device scales it to twice its height.
std::vector<uint8_t> lines_doubled(const std::vector<uint8_t>& field, uint32_t width, uint32_t height) {
    std::vector<uint8_t> frame;
    const auto rows = [&](const uint8_t* plane, uint32_t count) {
        for (uint32_t y = 0; y < count; ++y) {
            for (int twice = 0; twice < 2; ++twice) {
                frame.insert(frame.end(), plane + size_t{y} * width, plane + size_t{y + 1} * width);
            }
        }
    };
    rows(field.data(), height);
    rows(field.data() + size_t{width} * height, height / 2);
    return frame;
}

// Field-pair mode 2 with a video processor: each pair is one blit of the top field, scaled to twice its height,
// into the pair's surface, which the host then reads (Direct3D 11: the processor's render target; Direct3D 9Ex: the
// buffer's render target). A Direct3D 11 processor that renders only YUY2 scales the field into a YUY2 render target
// and copies that into the pair surface. With a Direct3D 9Ex processor that renders only YUY2 the blit into the
// intermediate target fails, and a Direct3D 11 processor without deinterlacing makes no video processor: the CPU
// fills the pair surface instead, as software decoding fills the host's frame. With a conformance window that
// starts right of and below the picture's corner, the pair is the window of each scaled field, not its corner.
TEST(VideoProcessors, TheBobDeviceScalesTheTopFieldIntoThePairSurface) {
    using qvr_test::simulated::VideoProcessor;
    struct stream_case {
        const char* name;
        bool top_first;
        bool windowed;
    };
    for (const auto& [name, top_first, windowed] : {stream_case{"fields_top_first.hevc", true, false},
                                                    {"fields_bottom_first.hevc", false, false},
                                                    {"fields_top_first.hevc", true, true}}) {
        SCOPED_TRACE(std::string(name) + (windowed ? ", conformance window at (6, 2)" : ""));
        const std::vector<uint8_t> fixture =
            windowed
                ? qvr_test::with_conformance_window(read_fixture(name), {.left = 3, .right = 1, .top = 1, .bottom = 2})
                : read_fixture(name);
        ASSERT_FALSE(fixture.empty());
        const std::vector<uint8_t> stream = qvr_test::with_field_seq_flag(fixture);
        ASSERT_FALSE(stream.empty());
        const Nv12Fields fields = nv12_fields(fixture);
        ASSERT_EQ(fields.frames.size(), 18u);
        dec_hevc_core::test::md5 bob;
        for (size_t i = 0; i < 9; ++i) {
            bob.update(lines_doubled(fields.frames[2 * i + (top_first ? 0 : 1)], fields.width, fields.height));
        }
        const std::string bob_md5 = hex(bob.finish());

        struct processor_case {
            uint32_t acceleration;
            VideoProcessor offered;
            bool shared;
            bool deinterlaces = true;
        };
        for (const processor_case c : {processor_case{direct3d9ex, VideoProcessor::decoder_formats, false},
                                       {direct3d9ex, VideoProcessor::yuy2_only, false},
                                       {direct3d11, VideoProcessor::decoder_formats, false},
                                       {direct3d11, VideoProcessor::decoder_formats, true},
                                       {direct3d11, VideoProcessor::yuy2_only, false},
                                       {direct3d11, VideoProcessor::yuy2_only, true},
                                       {direct3d11, VideoProcessor::decoder_formats, false, false}}) {
            const VideoProcessor offered = c.offered;
            SCOPED_TRACE(std::string(c.acceleration == direct3d11 ? "Direct3D 11, " : "Direct3D 9Ex, ") +
                         (offered == VideoProcessor::yuy2_only ? "YUY2 only" : "decoder formats") +
                         (c.shared ? ", shared textures" : "") + (c.deinterlaces ? "" : ", no deinterlacing"));
            Machine machine = machine_for(stream);
            machine.video_processor = offered;
            // Brightness and hue, and the detail filters: their defaults go into every blit.
            machine.procamp_caps = DXVA2_ProcAmp_Brightness | DXVA2_ProcAmp_Hue;
            machine.processor_operations = DXVA2_VideoProcess_DetailFilter;
            machine.d3d11_video_processor = true;
            machine.d3d11_yuy2_output_only = offered == VideoProcessor::yuy2_only;
            machine.d3d11_deinterlaces = c.deinterlaces;
            machine.shared_textures = c.shared;
            // Direct3D 11 takes the field through a YUY2 render target, and a second blit copies it into the pair
            // surface; the Direct3D 9Ex simulation refuses the YUY2 blits.
            const bool through_yuy2 = c.acceleration == direct3d11 && offered == VideoProcessor::yuy2_only;
            // Without a processor that deinterlaces there is none to blit with: the CPU weaves.
            const bool on_cpu = (offered == VideoProcessor::yuy2_only && !through_yuy2) || !c.deinterlaces;
            int expected_blits = 9;
            if (through_yuy2) {
                expected_blits = 18;
            } else if (on_cpu) {
                expected_blits = 0;
            }
            std::string expected = bob_md5;
            if (on_cpu) {
                hevc_dec_api_s* software = createDecoderHEVC(nullptr, nullptr, nullptr);
                EXPECT_EQ(software->control(software, 2, HEVC_CTRL_SET_FIELD_MODE, nullptr, 0), 0u);
                PairFrames reference;
                qvr_test::feed_and_drain(software, stream, [&] { take_pair(software, reference, 0); });
                software->release(software);
                expected = hex(reference.hash.finish());
            }
            {
                SimulatedDecoder decoder(machine, -1, -1, c.acceleration);
                EXPECT_EQ(decoder.api->control(decoder.api, 2, HEVC_CTRL_SET_FIELD_MODE, nullptr, 0), 0u);
                PairFrames frames;
                qvr_test::feed_and_drain(decoder.api, stream,
                                         [&] { take_pair(decoder.api, frames, c.acceleration, true); });
                EXPECT_EQ(frames.described, 9);
                EXPECT_EQ(frames.converted, 9);
                EXPECT_EQ(frames.wrong, std::vector<std::string>{});
                EXPECT_EQ(hex(frames.hash.finish()), expected);
                EXPECT_EQ(qvr_test::simulated::blits(), expected_blits);
                EXPECT_TRUE(decoder.session.messages.empty());
                EXPECT_EQ(qvr_test::simulated::mismatches(), std::vector<std::string>{});
            }
            EXPECT_EQ(qvr_test::simulated::lock_depth(), 0);
        }
    }
}

// The filters an enumerator offers are set to their defaults on both video processors (blend and bob): with
// brightness and saturation (0x9) exactly those two, on each.
TEST(VideoProcessors, EachOfferedFilterIsSetToItsDefaultOnBothProcessors) {
    const std::vector<uint8_t> stream = qvr_test::with_field_seq_flag(read_fixture("fields_top_first.hevc"));
    Machine machine = machine_for(stream);
    machine.d3d11_video_processor = true;
    machine.d3d11_filter_caps = 0x9;
    SimulatedDecoder decoder(machine);
    EXPECT_EQ(decoder.api->control(decoder.api, 2, HEVC_CTRL_SET_FIELD_MODE, nullptr, 0), 0u);
    decoder.decode_stream(stream);
    std::vector<int> filters = qvr_test::simulated::stream_filters();
    std::sort(filters.begin(), filters.end());
    EXPECT_EQ(filters,
              (std::vector<int>{D3D11_VIDEO_PROCESSOR_FILTER_BRIGHTNESS, D3D11_VIDEO_PROCESSOR_FILTER_BRIGHTNESS,
                                D3D11_VIDEO_PROCESSOR_FILTER_SATURATION, D3D11_VIDEO_PROCESSOR_FILTER_SATURATION}));
    EXPECT_EQ(qvr_test::simulated::mismatches(), std::vector<std::string>{});
}

// The textures of one pipeline follow the six descriptions: one decoder array with a slice per surface; per surface
// a staging texture of the decoder's size and, with a field-pair mode, a pair staging texture of the cropped width
// and twice the cropped height and a video processor render target of twice the decoder's height. A device that
// cannot render into the decoder's format gets its render targets without binding.
TEST(D3d11Textures, EveryRoleMakesTheTexturesOfItsDescriptions) {
    const std::vector<uint8_t> stream = qvr_test::with_field_seq_flag(read_fixture("fields_top_first.hevc"));
    const Nv12Fields fields = nv12_fields(read_fixture("fields_top_first.hevc"));
    struct texture_case {
        uint32_t field_mode;
        bool renders;
    };
    for (const texture_case c : {texture_case{0, true}, {2, true}, {2, false}}) {
        SCOPED_TRACE("field mode " + std::to_string(c.field_mode) + (c.renders ? "" : ", no processor output"));
        Machine machine = machine_for(stream);
        machine.d3d11_video_processor = c.renders;
        SimulatedDecoder decoder(machine);
        EXPECT_EQ(decoder.api->control(decoder.api, c.field_mode, HEVC_CTRL_SET_FIELD_MODE, nullptr, 0), 0u);
        decoder.decode_stream(stream);
        const std::vector<D3D11_TEXTURE2D_DESC> made = qvr_test::simulated::texture_descriptions();
        const auto count = [&](auto&& is) { return std::count_if(made.begin(), made.end(), is); };
        const auto decode = std::find_if(made.begin(), made.end(), [](const D3D11_TEXTURE2D_DESC& texture) {
            return texture.BindFlags == D3D11_BIND_DECODER;
        });
        ASSERT_NE(decode, made.end());
        const uint32_t surfaces = decode->ArraySize;
        const uint32_t width = decode->Width;
        const uint32_t height = decode->Height;
        EXPECT_GT(surfaces, 1u);
        EXPECT_GE(width, fields.width);
        EXPECT_GE(height, fields.height);
        const uint32_t pairs = c.field_mode != 0 ? surfaces : 0;
        EXPECT_EQ(count([](const D3D11_TEXTURE2D_DESC& t) { return t.BindFlags == D3D11_BIND_DECODER; }), 1);
        EXPECT_EQ(count([&](const D3D11_TEXTURE2D_DESC& t) {
                      return t.Usage == D3D11_USAGE_STAGING && t.Width == width && t.Height == height &&
                             t.CPUAccessFlags == (D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE);
                  }),
                  surfaces);
        EXPECT_EQ(count([&](const D3D11_TEXTURE2D_DESC& t) {
                      return t.Usage == D3D11_USAGE_STAGING && t.Width == fields.width && t.Height == 2 * fields.height;
                  }),
                  pairs);
        const UINT target_binding = c.renders ? D3D11_BIND_RENDER_TARGET : 0;
        EXPECT_EQ(count([&](const D3D11_TEXTURE2D_DESC& t) {
                      return t.Usage == D3D11_USAGE_DEFAULT && t.BindFlags == target_binding && t.Width == width &&
                             t.Height == 2 * height && t.Format == decode->Format && t.ArraySize == 1;
                  }),
                  pairs);
        EXPECT_EQ(made.size(), size_t{1} + surfaces + 2 * pairs);
        EXPECT_EQ(qvr_test::simulated::mismatches(), std::vector<std::string>{});
    }
}

// A pipeline made without a field-pair mode names no video processor render target in its surface records, even
// after a pipeline that had them.
TEST(D3d11Textures, APipelineWithoutFieldPairsNamesNoEarlierRenderTarget) {
    const std::vector<uint8_t> first = read_fixture("b_deblocked.hevc");
    const std::vector<uint8_t> second = read_fixture("size_4104_wide.hevc");
    std::vector<uint8_t> both = first;
    both.insert(both.end(), second.begin(), second.end());
    Machine machine = machine_for(both);
    machine.d3d11_video_processor = true;
    SimulatedDecoder decoder(machine);
    hevc_dec_api_s* api = decoder.api;
    const auto count_targets = [&](int& named, int& targets) {
        if (!qvr_test::picture_shown(api)) {
            return;
        }
        hevc_frame_s described{};
        if (api->control(api, 0, HEVC_CTRL_GET_FRAME, &described, sizeof described) == 0) {
            const auto* record = static_cast<const hevc_picture_record_s*>(described.frame);
            const auto* surface = static_cast<const hevc::decoder::hardware::d3d11::SurfaceRecord*>(record->surface);
            ++named;
            targets += surface->processor_target != nullptr ? 1 : 0;
        }
    };
    int named = 0;
    int targets = 0;
    EXPECT_EQ(api->control(api, 2, HEVC_CTRL_SET_FIELD_MODE, nullptr, 0), 0u);
    qvr_test::feed_and_drain(api, first, [&] { count_targets(named, targets); });
    EXPECT_GT(targets, 0);
    EXPECT_EQ(api->control(api, 0, HEVC_CTRL_SET_FIELD_MODE, nullptr, 0), 0u);
    named = targets = 0;
    qvr_test::feed_and_drain(api, second, [&] { count_targets(named, targets); });
    EXPECT_GT(named, 0);
    EXPECT_EQ(targets, 0);
    EXPECT_TRUE(decoder.session.messages.empty());
    EXPECT_EQ(qvr_test::simulated::mismatches(), std::vector<std::string>{});
}

// Failing each adapter call in turn while field pairs go through the video processors: at most one fall back,
// no reference or lock left behind, and a failed blit or combination only refuses that pair.
TEST(VideoProcessors, FailingAnyCallOfAFieldPairDecodeLeavesNothingBehind) {
    // The first three pairs: every kind of call comes up, and the loop stays short.
    std::vector<uint8_t> stream = qvr_test::with_field_seq_flag(read_fixture("fields_top_first.hevc"));
    int pictures = 0;
    for (size_t i = 0; i + 3 < stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && ((stream[i + 3] >> 1) & 0x3f) < 32 &&
            ++pictures == 7) {
            stream.resize(i);
            break;
        }
    }
    ASSERT_EQ(pictures, 7);
    Machine machine = machine_for(stream);
    machine.video_processor = qvr_test::simulated::VideoProcessor::decoder_formats;
    machine.d3d11_video_processor = true;
    struct failure_case {
        uint32_t acceleration;
        bool shared;
        bool through_yuy2;
    };
    for (const auto& [acceleration, shared, through_yuy2] : {failure_case{direct3d11, false, false},
                                                             {direct3d11, true, false},
                                                             {direct3d11, true, true},
                                                             {direct3d9ex, false, false}}) {
        SCOPED_TRACE(std::string(acceleration == direct3d11 ? "Direct3D 11" : "Direct3D 9Ex") +
                     (shared ? ", shared textures" : "") + (through_yuy2 ? ", through YUY2" : ""));
        machine.shared_textures = shared;
        machine.d3d11_yuy2_output_only = through_yuy2;
        const auto decode = [&](int fail_call) {
            machine.fail_call = fail_call;
            SimulatedDecoder decoder(machine, -1, -1, acceleration);
            EXPECT_EQ(decoder.api->control(decoder.api, 2, HEVC_CTRL_SET_FIELD_MODE, nullptr, 0), 0u);
            PairFrames frames;
            qvr_test::feed_and_drain(decoder.api, stream, [&] { take_pair(decoder.api, frames, acceleration, true); });
            // A failed read-back refuses that one frame.
            EXPECT_GE(frames.converted, 2) << fail_call;
            const auto fallbacks =
                std::count(decoder.session.statuses.begin(), decoder.session.statuses.end(), HEVC_STATUS_FALLBACK);
            EXPECT_LE(fallbacks, 1) << fail_call;
            EXPECT_EQ(qvr_test::simulated::mismatches(), std::vector<std::string>{}) << fail_call;
            return qvr_test::simulated::calls();
        };
        const int total = decode(0);
        ASSERT_GT(total, 20);
        EXPECT_GT(qvr_test::simulated::blits(), 0);
        for (int n = 1; n <= total; ++n) {
            decode(n);
            EXPECT_EQ(qvr_test::simulated::lock_depth(), 0) << n;
        }
    }
}

// The field-pair mode switched on after the pipeline was made, which then has no pair surfaces: a pair request
// either names a right record or answers false, and nothing is touched that was not made.
TEST(D3d11Decoding, AFieldModeSetAfterThePipelineWasMadeNamesNoPairSurface) {
    const std::vector<uint8_t> stream = qvr_test::with_field_seq_flag(read_fixture("fields_top_first.hevc"));
    for (const uint32_t acceleration : {direct3d11, direct3d9ex}) {
        SCOPED_TRACE(acceleration);
        Machine machine = machine_for(stream);
        {
            SimulatedDecoder decoder(machine, -1, -1, acceleration);
            PairFrames frames;
            qvr_test::feed_and_drain(decoder.api, stream, [&] {
                if (qvr_test::simulated::pictures_decoded() > 0) {
                    decoder.api->control(decoder.api, 4, HEVC_CTRL_SET_FIELD_MODE, nullptr, 0);
                }
                take_pair(decoder.api, frames, acceleration);
            });
            EXPECT_EQ(frames.wrong, std::vector<std::string>{});
            EXPECT_GT(frames.converted, 0);
            EXPECT_TRUE(decoder.session.messages.empty());
            EXPECT_EQ(qvr_test::simulated::mismatches(), std::vector<std::string>{});
        }
        EXPECT_EQ(qvr_test::simulated::lock_depth(), 0);
    }
}

// What a host with asynchronous output takes from its output callback, which runs on the decoder's threads.
struct AsyncFrames {
    std::mutex mutex;
    hevc_dec_api_s* api = nullptr;
    Frames frames;  // hashed in delivery order

    static AsyncFrames* current;
    static void output(void*, hevc_picture_record_s* record) {
        std::lock_guard lock(current->mutex);
        if (record->not_shown != 0 || record->sps == nullptr) {
            return;
        }
        take_planes(current->api, *record->sps, current->frames);
    }
};
AsyncFrames* AsyncFrames::current = nullptr;

// The output tasks read the surfaces back on the workers while the decoder goes on; the host receives every
// picture in output order, equal to software decoding, and the chain leaves no reference or lock behind.
TEST(D3d11Decoding, AsynchronousOutputReadsBackOnTheWorkersInOutputOrder) {
    for (const char* name : {"b_deblocked.hevc", "format_420_y10c10.hevc", "size_change.hevc", "long_term.hevc"}) {
        const std::vector<uint8_t> stream = read_fixture(name);
        Machine machine = machine_for(stream);
        AsyncFrames async;
        AsyncFrames::current = &async;
        {
            SimulatedDecoder decoder(machine, -1, -1, direct3d11, AsyncFrames::output);
            async.api = decoder.api;
            size_t offset = 0;
            while (offset < stream.size()) {
                offset += decoder.api->put(decoder.api, stream.data() + offset,
                                           static_cast<uint32_t>(std::min<size_t>(stream.size() - offset, 2000)));
            }
            for (int guard = 0; guard < 10000 && decoder.api->put(decoder.api, nullptr, 0) != 0; ++guard) {
            }
            EXPECT_TRUE(decoder.session.messages.empty()) << name << ": " << decoder.session.messages[0];
            EXPECT_EQ(qvr_test::simulated::mismatches(), std::vector<std::string>{}) << name;
            EXPECT_GT(qvr_test::simulated::maps_in_tasks(), 0) << name;
        }
        EXPECT_EQ(qvr_test::simulated::lock_depth(), 0) << name;
        std::lock_guard lock(async.mutex);
        EXPECT_EQ(async.frames.failed, 0) << name;
        EXPECT_EQ(hex(async.frames.hash.finish()), software_frames(stream)) << name;
        AsyncFrames::current = nullptr;
    }
}

// A host that switches asynchronous output off and on again while it decodes: once the switch-off returns, no
// picture reaches it from the decoder's threads any more, and every picture reaches it exactly once.
struct SwitchingHost {
    std::mutex mutex;
    std::thread::id own_thread;
    bool asynchronous = true;
    int shown = 0;
    int late = 0;  // delivered on another thread after asynchronous output was switched off

    static SwitchingHost* current;
    static void output(void*, hevc_picture_record_s* record) {
        std::lock_guard lock(current->mutex);
        current->shown += record->not_shown == 0 ? 1 : 0;
        if (!current->asynchronous && std::this_thread::get_id() != current->own_thread) {
            ++current->late;
        }
    }
    void set(hevc_dec_api_s* api, bool on) {
        if (on) {
            std::lock_guard lock(mutex);
            asynchronous = true;
        }
        api->control(api, on ? 1 : 0, HEVC_CTRL_SET_ASYNC_OUTPUT, nullptr, 0);
        std::lock_guard lock(mutex);
        asynchronous = on;
    }
};
SwitchingHost* SwitchingHost::current = nullptr;

TEST(D3d11Decoding, SwitchingAsynchronousOutputOffDeliversWhatWasHandedOverFirst) {
    const char* name = "b_deblocked.hevc";
    const std::vector<uint8_t> stream = read_fixture(name);
    Machine machine = machine_for(stream);
    for (int round = 0; round < 20; ++round) {
        SwitchingHost host;
        host.own_thread = std::this_thread::get_id();
        SwitchingHost::current = &host;
        {
            SimulatedDecoder decoder(machine, -1, -1, direct3d11, SwitchingHost::output);
            size_t offset = 0;
            for (int put = 0; offset < stream.size(); ++put) {
                offset += decoder.api->put(decoder.api, stream.data() + offset,
                                           static_cast<uint32_t>(std::min<size_t>(stream.size() - offset, 150)));
                host.set(decoder.api, put % 2 != 0);
            }
            for (int guard = 0; guard < 10000 && decoder.api->put(decoder.api, nullptr, 0) != 0; ++guard) {
            }
            EXPECT_TRUE(decoder.session.messages.empty()) << round;
            EXPECT_EQ(qvr_test::simulated::mismatches(), std::vector<std::string>{}) << round;
        }
        EXPECT_EQ(qvr_test::simulated::lock_depth(), 0) << round;
        EXPECT_EQ(host.late, 0) << round;
        EXPECT_EQ(host.shown, 9) << round;
        SwitchingHost::current = nullptr;
    }
}

// Fails each adapter call of a decode in turn, with textures shared or not.
void fail_each_call_in_turn(bool shared) {
    SCOPED_TRACE(shared ? "shared textures" : "one texture array");
    const char* name = "b_deblocked.hevc";
    const std::vector<uint8_t> stream = read_fixture(name);
    Machine machine = machine_for(stream);
    machine.shared_textures = shared;
    int total = 0;
    {
        SimulatedDecoder decoder(machine);
        EXPECT_EQ(decode_to_frames(decoder, stream).md5, expected_md5(name));
        total = qvr_test::simulated::calls();
    }
    ASSERT_GT(total, 20);
    for (int n = 1; n <= total; ++n) {
        machine.fail_call = n;
        SimulatedDecoder decoder(machine);
        const Frames frames = decode_to_frames(decoder, stream);
        // A failed read-back refuses that one frame; the host may ask again.
        EXPECT_LE(frames.failed, 1) << n;
        EXPECT_EQ(frames.taken + frames.failed, 9) << n;
        EXPECT_EQ(qvr_test::simulated::lock_depth(), 0) << n;
        const auto fallbacks =
            std::count(decoder.session.statuses.begin(), decoder.session.statuses.end(), HEVC_STATUS_FALLBACK);
        // A failed status query or read-back is not fatal; every other failure ends the adapter path once.
        EXPECT_LE(fallbacks, 1) << n;
        if (fallbacks == 1) {
            ASSERT_EQ(decoder.session.messages.size(), 1u) << n;
            EXPECT_TRUE(decoder.session.messages[0].ends_with(" (fallback to CPU)")) << decoder.session.messages[0];
        }
        // Before the first picture reaches the adapter the whole stream decodes in software, bit-exact; after it
        // the adapter's pictures cannot serve as software references, and the pictures until the next IRAP picture
        // count as damaged.
        if (qvr_test::simulated::pictures_decoded() == 0) {
            EXPECT_EQ(frames.md5, expected_md5(name)) << "failing call " << n;
        }
        EXPECT_EQ(qvr_test::simulated::mismatches(), std::vector<std::string>{}) << n;
    }
}

TEST(D3d11Decoding, FailingAnyAdapterCallFallsBackToSoftware) {
    for (const bool shared : {false, true}) {
        fail_each_call_in_turn(shared);
    }
}

}  // namespace

#endif

#ifdef _WIN32
namespace {

TEST(D3d9exAdapters, OneRecordPerGraphicsCardThatDecodesHevc) {
    Machine machine;
    machine.adapters = {
        {.vendor = 0x10de, .name = L"Card A, output 1", .card = 1},
        {.vendor = 0x10de, .name = L"Card A, output 2", .card = 1},
        {.vendor = 0x1002, .profiles = Profiles::main, .name = L"Card B", .card = 2},
        {.vendor = 0x1002, .profiles = Profiles::none, .name = L"Card C", .card = 3},
        {.device_fails = true, .name = L"Card D", .card = 4},
    };
    SimulatedDecoder decoder(machine, -1, -1, direct3d9ex);
    const std::vector<hevc_hardware_adapter_t> adapters = decoder.adapters();
    ASSERT_EQ(adapters.size(), 2u);
    EXPECT_EQ(adapters[0].handle, 0u);
    EXPECT_EQ(adapters[0].level, HEVC_HARDWARE_LEVEL_MAIN10);
    EXPECT_EQ(name_of(adapters[0]), "Card A, output 1");  // the narrow description, widened
    EXPECT_EQ(adapters[1].handle, 2u);
    EXPECT_EQ(adapters[1].level, HEVC_HARDWARE_LEVEL_MAIN);
    EXPECT_TRUE(decoder.session.messages.empty());
}

TEST(D3d9exAdapters, FailuresFallBackWithTheirTexts) {
    Machine no_hevc;
    no_hevc.adapters = {{.profiles = Profiles::none}};
    Machine two;
    two.adapters = {{.card = 1}, {.card = 2}};
    {
        SimulatedDecoder decoder(no_hevc, -1, -1, direct3d9ex);
        EXPECT_TRUE(decoder.adapters().empty());
        ASSERT_EQ(decoder.session.messages.size(), 1u);
        EXPECT_EQ(decoder.session.messages[0], "Warning: HEVC hardware acceleration not found (fallback to CPU)");
    }
    {
        SimulatedDecoder decoder(two, 3, -1, direct3d9ex);
        ASSERT_FALSE(decoder.session.messages.empty());
        EXPECT_EQ(decoder.session.messages[0], "Warning: Specified adapter not found (fallback to CPU)");
    }
    {
        SimulatedDecoder decoder(no_hevc, 0, 0, direct3d9ex);
        ASSERT_FALSE(decoder.session.messages.empty());
        EXPECT_EQ(decoder.session.messages[0], "Warning: HEVC hardware acceleration not found (fallback to CPU)");
    }
}

TEST(D3d9exDecoding, PicturesThroughTheSimulatedAcceleratorEqualSoftwareDecoding) {
    for (const char* name :
         {"b_deblocked.hevc", "cropped.hevc", "slices.hevc", "scaling_custom.hevc", "long_term.hevc", "tiles.hevc",
          "size_change.hevc", "format_420_y10c10.hevc", "streaming_hlg_10bit.hevc", "fields_top_first.hevc"}) {
        for (const int host_adapter : {-1, 0}) {
            const std::vector<uint8_t> stream = read_fixture(name);
            Machine machine = machine_for(stream);
            SimulatedDecoder decoder(machine, host_adapter, host_adapter, direct3d9ex);
            const Frames frames = decode_to_frames(decoder, stream);
            EXPECT_EQ(frames.failed, 0) << name;
            EXPECT_TRUE(decoder.session.messages.empty()) << name << ": " << decoder.session.messages[0];
            EXPECT_EQ(qvr_test::simulated::mismatches(), std::vector<std::string>{}) << name;
            EXPECT_EQ(qvr_test::simulated::pictures_decoded(), static_cast<int>(machine.pictures.size())) << name;
            EXPECT_EQ(frames.md5, software_frames(stream)) << name << " host " << host_adapter;
        }
    }
}

TEST(D3d9exDecoding, FailingAnyAdapterCallFallsBackToSoftware) {
    const char* name = "b_deblocked.hevc";
    const std::vector<uint8_t> stream = read_fixture(name);
    Machine machine = machine_for(stream);
    int total = 0;
    {
        SimulatedDecoder decoder(machine, -1, -1, direct3d9ex);
        EXPECT_EQ(decode_to_frames(decoder, stream).md5, expected_md5(name));
        total = qvr_test::simulated::calls();
    }
    ASSERT_GT(total, 20);
    for (int n = 1; n <= total; ++n) {
        machine.fail_call = n;
        SimulatedDecoder decoder(machine, -1, -1, direct3d9ex);
        const Frames frames = decode_to_frames(decoder, stream);
        EXPECT_LE(frames.failed, 1) << n;
        EXPECT_EQ(frames.taken + frames.failed, 9) << n;
        EXPECT_LE(std::count(decoder.session.statuses.begin(), decoder.session.statuses.end(), HEVC_STATUS_FALLBACK), 1)
            << n;
        if (qvr_test::simulated::pictures_decoded() == 0) {
            EXPECT_EQ(frames.md5, expected_md5(name)) << "failing call " << n;
        }
        EXPECT_EQ(qvr_test::simulated::mismatches(), std::vector<std::string>{}) << n;
    }
}

// A host that keeps the last 116 pictures shown, as many as HEVC_CTRL_SET_EXTRA_PICTURES lets it hold: each
// one takes a reference from the output callback and drops the oldest.
struct HoldingHost {
    static constexpr size_t kept = 116;
    hevc_dec_api_s* api = nullptr;
    std::mutex mutex;
    std::deque<hevc_picture_record_s*> held;

    static HoldingHost* current;
    static void output(void*, hevc_picture_record_s* record) {
        std::lock_guard lock(current->mutex);
        if (record->not_shown != 0) {
            return;
        }
        hevc_dec_api_s* api = current->api;
        api->control(api, 0, HEVC_CTRL_FRAME_OBJECT_1, record, sizeof *record);
        current->held.push_back(record);
        if (current->held.size() > kept) {
            api->control(api, 0, HEVC_CTRL_FRAME_OBJECT_2, current->held.front(), sizeof *record);
            current->held.pop_front();
        }
    }
    void release_all() {
        std::lock_guard lock(mutex);
        for (hevc_picture_record_s* record : held) {
            api->control(api, 0, HEVC_CTRL_FRAME_OBJECT_2, record, sizeof *record);
        }
        held.clear();
    }
};
HoldingHost* HoldingHost::current = nullptr;

// The pictures a host may hold with the largest extra-picture count, beside the DPB, outnumber the decoder
// surfaces that a DXVA picture entry can name in its seven bits (127, the last value reading as empty). The pool
// is kept to 127 pictures with one warning when the adapter's decoder is built, so that every picture of a
// stream that long decodes on the adapter instead of falling back once its index would pass the limit.
TEST(AdapterSurfaces, ThePoolKeepsToWhatThePictureEntriesCanIndex) {
    std::vector<uint8_t> stream = read_fixture("poc_wrap.hevc");
    const std::vector<uint8_t> once = stream;
    stream.insert(stream.end(), once.begin(), once.end());
    const Machine machine = machine_for(stream);
    ASSERT_GT(machine.pictures.size(), 127u);
    for (const uint32_t acceleration : {direct3d11, direct3d9ex}) {
        SCOPED_TRACE(acceleration == direct3d11 ? "Direct3D 11" : "Direct3D 9Ex");
        HoldingHost host;
        HoldingHost::current = &host;
        {
            SimulatedDecoder decoder(machine, -1, -1, acceleration, HoldingHost::output);
            host.api = decoder.api;
            EXPECT_EQ(decoder.api->control(decoder.api, 116, HEVC_CTRL_SET_EXTRA_PICTURES, nullptr, 0), 0u);
            decoder.decode_stream(stream);
            host.release_all();
            // The pool asks for its DPB of 5 pictures (sps_max_dec_pic_buffering), 5 more and twice the extra pictures.
            EXPECT_EQ(
                decoder.session.messages,
                std::vector<std::string>{
                    "Warning: decoder surfaces limited to 127 of the 242 pictures asked for (7-bit surface index)"});
            EXPECT_EQ(decoder.session.statuses, std::vector<uint32_t>{});
            EXPECT_EQ(qvr_test::simulated::pictures_decoded(), static_cast<int>(machine.pictures.size()));
            EXPECT_EQ(qvr_test::simulated::mismatches(), std::vector<std::string>{});
        }
        if (acceleration == direct3d11) {
            const std::vector<D3D11_TEXTURE2D_DESC> made = qvr_test::simulated::texture_descriptions();
            const auto decode = std::find_if(made.begin(), made.end(), [](const D3D11_TEXTURE2D_DESC& texture) {
                return texture.BindFlags == D3D11_BIND_DECODER;
            });
            ASSERT_NE(decode, made.end());
            EXPECT_EQ(decode->ArraySize, 127u);
        }
        HoldingHost::current = nullptr;
    }
}

}  // namespace
#endif
